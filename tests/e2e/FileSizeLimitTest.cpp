// Both hosts under a file-size limit (RLIMIT_FSIZE) set in the child, where SIGXFSZ starts at its default: the hosts
// ignore the signal, so a write beyond the limit fails with EFBIG and their cleanup runs.
#include "ExportSupport.h"

#include "Samples.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

using namespace exporttest;

namespace
{
unsigned int ModeOf(std::string const& path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned int>(st.st_mode & 07777) : 0xFFFFu;
}
} // namespace

// The photo's JPEG, its PNG and its thumbnail's PNG are larger than the limit, the module's log is not: each host
// exits 1 (no signal), leaves no file, and an existing destination keeps its bytes and its mode.
TEST(FileSizeLimit, BothHostsExitOneAndLeaveTheDestinationAsItWas)
{
    constexpr unsigned long long kLimit = 16 << 10;
    struct Case
    {
        char const* what;
        char const* host; // "export", or wicdecode's option
        bool existing;
    } const cases[] = {
        {"export, new", "export", false},
        {"export over an existing file", "export", true},
        {"decode, new", "--out", false},
        {"decode over an existing file", "--out", true},
        {"thumbnail over an existing file", "--thumb", true},
    };
    std::string const photo = testsupport::Sample("iphone_grid_rot.heic");
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder folder, programData;
        bool const exporting = std::string(c.host) == "export";
        std::string const destination = folder.Path(exporting ? "photo.jpg" : "photo.png");
        std::string const before = "the file that was here";
        if (c.existing)
        {
            WriteFileText(destination, before);
            ASSERT_EQ(0, ::chmod(destination.c_str(), 0640));
        }
        ChildLimits limits;
        limits.fileSize = kLimit;
        limits.errorFile = programData.Path("errors.txt");
        std::vector<std::string> const argv = exporting ? RundllCommand({photo, destination, "92", "true"})
                                                        : WicdecodeCommand({photo, c.host, destination});
        EXPECT_EQ(1, WaitExit(Spawn(argv, programData.Path(), limits)));
        EXPECT_EQ(c.existing ? std::vector<std::string>{exporting ? "photo.jpg" : "photo.png"}
                             : std::vector<std::string>(),
                  List(folder.Path()));
        if (c.existing)
        {
            EXPECT_EQ(before, ReadFileText(destination));
            EXPECT_EQ(0640u, ModeOf(destination));
        }
        if (exporting)
        {
            // The write's error: EFBIG as ERROR_FILE_TOO_LARGE.
            EXPECT_NE(std::string::npos, LogText(programData.Path()).find("Write - FAILED - (223)"));
        }
        else
        {
            std::string const printed = ReadFileText(limits.errorFile);
            EXPECT_NE(std::string::npos, printed.find("wicdecode: cannot write " + destination)) << printed;
        }
    }
}
