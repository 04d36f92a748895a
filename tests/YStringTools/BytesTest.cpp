/*
 * Turns byte arrays into binary digits, C source text and hex text, and turns hex text back into
 * bytes, comparing each result with a literal. The parsing cases prefill the output buffer with a
 * marker, so they check both the bytes written and the bytes left alone. The last test joins the
 * two hex directions into a round trip over every byte value.
 */
#include "YStringTools/YStringTools.h"
#include "exceptions/YException.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using YS = YStringTools;

TEST(Bytes, BinaryString)
{
    unsigned char const bytes[] = {0x05, 0x80};
    EXPECT_EQ(YS::BytesToBinaryStr(bytes, 2), "0000010110000000");
    EXPECT_EQ(YS::BytesToBinaryStr(bytes, 0), "");
}

// Each element is followed by a comma and a space, with one more space before a neighbour in the
// same row. With 3 elements and 2 per row, the second row holds only 0xFF and still ends with a
// line break before the brace.
TEST(Bytes, CPrintArray)
{
    unsigned char const bytes[] = {0x01, 0xAB, 0xFF};
    EXPECT_EQ(YS::CPrintArray(bytes, 3, "tab", "\n", 2), "const Ybyte tab[3] =\n{\n\t0x01,  0xAB, \n\t0xFF, \n};");
    EXPECT_EQ(YS::CPrintArray(bytes, 1, "t", "\n", 2), "const Ybyte t[1] =\n{\n\t0x01, \n};");
    EXPECT_EQ(YS::CPrintArray(bytes, 3, "t", "\n", 1), "const Ybyte t[3] =\n{\n\t0x01, \n\t0xAB, \n\t0xFF, \n};");
    // Three elements exactly fill a row of 3, which must not produce an extra empty row, so the
    // text equals that for a row of 9.
    EXPECT_EQ(YS::CPrintArray(bytes, 3, "t", "\n", 3), YS::CPrintArray(bytes, 3, "t", "\n", 9));
    unsigned int const words[] = {1, 0xDEADBEEF};
    EXPECT_EQ(YS::CPrintArray(words, 2, "w", "\r\n", 4),
              "const uint32_t w[2] =\r\n{\r\n\t0x00000001,  0xDEADBEEF, \r\n};");
}

// Each row makes one more argument valid, so the message shows which check comes first: name,
// size, table, then row length.
TEST(Bytes, CPrintArrayAssertionOrder)
{
    unsigned char const one = 1;
    struct
    {
        char const* name;
        unsigned long long count;
        unsigned char const* table;
        unsigned long long perLine;
        char const* message;
    } const cases[] = {
        {"", 0, nullptr, 0, "Assertion FAILED - name.length()"},
        {"n", 0, nullptr, 0, "Assertion FAILED - size"},
        {"n", 1, nullptr, 0, "Assertion FAILED - pTable"},
        {"n", 1, &one, 0, "Assertion FAILED - perLine"},
    };
    for (auto const& c : cases)
    {
        try
        {
            YS::CPrintArray(c.table, c.count, c.name, "\n", c.perLine);
            ADD_FAILURE() << c.message;
        }
        catch (YException const& e)
        {
            EXPECT_STREQ(e.Message(), c.message);
            EXPECT_STREQ(e.Function(), "CPrintArray");
        }
    }
    unsigned int const word = 1;
    EXPECT_THROW(YS::CPrintArray(&word, 1, "w", "\n", 0), YException);
}

TEST(Bytes, HexStrToBytes)
{
    // Failure is the largest 32-bit value held in a 64-bit result, not ULLONG_MAX.
    unsigned long long const failed = 4294967295ull;
    // An odd last digit yields no byte but still needs room: "0aF" gives 1 with capacity 2 and
    // fails with capacity 1. A bad digit later in the text leaves earlier bytes written, as "12zz"
    // stores 0x12 before failing. The two huge capacities would wrap if doubled: ULLONG_MAX / 2 +
    // 1 times 2 is 0.
    struct
    {
        char const* text;
        unsigned long long capacity;
        unsigned long long result;
        std::vector<unsigned char> written;
    } const cases[] = {
        {"0aFF", 2, 2, {0x0A, 0xFF}},
        {"0aF", 2, 1, {0x0A}},
        {"0aF", 1, failed, {}},
        {"0aFF", 1, failed, {}},
        {"0x12", 4, failed, {}},
        {"12zz", 4, failed, {0x12}},
        {"\xC3\xA9", 4, failed, {}},
        {"", 0, 0, {}},
        {"0aFF", ULLONG_MAX, 2, {0x0A, 0xFF}},
        {"0aFF", ULLONG_MAX / 2 + 1, 2, {0x0A, 0xFF}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::vector<unsigned char> out(4, 0xEE);
        EXPECT_EQ(YS::HexStrToBytes(c.text, out.data(), c.capacity), c.result);
        std::vector<unsigned char> expected = c.written;
        // Padding with the same 0xEE marker makes the comparison cover the untouched tail too.
        expected.resize(4, 0xEE);
        EXPECT_EQ(out, expected);
        std::vector<unsigned char> wideOut(4, 0xEE);
        std::string const narrow = c.text;
        EXPECT_EQ(YS::HexStrToBytes(std::wstring(narrow.begin(), narrow.end()), wideOut.data(), c.capacity),
                  narrow.find('\xC3') == std::string::npos ? c.result : failed);
    }
    unsigned char out[4] = {};
    EXPECT_EQ(YS::HexStrToBytes(static_cast<char const*>(nullptr), out, 4), failed);
    EXPECT_EQ(YS::HexStrToBytes("0a", nullptr, 4), failed);
    EXPECT_EQ(YS::HexStrToBytes(std::string("0a"), nullptr, 4), failed);
    EXPECT_EQ(YS::HexStrToBytes(std::wstring(L"0a"), nullptr, 4), failed);
    // An embedded zero ends the narrow text; the wide form counts every unit.
    EXPECT_EQ(YS::HexStrToBytes(std::string("0a\0zz", 5), out, 4), 1u);
    EXPECT_EQ(YS::HexStrToBytes(std::wstring(L"0a\0zz", 5), out, 4), failed);
    EXPECT_EQ(YS::HexStrToBytes(std::wstring(L"\uFF10\uFF10"), out, 4), failed);
    // The low 16 bits of U+10030 equal the code of '0', so cutting the character short would
    // wrongly accept this text.
    EXPECT_EQ(YS::HexStrToBytes(std::wstring(L"\U00010030\U00010030"), out, 4), failed);
}

// The prefix stays empty because the parser rejects "0x".
TEST(Bytes, HexRoundTrip)
{
    std::vector<unsigned char> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<unsigned char>(i);
    for (bool upper : {false, true})
    {
        std::vector<unsigned char> back(256);
        EXPECT_EQ(YS::HexStrToBytes(YS::BytesToHexStr(all.data(), all.size(), upper, ""), back.data(), back.size()),
                  256u);
        EXPECT_EQ(back, all);
        std::vector<unsigned char> wideBack(256);
        EXPECT_EQ(
            YS::HexStrToBytes(YS::BytesToHexWStr(all.data(), all.size(), upper, L""), wideBack.data(), wideBack.size()),
            256u);
        EXPECT_EQ(wideBack, all);
    }
}
