/*
 * Changes the letter case of texts and single characters in three ways. The AZ forms shift the
 * English letters by a fixed offset, the wide forms hand non-ASCII text to the system, and the
 * narrow forms ask the ctype facet of a locale. The public string methods are thin: they choose a
 * direction and pass it as the lower flag to MapAZ, MapWide or MapNarrow, which fill an output
 * string and return it. Output and input may be the same string, so a text can be changed in
 * place.
 */
#include "YStringTools/YStringTools.h"
#include "win32/Text.h"

#include <climits>

namespace
{
// Reads text[i] before writing out[i] at the same index, which lets both names refer to one
// string. Capital and small letters lie 32 apart in ASCII: 'A' is 65 and becomes 97, 'a'.
template <class S> S& MapAZ(S const& text, S& out, bool lower)
{
    using C = typename S::value_type;
    if (&out != &text)
        out.resize(text.size());
    C const from = lower ? C('A') : C('a');
    C const to = lower ? C('Z') : C('z');
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        C ch = text[i];
        out[i] = (ch >= from && ch <= to) ? static_cast<C>(lower ? ch + 32 : ch - 32) : ch;
    }
    return out;
}

// Looks for a small letter and not for a capital, so an empty text and "12" give true, as does
// "AB1", while "Ab" gives false.
template <class S> bool NoLowerAZ(S const& text)
{
    using C = typename S::value_type;
    for (C ch : text)
        if (ch >= C('a') && ch <= C('z'))
            return false;
    return true;
}

// Cases a wide text through the system; ASCII-only text takes the table path.
std::wstring& MapWide(std::wstring const& text, std::wstring& out, bool lower)
{
    if (YStringTools::IsASCII(text))
        return MapAZ(text, out, lower);
    // The casing works on a copy, so out keeps its old content until the result is complete.
    std::wstring buffer(text);
    // The system call takes a 32-bit count; longer texts go in pieces.
    for (std::size_t at = 0; at < buffer.size();)
    {
        auto count = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - at, 0x7FFFFFFF));
        if (lower)
            CharLowerBuffW(&buffer[at], count);
        else
            CharUpperBuffW(&buffer[at], count);
        at += count;
    }
    out = std::move(buffer);
    return out;
}

// Cases one char at a time, so the length stays the same and a character of several bytes is not
// seen as one letter.
std::string& MapNarrow(std::string const& text, std::string& out, std::locale const& locale, bool lower)
{
    if (&out != &text)
        out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        auto const& facet = std::use_facet<std::ctype<char>>(locale);
        out[i] = lower ? facet.tolower(text[i]) : facet.toupper(text[i]);
    }
    return out;
}
} // namespace

bool YStringTools::IsUpperAZ(std::string const& text)
{
    return NoLowerAZ(text);
}

bool YStringTools::IsUpperAZ(std::wstring const& text)
{
    return NoLowerAZ(text);
}

std::string YStringTools::ToLowerCaseAZ(std::string const& text)
{
    std::string out;
    // MapAZ returns a reference to the local, which is copied into the result before the local
    // goes.
    return MapAZ(text, out, true);
}

std::wstring YStringTools::ToLowerCaseAZ(std::wstring const& text)
{
    std::wstring out;
    return MapAZ(text, out, true);
}

std::string& YStringTools::ToLowerCaseAZ(std::string const& text, std::string& out)
{
    return MapAZ(text, out, true);
}

std::wstring& YStringTools::ToLowerCaseAZ(std::wstring const& text, std::wstring& out)
{
    return MapAZ(text, out, true);
}

std::string YStringTools::ToUpperCaseAZ(std::string const& text)
{
    std::string out;
    return MapAZ(text, out, false);
}

std::wstring YStringTools::ToUpperCaseAZ(std::wstring const& text)
{
    std::wstring out;
    return MapAZ(text, out, false);
}

std::string& YStringTools::ToUpperCaseAZ(std::string const& text, std::string& out)
{
    return MapAZ(text, out, false);
}

std::wstring& YStringTools::ToUpperCaseAZ(std::wstring const& text, std::wstring& out)
{
    return MapAZ(text, out, false);
}

wchar_t YStringTools::ToLower(wchar_t ch)
{
    if (ch >= L'A' && ch <= L'Z')
        return static_cast<wchar_t>(ch + 32);
    // The other ASCII characters have no case, so the system call is spared. The test against 0
    // matters where wchar_t is signed: a negative value would otherwise pass as ASCII.
    if (ch >= 0 && ch < 128)
        return ch;
    CharLowerBuffW(&ch, 1);
    return ch;
}

wchar_t YStringTools::ToUpper(wchar_t ch)
{
    if (ch >= L'a' && ch <= L'z')
        return static_cast<wchar_t>(ch - 32);
    if (ch >= 0 && ch < 128)
        return ch;
    CharUpperBuffW(&ch, 1);
    return ch;
}

std::wstring YStringTools::ToLowerCase(std::wstring const& text)
{
    std::wstring out;
    return MapWide(text, out, true);
}

std::wstring& YStringTools::ToLowerCase(std::wstring const& text, std::wstring& out)
{
    return MapWide(text, out, true);
}

std::wstring YStringTools::ToUpperCase(std::wstring const& text)
{
    std::wstring out;
    return MapWide(text, out, false);
}

std::wstring& YStringTools::ToUpperCase(std::wstring const& text, std::wstring& out)
{
    return MapWide(text, out, false);
}

std::string YStringTools::ToLowerCase(std::string const& text, std::locale const& locale)
{
    std::string out;
    return MapNarrow(text, out, locale, true);
}

std::string& YStringTools::ToLowerCase(std::string const& text, std::string& out, std::locale const& locale)
{
    return MapNarrow(text, out, locale, true);
}

std::string YStringTools::ToUpperCase(std::string const& text, std::locale const& locale)
{
    std::string out;
    return MapNarrow(text, out, locale, false);
}

std::string& YStringTools::ToUpperCase(std::string const& text, std::string& out, std::locale const& locale)
{
    return MapNarrow(text, out, locale, false);
}
