// The rundll host's command line, and where the module running in it takes its libraries from.
#include "ExportSupport.h"

#include "HeifWriter.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace exporttest;

namespace
{
// Runs rundll with another copy of the module.
int RundllWith(std::string const& module, std::string const& programData, std::vector<std::string> const& arguments)
{
    std::string command =
        "PROGRAMDATA=" + Quote(programData) + " " + Quote(VQ_RUNDLL_PATH) + " " + Quote(module + ",HeicToJPEG");
    for (auto const& a : arguments)
        command += " " + Quote(a);
    return Shell(command + " 2>/dev/null");
}

std::string LogsOf(std::string const& programData)
{
    std::string text;
    for (auto const& name : List(LogFolder(programData)))
    {
        auto const bytes = ReadFileBytes(LogFolder(programData) + "/" + name);
        text.append(bytes.begin(), bytes.end());
    }
    return text;
}

// The module under another name: a hard link where the file system allows it, else a copy.
void PlaceModule(std::string const& path)
{
    if (::link(VQ_MODULE_PATH, path.c_str()) != 0)
        CopyFile(VQ_MODULE_PATH, path);
}

// An access list on the file that lets the user "nobody" read and write it (the mode's group bits become its mask).
bool GrantNobodyWrite(std::string const& path)
{
    unsigned char const list[] = {2,    0, 0, 0,                          // version
                                  0x01, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // owner rw
                                  0x02, 0, 6, 0, 0xFE, 0xFF, 0,    0,     // nobody (65534) rw
                                  0x04, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // owning group r
                                  0x10, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // mask rw
                                  0x20, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF}; // others r
    return ::setxattr(path.c_str(), "system.posix_acl_access", list, sizeof list, 0) == 0;
}

// Something that is not a library, under every FFmpeg name: loading it fails the conversion.
void PlantFakeLibraries(std::string const& folder)
{
    for (char const* name : {"libavdevice.so.59", "libavfilter.so.8", "libavcodec.so.59", "libavformat.so.59",
                             "libavutil.so.57", "libswscale.so.6"})
        WriteFileBytes(folder + "/" + name, {'n', 'o', 't', ' ', 'E', 'L', 'F'});
}

// A folder holding a copy of the module and fake FFmpeg libraries.
std::string ModuleFolder(std::string const& folder)
{
    EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0);
    PlaceModule(folder + "/Velquin102.so");
    PlantFakeLibraries(folder);
    return folder;
}

// The fake libraries of a module folder.
std::vector<std::string> LibraryFiles(std::string const& folder)
{
    std::vector<std::string> files;
    for (auto const& name : List(folder))
        if (name != "Velquin102.so")
            files.push_back(folder + "/" + name);
    return files;
}

// The conversion through the folder's module succeeds with the system's libraries, and the log holds the line.
void ExpectConvertedWithLine(std::string const& folder, std::string const& source, char const* line)
{
    testsupport::TempFolder programData;
    std::string const out = folder + ".jpg";
    EXPECT_EQ(RundllWith(folder + "/Velquin102.so", programData.Path(), {source, out}), 0);
    EXPECT_TRUE(PathExists(out));
    std::string const logs = LogsOf(programData.Path());
    EXPECT_NE(logs.find(line), std::string::npos) << logs;
}
} // namespace

TEST(RundllCommandLine, InvalidUtf8IsRefusedAndEveryBlankIsQuoted)
{
    testsupport::TempFolder work;
    testsupport::TempFolder programData;
    std::string const dir = work.Path();
    std::string const source = dir + "/s.heic";
    WriteFileBytes(source, SmallHeic());
    // A name that is not UTF-8 never becomes another (U+FFFD) name.
    WriteFileBytes(dir + "/\xEF\xBF\xBD.jpg", {1});
    // Names holding blanks of every kind the splitter knows, or quotes, reach the module as one argument.
    WriteFileBytes(dir + "/a", {2});
    std::vector<std::string> const names = {"a\xE3\x80\x80"
                                            "b.jpg",
                                            "a\tb.jpg", "a \"c\" d.jpg"};
    // All at once: each host runs alone.
    int const refused = SpawnRundll(programData.Path(), {source, dir + "/\xE9.jpg", "92", "1"});
    std::vector<int> pids;
    for (auto const& name : names)
        pids.push_back(SpawnRundll(programData.Path(), {source, dir + "/" + name, "92", "1"}));
    EXPECT_EQ(WaitExit(refused), 1);
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(WaitExit(pids[i]), 0);
        EXPECT_TRUE(PathExists(dir + "/" + names[i]));
    }
    EXPECT_EQ(ReadFileBytes(dir + "/\xEF\xBF\xBD.jpg"), std::vector<unsigned char>({1}));
    EXPECT_FALSE(PathExists(dir + "/\xE9.jpg"));
    EXPECT_EQ(ReadFileBytes(dir + "/a"), std::vector<unsigned char>({2}));
}

// An argument that the entry point would trim (a blank or a double quote at either end) is refused with the
// reason, and the file its trimmed form names is left alone.
TEST(RundllCommandLine, ArgumentsTheEntryPointWouldTrimAreRefused)
{
    testsupport::TempFolder work;
    testsupport::TempFolder programData;
    std::string const dir = work.Path();
    std::string const source = dir + "/s.heic";
    WriteFileBytes(source, SmallHeic());
    for (char const* name : {"lead.jpg", "trail.jpg", "quote.jpg", "tab.jpg", "wide.jpg"})
        WriteFileBytes(dir + "/" + name, {7});
    std::string const err = dir + "/err.txt";
    std::vector<std::string> const names = {" lead.jpg",   "trail.jpg ", "\"quote.jpg",
                                            "quote.jpg\"", "tab.jpg\t",  "\xE3\x80\x80wide.jpg"};
    for (std::string const& name : names)
    {
        SCOPED_TRACE(name);
        // Names relative to the current folder, as a user types them.
        std::string const command = "cd " + Quote(dir) + " && PROGRAMDATA=" + Quote(programData.Path()) + " " +
                                    Quote(VQ_RUNDLL_PATH) + " " + Quote(std::string(VQ_MODULE_PATH) + ",HeicToJPEG") +
                                    " s.heic " + Quote(name) + " 92 1 2>" + Quote(err);
        EXPECT_EQ(Shell(command), 1);
        auto const bytes = ReadFileBytes(err);
        EXPECT_NE(std::string(bytes.begin(), bytes.end())
                      .find("argument 2 cannot be passed (it begins or ends with "
                            "a blank or a double quote"),
                  std::string::npos);
    }
    for (char const* name : {"lead.jpg", "trail.jpg", "quote.jpg", "tab.jpg", "wide.jpg"})
        EXPECT_EQ(ReadFileBytes(dir + "/" + name), std::vector<unsigned char>({7})) << name;
    // Blanks and quotes inside a name still reach the module.
    EXPECT_EQ(RundllWith(VQ_MODULE_PATH, programData.Path(), {source, dir + "/in \"side\".jpg", "92", "1"}), 0);
    EXPECT_TRUE(PathExists(dir + "/in \"side\".jpg"));
}

// The module under a path longer than 260 characters reads its whole name: nothing planted in an ancestor folder is
// loaded, and FFmpeg comes from the system search.
TEST(ModuleLibraries, ALongModulePathNeverLoadsFromAnAncestor)
{
    testsupport::TempFolder work;
    testsupport::TempFolder programData;
    std::string folder = work.Path();
    PlantFakeLibraries(folder);
    while (folder.size() < 320)
    {
        folder += "/" + std::string(40, 'd');
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        PlantFakeLibraries(folder);
    }
    folder += "/m";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::string const module = folder + "/Velquin102.so";
    PlaceModule(module);
    std::string const source = work.Path() + "/s.heic";
    WriteFileBytes(source, SmallHeic());
    EXPECT_EQ(RundllWith(module, programData.Path(), {source, work.Path() + "/out.jpg"}), 0);
    EXPECT_TRUE(PathExists(work.Path() + "/out.jpg"));
}

// A module folder, or a library file in it, that another user could change is skipped with its line.
TEST(ModuleLibraries, FoldersAndFilesWritableByOthersAreSkipped)
{
    testsupport::TempFolder work;
    std::string const source = work.Path() + "/s.heic";
    WriteFileBytes(source, SmallHeic());
    struct Row
    {
        char const* what;
        unsigned int folderMode;
        unsigned int fileMode;
        char const* line;
    };
    Row const rows[] = {
        {"folder writable by all", 0777, 0644, "Load from - skipped - folder writable by other users - "},
        {"file writable by all", 0755, 0666, "Load from - skipped - file writable by other users - "},
        {"file writable by the owner's group", 0755, 0664, "Load from - skipped - file writable by other users - "},
    };
    int n = 0;
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.what);
        std::string const folder = ModuleFolder(work.Path() + "/m" + std::to_string(n++));
        for (auto const& file : LibraryFiles(folder))
            ASSERT_EQ(::chmod(file.c_str(), row.fileMode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), row.folderMode), 0);
        ExpectConvertedWithLine(folder, source, row.line);
    }
}

// Group write counts whatever the group, root's included.
TEST(ModuleLibraries, AFileWritableByRootsGroupIsSkipped)
{
    testsupport::TempFolder work;
    std::string const source = work.Path() + "/s.heic";
    WriteFileBytes(source, SmallHeic());
    std::string const folder = ModuleFolder(work.Path() + "/m");
    for (auto const& file : LibraryFiles(folder))
    {
        if (::chown(file.c_str(), static_cast<uid_t>(-1), 0) != 0)
            GTEST_SKIP() << "this user cannot give a file root's group (gid 0): " << std::strerror(errno);
        ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    }
    ExpectConvertedWithLine(folder, source, "Load from - skipped - file writable by other users - ");
}

// An access list that lets the user "nobody" write a library file counts as write by others.
TEST(ModuleLibraries, AFileWritableThroughAnAccessListIsSkipped)
{
    testsupport::TempFolder work;
    std::string const source = work.Path() + "/s.heic";
    WriteFileBytes(source, SmallHeic());
    std::string const folder = ModuleFolder(work.Path() + "/m");
    for (auto const& file : LibraryFiles(folder))
    {
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        if (!GrantNobodyWrite(file))
        {
            if (errno == EOPNOTSUPP || errno == ENOTSUP)
                GTEST_SKIP() << "the file system of " << work.Path() << " keeps no access lists";
            FAIL() << "cannot set the access list of " << file << ": " << std::strerror(errno);
        }
    }
    ExpectConvertedWithLine(folder, source, "Load from - skipped - file writable by other users - ");
}
