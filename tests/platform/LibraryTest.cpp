/*
 * Checks the Win32 library calls over the system's shared objects: loading by name, symbol lookup,
 * search folders and module queries. Paths go in and come out with backslashes, and failures show
 * as null or false, in places with a GetLastError code as well. The tests need libz.so.1 to be
 * installed, and the search folder one of them adds is removed again before it ends.
 */
#include "win32/Library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{
// Gives a native path the backslash form that the library calls take; no drive letter is added.
std::wstring Internal(std::filesystem::path const& p)
{
    std::wstring s = p.wstring();
    for (auto& c : s)
        if (c == L'/')
            c = L'\\';
    return s;
}
} // namespace

TEST(Library, SonameThroughTheSystemLoaderAndLookUp)
{
    HMODULE z = LoadLibraryW(L"libz.so.1");
    ASSERT_NE(z, nullptr);
    EXPECT_NE(GetProcAddress(z, "zlibVersion"), nullptr);
    EXPECT_EQ(GetProcAddress(z, "no_such_function_here"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_FALSE(platform::LastLoaderErrorText().empty());

    wchar_t name[512];
    ASSERT_GT(GetModuleFileNameW(z, name, 512), 0u);
    EXPECT_EQ(name[0], L'\\');
    EXPECT_TRUE(FreeLibrary(z));
}

TEST(Library, MissingAndRelativeNamesFail)
{
    EXPECT_EQ(LoadLibraryW(L"libdoes-not-exist.so.77"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // A path with a folder must be absolute: never resolved against the current folder.
    EXPECT_EQ(LoadLibraryW(L"sub\\libz.so.1"), nullptr);
    // A drive letter does not help either; the full path accepted below, \tmp, starts with a
    // single backslash.
    EXPECT_EQ(LoadLibraryW(L"C:\\lib\\libz.so.1"), nullptr);
    // The legacy search folder is a full path too, as for AddDllDirectory.
    EXPECT_FALSE(SetDllDirectoryW(L"sub"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(SetDllDirectoryW(L"\\\\?\\sub"));
    EXPECT_TRUE(SetDllDirectoryW(L"\\tmp"));
    EXPECT_TRUE(SetDllDirectoryW(nullptr));
}

TEST(Library, UserFoldersComeFirstAndABrokenFileFails)
{
    // The process id keeps test runs at the same time out of each other's folder.
    auto dir = std::filesystem::temp_directory_path() / ("vqlib-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load below.
    std::ofstream(dir / "libz.so.1") << "not a library";

    DLL_DIRECTORY_COOKIE cookie = AddDllDirectory(Internal(dir).c_str());
    ASSERT_NE(cookie, nullptr);
    // The file found first in the user folder is the one loaded; it is not an ELF image.
    EXPECT_EQ(LoadLibraryExW(L"libz.so.1", nullptr, LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS),
              nullptr);
    EXPECT_TRUE(RemoveDllDirectory(cookie));
    // The cookie is spent after the first removal.
    EXPECT_FALSE(RemoveDllDirectory(cookie));
    // The same call as before now succeeds, which shows that the broken file had been found ahead
    // of the system's library.
    HMODULE z = LoadLibraryExW(L"libz.so.1", nullptr, LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    EXPECT_NE(z, nullptr);
    FreeLibrary(z);

    // Only user folders asked for: no system search.
    EXPECT_EQ(LoadLibraryExW(L"libz.so.1", nullptr, LOAD_LIBRARY_SEARCH_USER_DIRS), nullptr);
    std::filesystem::remove_all(dir);
}

TEST(Library, Kernel32StandInExportsTheDirectoryFunctions)
{
    HMODULE k = GetModuleHandleA("kernel32.dll");
    ASSERT_NE(k, nullptr);
    EXPECT_NE(GetProcAddress(k, "AddDllDirectory"), nullptr);
    EXPECT_NE(GetProcAddress(k, "RemoveDllDirectory"), nullptr);
    EXPECT_EQ(GetProcAddress(k, "CreateFileW"), nullptr);
}

TEST(Library, OwnModuleFromAnAddress)
{
    // Internal is compiled into the test program, so its address must lead to the same module as a
    // null handle, the executable. The reference count is left unchanged, so no FreeLibrary is
    // due.
    HMODULE self = nullptr;
    ASSERT_TRUE(
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&Internal), &self));
    wchar_t mine[512], exe[512];
    ASSERT_GT(GetModuleFileNameW(self, mine, 512), 0u);
    ASSERT_GT(GetModuleFileNameW(nullptr, exe, 512), 0u);
    EXPECT_EQ(std::wstring(mine), std::wstring(exe));

    MODULEINFO info{};
    EXPECT_TRUE(GetModuleInformation(GetCurrentProcess(), self, &info, sizeof(info)));
    EXPECT_NE(info.lpBaseOfDll, nullptr);
    EXPECT_GT(info.SizeOfImage, 0u);

    wchar_t small[4];
    // A buffer too small returns its own size and still ends in a terminator: three characters and
    // the NUL.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 4), 4u);
    EXPECT_EQ(small[3], L'\0');
}
