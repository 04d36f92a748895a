/*
 * Cuts the next word out of a text and reports where it stopped, so a caller can walk a text by
 * passing the returned end back in as the next start. The ReadWord forms differ only in what
 * counts as a separator: Unicode white space, ASCII white space or a given set. They share one
 * scan, which keeps no state between calls.
 */
#include "YStringTools/YStringTools.h"
#include "YStringTools/YStringToolsInternal.h"

namespace
{
// Skips separators, then takes the run of other characters; end stops on the separator behind the word.
template <class S, class IsSeparator>
S NextWord(S const& text, unsigned long long start, unsigned long long& end, IsSeparator isSeparator)
{
    end = start;
    unsigned long long wordStart = start;
    bool inWord = false;
    while (end < text.size())
    {
        bool const separator = isSeparator(text[static_cast<std::size_t>(end)]);
        if (!inWord && !separator)
        {
            inWord = true;
            wordStart = end;
        }
        else if (inWord && separator)
            break;
        // In "  ab c" from 0 the word starts at 2 and the scan breaks with end at 4, giving "ab";
        // a call from 4 then gives "c" with end at 6.
        ++end;
    }
    // No word was left: end is now the text size, or still start if that was already past it.
    if (!inWord)
        return S();
    return text.substr(static_cast<std::size_t>(wordStart), static_cast<std::size_t>(end - wordStart));
}
} // namespace

std::wstring YStringTools::ReadWord(std::wstring const& text, unsigned long long start, unsigned long long& end)
{
    return NextWord(text, start, end, YStringToolsInternal::IsUnicodeWhiteSpace);
}

std::string YStringTools::ReadWord(std::string const& text, unsigned long long start, unsigned long long& pos)
{
    return NextWord(text, start, pos, YStringToolsInternal::IsAsciiWhiteSpace);
}

template <class C>
std::basic_string<C> YStringTools::ReadWord(std::basic_string<C> const& text, std::basic_string<C> const& separators,
                                            unsigned long long start, unsigned long long& end)
{
    // An empty separator set matches nothing, so the whole rest comes back as one word.
    return NextWord(text, start, end,
                    [&separators](C ch) { return separators.find(ch) != std::basic_string<C>::npos; });
}

template std::string YStringTools::ReadWord<char>(std::string const&, std::string const&, unsigned long long,
                                                  unsigned long long&);
template std::wstring YStringTools::ReadWord<wchar_t>(std::wstring const&, std::wstring const&, unsigned long long,
                                                      unsigned long long&);
