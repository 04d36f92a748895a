#include "YDll/YDLL.h"

#include "HevcFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>

TEST(YDll, EmptyObject)
{
    YDll dll;
    EXPECT_FALSE(dll.IsLoaded());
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
    EXPECT_EQ(dll.GetProcAddress("no_such_symbol"), nullptr);
    EXPECT_EQ(dll.GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_NE(dll.GetModuleNameW().find(L"libz"), std::wstring::npos);

    // A failed second load leaves the object empty.
    EXPECT_FALSE(dll.Load(std::wstring(L"libnot-there.so.3")));
    EXPECT_FALSE(dll.IsLoaded());
    EXPECT_EQ(dll.GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(YDll, LocationsLogWithAPrefixOnly)
{
    testfix::TempFolder folder;
    YDll::IDllLocation missing(L"libnot-there.so.3", false, folder.InternalPath(), L"", L"not-there");
    YDll::IDllLocation zlib(L"libz.so.1", false, folder.InternalPath(), L"", L"zlib");
    {
        LogCapture capture;
        YDll dll;
        EXPECT_FALSE(dll.Load(missing, L"", true));
        EXPECT_TRUE(capture.Lines().empty());
    }
    {
        LogCapture capture;
        YDll dll;
        EXPECT_FALSE(dll.Load(missing, L"Load test lib", true));
        auto lines = capture.Bare();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].rfind(L"Load test lib - FAILED - not-there - (126) ERROR_MOD_NOT_FOUND - ", 0), 0u);
        EXPECT_EQ(lines[1].rfind(L"Load test lib - FAILED - alternative load - not-there - (126) ", 0), 0u);
    }
    {
        YDll dll;
        EXPECT_EQ(dll.Load(std::vector<YDll::IDllLocation>{}, L"", true), -1);
        EXPECT_EQ(dll.Load(std::vector<YDll::IDllLocation>{missing, zlib}, L"", true), 1);
        EXPECT_TRUE(dll.IsLoaded());
    }
}

TEST(YDll, MustExistIsCheckedFirst)
{
    testfix::TempFolder folder;
    YDll::IDllLocation location(folder.InternalPath() + L"\\libnone.so", true, folder.InternalPath(), L"", L"none");
    LogCapture capture;
    YDll dll;
    EXPECT_FALSE(dll.Load(location, L"Load x", true));
    auto lines = capture.Bare();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], L"Load x - FAILED - file does not exist - none");
}

TEST(YDll, SearchFolderComesBeforeTheSystem)
{
    testfix::TempFolder folder;
    std::ofstream(folder.Path() + "/libz.so.1") << "not a library";
    YDll::IDllLocation location(L"libz.so.1", false, folder.InternalPath(), L"", L"zlib");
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
