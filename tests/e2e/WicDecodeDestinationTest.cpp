// wicdecode keeps the destination it was given: a symbolic link is written through to its target, an existing file
// keeps its mode, a write that fails leaves the destination as it was, and a pipe is written in place.
#include "ExportSupport.h"

#include "PngFixture.h"
#include "Samples.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

using namespace exporttest;

namespace
{
struct Decoded
{
    int code = -1;
    std::string printed; // standard error
};

// wicdecode of the 451 x 461 sample (its PNG about 110 KB) with the frame's PNG to `out`, under a file-size limit
// when one is given.
Decoded DecodeTo(std::string const& out, unsigned long long fileSize = 0)
{
    testsupport::TempFolder programData;
    ChildLimits limits;
    limits.fileSize = fileSize;
    limits.errorFile = programData.Path("errors.txt");
    Decoded decoded;
    decoded.code = WaitExit(Spawn(WicdecodeCommand({testsupport::Sample("single_451x461.heic"), "--out", out}),
                                  programData.Path(), limits));
    decoded.printed = ReadFileText(limits.errorFile);
    return decoded;
}

struct Entry
{
    bool link = false;
    std::string text; // a link's target, a file's bytes
    unsigned int mode = 0;
};

// What stands at a path, its link not followed.
Entry EntryAt(std::string const& path)
{
    Entry entry;
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0)
        return entry;
    entry.link = S_ISLNK(st.st_mode);
    entry.mode = st.st_mode & 07777;
    if (entry.link)
    {
        std::vector<char> target(4096);
        ssize_t const n = ::readlink(path.c_str(), target.data(), target.size());
        entry.text.assign(target.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    else
    {
        entry.text = ReadFileText(path);
    }
    return entry;
}

void WriteFile(std::string const& path, std::string const& text, unsigned int mode)
{
    WriteFileText(path, text);
    ASSERT_EQ(0, ::chmod(path.c_str(), mode));
}

// A destination as a test lays it out: `out` (in the folder "out") is what wicdecode is given, "target" the file
// that gets the PNG (in the folder "targets").
struct Layout
{
    char const* what;
    std::function<void(std::string const& out, std::string const& target)> make;
    unsigned int mode; // the target's mode afterwards; 0: not checked
};

// The two folders of a test and the layout made in them.
struct Place
{
    void Lay(Layout const& layout)
    {
        ASSERT_EQ(0, ::mkdir(m_OutFolder.c_str(), 0755));
        ASSERT_EQ(0, ::mkdir(m_Targets.c_str(), 0755));
        layout.make(m_Out, m_Target);
    }

    testsupport::TempFolder m_Folder;
    std::string const m_OutFolder = m_Folder.Path("out"), m_Targets = m_Folder.Path("targets");
    std::string const m_Out = m_OutFolder + "/picture.png", m_Target = m_Targets + "/picture.png";
};

std::vector<Layout> Layouts()
{
    return {
        {"a file of mode 600", [](std::string const& out, std::string const&) { WriteFile(out, "before", 0600); },
         0600},
        {"a relative link to a file of mode 600 in another folder",
         [](std::string const& out, std::string const& target) {
             WriteFile(target, "before", 0600);
             ASSERT_EQ(0, ::symlink("../targets/picture.png", out.c_str()));
         },
         0600},
        {"a link to a link to a file of mode 640",
         [](std::string const& out, std::string const& target) {
             WriteFile(target, "before", 0640);
             ASSERT_EQ(0, ::symlink(target.c_str(), (out + ".next").c_str()));
             ASSERT_EQ(0, ::symlink("picture.png.next", out.c_str()));
         },
         0640},
        {"a link whose target is missing",
         [](std::string const& out, std::string const&) {
             ASSERT_EQ(0, ::symlink("../targets/picture.png", out.c_str()));
         },
         0},
    };
}
} // namespace

// The PNG goes to the file the destination names, through its links, which stay as they were; the file keeps its
// mode, and nothing else is left in either folder.
TEST(WicDecodeDestination, WrittenThroughLinksKeepingTheMode)
{
    for (Layout const& layout : Layouts())
    {
        SCOPED_TRACE(layout.what);
        Place place;
        ASSERT_NO_FATAL_FAILURE(place.Lay(layout));
        std::string const &outFolder = place.m_OutFolder, &targets = place.m_Targets;
        std::string const &out = place.m_Out, &target = place.m_Target;
        std::vector<std::string> const outNames = List(outFolder);
        Entry const given = EntryAt(out);

        Decoded const decoded = DecodeTo(out);
        ASSERT_EQ(0, decoded.code) << decoded.printed;
        std::string const written = given.link ? target : out;
        EXPECT_EQ(451u, testsupport::ReadPng(written).width);
        if (layout.mode != 0)
        {
            EXPECT_EQ(layout.mode, EntryAt(written).mode);
        }
        if (given.link)
        {
            Entry const after = EntryAt(out);
            EXPECT_TRUE(after.link);
            EXPECT_EQ(given.text, after.text);
            EXPECT_EQ(std::vector<std::string>{"picture.png"}, List(targets));
        }
        EXPECT_EQ(outNames, List(outFolder));
    }
}

// A write beyond the file-size limit, or a loop of links, fails: wicdecode exits 1 and leaves every link and file as
// it was, and no temporary file.
TEST(WicDecodeDestination, AFailedWriteLeavesTheDestinationAsItWas)
{
    std::vector<Layout> layouts = Layouts();
    layouts.push_back({"a loop of links",
                       [](std::string const& out, std::string const&) {
                           ASSERT_EQ(0, ::symlink("picture.png.next", out.c_str()));
                           ASSERT_EQ(0, ::symlink("picture.png", (out + ".next").c_str()));
                       },
                       0});
    for (Layout const& layout : layouts)
    {
        SCOPED_TRACE(layout.what);
        Place place;
        ASSERT_NO_FATAL_FAILURE(place.Lay(layout));
        std::string const &outFolder = place.m_OutFolder, &targets = place.m_Targets;
        std::string const &out = place.m_Out, &target = place.m_Target;
        std::vector<std::string> const outNames = List(outFolder), targetNames = List(targets);
        Entry const given = EntryAt(out), givenTarget = EntryAt(target);

        Decoded const decoded = DecodeTo(out, 16 << 10);
        EXPECT_EQ(1, decoded.code);
        EXPECT_NE(std::string::npos, decoded.printed.find("wicdecode: cannot write " + out)) << decoded.printed;
        EXPECT_EQ(outNames, List(outFolder));
        EXPECT_EQ(targetNames, List(targets));
        for (auto const& [path, before] : {std::make_pair(out, given), std::make_pair(target, givenTarget)})
        {
            Entry const after = EntryAt(path);
            EXPECT_EQ(before.link, after.link) << path;
            EXPECT_EQ(before.text, after.text) << path;
            EXPECT_EQ(before.mode, after.mode) << path;
        }
    }
}

// A pipe, named or behind a link, is written in place: what reads it gets the whole PNG, and the pipe and the link
// stay.
TEST(WicDecodeDestination, APipeIsWrittenInPlace)
{
    for (bool throughLink : {false, true})
    {
        SCOPED_TRACE(throughLink ? "a link to a pipe" : "a pipe");
        testsupport::TempFolder folder, programData;
        std::string const pipe = folder.Path("pipe.png"), copy = folder.Path("copy.png");
        ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
        std::string const out = throughLink ? folder.Path("link.png") : pipe;
        if (throughLink)
        {
            ASSERT_EQ(0, ::symlink("pipe.png", out.c_str()));
        }
        // The reader gives up after a minute, so a PNG that never reaches the pipe fails the test instead of hanging
        // it.
        std::string const command =
            "timeout 60 cat " + Quote(pipe) + " > " + Quote(copy) + " & PROGRAMDATA=" + Quote(programData.Path()) +
            " " + Quote(VQ_WICDECODE_PATH) + " " + Quote(testsupport::Sample("single_451x461.heic")) + " --out " +
            Quote(out) + " --module " + Quote(VQ_MODULE_PATH) + " >/dev/null 2>&1; code=$?; wait; exit $code";
        EXPECT_EQ(0, Shell(command));
        EXPECT_EQ(451u, testsupport::ReadPng(copy).width);
        struct stat st = {};
        ASSERT_EQ(0, ::lstat(pipe.c_str(), &st));
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        ASSERT_EQ(0, ::lstat(out.c_str(), &st));
        EXPECT_EQ(throughLink, S_ISLNK(st.st_mode));
    }
}
