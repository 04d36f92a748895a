// A host of the module that converts on threads while other threads fork children without exec at random moments:
// every child converts (or decodes a frame through the imaging decoder) with S_OK and the bytes the host's own threads
// get, within a bounded wait, whatever those threads held at the fork.
#include "ExportSupport.h"
#include "Samples.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

using namespace exporttest;

TEST(ForkedChildren, ConvertAndDecodeWhateverTheHostsThreadsHold)
{
    if (Sanitized())
        GTEST_SKIP() << "a sanitizer's allocator keeps its locks across fork: a child forked while another thread "
                        "allocates waits for ever";
    struct Case
    {
        char const* what;
        bool exporting;
        bool exitNormally; // the child ends with exit (the module's unload runs), else _exit
        unsigned forks;
    } const cases[] = {
        {"exports, each child ending at once", true, false, 24},
        {"exports, each child's module unloading at its end", true, true, 12},
        {"imaging decodes", false, false, 16},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder folder;
        std::string const output = folder.Path("out"), children = folder.Path("children");
        ASSERT_EQ(0, ::mkdir(output.c_str(), 0700));
        ASSERT_EQ(0, ::mkdir(children.c_str(), 0700));
        std::vector<std::string> argv = {
            VQ_THREADHOST_PATH, VQ_MODULE_PATH,          "2",     "1", "--count", folder.Path("count"),
            "--fork",           std::to_string(c.forks), children};
        if (c.exporting)
            argv.insert(argv.end(), {"--export", output});
        if (c.exitNormally)
            argv.push_back("--fork-exit");
        argv.insert(argv.end(),
                    {testsupport::Sample("single_451x461.heic"), testsupport::Sample("iphone_grid_rot.heic")});
        ChildLimits limits;
        limits.alarmSeconds = 600;
        int const code = WaitExit(Spawn(argv, folder.Path("data"), limits));
        std::string const counted = ReadFileText(folder.Path("count"));
        EXPECT_NE(std::string::npos, counted.find("children " + std::to_string(c.forks) + " converted " +
                                                  std::to_string(c.forks) + " failed 0 hung 0 wrong 0"))
            << counted;
        EXPECT_EQ(0, code) << counted << LogText(folder.Path("data"));
    }
}
