/*
 * Cuts blanks, delimiters or a given character off the ends of narrow and wide strings, or appends
 * a character that is not there yet. The public methods are thin wrappers: the templates in the
 * unnamed namespace do the work, and the string type picks the matching IsBlank overload. The
 * forms with an out parameter return a reference to that same object, while the others return a
 * new string.
 */
#include "YStringTools/YStringTools.h"

namespace
{
bool IsBlank(wchar_t ch)
{
    return ch == L' ' || ch == L'\t' || ch == L'\r' || ch == L'\n' || ch == 0x3000;
}

bool IsBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

template <class S> std::size_t LeadingBlanks(S const& text)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    return i;
}

// Counts back from the end but not past stop, so a caller that has already cut the front does not
// count the same blanks twice.
template <class S> std::size_t TrailingBlanks(S const& text, std::size_t stop)
{
    std::size_t count = 0;
    for (std::size_t i = text.size(); i > stop && IsBlank(text[i - 1]); --i)
        ++count;
    return count;
}

template <class S> S& CutLeft(S const& text, S& out)
{
    // substr builds a temporary before the assignment, so out may be the same object as text. An
    // all-blank text gives substr(size()), which is valid and empty.
    out = text.substr(LeadingBlanks(text));
    return out;
}

template <class S> S& CutRight(S const& text, S& out)
{
    out = text.substr(0, text.size() - TrailingBlanks(text, 0));
    return out;
}

template <class S> S& CutBoth(S const& text, S& out)
{
    std::size_t i = LeadingBlanks(text);
    // For " ab  " i is 1 and two blanks trail, so the length is 5 - 1 - 2 = 2. For two blanks
    // alone i is 2 and the trailing count is 0; without the stop at i, 2 - 2 - 2 would wrap.
    out = text.substr(i, text.size() - i - TrailingBlanks(text, i));
    return out;
}

template <class S> S AppendLast(S const& text, typename S::value_type ch)
{
    if (!text.empty() && text.back() == ch)
        return text;
    return text + ch;
}

template <class S> S RemoveTrailing(S const& text, typename S::value_type ch)
{
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == ch)
        --end;
    return text.substr(0, end);
}
} // namespace

std::wstring& YStringTools::TrimLeft(std::wstring const& text, std::wstring& out)
{
    return CutLeft(text, out);
}

std::wstring YStringTools::TrimLeft(std::wstring const& text)
{
    std::wstring out;
    return CutLeft(text, out);
}

std::string& YStringTools::TrimLeft(std::string const& text, std::string& out)
{
    return CutLeft(text, out);
}

std::string YStringTools::TrimLeft(std::string const& text)
{
    std::string out;
    return CutLeft(text, out);
}

std::wstring& YStringTools::TrimRight(std::wstring const& text, std::wstring& out)
{
    return CutRight(text, out);
}

std::wstring YStringTools::TrimRight(std::wstring const& text)
{
    std::wstring out;
    return CutRight(text, out);
}

std::string& YStringTools::TrimRight(std::string const& text, std::string& out)
{
    return CutRight(text, out);
}

std::string YStringTools::TrimRight(std::string const& text)
{
    std::string out;
    return CutRight(text, out);
}

std::wstring& YStringTools::Trim(std::wstring const& text, std::wstring& out)
{
    return CutBoth(text, out);
}

std::wstring YStringTools::Trim(std::wstring const& text)
{
    std::wstring out;
    return CutBoth(text, out);
}

std::string& YStringTools::Trim(std::string const& text, std::string& out)
{
    return CutBoth(text, out);
}

std::string YStringTools::Trim(std::string const& text)
{
    std::string out;
    return CutBoth(text, out);
}

// Takes at most one delimiter off each end, so "||a|" gives "|a". common_type_t keeps the
// delimiter out of deduction, so C comes from text alone.
template <class C>
std::basic_string<C> YStringTools::TrimDelimiters(std::basic_string<C> const& text, std::common_type_t<C> delimiter)
{
    if (text.empty())
        return text;
    std::size_t skip = 0;
    if (text.front() == delimiter)
    {
        // One delimiter alone is both front and back; without this return the length below would
        // be 1 - 1 - 1 and wrap.
        if (text.size() == 1)
            return std::basic_string<C>();
        skip = 1;
    }
    if (text.back() == delimiter)
        return text.substr(skip, text.size() - skip - 1);
    return text.substr(skip);
}

template std::string YStringTools::TrimDelimiters<char>(std::string const&, char);
template std::wstring YStringTools::TrimDelimiters<wchar_t>(std::wstring const&, wchar_t);

// Drops one ch at most, where RemTrailing drops the whole run. out may be text itself; then an
// unchanged text needs no copy.
std::wstring& YStringTools::StripLastChar(std::wstring const& text, std::wstring& out, wchar_t ch)
{
    if (!text.empty() && text.back() == ch)
        out = text.substr(0, text.size() - 1);
    else if (&out != &text)
        out = text;
    return out;
}

std::wstring YStringTools::StripLastChar(std::wstring const& text, wchar_t ch)
{
    std::wstring out;
    return StripLastChar(text, out, ch);
}

std::wstring YStringTools::StripFirstChar(std::wstring const& text, wchar_t ch)
{
    if (!text.empty() && text.front() == ch)
        return text.substr(1);
    return text;
}

std::wstring YStringTools::AppendLastChar2(std::wstring const& text, wchar_t ch)
{
    return AppendLast(text, ch);
}

std::string YStringTools::AppendLastChar2(std::string const& text, char ch)
{
    return AppendLast(text, ch);
}

// An empty text becomes a single backslash, since AppendLast finds no last character to compare.
std::wstring YStringTools::EndBackSlash2(std::wstring const& text)
{
    return AppendLast(text, L'\\');
}

std::string YStringTools::EndBackSlash2(std::string const& text)
{
    return AppendLast(text, '\\');
}

std::string YStringTools::RemTrailing(std::string const& text, char ch)
{
    return RemoveTrailing(text, ch);
}

std::wstring YStringTools::RemTrailing(std::wstring const& text, wchar_t ch)
{
    return RemoveTrailing(text, ch);
}
