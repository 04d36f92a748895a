/*
 * Pins percent-encoding and decoding for plain text, single path parts and whole paths, and checks
 * that decoding undoes encoding. Narrow text is handled byte by byte, while wide text passes
 * through UTF-8, so U+00E9 becomes %C3%A9 and decoded bytes must be valid UTF-8 to become wide
 * again. The path functions also exchange the caller's separator with the slash.
 */
#include "YStringTools/YStringTools.h"
#include "exceptions/YException.h"

#include <gtest/gtest.h>

using YS = YStringTools;

TEST(Url, Encode)
{
    // Bytes are encoded one at a time with no look at UTF-8 structure, so a lone C3 or 80 is
    // escaped like a complete sequence. The tilde is escaped as well, although many encoders leave
    // it alone.
    struct
    {
        // A std::string, so that the zero byte case keeps its length.
        std::string bytes;
        char const* encoded;
    } const cases[] = {
        {"a b/c?d=e&f", "a%20b%2Fc%3Fd%3De%26f"},
        {"AZaz09-._!'()*,", "AZaz09-._!'()*,"},
        {"~+:#$%;<>@[\\]^`{|}", "%7E%2B%3A%23%24%25%3B%3C%3E%40%5B%5C%5D%5E%60%7B%7C%7D"},
        {"\"", "%22"},
        {"\r\n", "%0D%0A"},
        {"\t\x7F", "%09%7F"},
        {std::string(1, '\0'), "%00"},
        {"\xC3\xA9", "%C3%A9"},
        {"\xE2\x82\xAC"
         "a",
         "%E2%82%ACa"},
        {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
        {"\xC3"
         "a",
         "%C3a"},
        {"\x80", "%80"},
        {"", ""},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(YS::URLEncode(c.bytes), c.encoded);
    }
    EXPECT_EQ(YS::URLEncode(std::wstring(L"\u00E9 x")), "%C3%A9%20x");
    EXPECT_EQ(YS::URLEncodeW(std::wstring(L"\u00E9 x")), L"%C3%A9%20x");
}

TEST(Url, PathPartColumns)
{
    // The character, then how URLPathPartEncode writes it with the flag false and true.
    struct
    {
        wchar_t ch;
        char const* keepFalse;
        // The flag only changes the ampersand, the equals sign and the question mark; the other
        // rows agree in both columns. Plus, slash and colon stay plain here but are escaped by
        // URLEncode.
        char const* keepTrue;
    } const cases[] = {
        {L' ', "%20", "%20"},  {L'#', "%23", "%23"},  {L'$', "%24", "%24"},    {L'%', "%25", "%25"},
        {L'&', "%26", "&"},    {L'+', "+", "+"},      {L'/', "/", "/"},        {L':', ":", ":"},
        {L';', "%3B", "%3B"},  {L'<', "%3C", "%3C"},  {L'=', "%3D", "="},      {L'>', "%3E", "%3E"},
        {L'?', "%3F", "?"},    {L'@', "%40", "%40"},  {L'[', "%5B", "%5B"},    {L'\\', "%5C", "%5C"},
        {L']', "%5D", "%5D"},  {L'^', "%5E", "%5E"},  {L'`', "%60", "%60"},    {L'{', "%7B", "%7B"},
        {L'|', "%7C", "%7C"},  {L'}', "%7D", "%7D"},  {L'~', "%7E", "%7E"},    {L'"', "%22", "%22"},
        {L'\r', "%0D", "%0D"}, {L'\n', "%0A", "%0A"}, {L'\x7F', "%7F", "%7F"}, {L'*', "*", "*"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.keepFalse);
        EXPECT_EQ(YS::URLPathPartEncode(std::wstring(1, c.ch), false), c.keepFalse);
        EXPECT_EQ(YS::URLPathPartEncode(std::wstring(1, c.ch), true), c.keepTrue);
    }
    EXPECT_EQ(YS::URLPathPartEncode(L"a&b=c?d", false), "a%26b%3Dc%3Fd");
    EXPECT_EQ(YS::URLPathPartEncode(L"a&b=c?d", true), "a&b=c?d");
    EXPECT_EQ(YS::URLPathPartEncode(L"\u00E9", false), "%C3%A9");
}

TEST(Url, PathEncode)
{
    // The separator becomes a slash, and a slash already in the text stays one, so the two can no
    // longer be told apart in the result.
    EXPECT_EQ(YS::URLPathEncode(L"\\my dir\\a/b.txt", L'\\', false), "/my%20dir/a/b.txt");
    EXPECT_EQ(YS::URLPathEncode(L"", L'\\', false), "");
    EXPECT_EQ(YS::URLPathEncode(L"\\", L'\\', false), "/");
    // Empty parts survive: a doubled separator and one at the end both keep their slashes.
    EXPECT_EQ(YS::URLPathEncode(L"a\\\\b\\", L'\\', false), "a//b/");
    EXPECT_EQ(YS::URLPathEncode(L"q?x=1/y", L'/', true), "q?x=1/y");
}

TEST(Url, Decode)
{
    // A plus sign stays a plus and is not read as a blank. In %4%41 the first percent sign has
    // only one digit behind it and stays, then %41 gives A; the resulting %4A is not decoded
    // again.
    struct
    {
        std::string text;
        std::string bytes;
    } const cases[] = {
        {"a%20b", "a b"},
        {"%4a%4A", "JJ"},
        {"a+b", "a+b"},
        {"%C3%A9", "\xC3\xA9"},
        {"%00", std::string(1, '\0')},
        // A "%" without two hex digits stays, and decoding goes on behind it.
        {"%", "%"},
        {"a%", "a%"},
        {"%2", "%2"},
        {"%zz", "%zz"},
        {"%4z", "%4z"},
        {"%-1", "%-1"},
        {"% 4", "% 4"},
        {"%%41", "%A"},
        {"%4%41", "%4A"},
        {"", ""},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(YS::URLDecode(c.text), c.bytes);
        // With the slash as separator there is nothing to exchange, so path decoding must match
        // plain decoding.
        EXPECT_EQ(YS::URLPathDecode(c.text, '/'), c.bytes);
    }
    EXPECT_EQ(YS::URLDecodeW("%C3%A9%zz"), L"\u00E9%zz");
    // %FF decodes to a byte that cannot occur in UTF-8, so the step to wide text throws. The
    // narrow overloads return such bytes as they are.
    EXPECT_THROW(YS::URLDecodeW("%FF"), YException);
    EXPECT_THROW(YS::URLPathDecode("%FF", L'\\'), YException);
}

TEST(Url, PathDecode)
{
    // The narrow overload leaves an escaped slash as a slash, so it stays distinct from a
    // separator. The wide overload below turns it into the separator too.
    EXPECT_EQ(YS::URLPathDecode(std::string("a/b%2Fc"), '\\'), "a\\b/c");
    EXPECT_EQ(YS::URLPathDecode(std::string("a/b%2Fc"), L'\\'), L"a\\b\\c");
    EXPECT_EQ(YS::URLPathDecode(std::string("a/b%2Fc"), L'/'), L"a/b/c");
    EXPECT_EQ(YS::URLPathDecode(std::string("/my%20dir/%C3%A9"), L'\\'), L"\\my dir\\\u00E9");
}

TEST(Url, RoundTrips)
{
    std::string all;
    // An int counter, because a char could not reach the end value 256.
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    std::string const encoded = YS::URLEncode(all);
    EXPECT_EQ(encoded.find_first_of("\r\n\" \x7F"), std::string::npos);
    EXPECT_EQ(YS::URLDecode(encoded), all);
    for (int b = 0; b < 256; ++b)
    {
        // Each byte also goes alone, which names the failing value when the combined check breaks.
        std::string const one(1, static_cast<char>(b));
        EXPECT_EQ(YS::URLDecode(YS::URLEncode(one)), one) << b;
    }
    for (std::wstring const text : {L"\u00E9t\u00E9 \u20AC 100%", L"\u4E2D\u6587/\u65E5\u672C?a=b&c", L"\U0001F600~"})
    {
        EXPECT_EQ(YS::URLDecodeW(YS::URLEncode(text)), text);
        // With the flag false the question mark, equals sign and ampersand are escaped, and
        // decoding restores them. Both calls need the same separator.
        EXPECT_EQ(YS::URLPathDecode(YS::URLPathEncode(text, L'/', false), L'/'), text);
    }
}
