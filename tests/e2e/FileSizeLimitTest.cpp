// Both hosts under a file-size limit (RLIMIT_FSIZE) set in the child, where SIGXFSZ starts at its default: the hosts
// ignore the signal, so a write beyond the limit fails with EFBIG and their cleanup runs.
#include "ExportSupport.h"

#include "Samples.h"
#include "TempFolder.h"
#include "win32/PathEdge.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace exporttest;

namespace
{
// A POSIX path as the log shows it.
std::string InternalText(std::string const& posixPath)
{
    std::string text;
    platform::Utf32ToUtf8(Internal(posixPath), text);
    return text;
}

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

// The export's lines name the file it writes as it is: a file without a name by the folder it lies in, one named from
// the start (where the file system has no unnamed files) by that name; never a NAME.jpgtmp no file ever had.
TEST(FileSizeLimit, TheExportsLinesNameTheFileAsItIs)
{
    struct Case
    {
        char const* what;
        char const* folder; // of the destination, under the test's folder
        unsigned long long fileSize;
        bool unnamedFiles;
        char const* line;  // which ends in the file's name
        char const* named; // in the test's folder; null: an unnamed file in the destination's folder
    } const cases[] = {
        {"its folder missing", "no folder", 0, true, "Create temporary file - FAILED - (3) ", nullptr},
        {"a write beyond the limit", "", 16 << 10, true, "Write - FAILED - (223) ", nullptr},
        {"named from the start", "", 16 << 10, false, "Write - FAILED - (223) ", "photo.jpgtmp"},
    };
    std::string const photo = testsupport::Sample("iphone_grid_rot.heic");
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder folder, programData;
        std::string const destFolder = *c.folder ? folder.Path(c.folder) : folder.Path();
        ChildLimits limits;
        limits.fileSize = c.fileSize;
        limits.unnamedFiles = c.unnamedFiles;
        EXPECT_EQ(1, WaitExit(Spawn(RundllCommand({photo, destFolder + "/photo.jpg"}), programData.Path(), limits)));
        std::string const file =
            c.named ? InternalText(folder.Path(c.named)) : "an unnamed file in " + InternalText(destFolder);
        std::string const log = LogText(programData.Path());
        std::size_t const at = log.find(c.line);
        ASSERT_NE(std::string::npos, at) << log;
        std::string const line = log.substr(at, log.find_first_of("]<\r\n", at) - at);
        EXPECT_EQ(file, line.substr(line.size() - std::min(line.size(), file.size()))) << line;
        EXPECT_EQ(c.named != nullptr, log.find("jpgtmp") != std::string::npos) << log;
        EXPECT_TRUE(List(folder.Path()).empty());
    }
}
