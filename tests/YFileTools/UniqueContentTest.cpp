/*
 * Checks how GenUniqueFileNameIfDifferent picks a target name for content held in memory. Each
 * test puts files into a temporary folder, passes the same eleven bytes and judges the return
 * value together with the name. True with a name means the content must still be written there,
 * false with a name means equal bytes already lie there, and false with an empty name means that
 * no name was found.
 */
#include "YBuffer/YMemoryBuffer.h"
#include "YFileTools/YFileToolsV2.h"
#include "TempFolder.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <utime.h>

namespace
{
using Y = YFileToolsV2;

class UniqueContent : public ::testing::Test
{
protected:
    std::wstring In(std::string const& name) const
    {
        return m_Dir.Internal() + L"\\" + std::wstring(name.begin(), name.end());
    }
    void Write(std::string const& name, std::string const& bytes)
    {
        // The unnamed stream closes at the end of this statement, so the bytes are on disk before
        // the tested call reads them.
        std::ofstream(m_Dir.Path() + "/" + name, std::ios::binary) << bytes;
    }
    void SetModified(std::string const& name, std::time_t when)
    {
        struct utimbuf times = {when, when};
        // A fatal assertion returns from this helper only; the calling test goes on.
        ASSERT_EQ(::utime((m_Dir.Path() + "/" + name).c_str(), &times), 0);
    }

    testsupport::TempFolder m_Dir;
    // 11 counts the letters without the closing zero, so the buffer equals a file that Write fills
    // with the same text.
    YMemoryBuffer m_Content{"photo-bytes", 11, false};
};
} // namespace

TEST_F(UniqueContent, ChoosesFreeOrEqualNames)
{
    std::wstring out;
    // Free path.
    EXPECT_TRUE(Y::GenUniqueFileNameIfDifferent(m_Content, In("a.jpg"), out, L'_', false, 0, 100));
    EXPECT_EQ(out, In("a.jpg"));

    // Taken by equal bytes: that name, nothing to write.
    Write("a.jpg", "photo-bytes");
    // An offset other than 0 shows whether the comparison keeps the caller's read position; it
    // must still be 4 afterwards.
    m_Content.Seek2(4);
    EXPECT_FALSE(Y::GenUniqueFileNameIfDifferent(m_Content, In("a.jpg"), out, L'_', false, 0, 100));
    EXPECT_EQ(out, In("a.jpg"));
    EXPECT_EQ(m_Content.CurrentOffset(), 4u);

    // Taken by other bytes of the same size, "(1)" holds equal bytes.
    Write("b.jpg", "other-bytes");
    Write("b (1).jpg", "photo-bytes");
    EXPECT_FALSE(Y::GenUniqueFileNameIfDifferent(m_Content, In("b.jpg"), out, L'_', false, 0, 100));
    EXPECT_EQ(out, In("b (1).jpg"));
    EXPECT_EQ(m_Content.CurrentOffset(), 4u);

    // Different files: the next free numbered name.
    Write("c", "x");
    Write("c (1)", "y");
    EXPECT_TRUE(Y::GenUniqueFileNameIfDifferent(m_Content, In("c"), out, L'_', false, 0, 100));
    EXPECT_EQ(out, In("c (2)"));

    // A folder under the name is not the same and is passed over.
    ASSERT_EQ(::mkdir((m_Dir.Path() + "/d.jpg").c_str(), 0700), 0);
    EXPECT_TRUE(Y::GenUniqueFileNameIfDifferent(m_Content, In("d.jpg"), out, L'_', false, 0, 100));
    EXPECT_EQ(out, In("d (1).jpg"));
}

TEST_F(UniqueContent, ExhaustedNumbersAndEmptyPath)
{
    Write("x.jpg", "different");
    std::wstring out = L"stale";
    // The limit itself is not tried: "x (1).jpg" is free, yet a limit of 1 fails, while the limit
    // of 10 below finds it.
    EXPECT_FALSE(Y::GenUniqueFileNameIfDifferent(m_Content, In("x.jpg"), out, L'_', false, 0, 1));
    EXPECT_EQ(out, L"");
    out = L"stale";
    EXPECT_FALSE(Y::GenUniqueFileNameIfDifferent(m_Content, In("x.jpg"), out, L'_', false, 0, 0));
    EXPECT_EQ(out, L"");

    testsupport::LogCapture log;
    Y::PushErrorLoggingChannel(64);
    EXPECT_FALSE(Y::GenUniqueFileNameIfDifferent(m_Content, L"", out, L'_', false, 0, 10));
    Y::PopErrorLoggingChannel();
    EXPECT_EQ(log.Bare(64), std::vector<std::wstring>{L"Gen file name - FAILED - file name is empty"});

    // The output may be the path object itself.
    std::wstring same = In("x.jpg");
    EXPECT_TRUE(Y::GenUniqueFileNameIfDifferent(m_Content, same, same, L'_', false, 0, 10));
    EXPECT_EQ(same, In("x (1).jpg"));
}

TEST_F(UniqueContent, DateTestPassesOverNewerEqualFiles)
{
    std::time_t const limit = 1600000000;
    Write("p.jpg", "photo-bytes");
    Write("p (1).jpg", "photo-bytes");
    // A file dated exactly at the limit is already passed over; the second one, ten seconds older,
    // is accepted. Without the date test the first equal file wins again.
    SetModified("p.jpg", limit);
    SetModified("p (1).jpg", limit - 10);
    std::wstring out;
    EXPECT_FALSE(Y::GenUniqueFileNameIfDifferent(m_Content, In("p.jpg"), out, L'_', true, limit, 100));
    EXPECT_EQ(out, In("p (1).jpg"));
    EXPECT_FALSE(Y::GenUniqueFileNameIfDifferent(m_Content, In("p.jpg"), out, L'_', false, limit, 100));
    EXPECT_EQ(out, In("p.jpg"));
}
