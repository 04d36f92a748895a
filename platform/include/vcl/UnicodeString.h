// The VCL runtime's reference text type, reduced to what the library uses: a wide text (code points here).
#pragma once

#include <cstddef>
#include <string>

class UnicodeString
{
public:
    UnicodeString() = default;
    UnicodeString(wchar_t const* text) : m_Text(text != nullptr ? text : L"") {}
    UnicodeString(wchar_t const* text, std::size_t length) : m_Text(text != nullptr ? text : L"", text ? length : 0) {}
    UnicodeString(std::wstring const& text) : m_Text(text) {}

    // Never null: an empty text answers "".
    wchar_t const* c_str() const { return m_Text.c_str(); }
    // Length in characters.
    int Length() const { return static_cast<int>(m_Text.size()); }
    bool IsEmpty() const { return m_Text.empty(); }
    std::wstring const& ToWString() const { return m_Text; }

    UnicodeString& operator+=(UnicodeString const& other)
    {
        m_Text += other.m_Text;
        return *this;
    }
    friend UnicodeString operator+(UnicodeString a, UnicodeString const& b) { return a += b; }
    friend bool operator==(UnicodeString const& a, UnicodeString const& b) { return a.m_Text == b.m_Text; }
    friend bool operator!=(UnicodeString const& a, UnicodeString const& b) { return a.m_Text != b.m_Text; }

private:
    std::wstring m_Text;
};
