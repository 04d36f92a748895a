/*
 * Numbers a text until it differs from a set of taken ones, and separately reports as a bit mask
 * which of two groups of character ranges a text touches.
 */
#include "YStringTools/YStringTools.h"

#include <cstdlib>

std::wstring YStringTools::MakeTextUnique(std::set<std::wstring> const& taken, bool caseInsensitive,
                                          std::wstring const& text, std::wstring const& beforeNumber,
                                          std::wstring const& afterNumber, unsigned long long first,
                                          unsigned long long last, bool addRandom)
{
    // Just the candidate is lowered, so with caseInsensitive the set must already hold lower-case
    // entries.
    auto const isTaken = [&](std::wstring const& candidate) {
        return taken.count(caseInsensitive ? ToLowerCase(candidate) : candidate) != 0;
    };
    if (!isTaken(text))
        return text;
    if (first > last)
        return std::wstring();
    // Counts up to last included; the test stops before n could wrap past the largest value.
    for (unsigned long long n = first;; ++n)
    {
        // With "a" and "a (1)" taken, " (" and ")" around the number and first 1, "a (1)" fails
        // and "a (2)" is returned.
        std::wstring candidate = text + beforeNumber + ToWStr(n) + afterNumber;
        if (addRandom)
            candidate += ToWStr(std::rand() % 65535);
        if (!isTaken(candidate))
            return candidate;
        if (n == last)
            break;
    }
    return std::wstring();
}

unsigned int YStringTools::GetUnicodeScript(std::wstring const& text)
{
    // 0x3042 sets 1 and 0x30A2 sets 2, so a text with both gives 3.
    unsigned int script = 0;
    for (wchar_t c : text)
    {
        if (c >= 0x3040 && c <= 0x309F)
            script |= 1;
        else if ((c >= 0x30A0 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x32FF) || (c >= 0xFF00 && c <= 0xFFEF))
            script |= 2;
    }
    return script;
}
