/*
 * Checks the Windows integer widths, the HRESULT helpers and the last-error value, the sizes at
 * compile time and the rest at run time.
 */
#include "win32/WinTypes.h"

#include <gtest/gtest.h>

#include <thread>

TEST(WinTypes, WidthsFollowTheWindowsDataModel)
{
    static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(HRESULT) == 4 && sizeof(WORD) == 2);
    static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32 here");
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), static_cast<HRESULT>(0x80070002u));
    EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

TEST(WinTypes, LastErrorIsPerThread)
{
    SetLastError(ERROR_ACCESS_DENIED);
    // Starts at 1, so the 0 expected below must come from the new thread.
    DWORD other = 1;
    std::thread([&] { other = GetLastError(); }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}
