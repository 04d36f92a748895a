/*
 * Pins down how YStringTools turns text into values and back, down to exact messages and spacing.
 * Failing conversions run inside two small wrappers that hand the exception's text back as a plain
 * string, so a failure is compared like any other result. The later tests cover the opposite
 * direction: numbers, characters, booleans and enumerations to narrow and wide text. The tests
 * share no state and can run in any order.
 */
#include "YStringTools/YStringTools.h"
#include "exceptions/EIOError.h"
#include "exceptions/YException.h"

#include <gtest/gtest.h>

namespace
{
// Runs the call and returns the text of the YException it throws. The sentinel at the end makes an
// unexpectedly successful call fail the comparison, while an exception of another type leaves the
// wrapper and fails the test itself.
template <class F> std::string NarrowMessage(F&& call)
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

// Works like the narrow wrapper but reads UserMessageW, so the wide form of the message is checked
// too.
template <class F> std::wstring WideMessage(F&& call)
{
    try
    {
        call();
    }
    catch (YException const& e)
    {
        return e.UserMessageW();
    }
    return L"<no exception>";
}

// Unscoped and unrelated to the library's own enumerations, so ToStr has to handle it through its
// general path and print 18.
enum ITestEnum
{
    E_Eighteen = 18
};
} // namespace

TEST(ValueText, StrToParsesWholeTextsOnly)
{
    EXPECT_EQ(YStringTools::StrTo<int>(std::string("42")), 42);
    // A leading blank is accepted, whereas the failure table below shows that the trailing blank
    // in "42 " is refused.
    EXPECT_EQ(YStringTools::StrTo<int>(std::string(" 42")), 42);
    EXPECT_EQ(YStringTools::StrTo<int>(std::string("+7")), 7);
    // The extremes of the type must still parse; 65535 and 18446744073709551615 below test the
    // same edge for unsigned types.
    EXPECT_EQ(YStringTools::StrTo<int>(std::string("-2147483648")), INT32_MIN);
    EXPECT_EQ(YStringTools::StrTo<unsigned short>(std::string("65535")), 65535);
    EXPECT_EQ(YStringTools::StrTo<long long>(std::string("-9000000000")), -9000000000LL);
    EXPECT_EQ(YStringTools::StrTo<unsigned long long>(std::string("18446744073709551615")), UINT64_MAX);
    EXPECT_DOUBLE_EQ(YStringTools::StrTo<double>(std::string("1.5")), 1.5);
    EXPECT_DOUBLE_EQ(YStringTools::StrTo<double>(std::string("1e3")), 1000.0);
    EXPECT_FLOAT_EQ(YStringTools::StrTo<float>(std::wstring(L"0.25")), 0.25f);
    EXPECT_EQ(YStringTools::StrTo<int>(std::wstring(L"-12")), -12);
}

TEST(ValueText, StrToFailureMessagesNameTheType)
{
    // The letter closing each message matches the one-letter type codes of the Itanium C++ ABI (i
    // for int, j for unsigned int, y for unsigned long long), so these expectations depend on a
    // compiler that uses them.
    struct
    {
        std::string text;
        std::string message;
        // Lambdas without captures convert to this plain pointer. Passing the value through
        // std::to_string gives all target types one signature; the returned text itself is not
        // examined.
        std::string (*parse)(std::string const&);
    } const cases[] = {
        {"4x", "Conversion - FAILED - 4x - type - i",
         [](std::string const& t) { return std::to_string(YStringTools::StrTo<int>(t)); }},
        {"99999999999", "Conversion - FAILED - 99999999999 - type - i",
         [](std::string const& t) { return std::to_string(YStringTools::StrTo<int>(t)); }},
        {"", "Conversion - FAILED -  - type - i",
         [](std::string const& t) { return std::to_string(YStringTools::StrTo<int>(t)); }},
        {"42 ", "Conversion - FAILED - 42  - type - i",
         [](std::string const& t) { return std::to_string(YStringTools::StrTo<int>(t)); }},
        {"1,5", "Conversion - FAILED - 1,5 - type - d",
         [](std::string const& t) { return std::to_string(YStringTools::StrTo<double>(t)); }},
        {"1.5", "Conversion - FAILED - 1.5 - type - j",
         [](std::string const& t) { return std::to_string(YStringTools::StrTo<unsigned int>(t)); }},
        {"70000", "Conversion - FAILED - 70000 - type - s",
         [](std::string const& t) { return std::to_string(YStringTools::StrTo<short>(t)); }},
        {"x", "Conversion - FAILED - x - type - t",
         [](std::string const& t) { return std::to_string(YStringTools::StrTo<unsigned short>(t)); }},
        {"1.0", "Conversion - FAILED - 1.0 - type - x",
         [](std::string const& t) { return std::to_string(YStringTools::StrTo<long long>(t)); }},
        {"a", "Conversion - FAILED - a - type - y",
         [](std::string const& t) { return std::to_string(YStringTools::StrTo<unsigned long long>(t)); }},
        {"f", "Conversion - FAILED - f - type - f",
         [](std::string const& t) { return std::to_string(YStringTools::StrTo<float>(t)); }},
    };
    for (auto const& c : cases)
        EXPECT_EQ(NarrowMessage([&] { c.parse(c.text); }), c.message) << c.text;

    // Wide input produces the same wording, read here through the wide user message.
    EXPECT_EQ(WideMessage([] { YStringTools::StrTo<int>(std::wstring(L"12a")); }),
              L"Conversion - FAILED - 12a - type - i");
    try
    {
        YStringTools::StrTo<int>(std::string("q"));
    }
    catch (YException const& e)
    {
        // The exception also carries its origin: the bare function name, and a source path with
        // backslashes and no extension.
        EXPECT_STREQ(e.Function(), "StrTo");
        EXPECT_STREQ(e.File(), "YClasses\\YStringTools\\YStringTools");
    }
}

// Given an explicit type and a default, a text that does not parse as a whole yields the default
// and nothing is thrown. "85%" therefore gives 92, not the 85 at its start.
TEST(ValueText, StrToWithDefault)
{
    EXPECT_EQ(YStringTools::StrTo<int>(std::string(""), 92), 92);
    EXPECT_EQ(YStringTools::StrTo<int>(std::string("85"), 92), 85);
    EXPECT_EQ(YStringTools::StrTo<int>(std::string("85%"), 92), 92);
    EXPECT_EQ(YStringTools::StrTo<int>(std::wstring(L"70"), 92), 70);
    EXPECT_EQ(YStringTools::StrTo<int>(std::wstring(L"7 0"), 92), 92);
}

// Without an explicit type argument, a long long or unsigned long long default reaches a scanner
// with looser rules than StrTo<int>. "x12" gives 12 here, and empty text gives 0 instead of the
// default.
TEST(ValueText, DigitScanner)
{
    struct
    {
        char const* text;
        // -99 in this column means the fallback was returned. "12x" and "1 2" fall back because
        // something follows the first digits, while "" and "-" hold no digit and count as 0.
        long long expected;
    } const cases[] = {
        {"123", 123}, {"  -45", -45}, {"x12", 12}, {"12x", -99}, {"--5", -99}, {"1 2", -99}, {"", 0}, {"-", 0},
    };
    for (auto const& c : cases)
    {
        EXPECT_EQ(YStringTools::StrTo(std::string(c.text), -99LL), c.expected) << c.text;
        // Widening char by char is enough because the table holds ASCII only.
        std::wstring wide(c.text, c.text + std::char_traits<char>::length(c.text));
        EXPECT_EQ(YStringTools::StrTo(wide, -99LL), c.expected) << c.text;
    }
    // The minus sign is applied in unsigned 64-bit arithmetic, so 1 becomes 2^64 - 1 and the
    // fallback 7 is not used.
    EXPECT_EQ(YStringTools::StrTo(std::string("-1"), 7ull), UINT64_MAX);
    EXPECT_EQ(YStringTools::StrTo(std::string("18446744073709551616"), 7ull), 0ull); // wraps silently
}

TEST(ValueText, HexStrTo)
{
    // Digits of either case and an optional 0x prefix are accepted.
    EXPECT_EQ(YStringTools::HexStrTo<unsigned int>(std::string("ff")), 255u);
    EXPECT_EQ(YStringTools::HexStrTo<unsigned int>(std::string("FF")), 255u);
    EXPECT_EQ(YStringTools::HexStrTo<unsigned int>(std::string("0x1f")), 31u);
    EXPECT_EQ(YStringTools::HexStrTo<int>(std::wstring(L"7fffffff")), INT32_MAX);
    // Hex failures use the same opening words as StrTo but carry no type suffix.
    EXPECT_EQ(NarrowMessage([] { YStringTools::HexStrTo<unsigned int>(std::string("fg")); }),
              "Conversion - FAILED - fg");
    EXPECT_EQ(WideMessage([] { YStringTools::HexStrTo<int>(std::wstring(L"")); }), L"Conversion - FAILED - ");
}

TEST(ValueText, StrToBoolList)
{
    // The list is matched exactly: "True" counts and "tRUE" does not.
    for (char const* yes : {"1", "-1", "true", "True", "TRUE"})
    {
        EXPECT_TRUE(YStringTools::StrToBool(std::string(yes))) << yes;
        EXPECT_TRUE(YStringTools::StrToBool(std::wstring(yes, yes + std::char_traits<char>::length(yes))));
    }
    // Anything outside the list is false without an exception, even a non-zero number such as "2"
    // or a padded "true ".
    for (char const* no : {"yes", "0", "tRUE", " true", "true ", "", "2", "-1.0"})
    {
        EXPECT_FALSE(YStringTools::StrToBool(std::string(no))) << no;
        EXPECT_FALSE(YStringTools::StrToBool(std::wstring(no, no + std::char_traits<char>::length(no))));
    }
}

TEST(ValueText, ToStrForms)
{
    EXPECT_EQ(YStringTools::ToStr(true), "1");
    EXPECT_EQ(YStringTools::ToStr('A'), "A");
    EXPECT_EQ(YStringTools::ToStr(static_cast<unsigned char>(65)), "A");
    // The narrow form prints an unsigned char as a character, the wide form as a number: 65
    // becomes "A" above and L"65" here.
    EXPECT_EQ(YStringTools::ToWStr(static_cast<unsigned char>(65)), L"65");
    EXPECT_EQ(YStringTools::ToWStr('A'), L"A");
    EXPECT_EQ(YStringTools::ToStr(E_Eighteen), "18");
    EXPECT_EQ(YStringTools::ToStr(-5), "-5");
    EXPECT_EQ(YStringTools::ToStr(18446744073709551615ull), "18446744073709551615");
    // Without a decimals argument, doubles appear with six significant digits and no trailing
    // zeros, which is why 1234567.0 below turns into 1.23457e+06.
    EXPECT_EQ(YStringTools::ToStr(0.1), "0.1");
    EXPECT_EQ(YStringTools::ToStr(2.5f), "2.5");
    EXPECT_EQ(YStringTools::ToStr(3.0), "3");
    EXPECT_EQ(YStringTools::ToStr(1234567.0), "1.23457e+06");
    EXPECT_EQ(YStringTools::ToStr(std::string("text")), "text");
    EXPECT_EQ(YStringTools::ToWStr(std::wstring(L"t\u00E9xt")), L"t\u00E9xt");
    EXPECT_EQ(YStringTools::ToWStr(1000000), L"1000000");
}

TEST(ValueText, FixedDecimalsAndBoolWords)
{
    // The second argument fixes the number of decimals, so 1.0 with 3 is padded to "1.000" and 2.0
    // with 0 loses its point.
    EXPECT_EQ(YStringTools::ToStr(3.14159, 2), "3.14");
    EXPECT_EQ(YStringTools::ToStr(1.0, 3), "1.000");
    EXPECT_EQ(YStringTools::ToStr(2.0, 0), "2");
    EXPECT_EQ(YStringTools::ToWStr(2.5f, 1), L"2.5");
    EXPECT_EQ(YStringTools::BoolToStr(false, true, true), "FALSE");
    // The second argument selects words over digits. The third pads "TRUE" to the five characters
    // of "FALSE" so columns line up; with digits it changes nothing.
    EXPECT_EQ(YStringTools::BoolToStr(true, true, true), "TRUE ");
    EXPECT_EQ(YStringTools::BoolToStr(true, true, false), "TRUE");
    EXPECT_EQ(YStringTools::BoolToStr(true, false, true), "1");
    EXPECT_EQ(YStringTools::BoolToWStr(false, false, false), L"0");
}

TEST(ValueText, EnumerationsPrintAsDigitsInTheToolboxAndAsNamesFreely)
{
    // The toolbox's template prints the number; the free forms print the name.
    EXPECT_EQ(YStringTools::ToStr(E_IOE_EOF), "7");
    EXPECT_EQ(YStringTools::ToWStr(E_IOE_NotSet), L"-1");
    EXPECT_EQ(ToStr(E_IOE_EOF), "EOF");
    EXPECT_EQ(ToStr(static_cast<EIOError>(-1)), "NotSet");
    EXPECT_EQ(ToStr(static_cast<EIOError>(0)), "Success");
    EXPECT_EQ(ToStr(static_cast<EIOError>(42)), "DeviceKeypadLocked");
    // 42 still has a name and 43 does not. An unknown value is reported in the text with its
    // number instead of being thrown.
    EXPECT_EQ(ToStr(static_cast<EIOError>(43)), "<ERROR: unknown io error> - 43");
    EXPECT_EQ(ToWStr(E_IOE_ReadOverflow), L"ReadOverflow");

    // EResult: the toolbox's own pair spells the error value differently.
    struct
    {
        int value;
        char const* free;
        char const* toolbox;
    } const results[] = {
        {-1, "Error", "ERROR"},
        {0, "FALSE", "FALSE"},
        {1, "TRUE", "TRUE"},
        {2, "<ERROR: unknown result> - 2", "ERROR"},
    };
    for (auto const& r : results)
    {
        auto value = static_cast<EResult>(r.value);
        EXPECT_EQ(ToStr(value), r.free);
        // The toolbox maps both -1 and the unknown 2 to "ERROR", so the number survives only in
        // the free form.
        EXPECT_EQ(YStringTools::ToStr(value), r.toolbox);
        std::string toolbox(r.toolbox);
        EXPECT_EQ(YStringTools::ToWStr(value), std::wstring(toolbox.begin(), toolbox.end()));
    }
}
