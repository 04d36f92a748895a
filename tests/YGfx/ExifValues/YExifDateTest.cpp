// EXIF date texts: accepted forms, suffix words, refusals.
#include "LogCapture.h"

#include "YGfx/YExif.h"
#include "YTime/YDateTime2.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{
// Holds what DateFromStr returned together with both of its outputs.
struct Parsed
{
    bool ok;
    bool local;
    YSimpleDateTime v;
};

// The local argument is only a starting value: DateFromStr gets it by reference and may change it,
// as a trailing Z does by turning it to false.
Parsed Parse(std::wstring const& text, bool local = true)
{
    Parsed p{false, local, {}};
    p.ok = YExif::DateFromStr(text, p.local, p.v);
    return p;
}

// Sets the time zone of the whole process to UTC and does not put the old one back, so tests that
// run later in the same process see UTC too. tzset makes the C library pick up the new value.
class FixedZone : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};
} // namespace

TEST_F(FixedZone, AcceptedForms)
{
    struct Case
    {
        std::wstring text;
        unsigned short y, mo, d, h, mi, s, ms;
        bool local;
    };
    // With a morning word hour 12 becomes 0, with an afternoon word 12 stays and 3 becomes 15; the
    // two escaped words are the Japanese ones for afternoon and morning. Digits after the point
    // are taken as a count of milliseconds, so .5 gives 5. An offset such as +02:00 or the word
    // GMT is accepted without moving the hour or clearing local.
    Case const cases[] = {
        {L"2019:05:01 12:30:45", 2019, 5, 1, 12, 30, 45, 0, true},
        {L"2019-05-01T12:30:45Z", 2019, 5, 1, 12, 30, 45, 0, false},
        {L"2019-05-01T12:30:45z", 2019, 5, 1, 12, 30, 45, 0, false},
        {L"2019/5/1 1:05 p.m.", 2019, 5, 1, 13, 5, 0, 0, true},
        {L"2019:05:01 01:05:00 AM", 2019, 5, 1, 1, 5, 0, 0, true},
        {L"2019:05:01 12:05:00 PM", 2019, 5, 1, 12, 5, 0, 0, true},
        {L"2019:05:01 12:05:00 a. m.", 2019, 5, 1, 0, 5, 0, 0, true},
        {L"2019:05:01 03:05:00 \u5348\u5F8C", 2019, 5, 1, 15, 5, 0, 0, true},
        {L"2019:05:01 03:05:00 \u5348\u524D", 2019, 5, 1, 3, 5, 0, 0, true},
        {L"2019:05:01 12:30:45.5", 2019, 5, 1, 12, 30, 45, 5, true},
        {L"2019:05:01 12:30:45.123", 2019, 5, 1, 12, 30, 45, 123, true},
        {L"2019:05:01 12:30:45 +02:00", 2019, 5, 1, 12, 30, 45, 0, true},
        {L"2019:05:01 12:30:45 GMT", 2019, 5, 1, 12, 30, 45, 0, true},
        {L"2019:05:01 12:30", 2019, 5, 1, 12, 30, 0, 0, true},
    };
    for (auto const& c : cases)
    {
        Parsed const p = Parse(c.text);
        ASSERT_TRUE(p.ok) << c.text;
        // YSimpleDate takes day, month, year, the reverse of the order in the text.
        YSimpleDateTime const expected(YSimpleDate(c.d, c.mo, c.y), YSimpleTime(c.h, c.mi, c.s, c.ms));
        EXPECT_TRUE(p.v == expected) << c.text;
        EXPECT_EQ(p.local, c.local) << c.text;
    }
}

TEST_F(FixedZone, RefusedTexts)
{
    testsupport::LogCapture log;
    for (std::wstring t : {L"0000:00:00 00:00:00", L"    :  :     :  :  ", L" \t  ", L"0000-00-00 00:00:00", L"abc"})
        EXPECT_FALSE(Parse(t).ok) << t;
    // Blank, all-zero and plainly non-date texts count as no date and log no error. This must hold
    // before the next loop, whose four errors are counted from the same capture.
    EXPECT_TRUE(log.Lines(LOG_CH_ERROR).empty());

    for (std::wstring t : std::vector<std::wstring>{L"2019:05:01", L"01.05.2019 12:30:45", L"99999:05:01 12:30:45",
                                                    L"2019:05:01 12:30:45" + std::wstring(80, L' ') + L"x"})
        EXPECT_FALSE(Parse(t).ok) << t;
    EXPECT_EQ(log.Lines(LOG_CH_ERROR).size(), 4u);

    log.Clear();
    // An unknown word after a full date does not spoil the result; it leaves one line in the user
    // error channel.
    EXPECT_TRUE(Parse(L"2019:05:01 12:30:45 foo").ok);
    auto const lines = log.Lines(LOG_CH_USER_ERROR);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(L"Parse EXIF date str - FAILED - unknown param - foo - in - 2019:05:01 12:30:45 foo"),
              std::wstring::npos);
}

TEST_F(FixedZone, DateTimeTypesAndSeparators)
{
    YDateTime2 d;
    ASSERT_TRUE(YExif::DateFromStr(std::string("2019:05:01 12:30:45"), true, d));
    EXPECT_EQ(d.GetType(), YDateTime2::IE_Type_Local);
    ASSERT_TRUE(YExif::DateFromStr(std::wstring(L"2019-05-01T12:30:45Z"), true, d));
    EXPECT_EQ(d.GetType(), YDateTime2::IE_Type_UTC);
    // Gives the distance from the index to the next separator or to the end: 4 from the start, 0
    // on the colon itself, 2 from index 5 to the end at 7, and 0 for an index beyond the text.
    EXPECT_EQ(YExif::CountToNextSeparator("2019:05", 0), 4u);
    EXPECT_EQ(YExif::CountToNextSeparator("2019:05", 4), 0u);
    EXPECT_EQ(YExif::CountToNextSeparator("2019:05", 5), 2u);
    EXPECT_EQ(YExif::CountToNextSeparator("2019:05", 50), 0u);
}
