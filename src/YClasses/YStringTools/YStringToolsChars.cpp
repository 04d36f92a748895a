/*
 * Tests the characters of a text and rewrites texts character by character. Small templates hold
 * the tests for narrow and wide strings alike, and the public methods forward to them. The tests
 * use fixed ASCII ranges and no locale, so user settings do not change their results. Accented
 * letters are folded through a lookup table that is built on the first call and shared by later
 * ones.
 */
#include "YStringTools/YStringTools.h"

#include <algorithm>
#include <unordered_map>

namespace
{
// all_of is true for an empty text, so the emptiness test is what makes "" give false.
template <class C> bool AllEqual(std::basic_string<C> const& text, C ch)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [ch](C c) { return c == ch; });
}

template <class C> bool IsDigit(C ch)
{
    return ch >= C('0') && ch <= C('9');
}

template <class C> bool AnyDigit(std::basic_string<C> const& text)
{
    return std::any_of(text.begin(), text.end(), [](C c) { return IsDigit(c); });
}

// Checks characters and not their order: "-5" and "1.5" pass without integersOnly and fail with
// it.
template <class C> bool Numeric(std::basic_string<C> const& text, bool integersOnly)
{
    if (text.empty())
        return false;
    for (C ch : text)
        if (!IsDigit(ch) && (integersOnly || (ch != C('-') && ch != C('.'))))
            return false;
    return true;
}

// Maps several characters to one replacement. The list refers to its pairs without owning them, so
// a row must not outlive the array it is written in. The replacements are string literals and last
// for the whole run, so the table can keep the bare pointers.
struct IFoldRow
{
    wchar_t const* replacement;
    std::initializer_list<std::pair<wchar_t, wchar_t>> ranges; // inclusive ranges; single characters as (c, c)
};

using FoldTable = std::unordered_map<wchar_t, wchar_t const*>;

// Expands the rows into one entry per character, so that folding needs a single lookup. The range
// 0xC0 to 0xC5, for example, gives six entries that all point to "A".
FoldTable BuildFoldTable()
{
    auto r = [](wchar_t c) { return std::pair<wchar_t, wchar_t>(c, c); };
    auto span = [](wchar_t a, wchar_t b) { return std::pair<wchar_t, wchar_t>(a, b); };
    // The ranges for O and o end at 0xD6 and 0xF6 because 0xD7 and 0xF7 are the multiplication and
    // division signs; 0xD8 and 0xF8 are therefore listed on their own.
    IFoldRow const rows[] = {
        {L"A",
         {span(0xC0, 0xC5), r(0x100), r(0x102), r(0x104), r(0x1CD), r(0x1DE), r(0x1E0), r(0x1FA), r(0x200), r(0x202),
          r(0x23A)}},
        {L"a",
         {span(0xE0, 0xE5), r(0x101), r(0x103), r(0x105), r(0x1CE), r(0x1DF), r(0x1E1), r(0x1FB), r(0x201), r(0x203)}},
        {L"AE", {r(0xC6), r(0x1E2), r(0x1FC)}},
        {L"ae", {r(0xE6), r(0x1E3), r(0x1FD)}},
        {L"B", {r(0x243)}},
        {L"C", {r(0xC7), r(0x106), r(0x108), r(0x10A), r(0x10C), r(0x187), r(0x23B)}},
        {L"c", {r(0xE7), r(0x107), r(0x109), r(0x10B), r(0x10D), r(0x188), r(0x23C)}},
        {L"D", {r(0xD0), r(0x10E), r(0x110), r(0x189), r(0x18A)}},
        {L"d", {r(0x10F), r(0x111)}},
        {L"E", {span(0xC8, 0xCB), r(0x112), r(0x114), r(0x116), r(0x118), r(0x11A), r(0x204), r(0x206), r(0x246)}},
        {L"e", {span(0xE8, 0xEB), r(0x113), r(0x115), r(0x117), r(0x119), r(0x11B), r(0x205), r(0x207), r(0x247)}},
        {L"F", {r(0x191)}},
        {L"f", {r(0x192)}},
        {L"G", {r(0x11C), r(0x11E), r(0x120), r(0x122), r(0x193), r(0x1E4), r(0x1E6)}},
        {L"g", {r(0x11D), r(0x11F), r(0x121), r(0x123), r(0x1E5), r(0x1E7)}},
        {L"H", {r(0x124), r(0x126)}},
        {L"h", {r(0x125), r(0x127)}},
        {L"I", {span(0xCC, 0xCF), r(0x128), r(0x12A), r(0x12C), r(0x12E), r(0x130), r(0x1CF), r(0x208), r(0x20A)}},
        {L"i", {span(0xEC, 0xEF), r(0x129), r(0x12B), r(0x12D), r(0x12F), r(0x131), r(0x1D0), r(0x209), r(0x20B)}},
        {L"IJ", {r(0x132)}},
        {L"ij", {r(0x133)}},
        {L"J", {r(0x134)}},
        {L"j", {r(0x135), r(0x1F0)}},
        {L"K", {r(0x136), r(0x198)}},
        {L"k", {r(0x137), r(0x138), r(0x199)}},
        {L"L", {r(0x139), r(0x13B), r(0x13D), r(0x13F), r(0x141)}},
        {L"l", {r(0x13A), r(0x13C), r(0x13E), r(0x140), r(0x142)}},
        {L"N", {r(0xD1), r(0x143), r(0x145), r(0x147), r(0x14A), r(0x19D)}},
        {L"n", {r(0xF1), r(0x144), r(0x146), r(0x148), r(0x149), r(0x14B), r(0x19E)}},
        {L"O",
         {span(0xD2, 0xD6), r(0xD8), r(0x14C), r(0x14E), r(0x150), r(0x1D1), r(0x1FE), r(0x22A), r(0x22C), r(0x22E),
          r(0x230)}},
        {L"o",
         {span(0xF2, 0xF6), r(0xF8), r(0x14D), r(0x14F), r(0x151), r(0x1D2), r(0x1FF), r(0x22B), r(0x22D), r(0x22F),
          r(0x231)}},
        {L"OE", {r(0x152)}},
        {L"oe", {r(0x153)}},
        {L"R", {r(0x154), r(0x156), r(0x158), r(0x24C)}},
        {L"r", {r(0x155), r(0x157), r(0x159), r(0x24D)}},
        {L"S", {r(0x15A), r(0x15C), r(0x15E), r(0x160), r(0x1E64)}},
        {L"s", {r(0x15B), r(0x15D), r(0x15F), r(0x161), r(0x23F), r(0x1E65)}},
        {L"ss", {r(0xDF)}},
        {L"T", {r(0x162), r(0x164), r(0x166), r(0x23E)}},
        {L"t", {r(0x163), r(0x165), r(0x167)}},
        {L"U",
         {span(0xD9, 0xDC), r(0x168), r(0x16A), r(0x16C), r(0x16E), r(0x170), r(0x172), r(0x1D3), r(0x1D5), r(0x1D7),
          r(0x1D9), r(0x1DB), r(0x244)}},
        {L"u",
         {span(0xF9, 0xFC), r(0x169), r(0x16B), r(0x16D), r(0x16F), r(0x171), r(0x173), r(0x1D4), r(0x1D6), r(0x1D8),
          r(0x1DA), r(0x1DC)}},
        {L"W", {r(0x174)}},
        {L"w", {r(0x175)}},
        {L"Y", {r(0xDD), r(0x176), r(0x178), r(0x232)}},
        {L"y", {r(0xFD), r(0xFF), r(0x177), r(0x233)}},
        {L"Z", {r(0x179), r(0x17B), r(0x17D)}},
        {L"z", {r(0x17A), r(0x17C), r(0x17E)}},
    };
    FoldTable table;
    for (auto const& row : rows)
        for (auto const& range : row.ranges)
            for (wchar_t c = range.first; c <= range.second; ++c)
                table.emplace(c, row.replacement);
    return table;
}
} // namespace

bool YStringTools::ContainsOnly(std::string const& text, char ch)
{
    return AllEqual(text, ch);
}

bool YStringTools::ContainsOnly(std::wstring const& text, wchar_t ch)
{
    return AllEqual(text, ch);
}

bool YStringTools::ContainsNumber(std::string const& text)
{
    return AnyDigit(text);
}

bool YStringTools::ContainsNumber(std::wstring const& text)
{
    return AnyDigit(text);
}

bool YStringTools::IsNumeric(std::string const& text, bool integersOnly)
{
    return Numeric(text, integersOnly);
}

bool YStringTools::IsNumeric(std::wstring const& text, bool integersOnly)
{
    return Numeric(text, integersOnly);
}

template <class C> bool YStringTools::IsASCII(std::basic_string<C> const& text)
{
    using U = std::make_unsigned_t<C>;
    // Where char is signed, a byte such as 0xE9 is negative and would pass a plain comparison with
    // 0x7F; the unsigned type makes it 233. An empty text counts as ASCII.
    return std::all_of(text.begin(), text.end(), [](C c) { return static_cast<U>(c) <= 0x7F; });
}

// The template's body is in this source file, so callers elsewhere link to these two
// instantiations; another character type would need its own line.
template bool YStringTools::IsASCII<char>(std::string const&);
template bool YStringTools::IsASCII<wchar_t>(std::wstring const&);

// Copies characters that are not in the table. The result can be longer than the text, since 0xDF
// becomes "ss", so the reserved size is a first guess and not a limit.
std::wstring YStringTools::FindAndReplaceAccentedChars(std::wstring const& text)
{
    // If several threads arrive at the first call together, the language lets one build the table
    // while the others wait.
    static FoldTable const table = BuildFoldTable();
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t ch : text)
    {
        auto it = table.find(ch);
        if (it == table.end())
            out += ch;
        else
            out += it->second;
    }
    return out;
}

std::wstring YStringTools::FindAndRemoveNonAlphanumericCharsASCII(std::wstring const& text, bool removeBlanks)
{
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t ch : text)
    {
        // Characters above 0x7F stay, and the unsigned cast puts negative values of a signed
        // wchar_t among them. "a-b c" becomes "ab c", or "abc" with removeBlanks; a line break
        // goes in both cases.
        bool keep = static_cast<std::uint32_t>(ch) > 0x7F || (!removeBlanks && (ch == L' ' || ch == L'\t')) ||
                    IsDigit(ch) || (ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z');
        if (keep)
            out += ch;
    }
    return out;
}
