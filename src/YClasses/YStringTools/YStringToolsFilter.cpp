/*
 * Matches names against filters in which * stands for any run of characters and ? separates
 * alternatives. MatchFilter splits a list and tries its filters in turn, MatchSingleFilter takes
 * one filter whole, and both leave the comparison to _MatchFilter, after lowering name and filter
 * if case is not to count. AddFilters appends to a list in the same form.
 */
#include "YStringTools/YStringTools.h"

namespace
{
std::wstring Folded(std::wstring const& text)
{
    return YStringTools::ToLowerCase(text);
}

// The classic locale changes ASCII letters only, so the result does not depend on the global
// locale.
std::string Folded(std::string const& text)
{
    return YStringTools::ToLowerCase(text, std::locale::classic());
}

// Puts ? before each item, the first included: prefix "*." with "txt" and "log" adds
// "?*.txt?*.log".
template <class S>
std::wstring& AppendFilters(std::wstring& filters, std::wstring const& prefix, S const* items, unsigned long long count)
{
    for (unsigned long long i = 0; i < count; ++i)
    {
        filters += L'?';
        filters += prefix;
        filters += items[i];
    }
    return filters;
}
} // namespace

// end is the index behind the matched part and has a meaning when true is returned; some failing
// paths set it as well. With partial, the name may go on after the match.
template <class C>
bool YStringTools::_MatchFilter(std::basic_string<C> const& name, std::basic_string<C> const& filter, bool partial,
                                unsigned long long& end)
{
    using S = std::basic_string<C>;
    if (filter.empty())
    {
        end = 0;
        return name.empty();
    }
    std::vector<S> pieces;
    Explode(filter, C('*'), pieces);
    if (pieces.size() == 1)
    {
        if (!partial)
        {
            end = name.size();
            return name == filter;
        }
        // Filter "port" is found in "report" at 2, so end is 6.
        std::size_t found = name.find(filter);
        if (found == S::npos)
            return false;
        end = found + filter.size();
        return true;
    }
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i)
    {
        // The pieces must follow one another in order, and the first must stand at the start of
        // the name. An empty first piece is found at 0 and so demands nothing of the start.
        std::size_t found = name.find(pieces[i], cursor);
        if (found == S::npos || (i == 0 && found != 0))
            return false;
        cursor = found + pieces[i].size();
    }
    S const& last = pieces.back();
    if (cursor >= name.size() || last.empty())
    {
        end = name.size();
        return true;
    }
    if (!partial)
    {
        // The loop takes the first place where the last piece fits, which may be too early: for
        // ab*cd and abcdxcd the cursor stops at 4, so the end of the name is compared as well.
        end = name.size();
        return name.size() >= last.size() && name.compare(name.size() - last.size(), last.size(), last) == 0;
    }
    end = cursor;
    return true;
}

template bool YStringTools::_MatchFilter<char>(std::string const&, std::string const&, bool, unsigned long long&);
template bool YStringTools::_MatchFilter<wchar_t>(std::wstring const&, std::wstring const&, bool, unsigned long long&);

template <class C>
bool YStringTools::MatchFilter(std::basic_string<C> const& name, std::basic_string<C> const& filters,
                               bool caseSensitive)
{
    using S = std::basic_string<C>;
    if (filters.empty())
        return name.empty();
    std::vector<S> list;
    Explode(filters, C('?'), list);
    S const subject = caseSensitive ? name : Folded(name);
    unsigned long long end = 0;
    for (S const& filter : list)
        if (_MatchFilter(subject, caseSensitive ? filter : Folded(filter), false, end))
            return true;
    return false;
}

template bool YStringTools::MatchFilter<char>(std::string const&, std::string const&, bool);
template bool YStringTools::MatchFilter<wchar_t>(std::wstring const&, std::wstring const&, bool);

bool YStringTools::MatchSingleFilter(std::wstring const& name, std::wstring const& filter, bool caseSensitive,
                                     bool partial, unsigned long long& end)
{
    if (caseSensitive)
        return _MatchFilter(name, filter, partial, end);
    // Lowering keeps the length, so end also fits the name as it was passed in.
    return _MatchFilter(ToLowerCase(name), ToLowerCase(filter), partial, end);
}

std::wstring& YStringTools::AddFilters(std::wstring& filters, std::wstring const& prefix, std::wstring const* items,
                                       unsigned long long count)
{
    return AppendFilters(filters, prefix, items, count);
}

std::wstring& YStringTools::AddFilters(std::wstring& filters, std::wstring const& prefix, wchar_t const* const* items,
                                       unsigned long long count)
{
    return AppendFilters(filters, prefix, items, count);
}
