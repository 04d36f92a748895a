/*
 * Searches, replaces, removes, splits, skips and counts in narrow and wide strings. The public
 * overloads mostly forward to templates, so both character types follow the same rules. Matches
 * are taken from left to right and do not overlap, and an empty search text matches nothing.
 * Case-insensitive replacement searches lower-cased copies but cuts the original text at the
 * positions found. The scanning functions keep no state of their own: the caller holds the
 * position and passes it in again.
 */
#include "YStringTools/YStringTools.h"

namespace
{
// Lower-cased copy for case-insensitive search: the full wide folding, ASCII letters for narrow text.
std::wstring Folded(std::wstring const& text)
{
    return YStringTools::ToLowerCase(text);
}

std::string Folded(std::string const& text)
{
    return YStringTools::ToLowerCase(text, std::locale::classic());
}

// One pass: matches are taken left to right in the original text, the search resuming behind each one.
template <class S>
unsigned long long ReplaceInPlace(S& text, S const& search, S const& replacement, bool all, bool caseSensitive)
{
    // An empty needle would be found at every position without moving the search forward.
    if (search.empty())
        return 0;
    S lowerText;
    S lowerSearch;
    if (!caseSensitive)
    {
        // Positions found in the folded copy are applied to the original, so folding must keep the
        // length and the place of each character.
        lowerText = Folded(text);
        lowerSearch = Folded(search);
    }
    S const& haystack = caseSensitive ? text : lowerText;
    S const& needle = caseSensitive ? search : lowerSearch;
    std::size_t found = haystack.find(needle);
    if (found == S::npos)
        return 0;
    S out;
    out.reserve(text.size());
    unsigned long long count = 0;
    std::size_t pos = 0;
    // The loop starts with a match in hand and looks for another only when all is set. Replacing
    // "aa" with "b" in "aaa" matches at 0, resumes at 2, finds no more and gives "ba" with a count
    // of 1.
    do
    {
        out.append(text, pos, found - pos);
        out += replacement;
        pos = found + search.size();
        ++count;
    } while (all && (found = haystack.find(needle, pos)) != S::npos);
    out.append(text, pos, S::npos);
    // The text stays unchanged until this swap, so search and replacement may refer to the same
    // string as text. When nothing matches, the function has already returned without touching it.
    text.swap(out);
    return count;
}

template <class S> S& EraseAll(S& text, S const& substring)
{
    if (substring.empty())
        return text;
    std::size_t pos = 0;
    // The search continues at the place of the removal and does not step back, so a match formed
    // across the joint with earlier text stays: removing "ab" from "aabb" leaves "ab".
    while ((pos = text.find(substring, pos)) != S::npos)
        text.erase(pos, substring.size());
    return text;
}

template <class S> unsigned long long CountOccurrences(S const& text, S const& substring)
{
    if (text.empty() || substring.empty())
        return 0;
    unsigned long long count = 0;
    // Stepping over the whole match keeps occurrences from overlapping: "aaa" holds "aa" once.
    // SplitText relies on this same stepping to size its result.
    for (std::size_t pos = text.find(substring); pos != S::npos; pos = text.find(substring, pos + substring.size()))
        ++count;
    return count;
}

template <class S> std::vector<S>& SplitText(S const& text, S const& separator, std::vector<S>& pieces)
{
    // The result is emptied before the text is read, so neither text nor separator may be an
    // element of pieces.
    pieces.clear();
    if (text.empty())
        return pieces;
    // With no separator to look for, the whole text is the one piece.
    if (separator.empty())
    {
        pieces.push_back(text);
        return pieces;
    }
    // There is one piece more than there are separators, so "a,b," gives "a", "b" and an empty
    // last piece. Empty text gave no pieces at all above.
    pieces.resize(static_cast<std::size_t>(CountOccurrences(text, separator)) + 1);
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
    {
        // This search cannot fail, because the loop runs once per counted separator and advances
        // exactly as the count did.
        std::size_t found = text.find(separator, start);
        pieces[i] = text.substr(start, found - start);
        start = found + separator.size();
    }
    pieces.back() = text.substr(start);
    return pieces;
}

template <class S> S NextToken(S const& text, S const& delimiter, unsigned long long start, unsigned long long& next)
{
    while (true)
    {
        // An empty token is returned only here, so callers can take it as the end of the text.
        if (start >= text.size())
        {
            next = text.size();
            return S();
        }
        // An empty delimiter is found at every position, and stepping over it would not advance,
        // so the rest of the text is returned as one token.
        if (delimiter.empty())
        {
            next = text.size();
            return text.substr(static_cast<std::size_t>(start));
        }
        std::size_t found = text.find(delimiter, static_cast<std::size_t>(start));
        if (found == S::npos)
        {
            next = text.size();
            return text.substr(static_cast<std::size_t>(start));
        }
        // Delimiters in front of a token are skipped, so empty tokens never appear. In ",,a,b"
        // from 0 the start moves to 2, "a" is returned and next becomes 4, ready to be passed as
        // the next start.
        if (found == start)
        {
            start += delimiter.size();
            continue;
        }
        next = found + delimiter.size();
        return text.substr(static_cast<std::size_t>(start), found - static_cast<std::size_t>(start));
    }
}

template <class S, class Pred> bool SkipWhile(S const& text, unsigned long long& pos, Pred pred)
{
    // A position at or beyond the end is left as it is. The result tells whether a character
    // remains to be read at pos.
    while (pos < text.size() && pred(text[static_cast<std::size_t>(pos)]))
        ++pos;
    return pos < text.size();
}

template <class S> unsigned long long Lines(S const& text)
{
    using C = typename S::value_type;
    if (text.empty())
        return 0;
    // Text that is not empty has at least one line and each break adds another, so a trailing
    // break counts an empty last line: "a", LF, "b", LF gives 3.
    unsigned long long count = 1;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == C('\r'))
        {
            ++count;
            // The LF of a CR LF pair is stepped over so that the pair counts once; LF followed by
            // CR counts as two breaks.
            if (i + 1 < text.size() && text[i + 1] == C('\n'))
                ++i;
        }
        else if (text[i] == C('\n'))
            ++count;
    }
    return count;
}
} // namespace

unsigned long long YStringTools::SearchAndReplace(std::string& text, std::string const& search,
                                                  std::string const& replacement, bool all, bool caseSensitive)
{
    return ReplaceInPlace(text, search, replacement, all, caseSensitive);
}

unsigned long long YStringTools::SearchAndReplace(std::wstring& text, std::wstring const& search,
                                                  std::wstring const& replacement, bool all, bool caseSensitive)
{
    return ReplaceInPlace(text, search, replacement, all, caseSensitive);
}

std::string YStringTools::SearchAndReplace(std::string const& text, std::string const& search,
                                           std::string const& replacement, bool all, bool caseSensitive)
{
    // The form that returns a copy has its own loop, since it reports no count and leaves its
    // input alone.
    return SearchAndReplace2T(text, search, replacement, all, caseSensitive);
}

std::wstring YStringTools::SearchAndReplace(std::wstring const& text, std::wstring const& search,
                                            std::wstring const& replacement, bool all, bool caseSensitive)
{
    return SearchAndReplace2T(text, search, replacement, all, caseSensitive);
}

template <class C>
std::basic_string<C> YStringTools::SearchAndReplace2T(std::basic_string<C> const& text,
                                                      std::basic_string<C> const& search,
                                                      std::basic_string<C> const& replacement, bool all,
                                                      bool caseSensitive)
{
    using S = std::basic_string<C>;
    // The original is returned unchanged for empty input, and the test also keeps an empty needle
    // out of the loop below.
    if (search.empty() || text.empty())
        return text;
    S lowerText;
    S lowerSearch;
    if (!caseSensitive)
    {
        lowerText = Folded(text);
        lowerSearch = Folded(search);
    }
    S const& haystack = caseSensitive ? text : lowerText;
    S const& needle = caseSensitive ? search : lowerSearch;
    S out;
    out.reserve(text.size());
    std::size_t last = 0;
    while (true)
    {
        std::size_t found = haystack.find(needle, last);
        if (found == S::npos)
            break;
        out.append(text, last, found - last);
        out += replacement;
        // The match is as long as the search text, so the original is skipped by that length.
        // Replacement text goes only to the output and is never searched.
        last = found + search.size();
        if (!all)
            break;
    }
    // Adds the part behind the last match, which is the whole text when there was none.
    out.append(text, last, S::npos);
    return out;
}

// The template body is defined in this source file, so other files can link only to the character
// types instantiated here.
template std::string YStringTools::SearchAndReplace2T<char>(std::string const&, std::string const&, std::string const&,
                                                            bool, bool);
template std::wstring YStringTools::SearchAndReplace2T<wchar_t>(std::wstring const&, std::wstring const&,
                                                                std::wstring const&, bool, bool);

std::string& YStringTools::RemoveSubstr(std::string& text, std::string const& substring)
{
    return EraseAll(text, substring);
}

std::wstring& YStringTools::RemoveSubstr(std::wstring& text, std::wstring const& substring)
{
    return EraseAll(text, substring);
}

template <class C>
unsigned long long YStringTools::ReplaceCharT(std::basic_string<C> const& source, std::basic_string<C>& out,
                                              std::common_type_t<C> find, std::common_type_t<C> put)
{
    // Source and out may be the same string, in which case the copy is skipped and the characters
    // are replaced in place. The common_type_t parameters take no part in deduction, so the
    // strings alone fix the character type.
    if (&out != &source)
        out = source;
    unsigned long long count = 0;
    for (C& ch : out)
    {
        if (ch == find)
        {
            // Every hit counts, even when find and put are the same character.
            ch = put;
            ++count;
        }
    }
    return count;
}

template unsigned long long YStringTools::ReplaceCharT<char>(std::string const&, std::string&, char, char);
template unsigned long long YStringTools::ReplaceCharT<wchar_t>(std::wstring const&, std::wstring&, wchar_t, wchar_t);

std::string YStringTools::ReplaceChar(std::string const& text, char find, char put)
{
    std::string out;
    ReplaceCharT(text, out, find, put);
    return out;
}

std::wstring YStringTools::ReplaceChar(std::wstring const& text, wchar_t find, wchar_t put)
{
    std::wstring out;
    ReplaceCharT(text, out, find, put);
    return out;
}

template <class C>
unsigned long long YStringTools::Explode(std::basic_string<C> const& text, std::common_type_t<C> separator,
                                         std::vector<std::basic_string<C>>& pieces)
{
    // Text must not be an element of pieces, since this clears it before it is read.
    pieces.clear();
    std::size_t start = 0;
    while (true)
    {
        std::size_t found = text.find(separator, start);
        if (found == std::basic_string<C>::npos)
        {
            // The rest is always added, so the result has at least one piece: empty text gives one
            // empty piece here, where Split gives none.
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, found - start));
        start = found + 1;
    }
    return pieces.size();
}

template unsigned long long YStringTools::Explode<char>(std::string const&, char, std::vector<std::string>&);
template unsigned long long YStringTools::Explode<wchar_t>(std::wstring const&, wchar_t, std::vector<std::wstring>&);

std::vector<std::string>& YStringTools::Split(std::string const& text, char separator, std::vector<std::string>& pieces)
{
    // A string of one character, built by count, also works when the separator is the null
    // character.
    return SplitText(text, std::string(1, separator), pieces);
}

std::vector<std::string>& YStringTools::Split(std::string const& text, std::string const& separator,
                                              std::vector<std::string>& pieces)
{
    return SplitText(text, separator, pieces);
}

std::vector<std::wstring>& YStringTools::Split(std::wstring const& text, wchar_t separator,
                                               std::vector<std::wstring>& pieces)
{
    return SplitText(text, std::wstring(1, separator), pieces);
}

std::vector<std::wstring>& YStringTools::Split(std::wstring const& text, std::wstring const& separator,
                                               std::vector<std::wstring>& pieces)
{
    return SplitText(text, separator, pieces);
}

std::string YStringTools::GetNextToken(std::string const& text, std::string const& delimiter, unsigned long long start,
                                       unsigned long long& next)
{
    return NextToken(text, delimiter, start, next);
}

std::wstring YStringTools::GetNextToken(std::wstring const& text, std::wstring const& delimiter,
                                        unsigned long long start, unsigned long long& next)
{
    return NextToken(text, delimiter, start, next);
}

bool YStringTools::SkipSpaces(std::string const& text, unsigned long long& pos)
{
    // Line ends are not skipped here; SkipEndl handles those.
    return SkipWhile(text, pos, [](char c) { return c == ' ' || c == '\t'; });
}

bool YStringTools::SkipSpaces(std::wstring const& text, unsigned long long& pos)
{
    // Wide text also skips U+3000, the ideographic space.
    return SkipWhile(text, pos, [](wchar_t c) { return c == L' ' || c == L'\t' || c == 0x3000; });
}

bool YStringTools::SkipChars(std::string const& text, std::string const& chars, unsigned long long& pos)
{
    // An empty set matches nothing, so pos stays where it is.
    return SkipWhile(text, pos, [&chars](char c) { return chars.find(c) != std::string::npos; });
}

bool YStringTools::SkipEndl(std::string const& text, unsigned long long& pos)
{
    // A whole run of CR and LF is skipped at once, blank lines included.
    return SkipWhile(text, pos, [](char c) { return c == '\r' || c == '\n'; });
}

bool YStringTools::SkipEndl(std::wstring const& text, unsigned long long& pos)
{
    return SkipWhile(text, pos, [](wchar_t c) { return c == L'\r' || c == L'\n'; });
}

unsigned long long YStringTools::CountLines(std::string const& text)
{
    return Lines(text);
}

unsigned long long YStringTools::CountLines(std::wstring const& text)
{
    return Lines(text);
}

unsigned long long YStringTools::CountSubStrings(std::string const& text, std::string const& substring)
{
    return CountOccurrences(text, substring);
}

unsigned long long YStringTools::CountSubStrings(std::wstring const& text, std::wstring const& substring)
{
    return CountOccurrences(text, substring);
}

template <class C>
typename std::basic_string<C>::size_type YStringTools::Mismatch(std::basic_string<C> const& first,
                                                                std::basic_string<C> const& second, bool caseSensitive)
{
    // Folding works on copies, so the arguments stay as they are. The index found in the copies is
    // meant for the originals, which again requires folding to keep the length.
    std::basic_string<C> a = caseSensitive ? first : ToLowerCaseAZ(first);
    std::basic_string<C> b = caseSensitive ? second : ToLowerCaseAZ(second);
    std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    // Returns the first differing index or the shorter length: "abc" with "abd" gives 2, and so
    // does "ab" with "abc". Equality therefore also needs the sizes compared.
    return i;
}

template std::string::size_type YStringTools::Mismatch<char>(std::string const&, std::string const&, bool);
template std::wstring::size_type YStringTools::Mismatch<wchar_t>(std::wstring const&, std::wstring const&, bool);
