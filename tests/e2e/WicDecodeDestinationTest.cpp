// wicdecode keeps the destination it was given: a symbolic link is written through to its target, an existing file
// keeps its mode, a write that fails or is killed leaves the destination as it was, a pipe is written in place, and a
// name of a descriptor (/dev/stdout, /dev/fd/N) is written to that descriptor.
#include "ExportSupport.h"

#include "PngFixture.h"
#include "Samples.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <utility>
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
// when one is given, on a system without unnamed files (O_TMPFILE) when told.
Decoded DecodeTo(std::string const& out, unsigned long long fileSize = 0, bool unnamedFiles = true)
{
    testsupport::TempFolder programData;
    ChildLimits limits;
    limits.fileSize = fileSize;
    limits.unnamedFiles = unnamedFiles;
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

// Each layout on a file system with unnamed files and on one without.
std::vector<std::pair<bool, Layout>> EveryLayout(std::vector<Layout> const& layouts)
{
    std::vector<std::pair<bool, Layout>> cases;
    for (bool unnamedFiles : {true, false})
        for (Layout const& layout : layouts)
            cases.emplace_back(unnamedFiles, layout);
    return cases;
}
} // namespace

// The PNG goes to the file the destination names, through its links, which stay as they were; the file keeps its
// mode, and nothing else is left in either folder. So too where the file system has no unnamed files and a named
// temporary file is written instead.
TEST(WicDecodeDestination, WrittenThroughLinksKeepingTheMode)
{
    for (auto const& [unnamedFiles, layout] : EveryLayout(Layouts()))
    {
        SCOPED_TRACE(layout.what);
        SCOPED_TRACE(unnamedFiles ? "unnamed files" : "no unnamed files");
        Place place;
        ASSERT_NO_FATAL_FAILURE(place.Lay(layout));
        std::string const &outFolder = place.m_OutFolder, &targets = place.m_Targets;
        std::string const &out = place.m_Out, &target = place.m_Target;
        std::vector<std::string> const outNames = List(outFolder);
        Entry const given = EntryAt(out);

        Decoded const decoded = DecodeTo(out, 0, unnamedFiles);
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
// it was, and no temporary file, whether the file system has unnamed files or not.
TEST(WicDecodeDestination, AFailedWriteLeavesTheDestinationAsItWas)
{
    std::vector<Layout> layouts = Layouts();
    layouts.push_back({"a loop of links",
                       [](std::string const& out, std::string const&) {
                           ASSERT_EQ(0, ::symlink("picture.png.next", out.c_str()));
                           ASSERT_EQ(0, ::symlink("picture.png", (out + ".next").c_str()));
                       },
                       0});
    for (auto const& [unnamedFiles, layout] : EveryLayout(layouts))
    {
        SCOPED_TRACE(layout.what);
        SCOPED_TRACE(unnamedFiles ? "unnamed files" : "no unnamed files");
        Place place;
        ASSERT_NO_FATAL_FAILURE(place.Lay(layout));
        std::string const &outFolder = place.m_OutFolder, &targets = place.m_Targets;
        std::string const &out = place.m_Out, &target = place.m_Target;
        std::vector<std::string> const outNames = List(outFolder), targetNames = List(targets);
        Entry const given = EntryAt(out), givenTarget = EntryAt(target);

        Decoded const decoded = DecodeTo(out, 16 << 10, unnamedFiles);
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

namespace
{
// The bytes of the PNG that wicdecode writes to a file of the photo's frame (option "--out") or its thumbnail
// ("--thumb").
std::string WrittenToAFile(std::string const& photo, std::string const& option)
{
    testsupport::TempFolder folder, programData;
    std::string const png = folder.Path("picture.png");
    EXPECT_EQ(0, WaitExit(Spawn(WicdecodeCommand({photo, option, png}), programData.Path(), ChildLimits())));
    return ReadFileText(png);
}

// Everything read from a descriptor until its end.
std::string ReadToEnd(int descriptor)
{
    std::string text;
    char chunk[1 << 16];
    for (;;)
    {
        ssize_t const n = ::read(descriptor, chunk, sizeof chunk);
        if (n > 0)
            text.append(chunk, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            return text;
    }
}

// The inode of a file, 0 when there is none.
ino_t InodeOf(std::string const& path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// What stands behind the descriptor wicdecode is given.
enum class Behind
{
    kAppendedFile, // a file opened for appending (>>) that holds earlier lines
    kFileAtOffset, // a file opened for writing whose offset is within its earlier lines
    kPipe,
};
} // namespace

// A name of a descriptor wicdecode inherits (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N or a link to one)
// is written to that descriptor: at its offset and in its append mode, the file behind it never replaced (so a file
// in a folder wicdecode cannot write takes the PNG too), a pipe given exactly the PNG. The host's own lines go to
// standard output, or to standard error when the PNG goes to standard output.
TEST(WicDecodeDestination, ADescriptorIsWrittenInPlace)
{
    struct Case
    {
        char const* what;
        char const* option; // "--out" or "--thumb"
        char const* name;   // the destination given; empty: a link to /dev/stdout
        int number;         // the descriptor it names
        Behind behind;
        bool lockedFolder; // the file's folder is one wicdecode cannot write
    } const cases[] = {
        {"/dev/stdout appended to a file", "--out", "/dev/stdout", 1, Behind::kAppendedFile, false},
        {"/dev/stdout into a pipe", "--out", "/dev/stdout", 1, Behind::kPipe, false},
        {"a link to /dev/stdout into a pipe", "--out", "", 1, Behind::kPipe, false},
        {"the thumbnail to /dev/stdout into a pipe", "--thumb", "/dev/stdout", 1, Behind::kPipe, false},
        {"the thumbnail to /dev/stdout appended to a file", "--thumb", "/dev/stdout", 1, Behind::kAppendedFile, false},
        {"/dev/stderr appended to a file", "--out", "/dev/stderr", 2, Behind::kAppendedFile, false},
        {"/dev/fd/7 at its offset in a file", "--out", "/dev/fd/7", 7, Behind::kFileAtOffset, false},
        {"/dev/fd/7 appended to a file in a folder wicdecode cannot write", "--out", "/dev/fd/7", 7,
         Behind::kAppendedFile, true},
        {"/proc/self/fd/7 into a pipe", "--out", "/proc/self/fd/7", 7, Behind::kPipe, false},
    };
    std::string const frame = testsupport::Sample("single_451x461.heic");
    std::string const photo = testsupport::Sample("iphone_grid_rot.heic");
    std::string const framePng = WrittenToAFile(frame, "--out"), thumbPng = WrittenToAFile(photo, "--thumb");
    ASSERT_FALSE(framePng.empty());
    ASSERT_FALSE(thumbPng.empty());
    std::string const earlier = "earlier lines\n";
    constexpr off_t kOffset = 6;
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        bool const thumbnail = std::string(c.option) == "--thumb";
        testsupport::TempFolder work, programData;
        std::string const folder = work.Path("files"), file = folder + "/log.txt";
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
        std::string name = c.name;
        if (name.empty())
        {
            name = folder + "/picture.png";
            ASSERT_EQ(0, ::symlink("/dev/stdout", name.c_str()));
        }
        int destination = -1, reader = -1;
        if (c.behind == Behind::kPipe)
        {
            int ends[2];
            ASSERT_EQ(0, ::pipe2(ends, O_CLOEXEC));
            reader = ends[0];
            destination = ends[1];
        }
        else
        {
            WriteFileText(file, earlier);
            destination =
                ::open(file.c_str(), O_WRONLY | O_CLOEXEC | (c.behind == Behind::kAppendedFile ? O_APPEND : 0));
            ASSERT_GE(destination, 0);
            if (c.behind == Behind::kFileAtOffset)
            {
                ASSERT_EQ(kOffset, ::lseek(destination, kOffset, SEEK_SET));
            }
        }
        std::vector<std::string> const names = List(folder);
        ino_t const inode = InodeOf(file);
        ChildLimits limits;
        if (c.lockedFolder)
        {
            ASSERT_EQ(0, ::chmod(folder.c_str(), 0555));
            limits.uid = OtherUser();
            if (limits.uid != -1)
            {
                ASSERT_EQ(0, ::chown(programData.Path().c_str(), limits.uid, limits.uid));
            }
        }
        // The host's lines go to a file of their own: standard output's, or standard error's when the PNG goes to
        // standard output.
        std::string const linesFile = work.Path("lines.txt");
        int const lines = ::open(linesFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(lines, 0);
        limits.descriptors = {{destination, c.number}};
        if (c.number == 1)
            limits.errorFile = linesFile;
        else
            limits.descriptors.push_back({lines, 1});
        int const pid =
            Spawn(WicdecodeCommand({thumbnail ? photo : frame, c.option, name}), programData.Path(), limits);
        ::close(destination);
        ::close(lines);
        std::string const piped = reader >= 0 ? ReadToEnd(reader) : std::string();
        if (reader >= 0)
            ::close(reader);
        EXPECT_EQ(0, WaitExit(pid)) << ReadFileText(linesFile);
        ASSERT_EQ(0, ::chmod(folder.c_str(), 0755));

        std::string const& png = thumbnail ? thumbPng : framePng;
        std::string const expected = c.behind == Behind::kPipe           ? png
                                     : c.behind == Behind::kAppendedFile ? earlier + png
                                                                         : earlier.substr(0, kOffset) + png;
        std::string const written = c.behind == Behind::kPipe ? piped : ReadFileText(file);
        EXPECT_EQ(expected.size(), written.size());
        EXPECT_TRUE(expected == written) << "the bytes written differ from the PNG";
        std::string const printed = ReadFileText(linesFile);
        EXPECT_NE(std::string::npos, printed.find(thumbnail ? "thumbnail size: 240 x 320" : "frame size: 451 x 461"))
            << printed;
        EXPECT_EQ(names, List(folder));
        EXPECT_EQ(inode, InodeOf(file));
    }
}

// A name of a descriptor that is not open, or not open for writing, fails: wicdecode exits 1 with the message on
// standard error, and the file behind a descriptor open for reading stays as it was.
TEST(WicDecodeDestination, ADescriptorNotOpenForWritingFails)
{
    struct Case
    {
        char const* what;
        char const* name;
        int number;
        bool readOnly; // open for reading on a file; else closed
    } const cases[] = {
        {"/dev/fd/7, not open", "/dev/fd/7", 7, false},
        {"/dev/stdout, closed", "/dev/stdout", 1, false},
        {"/proc/self/fd/7, open for reading", "/proc/self/fd/7", 7, true},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder folder, programData;
        std::string const file = folder.Path("log.txt"), before = "earlier lines\n";
        WriteFileText(file, before);
        int const reading = c.readOnly ? ::open(file.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        ChildLimits limits;
        limits.errorFile = programData.Path("errors.txt");
        limits.descriptors = {{reading, c.number}};
        int const code = WaitExit(Spawn(WicdecodeCommand({testsupport::Sample("single_451x461.heic"), "--out", c.name}),
                                        programData.Path(), limits));
        if (reading >= 0)
            ::close(reading);
        std::string const printed = ReadFileText(limits.errorFile);
        EXPECT_EQ(1, code) << printed;
        EXPECT_NE(std::string::npos, printed.find(std::string("wicdecode: cannot write ") + c.name)) << printed;
        EXPECT_TRUE(before == ReadFileText(file)) << "the file behind the descriptor changed";
        EXPECT_EQ(std::vector<std::string>{"log.txt"}, List(folder.Path()));
    }
}

// wicdecode killed while it writes the 12 MP photo's PNG: stopped once it has a file open in the destination's
// folder while that folder holds only what it held before, then killed. The unnamed file goes with the process, so
// nothing is left and an existing destination keeps its bytes. Where the file system has no unnamed files, the named
// temporary file stays (OUT.png.1.tmp), which shows that road was taken.
TEST(WicDecodeDestination, AKilledWriteLeavesNoFile)
{
    struct Case
    {
        char const* what;
        bool existing;
        bool unnamedFiles;
        std::vector<std::string> left; // the folder's names while the PNG is written, and after the kill
    } const cases[] = {
        {"a new file", false, true, {}},
        {"over an existing file", true, true, {"picture.png"}},
        {"a new file without unnamed files", false, false, {"picture.png.1.tmp"}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder folder, programData;
        std::string const png = folder.Path("picture.png"), before = "the file that was here";
        if (c.existing)
            WriteFileText(png, before);
        ChildLimits limits;
        limits.alarmSeconds = 300;
        limits.unnamedFiles = c.unnamedFiles;
        int const pid = Spawn(WicdecodeCommand({testsupport::Sample("iphone_grid_rot.heic"), "--out", png}),
                              programData.Path(), limits);
        bool const stopped =
            StopWhen(pid, [&] { return !OpenIn(pid, folder.Path()).empty() && List(folder.Path()) == c.left; });
        ASSERT_TRUE(stopped) << "wicdecode ended before it was seen writing";
        ASSERT_EQ(0, ::kill(pid, SIGKILL));
        EXPECT_EQ(-1, WaitExit(pid));
        EXPECT_EQ(c.left, List(folder.Path()));
        if (c.existing)
        {
            EXPECT_EQ(before, ReadFileText(png));
        }
    }
}
