/*
 * Encodes text for RTF, HTML and JSON, replaces line breaks, and turns web addresses in text into
 * HTML links. The encoders walk the input once and append to a new string, through templates where
 * narrow and wide output share the logic. RTF encoding finishes with the line break replacement,
 * which is also available on its own. The link functions cut the text into words with ReadWord,
 * wrap those that look like addresses and copy the others. They do not escape the text themselves.
 */
#include "YStringTools/YStringTools.h"
#include "core/Utf.h"

#include <cstdint>

namespace
{
template <class S> void AppendAscii(S& out, char const* text)
{
    while (*text)
        out += static_cast<typename S::value_type>(*text++);
}

template <class S> void AppendDecimal(S& out, std::uint32_t value)
{
    // A 32-bit value has at most ten decimal digits, so the buffer cannot overflow.
    char digits[16];
    int n = 0;
    // Digits come out lowest first and are written back in reverse. The body runs before the test
    // so that 0 gives "0".
    do
    {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        out += static_cast<typename S::value_type>(digits[--n]);
}

// RTF body text in the output's character type (pure ASCII); "\uN?" groups counted in UTF-16 units.
template <class S> S RtfEncode(std::wstring const& text)
{
    S out;
    out.reserve(text.size());
    auto const group = [&out](std::uint32_t unit) {
        AppendAscii(out, "\\u");
        AppendDecimal(out, unit);
        out += static_cast<typename S::value_type>('?');
    };
    for (wchar_t ch : text)
    {
        auto const c = static_cast<std::uint32_t>(ch);
        if (c < 128)
        {
            // Braces and the backslash are RTF syntax and need a backslash before them to appear
            // as text.
            if (c == '{' || c == '}' || c == '\\')
                out += static_cast<typename S::value_type>('\\');
            out += static_cast<typename S::value_type>(c);
        }
        else if (c > 0xFFFF && c <= core::utf::kMaxCodePoint)
        {
            // A character beyond the basic plane takes two groups, one per surrogate: U+1F600
            // gives the units 55357 and 56832.
            char16_t units[2] = {};
            core::utf::EncodeUtf16(c, units);
            group(units[0]);
            group(units[1]);
        }
        else
            group(c);
    }
    // Line breaks passed through the loop unchanged and are replaced only now. Replacing them
    // first would have the backslash of the line word escaped like ordinary text.
    S lineWord;
    AppendAscii(lineWord, "\\line ");
    return YStringTools::ReplaceNewLineChar(out, lineWord);
}

template <class S> S& ReplaceBreaks(S const& text, S const& replacement, S& out)
{
    // Building a separate string and swapping it in at the end allows out to be the same string as
    // text or replacement.
    S result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        auto const c = text[i];
        if (c == '\n' || c == '\r')
        {
            result += replacement;
            // A break followed by its opposite counts as one, in either order, while two equal
            // ones count as two: CR LF LF gives two replacements.
            auto const pair = c == '\n' ? '\r' : '\n';
            if (i + 1 < text.size() && text[i + 1] == static_cast<typename S::value_type>(pair))
                ++i;
        }
        else
            result += c;
    }
    out.swap(result);
    return out;
}

template <class S> S HtmlEncode(S const& text, bool numericReferences)
{
    S out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        auto const c = text[i];
        switch (c)
        {
        case '\n':
            AppendAscii(out, "<br>");
            break;
        // CR writes nothing, so a CR LF pair gives a single <br>.
        case '\r':
            break;
        case ' ':
            // HTML collapses runs of spaces, so the first space stays and each following one is
            // made non-breaking: three spaces become one space and two "&nbsp;".
            if (i > 0 && text[i - 1] == ' ')
                AppendAscii(out, "&nbsp;");
            else
                out += c;
            break;
        case '"':
            AppendAscii(out, "&quot;");
            break;
        case '&':
            AppendAscii(out, "&amp;");
            break;
        case '\'':
            AppendAscii(out, "&apos;");
            break;
        case '<':
            AppendAscii(out, "&lt;");
            break;
        case '>':
            AppendAscii(out, "&gt;");
            break;
        default:
            // The narrow overload always passes false, so the bytes of UTF-8 text are copied as
            // they are and never reach this cast as negative values.
            if (numericReferences && static_cast<std::uint32_t>(c) > 127)
            {
                // One reference per character, whatever its plane.
                AppendAscii(out, "&#");
                AppendDecimal(out, static_cast<std::uint32_t>(c));
                out += static_cast<typename S::value_type>(';');
            }
            else
                out += c;
        }
    }
    return out;
}

template <class S> bool StartsWith(S const& text, char const* prefix)
{
    // The size is tested before the element is read, so text shorter than the prefix is simply no
    // match. The comparison is case-sensitive.
    for (std::size_t i = 0; prefix[i]; ++i)
        if (i >= text.size() || text[i] != static_cast<typename S::value_type>(prefix[i]))
            return false;
    return true;
}

template <class S> void AppendLink(S& out, S const& word, bool addScheme)
{
    // The word serves as both address and visible text. It is inserted as it stands, so the caller
    // must make sure it cannot end the attribute.
    AppendAscii(out, "<a href=\"");
    if (addScheme)
        AppendAscii(out, "http://");
    out += word;
    AppendAscii(out, "\">");
    out += word;
    AppendAscii(out, "</a>");
}

// At least three dot-separated labels, none of them empty.
bool HasThreeLabels(std::wstring const& word)
{
    // The label counter restarts at each dot, so a zero means an empty label: "a.b.c" passes,
    // while "a.b", "a..b" and "a.b." fail.
    unsigned dots = 0;
    std::size_t label = 0;
    for (wchar_t c : word)
    {
        if (c == L'.')
        {
            if (label == 0)
                return false;
            ++dots;
            label = 0;
        }
        else
            ++label;
    }
    return label > 0 && dots >= 2;
}

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}
} // namespace

std::wstring YStringTools::RTFEncodeW(std::wstring const& text)
{
    return RtfEncode<std::wstring>(text);
}

std::string YStringTools::RTFEncode(std::wstring const& text)
{
    return RtfEncode<std::string>(text);
}

std::wstring& YStringTools::ReplaceNewLineChar(std::wstring const& text, std::wstring const& replacement,
                                               std::wstring& out)
{
    return ReplaceBreaks(text, replacement, out);
}

std::wstring YStringTools::ReplaceNewLineChar(std::wstring const& text, std::wstring const& replacement)
{
    std::wstring out;
    return ReplaceBreaks(text, replacement, out);
}

std::string& YStringTools::ReplaceNewLineChar(std::string const& text, std::string const& replacement, std::string& out)
{
    return ReplaceBreaks(text, replacement, out);
}

std::string YStringTools::ReplaceNewLineChar(std::string const& text, std::string const& replacement)
{
    std::string out;
    return ReplaceBreaks(text, replacement, out);
}

std::string YStringTools::HTMLEncode(std::string const& text)
{
    return HtmlEncode(text, false);
}

std::wstring YStringTools::HTMLEncode(std::wstring const& text, bool numericReferences)
{
    return HtmlEncode(text, numericReferences);
}

std::string YStringTools::JSONEncode(std::string const& text)
{
    static char const hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char ch : text)
    {
        // As unsigned values, the bytes of UTF-8 sequences are 128 or more and so miss the control
        // character test and are copied unchanged. The function adds no surrounding quotes.
        auto const c = static_cast<unsigned char>(ch);
        switch (c)
        {
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        // JSON permits this escape without requiring it; as a result "</" cannot occur in the
        // output.
        case '/':
            out += "\\/";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (c < 0x20)
            {
                // JSON allows no raw control character.
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            }
            else
                out += ch;
        }
    }
    return out;
}

std::wstring YStringTools::HTMLCreateLinks(std::wstring const& text)
{
    std::wstring out;
    unsigned long long pos = 0;
    while (pos < text.size())
    {
        unsigned long long end = pos;
        std::wstring const word = ReadWord(text, pos, end);
        // A quote or an angle bracket would break out of the href.
        bool const safe = word.find_first_of(L"\"<>") == std::wstring::npos;
        // An explicit scheme is kept. Other words need three labels and a first character that is
        // not a digit, which leaves out numeric forms such as 1.2.3, and they get the scheme
        // added.
        if (safe && (StartsWith(word, "http://") || StartsWith(word, "https://")))
            AppendLink(out, word, false);
        else if (safe && !word.empty() && !IsDigit(word[0]) && HasThreeLabels(word))
            AppendLink(out, word, true);
        else
            out += word;
        // The character at end is copied and then stepped over, so it is neither lost nor read
        // again as part of the next word.
        if (end < text.size())
            out += text[static_cast<std::size_t>(end)];
        pos = end + 1;
    }
    return out;
}

std::string YStringTools::HTMLCreateLinks(std::string const& text)
{
    // Quotes and angle brackets are among the separators here, where the wide overload tests each
    // word for them.
    static std::string const separators = " \t\r\n<>\"'";
    static std::string const endings = "*.net?*.com?*.org?*.int?*.edu?*.gov?*.mil?*.fr?*.de?*.jp?*.es?*.ru";
    std::string out;
    unsigned long long pos = 0;
    while (pos < text.size())
    {
        unsigned long long end = pos;
        std::string word = ReadWord<char>(text, separators, pos, end);
        // A final dot is taken as the end of a sentence and not as part of the address. Stepping
        // end back puts it on the dot, which is then copied after the link like a separator.
        if (!word.empty() && word.back() == '.')
        {
            word.pop_back();
            --end;
        }
        // Copies what lies between pos and the start of the word. With pos 4, end 10 and a word of
        // 4 characters, that is the 2 characters from 4.
        out.append(text, static_cast<std::size_t>(pos), static_cast<std::size_t>(end - pos - word.size()));
        if (StartsWith(word, "http://") || StartsWith(word, "https://"))
            AppendLink(out, word, false);
        else if (!word.empty() && !IsDigit(word[0]) && MatchFilter<char>(word, endings, false))
            AppendLink(out, word, true);
        else
            out += word;
        if (end < text.size())
            out += text[static_cast<std::size_t>(end)];
        pos = end + 1;
    }
    return out;
}
