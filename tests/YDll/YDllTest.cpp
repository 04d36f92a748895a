/*
 * Tests YDll against real shared libraries: loading by name or location, error codes and loader
 * messages, installing a library from a resource, and looking up functions by version. Locations
 * are tried in a temporary folder, where files that are broken on purpose stand in for failing
 * libraries. The tiny test library serves both as the resource to install and as a module without
 * a version. Most checks read the last error or the captured log right after the call, since a
 * later call on the same object replaces its error state.
 */
#include "YDll/YDLL.h"

#include "TempFolder.h"
#include "LoaderFixtures.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include "YLogger/YLogFile.h"
#include "YVersion/YVersion.h"
#include "win32/PathEdge.h"
#include "win32/Resource.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

TEST(YDll, EmptyObject)
{
    YDll dll;
    EXPECT_FALSE(dll.IsLoaded());
    // The lookup comes first because it sets the error code read on the next line.
    EXPECT_EQ(dll.GetProcAddress("zlibVersion"), nullptr);
    EXPECT_EQ(dll.GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(dll.GetModuleNameW().empty());
    void* base = nullptr;
    unsigned long size = 0;
    void* entry = nullptr;
    EXPECT_FALSE(dll.GetModuleInfo(base, size, entry));
}

TEST(YDll, LoadByPathLookUpAndFree)
{
    YDll dll;
    ASSERT_TRUE(dll.Load(std::wstring(L"libz.so.1")));
    EXPECT_NE(dll.GetProcAddress("zlibVersion"), nullptr);
    EXPECT_EQ(dll.GetLastError(), 0u);
    // A failed lookup sets the error but keeps the library loaded, so the module name can still be
    // read afterwards.
    EXPECT_EQ(dll.GetProcAddress("no_such_symbol"), nullptr);
    EXPECT_EQ(dll.GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_NE(dll.GetModuleNameW().find(L"libz"), std::wstring::npos);

    // A failed second load leaves the object empty.
    EXPECT_FALSE(dll.Load(std::wstring(L"libnot-there.so.3")));
    EXPECT_FALSE(dll.IsLoaded());
    EXPECT_EQ(dll.GetLastError(), ERROR_MOD_NOT_FOUND);
}

// An empty prefix silences the log, while a given one brings a line for each of the two attempts,
// the normal and the alternative load.
TEST(YDll, LocationsLogWithAPrefixOnly)
{
    testsupport::TempFolder folder;
    YDll::IDllLocation missing(L"libnot-there.so.3", false, folder.Internal(), L"", L"not-there");
    YDll::IDllLocation zlib(L"libz.so.1", false, folder.Internal(), L"", L"zlib");
    {
        testsupport::LogCapture capture;
        YDll dll;
        EXPECT_FALSE(dll.Load(missing, L"", true));
        EXPECT_TRUE(capture.Lines().empty());
    }
    {
        testsupport::LogCapture capture;
        YDll dll;
        EXPECT_FALSE(dll.Load(missing, L"Load test lib", true));
        auto lines = capture.Bare();
        ASSERT_EQ(lines.size(), 2u);
        // Compared as a beginning, because the loader's own message follows and its wording
        // depends on the system.
        EXPECT_EQ(lines[0].rfind(L"Load test lib - FAILED - not-there - (126) ERROR_MOD_NOT_FOUND - ", 0), 0u);
        EXPECT_EQ(lines[1].rfind(L"Load test lib - FAILED - alternative load - not-there - (126) ", 0), 0u);
    }
    {
        YDll dll;
        // The list form answers the index of the location that loaded, or -1 when none did. Here
        // missing is 0 and fails, so zlib gives 1.
        EXPECT_EQ(dll.Load(std::vector<YDll::IDllLocation>{}, L"", true), -1);
        EXPECT_EQ(dll.Load(std::vector<YDll::IDllLocation>{missing, zlib}, L"", true), 1);
        EXPECT_TRUE(dll.IsLoaded());
    }
}

// All three failures share error 126, so the loader's message is the one thing that tells them
// apart. It has to survive the second attempt and must not appear twice in a line.
TEST(YDll, AFailedLoadKeepsTheLoadersReason)
{
    testsupport::TempFolder folder;
    testsupport::WriteNotALibrary(folder.Path("libtext.so.1"));
    testsupport::WriteUnmappableLibrary(VQ_TINY_LIBRARY, folder.Path("libhuge.so.1"));
    struct Case
    {
        char const* what;
        char const* name;
        // A file found in the search folder is opened by its full path, a missing one by its bare
        // name; the loader's message depends on which it is given.
        std::string loaderOpens; // what the search hands to the system loader
    } const cases[] = {
        {"missing", "libnot-there.so.3", "libnot-there.so.3"},
        {"not a library", "libtext.so.1", folder.Path("libtext.so.1")},
        {"does not map", "libhuge.so.1", folder.Path("libhuge.so.1")},
    };
    std::set<std::wstring> reasons;
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The expected text comes from asking the loader directly, so the test does not depend on
        // its wording.
        std::wstring const reason = platform::Utf8ToUtf32(testsupport::LoaderMessage(c.loaderOpens));
        ASSERT_FALSE(reason.empty());
        reasons.insert(reason);
        std::wstring const name = platform::Utf8ToUtf32(c.name);

        YDll dll;
        testsupport::LogCapture capture;
        EXPECT_FALSE(dll.Load(YDll::IDllLocation(name, false, folder.Internal(), L"", L"lib"), L"Load test lib", true));
        EXPECT_EQ(dll.GetLastError(), ERROR_MOD_NOT_FOUND);
        EXPECT_EQ(dll.GetExtendedErrorMessage(), reason);
        // Both attempts' lines give the reason once, as the code's text.
        auto const lines = capture.Bare();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], L"Load test lib - FAILED - lib - (126) ERROR_MOD_NOT_FOUND - " + reason + L" - ");
        EXPECT_EQ(lines[1],
                  L"Load test lib - FAILED - alternative load - lib - (126) ERROR_MOD_NOT_FOUND - " + reason + L" - ");

        // The plain loads keep it too, and a load that succeeds has none.
        std::wstring const path = c.loaderOpens[0] == '/' ? folder.Internal(c.name) : name;
        EXPECT_FALSE(dll.Load(path));
        EXPECT_EQ(dll.GetExtendedErrorMessage(), reason);
        EXPECT_FALSE(dll.LoadEx(path, 0));
        EXPECT_EQ(dll.GetExtendedErrorMessage(), reason);
        // Loading on the same object that has just failed shows that the old reason is dropped.
        ASSERT_TRUE(dll.Load(std::wstring(L"libz.so.1")));
        EXPECT_TRUE(dll.GetExtendedErrorMessage().empty());
    }
    // Three different texts prove that the cases really fail in different ways; one shared message
    // would let the comparisons above pass without telling much.
    EXPECT_EQ(reasons.size(), 3u);
}

// With the flag set, the missing file is reported before any load is tried, hence one line instead
// of the two that failed attempts write.
TEST(YDll, MustExistIsCheckedFirst)
{
    testsupport::TempFolder folder;
    YDll::IDllLocation location(folder.Internal() + L"\\libnone.so", true, folder.Internal(), L"", L"none");
    testsupport::LogCapture capture;
    YDll dll;
    EXPECT_FALSE(dll.Load(location, L"Load x", true));
    auto lines = capture.Bare();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], L"Load x - FAILED - file does not exist - none");
}

TEST(YDll, SearchFolderComesBeforeTheSystem)
{
    testsupport::TempFolder folder;
    // The same name loads from the system in other tests, so a failure here means that the local
    // file was chosen and that no fallback to the system copy took place.
    std::ofstream(folder.Path() + "/libz.so.1") << "not a library";
    YDll::IDllLocation location(L"libz.so.1", false, folder.Internal(), L"", L"zlib");
    YDll dll;
    // The file in the module's folder is the one taken, and it is broken.
    EXPECT_FALSE(dll.Load(location, L"", true));
}

TEST(YDll, NoErrorBoxWatcherHere)
{
    YDll dll;
    EXPECT_FALSE(dll.CreateCaptureDLLErrorMsgBoxThread());
    EXPECT_TRUE(dll.SaveMsgBoxErrorMessage().empty());
    EXPECT_TRUE(YDll::DllEnchancedLoadSupported());
}

namespace
{
// The tiny library of the test tree as the executable's "DATA" resource 7.
std::vector<unsigned char> const& TinyResource()
{
    // Registered once, on first use. Returning the vector keeps its buffer, so the address handed
    // to the resource table points at live bytes for the rest of the run.
    static std::vector<unsigned char> const bytes = [] {
        std::vector<unsigned char> data = testsupport::ReadFileBytes(VQ_TINY_LIBRARY);
        platform::AddModuleResource(nullptr, MAKEINTRESOURCEW(7), L"DATA", data.data(),
                                    static_cast<DWORD>(data.size()));
        return data;
    }();
    return bytes;
}
} // namespace

// Each row sets up the target file, makes one call and checks the answer, the log and the file. An
// older file is accepted when no resource is given, unless failWhenOlder is set; with a resource
// it is replaced.
TEST(YDllInstall, CheckAndInstallDLLRows)
{
    std::vector<unsigned char> const& resource = TinyResource();
    ASSERT_GT(resource.size(), 100u);
    testsupport::TempFolder folder;
    std::wstring const install = folder.Internal() + L"\\";
    std::wstring const target = install + L"tiny.so";
    std::string const posix = folder.Path() + "/tiny.so";
    YVersion const none;               // what a library without a version resource has
    YVersion const wanted(1, 2, 0, 0); // newer than it
    struct Row
    {
        char const* name;
        bool present;
        YVersion minimum;
        bool failWhenOlder;
        unsigned resource;
        bool answer;
        // True when the call must have put the resource's bytes at the target; otherwise the file
        // must be there or absent just as before.
        bool written;
        // Null means that neither an install nor an update line may appear.
        char const* line;
    } const rows[] = {
        {"missing, no resource", false, wanted, false, 0, false, false, nullptr},
        {"new enough, no line", true, none, false, 7, true, false, nullptr},
        {"outdated, no resource", true, wanted, false, 0, true, false, nullptr},
        {"outdated, no resource, fail when older", true, wanted, true, 0, false, false, nullptr},
        {"missing, installed", false, wanted, false, 7, true, true, "Install dll - tiny.so - v1.200..."},
        {"outdated, updated", true, wanted, true, 7, true, true,
         "Update dll - tiny.so - current - v0.000 - updated - v1.200..."},
        {"missing, not in the resources", false, wanted, false, 8, false, false, "Install dll - FAILED - not in RSRC"},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Removes what the previous row left, so that present alone decides the starting state.
        std::remove(posix.c_str());
        if (row.present)
        {
            testsupport::WriteFileBytes(posix, resource);
        }
        struct stat before
        {
        };
        bool const existed = ::stat(posix.c_str(), &before) == 0;
        testsupport::LogCapture capture;
        EXPECT_EQ(YDll::CheckAndInstallDLL(target, nullptr, install, row.minimum, row.failWhenOlder, row.resource),
                  row.answer);
        if (row.line)
            EXPECT_TRUE(capture.Contains(row.line)) << YLogFile::ToUtf8(capture.Text());
        else
            EXPECT_FALSE(capture.Contains("dll - ")) << YLogFile::ToUtf8(capture.Text());
        // The inode tells a replaced file from one overwritten in place: the old file still holds
        // its number while the new one is written, so after a move the numbers differ.
        struct stat after
        {
        };
        bool const exists = ::stat(posix.c_str(), &after) == 0;
        if (row.written)
        {
            ASSERT_TRUE(exists);
            EXPECT_EQ(testsupport::ReadFileBytes(posix), resource);
            // Moved in whole: a new file, and nothing left beside it.
            if (existed)
            {
                EXPECT_NE(before.st_ino, after.st_ino);
            }
            // A leftover temporary file would mean that the move was not completed.
            EXPECT_NE(::access((posix + ".tmp").c_str(), F_OK), 0);
            // Loading and calling the installed file shows that it works as a library, beyond
            // having equal bytes.
            YDll installed;
            ASSERT_TRUE(installed.Load(target));
            auto answer = reinterpret_cast<int (*)()>(installed.GetProcAddress("tiny_answer"));
            ASSERT_NE(answer, nullptr);
            EXPECT_EQ(answer(), 42);
        }
        else
            EXPECT_EQ(exists, row.present);
    }
}

TEST(YDllInstall, GetHiddenProcAddressRows)
{
    YDll dll;
    ASSERT_TRUE(dll.Load(platform::PosixToInternalPath(VQ_TINY_LIBRARY)));
    YDll::IHiddenFunctionInfo info;
    info.m_EntryPointOffset = 16;
    // The four bytes that open every ELF file.
    info.m_SearchBytes = {0x7F, 'E', 'L', 'F'};

    // The library's own version has an entry: the entry point is counted back from, and this loader gives none.
    {
        testsupport::LogCapture capture;
        // The tiny library has no version resource and so counts as the default version, which
        // makes this key an exact match.
        std::map<YVersion, YDll::IHiddenFunctionInfo> const table = {{YVersion(), info}};
        EXPECT_EQ(dll.GetHiddenProcAddress(table, false, L"HiddenOne"), nullptr);
        EXPECT_TRUE(capture.Contains("YDll::GHPA - FAILED - ep not found - HiddenOne"));
    }
    // Only newer entries: without improvising nothing is logged; improvising logs and finds no entry to try.
    std::map<YVersion, YDll::IHiddenFunctionInfo> const newer = {{YVersion(2, 0, 0, 0), info},
                                                                 {YVersion(3, 0, 0, 0), info}};
    {
        testsupport::LogCapture capture;
        EXPECT_EQ(dll.GetHiddenProcAddress(newer, false, L"HiddenTwo"), nullptr);
        EXPECT_TRUE(capture.Lines().empty());
    }
    {
        testsupport::LogCapture capture;
        EXPECT_EQ(dll.GetHiddenProcAddress(newer, true, L"HiddenTwo"), nullptr);
        EXPECT_TRUE(capture.Contains("GHPA - HiddenTwo - version not found, improvising"));
        // The reason for the failed lookup is kept in the extended message, where a caller can
        // read it apart from the log.
        EXPECT_EQ(dll.GetExtendedErrorMessage(), L"HF not found - HiddenTwo");
    }
    // No module: error 6 and no answer.
    YDll empty;
    EXPECT_EQ(empty.GetHiddenProcAddress(newer, true, L"HiddenThree"), nullptr);
    EXPECT_EQ(empty.GetLastError(), 6u);
}
