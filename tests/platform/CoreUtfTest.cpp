/*
 * Checks the UTF-8 and UTF-16 codecs of core::utf, first with tables of boundary cases, then by a
 * round trip of each value up to kMaxCodePoint. A decoder gets a begin and an end pointer and
 * returns a status, a value and a length; an encoder fills a caller's buffer and returns the
 * number of units written. The encoders write surrogates as they stand while the decoders refuse
 * lone ones, so the tests treat surrogates apart from scalar values. The tests share only the two
 * small helpers and can run in any order.
 */
#include "core/Utf.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using core::utf::Status;

namespace
{
// Turns a status into a word so that a failed EXPECT_STREQ prints it readably. Whatever is neither
// ok nor truncated comes out as "illegal".
char const* StatusName(Status s)
{
    return s == Status::ok ? "ok" : s == Status::truncated ? "truncated" : "illegal";
}

// The end pointer comes from the string's size, so a NUL is an input byte like the others, and a
// cut sequence ends exactly where the table cuts it.
core::utf::Decoded Decode8(std::string const& bytes)
{
    return core::utf::DecodeUtf8(bytes.data(), bytes.data() + bytes.size());
}
} // namespace

TEST(CoreUtf, Utf8DecodeTable)
{
    struct Case
    {
        char const* name;
        // A literal given here stops at its first NUL, which is why the "nul" row builds its
        // one-byte string by count.
        std::string bytes;
        Status status;
        char32_t value; // when ok
        // For ok, the size of the whole sequence; otherwise the lead plus the continuation bytes
        // that were good before the fault. E2 82 28 gives 2, E2 28 A1 gives 1.
        int length;
    };
    // Rows sit on both sides of each limit: E0 A0 80 is 0x800, the lowest three-byte value, while
    // E0 9F BF would be 0x7FF, which fits two bytes and is therefore illegal. Missing bytes
    // outrank bad ones: E2 28 is truncated although 28 cannot follow, and F8 is truncated with two
    // bytes after it but illegal with four.
    std::vector<Case> const cases = {
        {"ascii", "A", Status::ok, 0x41, 1},
        {"nul", std::string(1, '\0'), Status::ok, 0, 1},
        {"two bytes", "\xC3\xA9", Status::ok, 0xE9, 2},
        {"lowest two", "\xC2\x80", Status::ok, 0x80, 2},
        {"three bytes", "\xE2\x82\xAC", Status::ok, 0x20AC, 3},
        {"lowest three", "\xE0\xA0\x80", Status::ok, 0x800, 3},
        {"below surrogates", "\xED\x9F\xBF", Status::ok, 0xD7FF, 3},
        {"above surrogates", "\xEE\x80\x80", Status::ok, 0xE000, 3},
        {"byte-order mark", core::utf::kUtf8Bom, Status::ok, 0xFEFF, 3},
        {"four bytes", "\xF0\x9F\x98\x80", Status::ok, 0x1F600, 4},
        {"lowest four", "\xF0\x90\x80\x80", Status::ok, 0x10000, 4},
        {"highest", "\xF4\x8F\xBF\xBF", Status::ok, 0x10FFFF, 4},
        {"only the first sequence", "\xC3\xA9Z", Status::ok, 0xE9, 2},
        // Overlong forms.
        {"overlong nul", "\xC0\x80", Status::illegal, 0, 1},
        {"overlong two", "\xC1\xBF", Status::illegal, 0, 1},
        {"overlong three", "\xE0\x9F\xBF", Status::illegal, 0, 1},
        {"overlong four", "\xF0\x8F\xBF\xBF", Status::illegal, 0, 1},
        // Encoded surrogates.
        {"high surrogate", "\xED\xA0\x80", Status::illegal, 0, 1},
        {"low surrogate", "\xED\xBF\xBF", Status::illegal, 0, 1},
        // Beyond U+10FFFF and the old five- and six-byte forms.
        {"beyond F4", "\xF4\x90\x80\x80", Status::illegal, 0, 1},
        {"lead F5", "\xF5\x80\x80\x80", Status::illegal, 0, 1},
        {"five bytes", "\xF8\x88\x80\x80\x80", Status::illegal, 0, 1},
        {"six bytes", "\xFC\x84\x80\x80\x80\x80", Status::illegal, 0, 1},
        // Stray and missing continuation bytes.
        {"stray continuation", "\x80", Status::illegal, 0, 1},
        {"stray last continuation", "\xBF", Status::illegal, 0, 1},
        {"second byte not continuation", "\xE2\x28\xA1", Status::illegal, 0, 1},
        {"third byte not continuation", "\xE2\x82\x28", Status::illegal, 0, 2},
        {"fourth byte not continuation", "\xF0\x9F\x98\x28", Status::illegal, 0, 3},
        // The lead announces more bytes than there are.
        {"cut two", "\xC3", Status::truncated, 0, 1},
        {"cut three", "\xE2\x82", Status::truncated, 0, 2},
        {"cut four", "\xF0\x9F\x98", Status::truncated, 0, 3},
        {"cut after a bad byte", "\xE2\x28", Status::truncated, 0, 1},
        {"cut five", "\xF8\x88\x80", Status::truncated, 0, 1},
        {"lone FF", "\xFF", Status::truncated, 0, 1},
    };
    for (auto const& c : cases)
    {
        auto const d = Decode8(c.bytes);
        EXPECT_STREQ(StatusName(d.status), StatusName(c.status)) << c.name;
        EXPECT_EQ(d.length, c.length) << c.name;
        // The value is compared for ok rows alone; the zeros in the other rows are filler, not an
        // expectation.
        if (c.status == Status::ok)
        {
            EXPECT_EQ(d.value, c.value) << c.name;
        }
    }
}

// Covers the first and last value of each encoded length, and checks that Utf8Length predicts what
// EncodeUtf8 writes.
TEST(CoreUtf, Utf8EncodeTable)
{
    struct Case
    {
        char32_t value;
        std::string bytes;
    };
    std::vector<Case> const cases = {
        {0x00, std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFEFF, core::utf::kUtf8Bom},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xED\xA0\x80"}, // a surrogate takes its own three-byte form
    };
    for (auto const& c : cases)
    {
        char bytes[4] = {};
        int const n = core::utf::EncodeUtf8(c.value, bytes);
        // The returned count bounds the text, not a terminator: 0x00 encodes to one NUL byte,
        // which a C string would lose.
        EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(n)), c.bytes) << std::hex << c.value;
        EXPECT_EQ(core::utf::Utf8Length(c.value), n) << std::hex << c.value;
    }
    // AppendUtf8 differs from EncodeUtf8 on surrogates: it appends U+FFFD (EF BF BD) for them and
    // for values above 0x10FFFF, so four bad values make twelve bytes.
    std::string out;
    for (char32_t bad : {char32_t(0xD800), char32_t(0xDFFF), char32_t(0x110000), char32_t(0xFFFFFFFF)})
        core::utf::AppendUtf8(out, bad);
    EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(CoreUtf, EveryScalarValueRoundTripsAndNoSurrogateDecodes)
{
    // The limit itself is included. ASSERT ends the test at the first bad value, where EXPECT
    // could print over a million failures.
    for (char32_t c = 0; c <= core::utf::kMaxCodePoint; ++c)
    {
        unsigned char bytes[4] = {};
        int const n = core::utf::EncodeUtf8(c, bytes);
        auto const d = core::utf::DecodeUtf8(bytes, bytes + n);
        char16_t units[2] = {};
        int const m = core::utf::EncodeUtf16(c, units);
        auto const u = core::utf::DecodeUtf16(units, units + m);
        if (core::utf::IsSurrogate(c))
        {
            ASSERT_EQ(d.status, Status::illegal) << std::hex << c;
            // The status depends on the half: a high surrogate alone at the end is truncated,
            // since a low one might follow, and a low surrogate is illegal.
            ASSERT_NE(u.status, Status::ok) << std::hex << c;
            continue;
        }
        ASSERT_EQ(d.status, Status::ok) << std::hex << c;
        ASSERT_EQ(d.value, c);
        ASSERT_EQ(d.length, n);
        ASSERT_EQ(u.status, Status::ok) << std::hex << c;
        ASSERT_EQ(u.value, c);
        ASSERT_EQ(u.length, m);
    }
}

TEST(CoreUtf, Utf16Table)
{
    struct Case
    {
        char const* name;
        std::u16string units;
        Status status;
        // Compared in each row, unlike in the UTF-8 table: a lone surrogate is reported as its own
        // value, with length 1, so the unit after it is decoded afresh.
        char32_t value;
        int length;
    };
    std::vector<Case> const cases = {
        {"bmp", u"A", Status::ok, 0x41, 1},
        {"last bmp", u"\uFFFF", Status::ok, 0xFFFF, 1},
        {"pair", u"\U0001F600", Status::ok, 0x1F600, 2},
        {"lowest pair", u"\U00010000", Status::ok, 0x10000, 2},
        {"highest pair", u"\U0010FFFF", Status::ok, 0x10FFFF, 2},
        {"high at the end", std::u16string(1, char16_t(0xD83D)), Status::truncated, 0xD83D, 1},
        {"high then ordinary", std::u16string{char16_t(0xD83D), u'A'}, Status::illegal, 0xD83D, 1},
        {"high then high", std::u16string{char16_t(0xD83D), char16_t(0xD83D)}, Status::illegal, 0xD83D, 1},
        {"lone low", std::u16string{char16_t(0xDE00), u'A'}, Status::illegal, 0xDE00, 1},
    };
    for (auto const& c : cases)
    {
        auto const d = core::utf::DecodeUtf16(c.units.data(), c.units.data() + c.units.size());
        EXPECT_STREQ(StatusName(d.status), StatusName(c.status)) << c.name;
        EXPECT_EQ(d.value, c.value) << c.name;
        EXPECT_EQ(d.length, c.length) << c.name;
    }
    // Wide text holds code points; a unit beyond 16 bits reads as itself, and a pair still joins.
    std::wstring const wide = {wchar_t(0x1F600), wchar_t(0xD83D), wchar_t(0xDE00)};
    auto const first = core::utf::DecodeUtf16(wide.data(), wide.data() + wide.size());
    EXPECT_EQ(first.value, 0x1F600u);
    EXPECT_EQ(first.length, 1);
    auto const second = core::utf::DecodeUtf16(wide.data() + 1, wide.data() + wide.size());
    EXPECT_EQ(second.value, 0x1F600u);
    EXPECT_EQ(second.length, 2);

    char16_t units[2] = {};
    // 0x1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D, and its lower ten,
    // 0x200, give DE00.
    ASSERT_EQ(core::utf::EncodeUtf16(0x1F600, units), 2);
    EXPECT_EQ(units[0], 0xD83D);
    EXPECT_EQ(units[1], 0xDE00);
    ASSERT_EQ(core::utf::EncodeUtf16(0xDC00, units), 1); // a surrogate stands for itself
    EXPECT_EQ(units[0], 0xDC00);
}
