/*
 * Checks, finds, splits and masks e-mail addresses. One scanner, ValidAddressAt, walks the local
 * part and then the domain and returns the index of the "@" between them; validation asks whether
 * there is one, and domain extraction cuts behind it. Detection splits a text at white space,
 * trims the right end of words that hold an "@" and validates what is left. Masking does not
 * validate and goes by the first "@".
 */
#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"
#include "YStringTools/YStringToolsInternal.h"
#include "exceptions/LogException.h"

#include <algorithm>
#include <string_view>

namespace
{
constexpr std::size_t kInvalid = std::wstring::npos;

bool IsPrintable(wchar_t c)
{
    return c >= 0x21 && c <= 0x7E;
}

// The full stop is not in this set, so IsAtomUnit lets it through and ValidAddressAt checks its
// place separately.
bool IsSpecial(wchar_t c)
{
    return std::wstring_view(L"()<>@,;:\\\"[]").find(c) != std::wstring_view::npos;
}

bool IsAtomUnit(wchar_t c)
{
    return IsPrintable(c) && !IsSpecial(c);
}

// The index of the "@" that ends the local part of a valid address, kInvalid otherwise. The whole text counts:
// an embedded U+0000 is no end but an invalid unit.
std::size_t ValidAddressAt(std::wstring const& t)
{
    std::size_t const n = t.size();
    if (n < 5)
        return kInvalid;
    std::size_t i = 0;
    std::size_t at = kInvalid;
    while (i < n && at == kInvalid)
    {
        wchar_t const c = t[i];
        // A quoted part may begin at the start or after a dot; a quote in the middle of a word
        // reaches IsAtomUnit and is refused. An "@" inside quotes does not end the local part: in
        // "a@b"@c.de, quotes included, the one at index 5 does.
        if (c == L'"' && (i == 0 || t[i - 1] == L'.' || t[i - 1] == L'"'))
        {
            ++i;
            bool closed = false;
            while (i < n && !closed)
            {
                wchar_t const q = t[i];
                if (q == L'\\')
                {
                    // A backslash takes the next unit with it, so an escaped quote does not close
                    // the part, and a space is accepted here though not unescaped.
                    if (i + 1 >= n || !(t[i + 1] == L' ' || IsPrintable(t[i + 1])))
                        return kInvalid;
                    i += 2;
                }
                else if (q == L'"')
                {
                    closed = true;
                    ++i;
                }
                else if (IsPrintable(q))
                    ++i;
                else
                    return kInvalid;
            }
            if (!closed || i >= n)
                return kInvalid;
            if (t[i] == L'@')
                at = i;
            else if (t[i] == L'.')
                ++i;
            else
                return kInvalid;
        }
        else if (c == L'@')
            at = i;
        else if (IsAtomUnit(c))
            ++i;
        else
            return kInvalid;
    }
    if (at == kInvalid || at == 0 || t[at - 1] == L'.')
        return kInvalid;
    if (at + 1 >= n)
        return kInvalid;
    // The domain needs a dot, but none at its start or directly behind another. A second "@" is
    // refused as a special character.
    bool dot = false;
    for (std::size_t d = at + 1; d < n; ++d)
    {
        wchar_t const c = t[d];
        if (!IsAtomUnit(c))
            return kInvalid;
        if (c == L'.')
        {
            if (d == at + 1 || t[d - 1] == L'.')
                return kInvalid;
            dot = true;
        }
    }
    return dot ? at : kInvalid;
}

bool KeepsEmailEnd(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'@' || c == L'-';
}
} // namespace

bool YStringTools::IsValidEmail(std::wstring const& address)
{
    try
    {
        return ValidAddressAt(address) != kInvalid;
    }
    catch (...)
    {
        // the unit's source name, not this file's
        LogCurrentException(LOG_CH_ERROR, false, "IsValidEmail", YStringToolsInternal::kSourceFile, __LINE__);
    }
    return false;
}

unsigned long long YStringTools::DetectEmails(std::wstring const& text, std::vector<IEmailInfo>& found)
{
    found.clear();
    std::size_t wordStart = 0;
    bool at = false;
    auto const candidate = [&](std::size_t end) {
        if (!at)
            return;
        IEmailInfo info;
        info.m_Start = wordStart;
        info.m_Length = end - wordStart;
        RightTrimEmail(text, info);
        if (info.m_Length > 0 &&
            IsValidEmail(text.substr(static_cast<std::size_t>(info.m_Start), static_cast<std::size_t>(info.m_Length))))
            found.push_back(info);
    };
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (YStringToolsInternal::IsUnicodeWhiteSpace(text[i]))
        {
            candidate(i);
            at = false;
            wordStart = i + 1;
        }
        else if (text[i] == L'@')
            at = true;
    }
    // The last word may have no white space behind it to trigger the check in the loop.
    candidate(text.size());
    return found.size();
}

void YStringTools::RightTrimEmail(std::wstring const& text, IEmailInfo& info)
{
    if (info.m_Length == 0)
        return;
    if (info.m_Start >= text.size())
    {
        info.m_Length = 0;
        return;
    }
    // Cuts the length to the text first, so that the loop's index stays inside it.
    info.m_Length = std::min<unsigned long long>(info.m_Length, text.size() - info.m_Start);
    // Trailing punctuation goes, a full stop ending a sentence too.
    while (info.m_Length > 0 && !KeepsEmailEnd(text[static_cast<std::size_t>(info.m_Start + info.m_Length - 1)]))
        --info.m_Length;
}

bool YStringTools::ExtractEmailDomain(std::wstring const& address, std::wstring& domain)
{
    std::size_t const at = ValidAddressAt(address);
    if (at == kInvalid)
        return false;
    // Behind the "@" that ends the local part, not one quoted inside it.
    domain = address.substr(at + 1);
    return true;
}

// Starts from a fully masked text and puts back the characters listed in keep, so the length stays
// visible. common_type_t keeps mask out of type deduction, so C comes from the strings.
template <class C>
std::basic_string<C> YStringTools::Obfuscate(std::basic_string<C> const& text, std::common_type_t<C> mask,
                                             std::basic_string<C> const& keep)
{
    std::basic_string<C> out(text.size(), mask);
    if (!keep.empty())
        for (std::size_t i = 0; i < text.size(); ++i)
            if (keep.find(text[i]) != std::basic_string<C>::npos)
                out[i] = text[i];
    return out;
}

template std::string YStringTools::Obfuscate<char>(std::string const&, char, std::string const&);
template std::wstring YStringTools::Obfuscate<wchar_t>(std::wstring const&, wchar_t, std::wstring const&);

std::wstring YStringTools::ObfuscateEmail(std::wstring const& address, wchar_t mask, bool fixedMask)
{
    std::size_t const at = address.find(L'@');
    std::wstring const four(4, mask);
    if (at == std::wstring::npos)
        return fixedMask ? four : Obfuscate<wchar_t>(address, mask, std::wstring());
    if (!fixedMask)
        return Obfuscate<wchar_t>(address.substr(0, at), mask, L".") + address.substr(at);
    std::wstring out;
    // npos is larger than a found index, so a missing dot fails this test just as one behind the
    // "@" does.
    if (address.find(L'.') < at)
        out = four + L'.';
    return out + four + address.substr(at);
}
