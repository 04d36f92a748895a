/*
 * Percent-encodes text for URLs and decodes it again. Wide input is first converted to UTF-8, then
 * Encode looks up each byte in a table built at compile time, where each encoder has its own bit.
 * Decode works on bytes, and the wide results are converted from UTF-8 after that, so a character
 * split over several escapes is whole again by then.
 */
#include "YStringTools/YStringTools.h"

#include <array>
#include <vector>

namespace
{
// Which ASCII bytes each encoder escapes; bytes from 0x80 up are always escaped.
enum : unsigned char
{
    kEscapeText = 1,     // URLEncode
    kEscapePath = 2,     // URLPathPartEncode
    kEscapePathKeep = 4, // URLPathPartEncode keeping "&", "=" and "?"
    kEscapeAll = kEscapeText | kEscapePath | kEscapePathKeep,
};

constexpr std::array<unsigned char, 128> MakeEscapeTable()
{
    std::array<unsigned char, 128> table{};
    // Control characters, DEL and the quote too: raw line breaks or quotes would allow header and attribute injection.
    for (int c = 0; c < 0x20; ++c)
        table[c] = kEscapeAll;
    for (char c : " \"#$%;<>@[\\]^`{|}~\x7F")
        if (c)
            table[static_cast<unsigned char>(c)] = kEscapeAll;
    // The loop also meets the literal's closing NUL. Without the test, this plain assignment would
    // overwrite entry 0 and take kEscapePathKeep away from it.
    for (char c : "&=?")
        if (c)
            table[static_cast<unsigned char>(c)] = kEscapeText | kEscapePath;
    for (char c : "+/:")
        if (c)
            table[static_cast<unsigned char>(c)] = kEscapeText;
    return table;
}

constexpr std::array<unsigned char, 128> kEscapeTable = MakeEscapeTable();

std::string Encode(std::string const& bytes, unsigned char column)
{
    static char const hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes)
    {
        auto const c = static_cast<unsigned char>(ch);
        // The range test comes first because the table ends at 127. The unsigned cast above
        // matters too: a signed char from 0x80 up would be a negative index and shift.
        if (c < 0x80 && !(kEscapeTable[c] & column))
            out += ch;
        else
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A "%" with two hex digits is one byte; any other "%" is kept and decoding goes on behind it. A "/" of the text
// itself becomes `slash`.
std::string Decode(std::string const& text, char slash)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char const c = text[i];
        // Both digits must lie inside the text, so a "%4" at the end is copied as it stands.
        if (c == '%' && i + 2 < text.size())
        {
            int const high = HexValue(text[i + 1]);
            int const low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0)
            {
                // "%41" gives 4 * 16 + 1 = 65, "A". The continue skips the slash mapping, so a
                // decoded "%2F" stays "/".
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += c == '/' ? slash : c;
    }
    return out;
}
} // namespace

std::string YStringTools::URLEncode(std::string const& bytes)
{
    return Encode(bytes, kEscapeText);
}

std::string YStringTools::URLEncode(std::wstring const& text)
{
    return Encode(Utf16ToUtf8(text), kEscapeText);
}

std::wstring YStringTools::URLEncodeW(std::wstring const& text)
{
    return Utf8ToUtf16(URLEncode(text));
}

std::string YStringTools::URLPathPartEncode(std::wstring const& segment, bool keepQuery)
{
    return Encode(Utf16ToUtf8(segment), keepQuery ? kEscapePathKeep : kEscapePath);
}

// Splits before encoding, so the separators come out as plain "/": "a b\c" split at a backslash
// gives "a%20b/c".
std::string YStringTools::URLPathEncode(std::wstring const& path, wchar_t separator, bool keepQuery)
{
    std::vector<std::wstring> pieces;
    Explode<wchar_t>(path, separator, pieces);
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i)
    {
        if (i > 0)
            out += '/';
        out += URLPathPartEncode(pieces[i], keepQuery);
    }
    return out;
}

std::string YStringTools::URLDecode(std::string const& text)
{
    return Decode(text, '/');
}

std::wstring YStringTools::URLDecodeW(std::string const& text)
{
    return Utf8ToUtf16(URLDecode(text));
}

std::string YStringTools::URLPathDecode(std::string const& text, char separator)
{
    return Decode(text, separator);
}

std::wstring YStringTools::URLPathDecode(std::string const& text, wchar_t separator)
{
    // The mapping runs after decoding here, so a "/" that came from "%2F" becomes the separator
    // too, unlike in the narrow overload.
    std::wstring out = URLDecodeW(text);
    if (separator != L'/')
        for (wchar_t& c : out)
            if (c == L'/')
                c = separator;
    return out;
}
