/*
 * Turns counts and digit strings into text for display. Byte and bit counts share one scaling
 * routine and differ in their unit tables. FormatNumber fills characters into a pattern, and
 * FormatWithSeparators groups digits in threes with the thousands separator of the user's locale.
 * Scaled counts use the classic locale instead, so user settings do not change them.
 */
#include "YStringTools/YStringTools.h"
#include "win32/Text.h"

#include <array>
#include <cmath>
#include <iomanip>

namespace
{
// The arrays run in parallel: index i picks a unit's name, the count at which it starts and the
// factor that converts to it.
struct IUnitTable
{
    std::array<wchar_t const*, 5> names;
    std::array<unsigned long long, 5> thresholds;
    std::array<double, 5> factors;
};

std::wstring FormatScaled(unsigned long long count, IUnitTable const& table, bool wholeUnits)
{
    std::size_t i = 0;
    // The bound of 4 keeps i + 1 within the arrays, so huge counts stay in the last unit. 1536
    // bytes reaches 1024 but not 1048576, giving i = 1, x = 1.5 and "1.50 KB"; 2048 gives "2 KB",
    // as a whole value gets no decimals.
    while (i < 4 && count >= table.thresholds[i + 1])
        ++i;
    double x = static_cast<double>(count) * table.factors[i];
    int decimals = (wholeUnits || std::floor(x) - x == 0) ? 0 : 2;
    std::wostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(decimals) << x << table.names[i];
    return out.str();
}

template <class C> std::basic_string<C> InsertSeparators(std::basic_string<C> const& digits, std::basic_string<C> sep)
{
    std::basic_string<C> out(digits);
    // Goes from right to left, so an insertion does not shift the places still to come: 1234567
    // gets separators at 4 and then at 1. The signed type lets a short text give a position below
    // 1 and skip the loop.
    for (long long pos = static_cast<long long>(out.size()) - 3; pos > 0; pos -= 3)
        out.insert(static_cast<std::size_t>(pos), sep);
    return out;
}
} // namespace

std::wstring& YStringTools::FormatBytes(unsigned long long count, std::wstring& out, bool wholeUnits)
{
    static IUnitTable const table{
        {L" B", L" KB", L" MB", L" GB", L" TB"},
        {1ull, 1024ull, 1048576ull, 1073741824ull, 1099511627776ull},
        {1.0, 1.0 / 1024, 1.0 / (1024.0 * 1024), 1.0 / (1024.0 * 1024 * 1024), 1.0 / (1024.0 * 1024 * 1024 * 1024)}};
    out = FormatScaled(count, table, wholeUnits);
    return out;
}

std::wstring YStringTools::FormatBytes(unsigned long long count, bool wholeUnits)
{
    std::wstring out;
    return FormatBytes(count, out, wholeUnits);
}

std::wstring YStringTools::FormatBits(unsigned long long count, bool wholeUnits)
{
    static IUnitTable const table{{L" bit", L" Kbit", L" Mbit", L" Gbit", L" Tbit"},
                                  {1ull, 1000ull, 1000000ull, 1000000000ull, 1000000000000ull},
                                  {1.0, 0.001, 0.000001, 0.000000001, 0.000000000001}};
    return FormatScaled(count, table, wholeUnits);
}

// A # takes the next usable character and anything else is copied: 555-123-4567 with (###)
// ###-#### gives (555) 123-4567.
std::wstring YStringTools::FormatNumber(std::wstring const& number, std::wstring const& pattern, bool digitsOnly)
{
    auto usable = [digitsOnly](wchar_t ch) {
        return (ch >= L'0' && ch <= L'9') ||
               (!digitsOnly && ((ch >= L'a' && ch <= L'z') || (ch >= L'A' && ch <= L'Z')));
    };
    std::wstring out;
    std::size_t read = 0;
    for (wchar_t p : pattern)
    {
        if (p != L'#')
        {
            out += p;
            continue;
        }
        while (read < number.size() && !usable(number[read]))
            ++read;
        // The rest of the pattern is dropped once the number runs out: "12" in ##-## gives "12-".
        if (read >= number.size())
            return out;
        out += number[read++];
    }
    // Usable characters left over go to the end, so "12345" in ##-## gives "12-345".
    for (; read < number.size(); ++read)
        if (usable(number[read]))
            out += number[read];
    return out;
}

std::string YStringTools::FormatWithSeparators(std::string const& digits)
{
    char sep[8] = {};
    // On failure the separator is empty and the digits come back unchanged.
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, sep, 8) <= 0)
        sep[0] = 0;
    return InsertSeparators(digits, std::string(sep));
}

std::wstring YStringTools::FormatWithSeparators(std::wstring const& digits)
{
    wchar_t sep[8] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, sep, 8) <= 0)
        sep[0] = 0;
    return InsertSeparators(digits, std::wstring(sep));
}
