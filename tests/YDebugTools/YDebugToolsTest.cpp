/*
 * Checks the small helpers of YDebugTools and the hit counter YCacheHit. Text meant for the
 * debugger is caught by a hook that DebugCapture installs for its lifetime, while the memory
 * report is read from the log.
 */
#include "LogCapture.h"

#include "YDebugTools/YCacheHit.h"
#include "YDebugTools/YDebugTools.h"

#include "win32/Debug.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Keeps the previous hook and puts it back on destruction, so captures must end in reverse order
// of their creation. The hook holds this object's address, so the object must not be moved or
// outlived by it.
class DebugCapture
{
public:
    DebugCapture()
    {
        m_Previous = platform::SetDebugOutputHook([this](std::wstring const& text) { m_Texts.push_back(text); });
    }
    ~DebugCapture() { platform::SetDebugOutputHook(m_Previous); }
    std::vector<std::wstring> m_Texts;

private:
    platform::DebugOutputHook m_Previous;
};
} // namespace

TEST(YDebugTools, DebugOutputSendsTheTextAsItIs)
{
    DebugCapture capture;
    YDebugTools::DebugOutput(std::wstring(L"w\u00e9"));
    YDebugTools::DebugOutput(std::string("n\xC3\xA9"));
    YDebugTools::DebugOutput(std::wstring());
    ASSERT_EQ(capture.m_Texts.size(), 3u);
    EXPECT_EQ(capture.m_Texts[0], L"w\u00e9");
    EXPECT_EQ(capture.m_Texts[1], L"n\u00e9");
    EXPECT_EQ(capture.m_Texts[2], L"");
    EXPECT_TRUE(YDebugTools::GetLastExceptionCallStack().empty());
}

// 258 is 0x102, so its lowest byte, 2, is written. The fourth byte shows that the size is
// respected, and a size of 0 writes nothing.
TEST(YDebugTools, InitMemoryWritesTheLowestByte)
{
    unsigned char bytes[4] = {9, 9, 9, 9};
    YDebugTools::InitMemory(bytes, 3, 258);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[2], 2);
    EXPECT_EQ(bytes[3], 9);
    YDebugTools::InitMemory(bytes, 0, 7);
    EXPECT_EQ(bytes[0], 2);
}

TEST(YDebugTools, InitFreeMemoryReportsWholeBlocks)
{
    testsupport::LogCapture capture;
    YDebugTools::InitFreeMemory(0xDEADBEEFull, 4080);
    YDebugTools::InitFreeMemory(0xDEADBEEFull, 1);
    auto lines = capture.Bare(LOG_CH_INFO);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind(L"Free initialized size - ", 0), 0u);
    EXPECT_NE(lines[0], lines[1]);
}

TEST(YCacheHit, LogTextAndDestructor)
{
    DebugCapture capture;
    {
        YCacheHit counter;
        counter.m_Name = "Tiles";
        counter.m_Hits = 7;
        counter.m_Misses = 2;
        counter.Log();
    }
    {
        YCacheHit empty;
    }
    // One text from the explicit call and one from each destructor, even for a counter never used.
    ASSERT_EQ(capture.m_Texts.size(), 3u);
    EXPECT_EQ(capture.m_Texts[0], L"Tiles - hit - 7 - miss - 2");
    EXPECT_EQ(capture.m_Texts[1], L"Tiles - hit - 7 - miss - 2");
    EXPECT_EQ(capture.m_Texts[2], L" - hit - 0 - miss - 0");
}
