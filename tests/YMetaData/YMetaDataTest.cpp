/*
 * Exercises the variant value class through storing, converting, reading back, copying and
 * clearing. The recurring theme is the strict format: a value without one takes the type of
 * whatever is set, while a value with one converts the input to its own type or refuses it.
 * Refusals mostly show up as a false result with the old value kept, and some misuse throws
 * instead. Read and Message turn these two channels into plain values that the tests can compare.
 */
#include "YBuffer/YMemoryBuffer.h"
#include "YMetaData/YMetaData.h"
#include "YTime/YDateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using F = YMetaData;

namespace
{
// A failed read is recorded but does not stop the test; the caller then gets whatever is in out,
// which starts value-initialized.
template <class T> T Read(YMetaData const& v)
{
    T out{};
    EXPECT_TRUE(v.GetRef(out));
    return out;
}

// Runs f and gives the text of the YException it throws. An empty result means nothing was thrown,
// and code is then left as it was.
std::string Message(std::function<void()> const& f, int* code = nullptr)
{
    try
    {
        f();
    }
    catch (YException const& e)
    {
        if (code)
            *code = e.Code();
        return e.Message();
    }
    return "";
}
} // namespace

TEST(YMetaData, FreeSettersStoreOwnFormatAndSize)
{
    YMetaData v;
    // No strict format is set, so the value takes on the type of each argument in turn.
    EXPECT_TRUE(v.Set(short(-5)));
    EXPECT_EQ(v.FormatToStr(), "short");
    EXPECT_EQ(v.GetSize(), 2u);
    YMetaData copy(v);
    EXPECT_EQ(copy.FormatToStr(), "short");
    EXPECT_EQ(Read<int>(copy), -5);

    EXPECT_TRUE(v.Set(std::string("abc")));
    // Text sizes are in bytes and include the terminator: 3 + 1 = 4 here, and (3 + 1) * 2 = 8 for
    // the wide form.
    EXPECT_EQ(v.GetSize(), 4u);
    EXPECT_TRUE(v.Set(std::wstring(L"abc")));
    EXPECT_EQ(v.GetSize(), 8u);
    EXPECT_TRUE(v.Set(""));
    // Empty text has size 0, with no terminator counted, yet it is a value: size cannot be used to
    // test for being assigned.
    EXPECT_EQ(v.GetSize(), 0u);
    EXPECT_TRUE(v.IsAssigned());
    EXPECT_TRUE(v.SetBinaryConst("", 0));
    EXPECT_TRUE(v.IsAssigned());
    // Even a zero-length binary has a non-null pointer, so null means that the value is not
    // binary.
    EXPECT_NE(v.GetBinary(), nullptr);
    EXPECT_EQ(v.GetPicture(), nullptr);
    // Naming an unknown format yields a placeholder text, whereas SetStrict throws for the same
    // number.
    EXPECT_EQ(YMetaData::ToStr(static_cast<F::IEFormat>(17)), "Unknown type");
    EXPECT_EQ(YMetaData::ToStr(F::IE_NotSet), "Type not set");
}

// Store members: target format by row, source value, expected reading as int64/uint64/double.
TEST(YMetaData, ConversionMatrix)
{
    YMetaData v;
    auto i64 = [&] { return Read<long long>(v); };
    auto u64 = [&] { return Read<unsigned long long>(v); };
    // Integers keep their low bits when narrowed: 300 - 256 = 44, and below 40000 - 65536 =
    // -25536.
    v.ToUChar(300);
    EXPECT_EQ(i64(), 44);
    EXPECT_EQ(v.FormatToStr(), "uchar");
    v.ToUChar(-1);
    EXPECT_EQ(i64(), 255);
    v.ToShort(40000);
    EXPECT_EQ(i64(), -25536);
    // The sign is extended before the cut to 16 bits, so -1 becomes 65535 and not 255.
    v.ToUShort(char(-1));
    EXPECT_EQ(i64(), 65535);
    // An unsigned source must widen without sign extension, or this would read back as -1.
    v.ToInt64(4294967295u);
    EXPECT_EQ(i64(), 4294967295ll);
    // Fractions are cut toward zero for both signs, not rounded or floored.
    v.ToChar(3.99);
    EXPECT_EQ(i64(), 3);
    v.ToChar(-3.99);
    EXPECT_EQ(i64(), -3);
    // Goes through a wider integer and then wraps: 70000 - 65536 = 4464.
    v.ToUShort(70000.0f);
    EXPECT_EQ(i64(), 4464);
    v.ToUInt(-1.0);
    EXPECT_EQ(i64(), 4294967295ll);
    // 3e9 does not fit a signed 32-bit integer, so the intermediate type has to be wider than
    // that.
    v.ToUInt(3e9);
    EXPECT_EQ(i64(), 3000000000ll);
    // This is 2^64 - 2048, the largest double below 2^64; a detour through a signed 64-bit type
    // would lose it.
    v.ToUInt64(18446744073709549568.0);
    EXPECT_EQ(u64(), 18446744073709549568ull);
    // NaN differs from zero, so it counts as true, although the same NaN stored as an integer
    // gives 0.
    v.ToBool(std::nan(""));
    EXPECT_TRUE(Read<bool>(v));
    v.ToBool(0);
    EXPECT_FALSE(Read<bool>(v));
    v.ToInt(true);
    EXPECT_EQ(i64(), 1);
    v.ToDouble(true);
    EXPECT_EQ(Read<double>(v), 1.0);
    // Defined here: NaN gives 0, out of range saturates to the intermediate type.
    v.ToInt(std::nan(""));
    EXPECT_EQ(i64(), 0);
    v.ToInt(1e300);
    EXPECT_EQ(i64(), 2147483647);
    v.ToInt64(-1e300);
    EXPECT_EQ(i64(), std::numeric_limits<long long>::min());
    v.ToUInt64(1e300);
    EXPECT_EQ(u64(), std::numeric_limits<unsigned long long>::max());
}

TEST(YMetaData, TextForms)
{
    struct Case
    {
        std::function<bool(YMetaData&)> store;
        std::string narrow;
        std::wstring wide;
        unsigned size;
    };
    // ToStr and ToWStr differ for unsigned char: the narrow form stores the character 'A', the
    // wide form the number "65", with size (2 + 1) * 2 = 6. Doubles are written with six
    // significant digits, so 1234567.0 takes 11 characters plus the terminator, 12 bytes.
    Case const cases[] = {
        {[](YMetaData& v) { return v.ToStr(true); }, "1", L"1", 2},
        {[](YMetaData& v) { return v.ToStr(std::string()); }, "", L"", 0},
        {[](YMetaData& v) { return v.ToWStr(-12); }, "-12", L"-12", 8},
        {[](YMetaData& v) { return v.ToStr((unsigned char)65); }, "A", L"A", 2},
        {[](YMetaData& v) { return v.ToWStr((unsigned char)65); }, "65", L"65", 6},
        {[](YMetaData& v) { return v.ToStr(1234567.0); }, "1.23457e+06", L"1.23457e+06", 12},
    };
    for (auto const& c : cases)
    {
        YMetaData v;
        EXPECT_TRUE(c.store(v));
        // The argument is the fallback and also selects the narrow or wide overload.
        EXPECT_EQ(v.Get(""), c.narrow);
        EXPECT_EQ(v.Get(L""), c.wide);
        EXPECT_EQ(v.GetSize(), c.size);
    }
}

TEST(YMetaData, StrictTexts)
{
    YMetaData v(F::IE_Int);
    EXPECT_TRUE(v.Set("42"));
    EXPECT_EQ(v.FormatToStr(), "int");
    EXPECT_EQ(Read<int>(v), 42);
    // The whole text must be a number: a trailing space is enough for a refusal, and a refused
    // text must not disturb the 42 already stored.
    for (char const* bad : {"42 ", "42x", ""})
    {
        EXPECT_FALSE(v.Set(bad)) << bad;
        EXPECT_EQ(Read<int>(v), 42);
    }
    YMetaData c(F::IE_Char);
    // For a strict char the text is parsed as a number, so "65" is accepted and the letter "A" is
    // not.
    EXPECT_TRUE(c.Set(L"65"));
    EXPECT_EQ(Read<int>(c), 65);
    EXPECT_FALSE(c.Set("A"));
    YMetaData u(F::IE_UChar);
    // Text that parses but exceeds the range is still accepted and wraps: 300 - 256 = 44.
    EXPECT_TRUE(u.Set("300"));
    EXPECT_EQ(Read<int>(u), 44);
    YMetaData b(F::IE_Bool);
    for (char const* t : {"-1", "1", "TRUE", "True", "true"})
    {
        EXPECT_TRUE(b.Set(t));
        EXPECT_TRUE(Read<bool>(b)) << t;
    }
    // Unrecognized text is no error for a bool: Set succeeds and stores false.
    EXPECT_TRUE(b.Set("yes"));
    EXPECT_FALSE(Read<bool>(b));

    YMetaData d(F::IE_DateTime);
    // Text is not parsed into a date; the refusal leaves the value unassigned.
    EXPECT_FALSE(d.Set("2020"));
    EXPECT_FALSE(d.IsAssigned());
}

TEST(YMetaData, StrictNumbersRefuseOrThrow)
{
    YMetaData v;
    v.Set(7);
    // These formats cannot hold a number, so the call returns false and the earlier 7 survives.
    for (auto t : {F::IE_NotSet, F::IE_DateTime, F::IE_Picture, F::IE_Binary})
    {
        EXPECT_FALSE(v.SetStrict(t, 5));
        EXPECT_EQ(Read<int>(v), 7);
    }
    int code = 0;
    // A number outside the enumeration throws instead of returning false, and the exception code
    // carries that number.
    EXPECT_EQ(Message([&] { v.SetStrict(static_cast<F::IEFormat>(17), 5); }, &code), "Unknown format");
    EXPECT_EQ(code, 17);

    YMetaData strictDouble(F::IE_Double);
    strictDouble.Set(3);
    // Clear drops the value but not the strict format, so the short stored next still becomes a
    // double.
    strictDouble.Clear();
    strictDouble.Set(short(2));
    EXPECT_EQ(strictDouble.FormatToStr(), "double");

    // Constructing from a value also fixes the strict format, unlike calling Set on an empty
    // object; the text below is therefore converted to ushort.
    YMetaData us((unsigned short)5);
    EXPECT_EQ(us.GetStrictFormat(), F::IE_UShort);
    EXPECT_TRUE(us.Set("12"));
    EXPECT_EQ(us.FormatToStr(), "ushort");
}

TEST(YMetaData, StrictFormatAndAssignment)
{
    YMetaData v;
    v.SetStrictFormat(F::IE_Int, false);
    v.Set(1);
    // The second argument decides what happens to an existing value: false throws, true discards
    // the value and changes the format.
    EXPECT_EQ(Message([&] { v.SetStrictFormat(F::IE_Double, false); }),
              "Cannot change strict format because meta-data already contains a value");
    v.SetStrictFormat(F::IE_Double, true);
    EXPECT_FALSE(v.IsAssigned());

    YMetaData pic(F::IE_Picture);
    YMetaData text(std::string("x"));
    // Assignment has no result to signal a refusal with, so a mismatch throws, while the setters
    // below return false.
    EXPECT_EQ(Message([&] { pic = text; }), "Source and destination formats are not compatible");
    YMetaData::IPictureInfo info;
    YMetaData bin(F::IE_Binary);
    EXPECT_FALSE(bin.SetPicture(&info, true));
    EXPECT_FALSE(pic.SetBinaryConst("a", 1));

    // Self-assignment and a source inside the value's own data.
    YMetaData s(std::string("hello"));
    s = s;
    EXPECT_EQ(s.Get(""), "hello");
    YMetaData b;
    b.SetBinaryConst("abcdef", 6);
    // The source points into the storage being replaced, so those bytes must be taken before that
    // storage is released or overwritten. Offset 2 and length 3 of "abcdef" give "cde".
    EXPECT_TRUE(b.SetBinaryConst(static_cast<char const*>(b.GetBinary()) + 2, 3));
    EXPECT_EQ(std::string(static_cast<char const*>(b.GetBinary()), 3), "cde");
}

TEST(YMetaData, BuffersAreStoredWhole)
{
    YMemoryBuffer m(16);
    m.Write("1234567", 7);
    // Moves the position into the middle, to show that all 7 written bytes are stored and not the
    // 4 after it. The position must still be 3 afterwards, and the capacity of 16 plays no part in
    // the size.
    m.Seek2(3);
    YMetaData v(m);
    EXPECT_EQ(v.FormatToStr(), "binary");
    EXPECT_EQ(v.GetSize(), 7u);
    EXPECT_EQ(v.GetStrictFormat(), F::IE_Binary);
    EXPECT_EQ(m.CurrentOffset(), 3u);
    YMetaData w;
    // The cast selects the overload for the base class, which must store the same content.
    EXPECT_TRUE(w.Set(static_cast<YBuffer&>(m)));
    EXPECT_EQ(std::string(static_cast<char const*>(w.GetBinary()), w.GetSize()), "1234567");
    EXPECT_FALSE(w.SetStrict(F::IE_UInt, static_cast<YBuffer&>(m)));
}

TEST(YMetaData, Readers)
{
    YMetaData empty;
    int i = 9;
    char c = 'q';
    EXPECT_FALSE(empty.GetRef(i));
    EXPECT_FALSE(empty.GetRef(c));
    EXPECT_EQ(empty.Get("d"), "");

    YMetaData text(std::string("42x"));
    // A failed read leaves the caller's variable alone: i keeps its 9 through this call and the
    // one on the empty value above.
    EXPECT_FALSE(text.GetRef(i));
    EXPECT_EQ(i, 9);
    YMetaData t2(std::string("42"));
    EXPECT_EQ(Read<int>(t2), 42);
    EXPECT_EQ(Read<unsigned char>(YMetaData(300)), 44);
    EXPECT_EQ(Read<unsigned short>(YMetaData(short(-1))), 65535);
    EXPECT_EQ(Read<int>(YMetaData((unsigned short)65535)), 65535);
    EXPECT_EQ(Read<int>(YMetaData(-2.7)), -2);
    EXPECT_EQ(Read<float>(YMetaData(-2.7)), -2.7f);
    // Read itself expects success, so "yes" is a valid reading that yields false, not a refusal.
    EXPECT_FALSE(Read<bool>(YMetaData(std::string("yes"))));
    EXPECT_TRUE(Read<bool>(YMetaData(std::string("TRUE"))));
    EXPECT_FALSE(Read<bool>(YMetaData(0.0f)));
    EXPECT_TRUE(Read<bool>(YMetaData(std::nanf(""))));
    // Reading an unsigned char splits as storing does: a character in narrow text, a number in
    // wide text. A plain char stays a character in both.
    EXPECT_EQ(YMetaData((unsigned char)65).Get(""), "A");
    EXPECT_EQ(YMetaData((unsigned char)65).Get(L""), L"65");
    EXPECT_EQ(YMetaData('A').Get(L""), L"A");
    // Reading a bool as text gives "true", whereas storing one through ToStr gives "1".
    EXPECT_EQ(YMetaData(true).Get(""), "true");
    EXPECT_EQ(YMetaData(0.1).Get(""), "0.1");
    YMetaData bin;
    bin.SetBinaryConst("ab", 2);
    // Binary data has no number or text form, so GetRef fails and Get returns its fallback.
    EXPECT_FALSE(bin.GetRef(i));
    EXPECT_EQ(bin.Get("def"), "def");
    EXPECT_EQ(bin.Get(std::wstring(L"w")), L"w");
}

TEST(YMetaData, BurnZeroesThenClears)
{
    YMetaData v(std::string("hello"));
    v.Burn();
    EXPECT_FALSE(v.IsAssigned());
    // The strict format set by the constructor outlives Burn, as it does Clear.
    EXPECT_EQ(v.GetStrictFormat(), F::IE_String);
    YMetaData::IPictureInfo p;
    p.m_Format = 3;
    EXPECT_EQ(p.FormatToExtension(), L"jpg");
    // Format numbers without a known extension give an empty string, not an error.
    for (unsigned f : {0u, 1u, 5u})
    {
        p.m_Format = f;
        EXPECT_EQ(p.FormatToExtension(), L"");
    }
}

TEST(YMetaData, DateTimeValues)
{
    YDateTime const d(2020, 5, 6, 7, 8, 9);
    YMetaData v;
    EXPECT_TRUE(v.Set(d));
    EXPECT_EQ(v.FormatToStr(), "datetime");
    EXPECT_EQ(v.Get(""), "2020.05.06 07:08:09");
    EXPECT_EQ(v.Get(L""), L"2020.05.06 07:08:09");
    int i = 3;
    // A date has no integer reading, though it does have a text one.
    EXPECT_FALSE(v.GetRef(i));
    YDateTime back;
    EXPECT_TRUE(v.GetRef(back));
    EXPECT_EQ(YMetaData(back).Get(""), "2020.05.06 07:08:09");
    YMetaData copy(v);
    EXPECT_EQ(copy.Get(""), "2020.05.06 07:08:09");
    YMetaData text(F::IE_String);
    // A strict string takes the date by turning it into text; the reverse is not offered, as the
    // read from date-like text below shows.
    EXPECT_TRUE(text.Set(d));
    EXPECT_EQ(text.FormatToStr(), "string");
    YMetaData number(F::IE_Int);
    EXPECT_FALSE(number.Set(d));
    EXPECT_FALSE(YMetaData(std::string("2020.05.06 07:08:09")).GetRef(back));
    v.Burn();
    EXPECT_FALSE(v.IsAssigned());
}
