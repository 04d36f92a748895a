/*
 * Prints integers, pointers and byte blocks as hex text. Numbers are padded to two digits per byte
 * of their type, so the argument's type decides the width, whereas byte blocks print in memory
 * order. The upper-case flag affects the digits and leaves the prefix as passed.
 */
#include "YStringTools/YStringTools.h"

#include <gtest/gtest.h>

// Left incomplete on purpose of the pointer test: printing the address must not need the
// pointed-to type.
struct IStream;

TEST(HexText, NumbersFillTheirTypeWidth)
{
    EXPECT_EQ(YStringTools::ToHexWStr(static_cast<unsigned short>(171), true, L"0x"), L"0x00AB");
    EXPECT_EQ(YStringTools::ToHexWStr(static_cast<std::int32_t>(-1), false, L"0x"), L"0xffffffff");
    EXPECT_EQ(YStringTools::ToHexWStr(static_cast<void*>(nullptr), false, L"0x"), L"0x0000000000000000");
    EXPECT_EQ(YStringTools::ToHexWStr(static_cast<unsigned int>(0xBEEF), false, L""), L"0000beef");
    EXPECT_EQ(YStringTools::ToHexStr(0x1234567890ABCDEFull, false, "0x"), "0x1234567890abcdef");
    EXPECT_EQ(YStringTools::ToHexStr(0xABCDull, true, ""), "000000000000ABCD");
    EXPECT_EQ(YStringTools::ToHexStr(static_cast<std::uint32_t>(10), true, "#"), "#0000000A");
    // A 16-bit -2 must print as FFFE; sign bits from widening to a larger type must not appear.
    EXPECT_EQ(YStringTools::ToHexWStr(static_cast<std::int16_t>(-2), true, L""), L"FFFE");
}

TEST(HexText, PointersPrintAsSixteenDigits)
{
    // The addresses are made up from numbers and must never be dereferenced.
    auto* stream = reinterpret_cast<IStream*>(static_cast<std::uintptr_t>(0xDEADBEEF0ull));
    EXPECT_EQ(YStringTools::ToHexWStr(stream, false, L"0x"), L"0x0000000deadbeef0");
    int const* p = reinterpret_cast<int const*>(static_cast<std::uintptr_t>(0x10));
    EXPECT_EQ(YStringTools::ToHexWStr(p, false, L""), L"0000000000000010");
}

TEST(HexText, ByteBlocks)
{
    unsigned char const bytes[] = {0x0A, 0xFF};
    EXPECT_EQ(YStringTools::BytesToHexStr(bytes, 2, true, "0x"), "0x0AFF");
    EXPECT_EQ(YStringTools::BytesToHexStr(bytes, 2, false, ""), "0aff");
    // An empty block still yields the prefix.
    EXPECT_EQ(YStringTools::BytesToHexStr(bytes, 0, true, "0x"), "0x");
    EXPECT_EQ(YStringTools::BytesToHexWStr(bytes, 2, true, L"0x"), L"0x0AFF");
    std::string out = "old";
    EXPECT_EQ(&YStringTools::BytesToHexStr(bytes, 1, false, "", out), &out);
    EXPECT_EQ(out, "0a");
}
