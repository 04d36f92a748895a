/*
 * Covers the conversions that return their result and throw on bad input, including the text,
 * function, file and line the exception carries.
 */
#include "YStringTools/YStringTools.h"
#include "exceptions/YException.h"

#include <gtest/gtest.h>

TEST(BasicConversion, ThrowingFormsCarryTheirMessages)
{
    try
    {
        YStringTools::WStrToStr(std::wstring{L'A', static_cast<wchar_t>(0xDC00)});
        FAIL() << "no exception";
    }
    catch (YException const& e)
    {
        // The text appears as 16-bit units in hex, low byte first: 0x0041 gives 4100 and 0xDC00
        // gives 00DC.
        EXPECT_STREQ(e.Message(), "Conversion - FAILED - 410000DC");
        EXPECT_STREQ(e.Function(), "WStrToStr");
        EXPECT_STREQ(e.File(), "YClasses\\YStringTools\\YStringTools");
        // Compared exactly, so the reported line must stay 228 even if the code around the throw
        // moves.
        EXPECT_EQ(e.Line(), 228u);
    }
    try
    {
        YStringTools::StrToWStr(std::string("a\xC3\x28z"));
        FAIL() << "no exception";
    }
    catch (YException const& e)
    {
        EXPECT_STREQ(e.Message(), "Conversion failed - a\xC3\x28z");
        EXPECT_STREQ(e.Function(), "StrToWStr");
        EXPECT_EQ(e.Line(), 385u);
    }
    EXPECT_THROW(YStringTools::StrToWStr("\xFF"), YException);
    EXPECT_THROW(YStringTools::WStrToStr(L"\xD800"), YException);
}

TEST(BasicConversion, ThrowingFormsRoundTrip)
{
    for (char const* name : {"caf\xC3\xA9.heic", "\xE4\xB8\xAD.jpg", "\xF0\x9F\x98\x80.heic", ""})
        EXPECT_EQ(YStringTools::WStrToStr(YStringTools::StrToWStr(std::string(name))), name);
}
