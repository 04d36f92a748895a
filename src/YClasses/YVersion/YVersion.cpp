/*
 * Parses, compares and prints version numbers. Text is split at its dots into four pieces, each
 * turned into a number by LeadingNumber and stored in its field. All comparisons go through the
 * tuple built by Key, so they agree on one order. Printing writes the fields to a stream from
 * Stream, and most narrow forms convert the wide result, so both carry the same digits.
 */
#include "YVersion/YVersion.h"

#include "YStringTools/YStringTools.h"

#include <cstdlib>
#include <cwchar>
#include <locale>
#include <sstream>
#include <tuple>
#include <vector>

namespace
{
// The leading decimal number as the runtime's atol reads it, stored modulo 2^32.
std::uint32_t LeadingNumber(std::string const& text)
{
    // Parsing stops at the first character that is no digit, so "12beta" gives 12. The cast wraps:
    // "4294967296" gives 0, and "-1" gives 4294967295, the value of Unset.
    return static_cast<std::uint32_t>(std::strtoll(text.c_str(), nullptr, 10));
}

std::uint32_t LeadingNumber(std::wstring const& text)
{
    return static_cast<std::uint32_t>(std::wcstoll(text.c_str(), nullptr, 10));
}

auto Key(YVersion const& v)
{
    return std::make_tuple(v.m_Major, v.m_Minor, v.m_Patch, v.m_Build, v.m_Extra);
}

// A negative count is sign-extended into a huge one; the loops that use it stop at 5, so -1 prints
// all five parts.
unsigned long long CountOf(int count)
{
    return static_cast<unsigned long long>(static_cast<long long>(count));
}

std::uint32_t Part(YVersion const& v, unsigned long long index)
{
    switch (index)
    {
    case 0:
        return v.m_Major;
    case 1:
        return v.m_Minor;
    case 2:
        return v.m_Patch;
    case 3:
        return v.m_Build;
    // Callers keep the index below 5, so only index 4 arrives here.
    default:
        return v.m_Extra;
    }
}

template <class Char> std::basic_ostringstream<Char> Stream()
{
    std::basic_ostringstream<Char> out;
    // A global locale with digit grouping could print 2016 as "2,016"; the classic locale keeps
    // plain digits.
    out.imbue(std::locale::classic());
    return out;
}

template <class Char> std::basic_string<Char> Dotted(YVersion const& v, bool all)
{
    auto out = Stream<Char>();
    out << v.m_Major << Char('.') << v.m_Minor << Char('.') << v.m_Patch;
    if (all || v.m_Build != 0)
        out << Char('.') << v.m_Build;
    return out.str();
}
} // namespace

YVersion::YVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t patch, std::uint32_t build,
                   std::uint32_t extra)
    : m_Major(major), m_Minor(minor), m_Patch(patch), m_Build(build), m_Extra(extra)
{
}

YVersion::YVersion(std::string const& text)
{
    From(text, true);
}

YVersion::YVersion(std::wstring const& text)
{
    From(text, true);
}

YVersion::YVersion(std::string const& major, std::string const& minor, std::string const& patch,
                   std::string const& build)
{
    From(major, minor, patch, build);
}

YVersion::YVersion(std::wstring const& major, std::wstring const& minor, std::wstring const& patch,
                   std::wstring const& build)
{
    From(major, minor, patch, build);
}

bool YVersion::From(std::string const& text, bool)
{
    if (text.empty())
    {
        // Clear resets the fifth part too, while a parsed text leaves it as it was.
        Clear();
        return false;
    }
    std::vector<std::string> pieces;
    YStringTools::Split(text, '.', pieces);
    // Missing parts read as 0; pieces after the fourth are ignored.
    if (pieces.size() < 4)
        pieces.resize(4, "0");
    // The resize above makes indexes 0 to 3 valid for a text with fewer dots.
    From(pieces[0], pieces[1], pieces[2], pieces[3]);
    return true;
}

bool YVersion::From(std::wstring const& text, bool throwOnError)
{
    return From(YStringTools::WStrToStr(text), throwOnError);
}

void YVersion::From(std::string const& major, std::string const& minor, std::string const& patch,
                    std::string const& build)
{
    m_Major = LeadingNumber(major);
    m_Minor = LeadingNumber(minor);
    m_Patch = LeadingNumber(patch);
    m_Build = LeadingNumber(build);
}

void YVersion::From(std::wstring const& major, std::wstring const& minor, std::wstring const& patch,
                    std::wstring const& build)
{
    m_Major = LeadingNumber(major);
    m_Minor = LeadingNumber(minor);
    m_Patch = LeadingNumber(patch);
    m_Build = LeadingNumber(build);
}

void YVersion::Clear()
{
    *this = YVersion();
}

bool YVersion::IsEmpty() const
{
    return m_Major == 0 && m_Minor == 0 && m_Patch == 0 && m_Build == 0 && m_Extra == Unset;
}

bool YVersion::operator==(YVersion const& other) const
{
    return Key(*this) == Key(other);
}

bool YVersion::operator!=(YVersion const& other) const
{
    return Key(*this) != Key(other);
}

bool YVersion::operator<(YVersion const& other) const
{
    return Key(*this) < Key(other);
}

bool YVersion::operator>(YVersion const& other) const
{
    return Key(*this) > Key(other);
}

bool YVersion::operator<=(YVersion const& other) const
{
    return Key(*this) <= Key(other);
}

bool YVersion::operator>=(YVersion const& other) const
{
    return Key(*this) >= Key(other);
}

bool YVersion::operator==(std::uint32_t major) const
{
    return *this == YVersion(major, 0, 0, 0);
}

bool YVersion::operator!=(std::uint32_t major) const
{
    return *this != YVersion(major, 0, 0, 0);
}

bool YVersion::operator<(std::uint32_t major) const
{
    return *this < YVersion(major, 0, 0, 0);
}

bool YVersion::operator>(std::uint32_t major) const
{
    return *this > YVersion(major, 0, 0, 0);
}

bool YVersion::operator<=(std::uint32_t major) const
{
    return *this <= YVersion(major, 0, 0, 0);
}

bool YVersion::operator>=(std::uint32_t major) const
{
    return *this >= YVersion(major, 0, 0, 0);
}

std::int32_t YVersion::ToInt() const
{
    std::uint32_t const value = m_Major * 1000u + m_Minor * 100u + m_Patch * 10u + m_Build;
    return static_cast<std::int32_t>(value);
}

float YVersion::ToFloat() const
{
    float value = static_cast<float>(m_Major) + static_cast<float>(m_Minor) * 0.1f;
    value = value + static_cast<float>(m_Patch) * 0.01f;
    value = value + static_cast<float>(m_Build) * 0.001f;
    return value;
}

std::wstring YVersion::ToWStr(bool all) const
{
    auto out = Stream<wchar_t>();
    out << m_Major << L'.' << m_Minor << m_Patch;
    if (all || m_Build != 0)
        out << m_Build;
    return out.str();
}

std::wstring YVersion::ToWStr(unsigned long long count) const
{
    auto out = Stream<wchar_t>();
    for (unsigned long long i = 0; i < count && i < 5; ++i)
    {
        if (i == 1)
            out << L'.';
        out << Part(*this, i);
    }
    return out.str();
}

// Without this overload a plain int argument would be ambiguous between bool and unsigned long
// long.
std::wstring YVersion::ToWStr(int count) const
{
    return ToWStr(CountOf(count));
}

std::wstring YVersion::ToWStr2(bool all) const
{
    return Dotted<wchar_t>(*this, all);
}

std::wstring YVersion::ToWStr2(unsigned long long count) const
{
    auto out = Stream<wchar_t>();
    for (unsigned long long i = 0; i < count && i < 5; ++i)
    {
        if (i != 0)
            out << L'.';
        out << Part(*this, i);
    }
    return out.str();
}

std::wstring YVersion::ToWStr2(int count) const
{
    return ToWStr2(CountOf(count));
}

std::wstring YVersion::ToWStr3() const
{
    unsigned long long parts = 1;
    if (m_Build != 0)
        parts = 4;
    else if (m_Patch != 0)
        parts = 3;
    else if (m_Minor != 0)
        parts = 2;
    return ToWStr2(parts);
}

std::string YVersion::ToStr(bool all) const
{
    return YStringTools::WStrToStr(ToWStr(all));
}

std::string YVersion::ToStr(unsigned long long count) const
{
    return YStringTools::WStrToStr(ToWStr(count));
}

std::string YVersion::ToStr(int count) const
{
    return ToStr(CountOf(count));
}

std::string YVersion::ToStr2(bool all) const
{
    return Dotted<char>(*this, all);
}

std::string YVersion::ToStr2(unsigned long long count) const
{
    return YStringTools::WStrToStr(ToWStr2(count));
}

std::string YVersion::ToStr2(int count) const
{
    return ToStr2(CountOf(count));
}

std::string YVersion::ToStr3() const
{
    return YStringTools::WStrToStr(ToWStr3());
}

std::ostream& operator<<(std::ostream& stream, YVersion const& version)
{
    // Inserting a finished string keeps the stream's hex flag and locale away from the parts; a
    // set width applies to the whole text.
    return stream << version.ToStr2(true);
}

std::wostream& operator<<(std::wostream& stream, YVersion const& version)
{
    return stream << version.ToWStr2(true);
}
