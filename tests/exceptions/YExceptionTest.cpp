/*
 * Checks what an exception object keeps and how it turns into text. The constructors and Set store
 * message, code and origin; the getters, what and Format read them back, and Format adds the catch
 * site that its caller passes in. Two subclasses show that the recorded type name depends on how
 * an object is built: calling Set in the derived constructor's body records the derived name,
 * passing the arguments to the base constructor records the root's. The last tests cover the
 * shortening of source paths and the macros that fill in the origin.
 */
#include "exceptions/YException.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// A subclass built as the library builds them: base without origin, then Set from its own body.
class YTestException : public YException
{
public:
    YTestException(std::string const& message, int code, char const* function, char const* file, unsigned int line)
        : YException(code)
    {
        // In this body the object's dynamic type is already YTestException; inside the base
        // constructor it is still YException, so a name taken there would be the root's.
        Set(message, code, function, file, line);
    }

    // The base class's Format calls this override, so the code line reads "(3) Three" where the
    // root would write "(3) 3".
    std::wstring CodeToStr(int code) const override { return code == 3 ? L"Three" : L"Other"; }

    std::wstring Format(char const* function, char const* file, unsigned int line) const override
    {
        // The base record ends without a line break, so the added line has to bring its own in
        // front.
        return YException::Format(function, file, line) + L"\r\n[Extra      - x]";
    }
};

// Only the base constructor with arguments: records the root's name.
class YCarelessException : public YException
{
public:
    YCarelessException() : YException("careless", "Fn", "File", 1) {}
};

std::size_t CountLineBreaks(std::wstring const& text)
{
    std::size_t count = 0;
    // The search goes on two characters after each hit, past the whole break; from the hit itself
    // it would find the same one forever.
    for (std::size_t at = text.find(L"\r\n"); at != std::wstring::npos; at = text.find(L"\r\n", at + 2))
        ++count;
    return count;
}
} // namespace

TEST(YException, DefaultRecordHasNineExactLines)
{
    YException e;
    // typeid gives the mangled name: the length of the class name, 10, and then the name.
    EXPECT_EQ(e.Format("Catcher", "YClasses\\Here\\Here", 42), L"[Exception - '10YException']\r\n"
                                                               L"[Message    - ]\r\n"
                                                               L"[InFunct    - ]\r\n"
                                                               L"[InFile     - ]\r\n"
                                                               L"[OnLine     - 0]\r\n"
                                                               L"[CatchFunct - Catcher]\r\n"
                                                               L"[CatchFile  - YClasses\\Here\\Here]\r\n"
                                                               L"[CatchLine  - 42]\r\n"
                                                               L"[Code       - (0) 0]");
    // Nine lines joined by eight breaks, none after the last.
    EXPECT_EQ(CountLineBreaks(e.Format("", "", 0)), 8u);
}

TEST(YException, NarrowMessageWithCodeAndOrigin)
{
    YException e("Bad thing", -5, "StrTo", "YClasses\\YStringTools\\YStringTools", 77);
    EXPECT_STREQ(e.what(), "10YException - Bad thing");
    EXPECT_STREQ(e.Message(), "Bad thing");
    EXPECT_STREQ(e.Function(), "StrTo");
    EXPECT_STREQ(e.File(), "YClasses\\YStringTools\\YStringTools");
    EXPECT_EQ(e.Line(), 77u);
    EXPECT_EQ(e.Code(), -5);
    EXPECT_EQ(e.Format("Catch", "F", 9), L"[Exception - '10YException']\r\n"
                                         L"[Message    - Bad thing]\r\n"
                                         L"[InFunct    - StrTo]\r\n"
                                         L"[InFile     - YClasses\\YStringTools\\YStringTools]\r\n"
                                         L"[OnLine     - 77]\r\n"
                                         L"[CatchFunct - Catch]\r\n"
                                         L"[CatchFile  - F]\r\n"
                                         L"[CatchLine  - 9]\r\n"
                                         L"[Code       - (-5) -5]");
}

TEST(YException, WideMessageOnly)
{
    YException e(std::wstring(L"Gr\u00fc\u00dfe \u4e2d"), "Fn", "File", 3);
    // A wide message is not carried over into what(), so nothing follows the dash.
    EXPECT_STREQ(e.what(), "10YException - ");
    EXPECT_EQ(e.UserMessageW(), L"Gr\u00fc\u00dfe \u4e2d");
    // The literal is split after \x9f because the e that follows is a hex digit and would be read
    // as part of the escape.
    EXPECT_EQ(e.UserMessage(), "Gr\xc3\xbc\xc3\x9f"
                               "e \xe4\xb8\xad");
    EXPECT_NE(e.Format("", "", 0).find(L"[Message    - Gr\u00fc\u00dfe \u4e2d]\r\n"), std::wstring::npos);
}

TEST(YException, WideMessageWinsInRecordNarrowInWhat)
{
    YException e(std::string("narrow"));
    // The wide overload leaves the narrow message in place: what() still shows that one, while the
    // record and the user message take the wide one.
    e.Set(L"wide", "Fn", "File", 1);
    EXPECT_STREQ(e.what(), "10YException - narrow");
    EXPECT_EQ(e.UserMessageW(), L"wide");
    EXPECT_NE(e.Format("", "", 0).find(L"[Message    - wide]"), std::wstring::npos);
}

TEST(YException, UnconvertibleNarrowMessage)
{
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so the conversion fails and a fixed
    // text takes the message's place in both forms.
    YException e(std::string("bad \xff\xfe bytes"));
    EXPECT_EQ(e.UserMessageW(), L"Unknown exception - conversion FAILED - StrToWStr");
    EXPECT_EQ(e.UserMessage(), "Unknown exception - conversion FAILED - StrToWStr");
}

TEST(YException, SubclassRecordsItsOwnNameAndCodeNames)
{
    YTestException e("sub", 3, "Fn", "File", 5);
    EXPECT_STREQ(e.Name(), typeid(YTestException).name());
    std::string const expected = std::string(typeid(YTestException).name()) + " - sub";
    EXPECT_STREQ(e.what(), expected.c_str());
    // Formatting through the base reference shows that both overrides are reached by virtual
    // calls.
    YException& base = e;
    std::wstring const record = base.Format("C", "CF", 1);
    EXPECT_NE(record.find(L"[Code       - (3) Three]"), std::wstring::npos);
    // The extra line is 16 characters long, so this checks that it ends the record.
    EXPECT_EQ(record.substr(record.size() - 16), L"[Extra      - x]");

    YCarelessException careless;
    EXPECT_STREQ(careless.Name(), "10YException");
}

TEST(YException, CopyFormatsAlike)
{
    YException e("copied", 12, "Fn", "File", 8);
    // Asks for the text before copying, so the copy is made from an object that has already served
    // what().
    e.what();
    YException copy(e);
    EXPECT_EQ(copy.Format("a", "b", 1), e.Format("a", "b", 1));
    EXPECT_STREQ(copy.what(), e.what());
}

TEST(YException, SourceFileMacroNamesFromLibraryFolder)
{
    // This file lives outside the library folder: the whole path, backslashes, no extension.
    std::string const file = Y_SRC_FILE;
    EXPECT_EQ(file.find('/'), std::string::npos);
    EXPECT_NE(file.find("tests\\exceptions\\YExceptionTest"), std::string::npos) << file;
    EXPECT_EQ(file.find(".cpp"), std::string::npos);

    // The template argument is the size of the literal with its closing zero. The folder prefix is
    // cut, slashes become backslashes and the extension goes.
    YSourceFile::Name<sizeof("/r/src/YClasses/YStringTools/YStringTools.cpp")> inLibrary(
        "/r/src/YClasses/YStringTools/YStringTools.cpp", "/r/src/");
    EXPECT_STREQ(inLibrary.text, "YClasses\\YStringTools\\YStringTools");
    YSourceFile::Name<sizeof("/r/src/a.b/Header.h")> dotted("/r/src/a.b/Header.h", "/r/src/");
    // Only the extension's dot ends the name; the one in the folder a.b stays.
    EXPECT_STREQ(dotted.text, "a.b\\Header");
    YSourceFile::Name<sizeof("/elsewhere/x.cpp")> outside("/elsewhere/x.cpp", "/r/src/");
    // Without the prefix the whole path is kept, its leading slash turned into a backslash.
    EXPECT_STREQ(outside.text, "\\elsewhere\\x");
}

TEST(YException, ThrowHelpersRecordOrigin)
{
    auto thrower = [](int which) {
        if (which == 0)
            Y_THROW("plain");
        if (which == 1)
            Y_THROW("coded", 7);
        // With 2 neither throw above applies, so the assertion fails and the text of its condition
        // becomes the message.
        Y_ASSERT(which == 5);
    };
    try
    {
        thrower(1);
        FAIL();
    }
    catch (YException& e)
    {
        EXPECT_STREQ(e.Message(), "coded");
        EXPECT_EQ(e.Code(), 7);
        // The macro stands inside a lambda, whose function name is that of its call operator.
        EXPECT_STREQ(e.Function(), "operator()");
        EXPECT_GT(e.Line(), 0u);
    }
    try
    {
        thrower(2);
        FAIL();
    }
    catch (YException& e)
    {
        EXPECT_STREQ(e.Message(), "Assertion FAILED - which == 5");
    }
}
