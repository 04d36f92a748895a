/*
 * Pins conversion between UTF-8, UTF-16 and UTF-32 at two levels. The YStringTools calls return
 * whole strings, and on bad input they log a byte count and a hex dump, then throw. The ConvertUTF
 * routines work on raw ranges, return a result code and move the caller's source and target
 * pointers, so the tests check where these stop. Despite the Utf16 in the function names,
 * std::wstring holds one 32-bit value per character here, and real UTF-16 units travel in
 * std::u16string. FailureMessage turns a thrown exception into text that can be compared.
 */
#include "LogCapture.h"
#include "YStringTools/ConvertUTF.h"
#include "YStringTools/YStringTools.h"
#include "exceptions/YException.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
// Runs the call and returns the message of the YException it throws. A call that returns normally
// gives a marker text, so a missing exception fails the comparison instead of passing unnoticed.
template <class F> std::string FailureMessage(F&& call)
{
    try
    {
        call();
    }
    catch (YException const& e)
    {
        return e.Message();
    }
    return "<no exception>";
}
} // namespace

TEST(Utf, EmptyTextsConvertWithoutLogging)
{
    testsupport::LogCapture capture;
    EXPECT_EQ(YStringTools::Utf8ToUtf16(std::string()), L"");
    EXPECT_EQ(YStringTools::Utf16ToUtf8(std::wstring()), "");
    std::u16string u16;
    EXPECT_EQ(YStringTools::Utf8ToUtf16(std::string(), u16), u"");
    EXPECT_EQ(YStringTools::Utf16ToUtf8(std::u16string()), "");
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(Utf, Utf8FailuresLogCountsAndHexAndThrow)
{
    // C3 needs a continuation byte and 28 is none; E2 82 lacks its third byte, which counts as
    // exhausted and not illegal; ED A0 80 would encode a surrogate. The last text has 300 + 2 +
    // 298 = 600 bytes, more than the dump shows, so its count line reads 512 of 600.
    struct
    {
        std::string bytes;
        std::string message;
        std::wstring countLine;
        std::wstring hexLine;
    } const cases[] = {
        {"\xC3\x28", "Convert utf8 to utf16 - FAILED - source illegal",
         L"Convert utf8 to utf16 - FAILED - bytes - 2 - of - 2", L"C328"},
        {"ab\xE2\x82", "Convert utf8 to utf16 - FAILED - source exhausted",
         L"Convert utf8 to utf16 - FAILED - bytes - 4 - of - 4", L"6162E282"},
        {"\xED\xA0\x80", "Convert utf8 to utf16 - FAILED - source illegal",
         L"Convert utf8 to utf16 - FAILED - bytes - 3 - of - 3", L"EDA080"},
        {std::string(300, 'a') + "\xC3\x28" + std::string(298, 'a'), "Convert utf8 to utf16 - FAILED - source illegal",
         L"Convert utf8 to utf16 - FAILED - bytes - 512 - of - 600", std::wstring(1024 / 2, L'6')},
    };
    for (auto const& c : cases)
    {
        testsupport::LogCapture capture;
        // A failed conversion must leave the output as it was.
        std::wstring out = L"kept";
        EXPECT_EQ(FailureMessage([&] { YStringTools::Utf8ToUtf16(c.bytes, out); }), c.message);
        EXPECT_EQ(out, L"kept");
        auto lines = capture.Bare(LOG_CH_INFO);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.countLine);
        // The long text is checked by size and start only.
        if (c.bytes.size() < 600)
            EXPECT_EQ(lines[1], c.hexLine);
        else
        {
            // Two hex digits for each of the 512 dumped bytes.
            EXPECT_EQ(lines[1].size(), 1024u);
            EXPECT_EQ(lines[1].substr(0, 4), L"6161");
        }
        // The count line carries the time stamp, the dump does not.
        auto raw = capture.Lines(LOG_CH_INFO);
        EXPECT_EQ(raw[0].front(), L'[');
        EXPECT_EQ(raw[1].front(), lines[1].front());

        // The log lines were copied out before this second failure, so its records cannot disturb
        // the count above.
        std::u16string u16 = u"kept";
        EXPECT_EQ(FailureMessage([&] { YStringTools::Utf8ToUtf16(c.bytes, u16); }), c.message);
        EXPECT_EQ(u16, u"kept");
    }
}

TEST(Utf, Utf16FailuresAndLenientSurrogates)
{
    testsupport::LogCapture capture;
    // 0xD83D is the first half of a pair and the text ends before the second half, so the source
    // counts as exhausted.
    std::u16string const endsHigh = {u'A', static_cast<char16_t>(0xD83D)};
    std::string out = "kept";
    EXPECT_EQ(FailureMessage([&] { YStringTools::Utf16ToUtf8(endsHigh, out); }),
              "Convert utf16 to utf8 - FAILED - code 1 - source exhausted");
    EXPECT_EQ(out, "kept");
    auto lines = capture.Bare(LOG_CH_INFO);
    ASSERT_EQ(lines.size(), 2u);
    // Two units of two bytes each. The dump shows memory order with the low byte first: 0041 reads
    // 4100 and D83D reads 3DD8.
    EXPECT_EQ(lines[0], L"Convert utf16 to utf8 - FAILED - bytes - 4 - of - 4");
    EXPECT_EQ(lines[1], L"41003DD8");

    // Lone surrogates are written as their own three-byte form, which does not read back.
    std::u16string const lone = {static_cast<char16_t>(0xDC00), u'x', static_cast<char16_t>(0xD800), u'y'};
    std::string const lenient = YStringTools::Utf16ToUtf8(lone);
    EXPECT_EQ(lenient, "\xED\xB0\x80x\xED\xA0\x80y");
    EXPECT_EQ(FailureMessage([&] { YStringTools::Utf8ToUtf16(lenient); }),
              "Convert utf8 to utf16 - FAILED - source illegal");

    // Wide text is UTF-32: a value beyond U+10FFFF cannot be written.
    capture.Clear();
    std::wstring const tooBig = {L'a', static_cast<wchar_t>(0x110000)};
    EXPECT_EQ(FailureMessage([&] { YStringTools::Utf16ToUtf8(tooBig); }),
              "Convert utf16 to utf8 - FAILED - code 1 - source illegal");
    lines = capture.Bare(LOG_CH_INFO);
    // The log was cleared after the first failure, so two lines belong to this one alone.
    ASSERT_EQ(lines.size(), 2u);
    // The dump counts 16-bit units, not 4-byte characters. The letter a takes one, and 0x110000
    // takes two, its low half 0000 before its high half 0011, which gives 6100 0000 1100 and 6
    // bytes.
    EXPECT_EQ(lines[0], L"Convert utf16 to utf8 - FAILED - bytes - 6 - of - 6");
    EXPECT_EQ(lines[1], L"610000001100");
    // The wide path lets a lone surrogate through as well, in the same three-byte form.
    EXPECT_EQ(YStringTools::Utf16ToUtf8(std::wstring{static_cast<wchar_t>(0xD800)}), "\xED\xA0\x80");
}

TEST(Utf, EmbeddedNulEndsTheText)
{
    // The explicit lengths keep the zero inside the string objects; without them the constructors
    // would already stop there and the test would show nothing.
    EXPECT_EQ(YStringTools::Utf8ToUtf16(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(YStringTools::Utf16ToUtf8(std::wstring(L"ab\0cd", 5)), "ab");
    EXPECT_EQ(YStringTools::Utf16ToUtf8(std::u16string(u"ab\0cd", 5)), "ab");
}

TEST(Utf, EveryBmpCodePointRoundTrips)
{
    std::wstring wide;
    std::u16string u16;
    // Starts at 1 because a zero would end the text. The loop relies on wchar_t being wider than
    // 16 bits, otherwise ch could not pass 0xFFFF.
    for (wchar_t ch = 1; ch <= 0xFFFF; ++ch)
    {
        // Surrogates are left out because their three-byte form is rejected on the way back.
        if (ch >= 0xD800 && ch <= 0xDFFF)
            continue;
        wide += ch;
        u16 += static_cast<char16_t>(ch);
    }
    std::string const utf8 = YStringTools::Utf16ToUtf8(wide);
    // Both source types must give the same bytes, which makes one UTF-8 text serve for the checks
    // below.
    EXPECT_EQ(YStringTools::Utf16ToUtf8(u16), utf8);
    EXPECT_EQ(YStringTools::Utf8ToUtf16(utf8), wide);
    std::u16string back;
    EXPECT_EQ(YStringTools::Utf8ToUtf16(utf8, back), u16);
    std::string narrow;
    ASSERT_TRUE(YStringTools::WStrToStr(wide, narrow));
    EXPECT_EQ(narrow, utf8);
    std::wstring wideBack;
    ASSERT_TRUE(YStringTools::StrToWStr(narrow, wideBack));
    EXPECT_EQ(wideBack, wide);
}

TEST(Utf, CodePointsAboveTheBasicPlane)
{
    // The pairs follow from the code point less 0x10000. For 0x1F600 that is 0xF600: its upper
    // bits 0x3D added to 0xD800 give 0xD83D, and its lower ten bits 0x200 added to 0xDC00 give
    // 0xDE00. The first and last rows are the limits of the range.
    struct
    {
        char32_t cp;
        char const* utf8;
        std::u16string units;
    } const cases[] = {
        {0x10000, "\xF0\x90\x80\x80", {0xD800, 0xDC00}},
        {0x1F600, "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {0x20BB7, "\xF0\xA0\xAE\xB7", {0xD842, 0xDFB7}},
        {0x10FFFF, "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
    };
    for (auto const& c : cases)
    {
        // One wide character holds the whole code point, while the u16 text needs two units.
        std::wstring wide(1, static_cast<wchar_t>(c.cp));
        EXPECT_EQ(YStringTools::Utf16ToUtf8(wide), c.utf8);
        EXPECT_EQ(YStringTools::Utf8ToUtf16(std::string(c.utf8)), wide);
        EXPECT_EQ(YStringTools::Utf16ToUtf8(c.units), c.utf8);
        std::u16string u16;
        EXPECT_EQ(YStringTools::Utf8ToUtf16(std::string(c.utf8), u16), c.units);
        EXPECT_EQ(YStringTools::Utf32ToUtf16(c.cp), c.units);
    }
}

TEST(Utf, Utf32ToUtf16)
{
    // U+FFFF is no assigned character but still a valid value, and the largest that fits one unit.
    EXPECT_EQ(YStringTools::Utf32ToUtf16(0xFFFF), std::u16string(1, static_cast<char16_t>(0xFFFF)));
    EXPECT_EQ(YStringTools::Utf32ToUtf16('A'), u"A");
    // One past the last code point, both ends of the surrogate range, and 2 to the power 32, which
    // would become 0 if it were cut to 32 bits before the check.
    for (unsigned long long bad : {0x110000ull, 0xD800ull, 0xDFFFull, 1ull << 32})
        EXPECT_EQ(FailureMessage([&] { YStringTools::Utf32ToUtf16(bad); }),
                  "Argument out of range - invalid UTF32 value");
}

TEST(Utf, IsUtf8Classification)
{
    // Kind 1 is pure ASCII or empty, 2 is not UTF-8, and 3 has multi-byte sequences of the right
    // shape. Only lead and continuation bytes are judged, so the overlong C0 80, the surrogate ED
    // A0 80 and a six-byte form count as 3. A kind of 3 therefore does not promise that
    // Utf8ToUtf16 will succeed.
    struct
    {
        std::string text;
        int kind;
    } const cases[] = {
        {"", 1},
        {"plain ascii", 1},
        {"\xC3\xA9", 3},
        {"\x80", 2},
        {"x\xE2\x82", 2},
        {"a\xFE", 2},
        {"\xFF"
         "a",
         2},
        {"\xC0\x80", 3},
        {"\xED\xA0\x80", 3},
        {"\xFC\x80\x80\x80\x80\x80", 3},
        {"\xC3\x28", 2},
    };
    for (auto const& c : cases)
    {
        EXPECT_EQ(YStringTools::IsUTF8Ex(c.text), c.kind) << c.text;
        // Pure ASCII and empty text count as UTF-8 too; only kind 2 does not.
        EXPECT_EQ(YStringTools::IsUTF8(c.text), c.kind != 2);
    }
}

TEST(Utf, ResultTexts)
{
    EXPECT_EQ(YStringTools::ConvertUTFResult(0), "conversion OK");
    EXPECT_EQ(YStringTools::ConvertUTFResult(1), "source exhausted");
    EXPECT_EQ(YStringTools::ConvertUTFResult(2), "target exhausted");
    EXPECT_EQ(YStringTools::ConvertUTFResult(3), "source illegal");
    // Codes outside 0 to 3, negative ones included, share one text.
    EXPECT_EQ(YStringTools::ConvertUTFResult(7), "unknown error");
    EXPECT_EQ(YStringTools::ConvertUTFResult(-1), "unknown error");
}

TEST(ConvertUtf, RoutinesStopWhereTheTargetIsFull)
{
    // U+00E9 then U+1F600: two bytes, then four that no longer fit.
    UTF8 const source[] = {0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80};
    // Room for two units: the first character takes one, and the second needs a pair, so one slot
    // stays free.
    UTF16 target[2];
    UTF8 const* s = source;
    UTF16* t = target;
    EXPECT_EQ(ConvertUTF8toUTF16(&s, source + 6, &t, target + 2, strictConversion), targetExhausted);
    // The source stops at the start of the character that did not fit and no half pair is written,
    // so a caller can go on from here with a new target.
    EXPECT_EQ(s, source + 2);
    EXPECT_EQ(t, target + 1);

    UTF32 const wide[] = {0x41, 0xD800, 0x42};
    UTF8 bytes[16];
    UTF32 const* ws = wide;
    UTF8* bt = bytes;
    // Strict mode stops in front of the surrogate and leaves the source pointer on it.
    EXPECT_EQ(ConvertUTF32toUTF8(&ws, wide + 3, &bt, bytes + 16, strictConversion), sourceIllegal);
    EXPECT_EQ(ws, wide + 1);
    // The routine has moved both pointers, so they must be set back before the next run.
    ws = wide;
    bt = bytes;
    EXPECT_EQ(ConvertUTF32toUTF8(&ws, wide + 3, &bt, bytes + 16, lenientConversion), conversionOK);
    // One byte for 0x41, three for the surrogate and one for 0x42.
    EXPECT_EQ(bt - bytes, 5);

    UTF16 u16[4];
    ws = wide;
    UTF16* ut = u16;
    EXPECT_EQ(ConvertUTF32toUTF16(&ws, wide + 3, &ut, u16 + 4, lenientConversion), conversionOK);
    // Towards UTF-16 lenient mode replaces the surrogate with U+FFFD, whereas towards UTF-8 it
    // wrote the surrogate itself.
    EXPECT_EQ(u16[1], 0xFFFD);

    UTF32 const beyond[] = {0x110000, 0x43};
    ws = beyond;
    ut = u16;
    // Here sourceIllegal does not mean that conversion stopped at the bad value, so the code alone
    // says nothing about how much was written.
    EXPECT_EQ(ConvertUTF32toUTF16(&ws, beyond + 2, &ut, u16 + 4, strictConversion), sourceIllegal);
    EXPECT_EQ(ut - u16, 1); // skipped, conversion went on
    EXPECT_EQ(u16[0], u'C');

    UTF16 const pair[] = {0xD83D, 0xDE00};
    UTF32 out32[2];
    UTF16 const* ps = pair;
    UTF32* o32 = out32;
    // The reverse of the pair split: 0x3D and 0x200 rejoin to 0xF600, plus 0x10000.
    EXPECT_EQ(ConvertUTF16toUTF32(&ps, pair + 2, &o32, out32 + 2, strictConversion), conversionOK);
    EXPECT_EQ(out32[0], 0x1F600u);
    UTF8 const legal[] = {0xE2, 0x82, 0xAC};
    EXPECT_TRUE(isLegalUTF8Sequence(legal, legal + 3));
    // The lead E2 announces three bytes, so a range of two is refused.
    EXPECT_FALSE(isLegalUTF8Sequence(legal, legal + 2));
}

TEST(ConvertUtf, AnAsciiByteIsNeverTakenAsAContinuationByte)
{
    // The leads whose second byte has a narrower range (ED, F4) once let an ASCII byte through and swallowed it.
    std::vector<std::vector<UTF8>> const cases = {
        {0xED, 0x45, 0x90}, {0xED, 0x00, 0x80}, {0xF4, 0x05, 0xBF, 0xBB}, {0xE0, 0x41, 0x80}};
    for (auto const& c : cases)
    {
        UTF8 const* begin = c.data();
        UTF8 const* end = begin + c.size();
        EXPECT_FALSE(isLegalUTF8Sequence(begin, end));
        UTF16 out[8];
        UTF8 const* s = begin;
        UTF16* t = out;
        // Even lenient mode refuses these, and both pointers stay put, so the ASCII byte is not
        // consumed.
        EXPECT_EQ(ConvertUTF8toUTF16(&s, end, &t, out + 8, lenientConversion), sourceIllegal);
        EXPECT_EQ(s, begin);
        EXPECT_EQ(t, out);
    }
    // The literal is split because E is a hex digit and would otherwise join the escape before it.
    // The bytes are ED 45 90, the first case above.
    EXPECT_EQ(FailureMessage([] {
                  YStringTools::Utf8ToUtf16(std::string("\xED"
                                                        "E\x90"));
              }),
              "Convert utf8 to utf16 - FAILED - source illegal");
}
