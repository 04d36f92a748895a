#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"
#include "YStringTools/YStringToolsInternal.h"
#include "exceptions/LogException.h"

#include <cstring>

namespace
{
wchar_t const kNewLineMarker[] = L"-:::new_line:::-";
wchar_t const kIndentMarker[] = L"-:::indent:::-";

void ReplaceAll(std::wstring& text, std::wstring const& search, std::wstring const& replacement)
{
    YStringTools::SearchAndReplace(text, search, replacement, true, false);
}

bool EndsWith(std::wstring const& text, std::wstring const& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Erases each block from an opening text through the next closing text (exact case). A block formed where
// an erasure joins two parts counts too. Once a closing text is missing, no later block can close.
std::wstring EraseBlocks(std::wstring const& text, std::wstring const& open, std::wstring const& close)
{
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size())
    {
        out += text[i++];
        if (!EndsWith(out, open))
            continue;
        std::size_t const end = text.find(close, i);
        if (end == std::wstring::npos)
        {
            out.append(text, i, std::wstring::npos);
            break;
        }
        out.resize(out.size() - open.size());
        i = end + close.size();
    }
    return out;
}

// Removes every "<" through the next ">"; a "<" without a ">" behind it stays with the rest of the text.
std::wstring EraseTags(std::wstring const& text)
{
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size())
    {
        std::size_t const lt = text.find(L'<', i);
        std::size_t const gt = lt == std::wstring::npos ? lt : text.find(L'>', lt);
        if (gt == std::wstring::npos)
        {
            out.append(text, i, std::wstring::npos);
            break;
        }
        out.append(text, i, lt - i);
        i = gt + 1;
    }
    return out;
}

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

// A run of two or more blanks goes when it starts the text or follows an LF, else becomes one space.
std::wstring ShrinkBlankRuns(std::wstring const& text)
{
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size())
    {
        if (!IsBlank(text[i]))
        {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && IsBlank(text[end]))
            ++end;
        if (end - i == 1)
            out += text[i];
        else if (i > 0 && text[i - 1] != L'\n')
            out += L' ';
        i = end;
    }
    return out;
}

int HexDigits(std::wstring const& digits)
{
    return YStringTools::HexStrTo<int>(digits);
}

// "&#x" with one or two hex digits and ";" becomes that character (U+FFFD for 0); a decoded character is not
// read again. A reference that does not convert is logged and stays.
std::wstring DecodeHexReferences(std::wstring const& text)
{
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size())
    {
        std::size_t const amp = text.find(L"&#x", i);
        std::size_t const semi = amp == std::wstring::npos ? amp : text.find(L';', amp + 3);
        if (semi == std::wstring::npos)
        {
            out.append(text, i, std::wstring::npos);
            break;
        }
        out.append(text, i, amp - i);
        std::size_t const digits = semi - (amp + 3);
        if (digits > 2)
        {
            out.append(text, amp, 3);
            i = amp + 3;
            continue;
        }
        try
        {
            auto const value = static_cast<wchar_t>(HexDigits(text.substr(amp + 3, digits)) & 0xFFFF);
            // A NUL would cut the text at every later conversion.
            out += value == 0 ? static_cast<wchar_t>(0xFFFD) : value;
            i = semi + 1;
            continue;
        }
        catch (...)
        {
            // the unit's source name, not this file's
            LogCurrentException(LOG_CH_ERROR, false, "StripHTMLTags", YStringToolsInternal::kSourceFile, __LINE__);
        }
        out += text[amp];
        i = amp + 1;
    }
    return out;
}
} // namespace

std::wstring YStringTools::StripHTMLTags(std::wstring const& html)
{
    std::wstring text = html;
    ReplaceAll(text, L"\r", L"");

    struct
    {
        wchar_t const* search;
        wchar_t const* replacement;
    } const markup[] = {
        {L"<div><br></div>", kNewLineMarker},
        {L"<div><br/></div>", kNewLineMarker},
        {L"<br>", kNewLineMarker},
        {L"<br/>", kNewLineMarker},
        {L"<br />", kNewLineMarker},
        {L"<ul>", kNewLineMarker},
        {L"<ol>", kNewLineMarker},
        {L"<li>", kIndentMarker},
        {L"</li>", kNewLineMarker},
        {L"<p>", kNewLineMarker},
        {L"</p>", kNewLineMarker},
        {L"</div>", kNewLineMarker},
        {L"&#x20;", L" "},
        {L"&#x09;", L"\t"},
    };
    for (auto const& row : markup)
        ReplaceAll(text, row.search, row.replacement);

    text = EraseBlocks(text, L"<style>", L"</style>");
    text = EraseBlocks(text, L"<head>", L"</head>");
    text = EraseTags(text);
    text = ShrinkBlankRuns(text);

    ReplaceAll(text, L"\r\n", L"");
    ReplaceAll(text, L"\n", L"");
    ReplaceAll(text, kIndentMarker, L"    ");
    ReplaceAll(text, kNewLineMarker, L"\r\n");
    ReplaceAll(text, L"&nbsp;", L" ");
    ReplaceAll(text, L"&apos;", L"'");

    return DecodeHexReferences(text);
}
