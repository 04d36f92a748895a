// The static text toolbox: conversions between narrow (UTF-8) and wide (UTF-32) text, hex and value
// texts, parsing, case folding, trimming, splitting, filters and UTF conversion.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

class YStringTools
{
public:
    // ---- Hex text of numbers, pointers and byte blocks ----

    // The prefix followed by the value's hex digits, zero-filled to twice the type's byte size.
    template <class T> static std::string ToHexStr(T value, bool upperCase, std::string const& prefix)
    {
        std::string out(prefix);
        AppendHex(out, HexBits(value), 2 * sizeof(T), upperCase);
        return out;
    }

    template <class T> static std::wstring ToHexWStr(T value, bool upperCase, std::wstring const& prefix)
    {
        std::wstring out(prefix);
        AppendHex(out, HexBits(value), 2 * sizeof(T), upperCase);
        return out;
    }

    // The prefix once, then two hex digits per byte with no separator.
    static std::string BytesToHexStr(void const* data, unsigned long long count, bool upperCase,
                                     std::string const& prefix);
    static std::wstring BytesToHexWStr(void const* data, unsigned long long count, bool upperCase,
                                       std::wstring const& prefix);
    // Out form: writes the same text into out and returns it.
    static std::string& BytesToHexStr(void const* data, unsigned long long count, bool upperCase,
                                      std::string const& prefix, std::string& out);

    // ---- Basic narrow (UTF-8) and wide (UTF-32) conversion ----
    // Out forms: true on success; the output is assigned only on success. Input is read up to its
    // first NUL. Throwing forms throw YException.

    static bool WStrToStr(std::wstring const& text, std::string& out);
    static bool WStrToStr(wchar_t const* text, std::string& out);
    static std::string WStrToStr(std::wstring const& text);
    static std::string WStrToStr(wchar_t const* text);
    // One character.
    static bool WStrToStr(wchar_t ch, std::string& out);

    static bool StrToWStr(std::string const& text, std::wstring& out);
    static bool StrToWStr(char const* text, std::wstring& out);
    static std::wstring StrToWStr(std::string const& text);
    static std::wstring StrToWStr(char const* text);
    // One character from at most count bytes: the bytes used, 0 for no valid character or a NUL.
    static int StrToWStr(char const* text, unsigned long long count, wchar_t& out);

private:
    template <class T> static std::uint64_t HexBits(T value)
    {
        if constexpr (std::is_pointer_v<T>)
            return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(value));
        else if constexpr (std::is_enum_v<T>)
            return HexBits(static_cast<std::underlying_type_t<T>>(value));
        else
        {
            static_assert(std::is_integral_v<T>, "hex text of integers, enumerations and pointers");
            return static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
        }
    }

    template <class S> static void AppendHex(S& out, std::uint64_t value, std::size_t digits, bool upperCase)
    {
        char const* set = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
        std::size_t at = out.size();
        out.resize(at + digits);
        for (std::size_t i = digits; i-- > 0;)
        {
            out[at + i] = static_cast<typename S::value_type>(set[value & 0xF]);
            value >>= 4;
        }
    }
};
