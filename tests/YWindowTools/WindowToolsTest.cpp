/*
 * Runs the window searches and window commands where no real window exists, using made-up handles.
 * The first test calls the enumeration callback directly, with a search state passed through
 * LPARAM, and watches what that state collects. The second goes through YWindowTools and checks
 * what the calls answer when nothing matches.
 */
#include "YWindowTools/YWindowTools.h"

#include <gtest/gtest.h>

namespace
{
HWND Fake(std::uintptr_t value)
{
    return reinterpret_cast<HWND>(value);
}
} // namespace

TEST(WindowTools, SearchStateFiltersAndStopsAtTheMaximum)
{
    // The constructor lowers the search text when both flags are false and keeps it as given when
    // both are true.
    YWinEnumFunctionSearch lowered(L"#32770", L"Velquin.DLL", false, false, true, 0);
    EXPECT_EQ(L"velquin.dll", lowered.m_Text);
    YWinEnumFunctionSearch kept(L"", L"Velquin.DLL", true, true, false, 0);
    EXPECT_EQ(L"Velquin.DLL", kept.m_Text);

    // Visible only: no window is visible here, none is recorded.
    EXPECT_TRUE(WindowsEnumProc_ChildSearch(Fake(0x10), reinterpret_cast<LPARAM>(&lowered)));
    // The callback still returned TRUE: a window that fails a filter is passed over and the
    // enumeration goes on.
    EXPECT_TRUE(lowered.m_Found.empty());

    // Without class, text and visibility tests every window is taken, up to the maximum.
    YWinEnumFunctionSearch any(L"", L"", false, true, false, 2);
    // With a maximum of 2 the second handle is still recorded, and FALSE then ends the
    // enumeration. A maximum of 0, below, means no limit.
    EXPECT_TRUE(WindowsEnumProc_ChildSearch(Fake(0x10), reinterpret_cast<LPARAM>(&any)));
    EXPECT_FALSE(WindowsEnumProc_ChildSearch(Fake(0x20), reinterpret_cast<LPARAM>(&any)));
    EXPECT_EQ((std::vector<HWND>{Fake(0x10), Fake(0x20)}), any.m_Found);
    YWinEnumFunctionSearch unlimited(L"", L"", false, true, false, 0);
    for (std::uintptr_t i = 1; i <= 5; ++i)
        EXPECT_TRUE(WindowsEnumProc_ChildSearch(Fake(i * 16), reinterpret_cast<LPARAM>(&unlimited)));
    EXPECT_EQ(5u, unlimited.m_Found.size());

    // A class test fails for a window whose class cannot be read.
    YWinEnumFunctionSearch classed(L"Static", L"", false, true, false, 0);
    EXPECT_TRUE(WindowsEnumProc_ChildSearch(Fake(0x10), reinterpret_cast<LPARAM>(&classed)));
    EXPECT_TRUE(classed.m_Found.empty());
}

TEST(WindowTools, WithoutWindowsSearchesFindNothingAndClosesHaveNothingToDo)
{
    EXPECT_EQ(nullptr, YWindowTools::FindChildWindow_TextContains(nullptr, L"#32770", L"x.dll", true, true));
    EXPECT_EQ(L"", YWindowTools::FindFirstNotEmptyText(Fake(0x10), L"Static", true));
    EXPECT_EQ(nullptr, YWindowTools::FindWindowA(nullptr, L"t", false, nullptr, nullptr, false));
    EXPECT_EQ(nullptr, YWindowTools::FindWindow_TitleContains(L"c", L"t", true));
    EXPECT_EQ(nullptr, YWindowTools::FindWindowHandle_TitleContains(L"c", nullptr));
    EXPECT_EQ(nullptr, YWindowTools::WindowExists(L"c", L"t"));
    EXPECT_EQ(L"", YWindowTools::GetWindowsClass(Fake(0x10)));
    EXPECT_EQ(L"", YWindowTools::GetWindowsText(Fake(0x10)));

    std::vector<YWindowTools::IWinToFind> wanted(1);
    wanted[0].m_Title = L"x";
    // Starts at 7 so that a failed search can be seen to leave the index alone.
    unsigned int index = 7;
    EXPECT_FALSE(YWindowTools::FindWindowA(wanted, true, index));
    EXPECT_EQ(7u, index);
    EXPECT_EQ(nullptr, wanted[0].m_Found);

    // Posting to a handle that is no window fails at once.
    EXPECT_FALSE(YWindowTools::CloseWindow(Fake(0x10), 60000));
    // Closing by class and title succeeds when nothing matches, as no window is left to close;
    // minimizing, showing and hiding answer false because they have nothing to act on.
    EXPECT_TRUE(YWindowTools::CloseWindow(L"c", L"t", 1000u));
    EXPECT_TRUE(YWindowTools::CloseWindow_TitleContains(L"c", nullptr, 1000));
    EXPECT_TRUE(YWindowTools::CloseWindow_TitleContains(L"c", L"t", 1000));
    EXPECT_FALSE(YWindowTools::MinimizeWindow(L"c", L"t"));
    EXPECT_FALSE(YWindowTools::ShowWindow(Fake(0x10)));
    EXPECT_FALSE(YWindowTools::HideWindowInTaskbar(L"c", L"t"));
    YWindowTools::LogChildWindows(Fake(0x10));
}
