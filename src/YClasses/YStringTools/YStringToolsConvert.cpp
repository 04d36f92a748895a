/*
 * Converts between wide text and UTF-8, and writes wide text as UTF-16 bytes or as a hex dump of
 * them. The bool conversions work in a temporary buffer and assign out after the converter has
 * succeeded, so a failed call leaves out as it was. Their std::string and std::wstring forms pass
 * on c_str(), so a text ends at its first zero character.
 */
#include "YStringTools/YStringTools.h"
#include "YStringTools/ConvertUTF.h"
#include "YStringTools/YStringToolsInternal.h"
#include "core/Utf.h"

#include <cstring>
#include <cwchar>
#include <memory>

// The low byte of a unit comes first: U+20AC gives AC 20.
std::string YStringToolsInternal::WideToUtf16Bytes(std::wstring const& text)
{
    std::string bytes;
    bytes.reserve(2 * text.size());
    auto putUnit = [&bytes](std::uint32_t unit) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>((unit >> 8) & 0xFF);
    };
    for (wchar_t wc : text)
    {
        auto const ch = static_cast<std::uint32_t>(wc);
        if (ch <= core::utf::kMaxCodePoint)
        {
            char16_t units[2] = {};
            int const count = core::utf::EncodeUtf16(ch, units);
            for (int i = 0; i < count; ++i)
                putUnit(units[i]);
        }
        else
        {
            // A value beyond the code point limit is written raw, low half first, so that it still
            // shows in the bytes.
            putUnit(ch & 0xFFFF);
            putUnit(ch >> 16);
        }
    }
    return bytes;
}

std::string YStringToolsInternal::WideHexDump(std::wstring const& text)
{
    std::string bytes = WideToUtf16Bytes(text);
    return YStringTools::BytesToHexStr(bytes.data(), bytes.size(), true, std::string());
}

bool YStringTools::WStrToStr(std::wstring const& text, std::string& out)
{
    return WStrToStr(text.c_str(), out);
}

bool YStringTools::WStrToStr(wchar_t const* text, std::string& out)
{
    std::size_t n = text ? std::wcslen(text) : 0;
    // Room for the whole text: at most four bytes per character.
    std::unique_ptr<UTF8[]> buffer(new UTF8[4 * n + 1]);
    wchar_t const* source = text;
    UTF8* target = buffer.get();
    // With n zero the converter is not called, so a null text is not read and counts as empty.
    if (n && ConvertUTF32toUTF8(&source, text + n, &target, buffer.get() + 4 * n, strictConversion) != conversionOK)
        return false;
    // The converter moves target past what it wrote, and that distance gives the length.
    out.assign(reinterpret_cast<char const*>(buffer.get()), static_cast<std::size_t>(target - buffer.get()));
    return true;
}

bool YStringTools::WStrToStr(wchar_t ch, std::string& out)
{
    UTF8 buffer[4];
    wchar_t const* source = &ch;
    UTF8* target = buffer;
    if (ConvertUTF32toUTF8(&source, &ch + 1, &target, buffer + 4, strictConversion) != conversionOK)
        return false;
    out.assign(reinterpret_cast<char const*>(buffer), static_cast<std::size_t>(target - buffer));
    return true;
}

bool YStringTools::StrToWStr(std::string const& text, std::wstring& out)
{
    return StrToWStr(text.c_str(), out);
}

bool YStringTools::StrToWStr(char const* text, std::wstring& out)
{
    std::size_t n = text ? std::strlen(text) : 0;
    // A narrow text never gives more characters than it has bytes.
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[n + 1]);
    auto const* source = reinterpret_cast<UTF8 const*>(text);
    wchar_t* target = buffer.get();
    if (n && ConvertUTF8toUTF32(&source, source + n, &target, buffer.get() + n, strictConversion) != conversionOK)
        return false;
    out.assign(buffer.get(), static_cast<std::size_t>(target - buffer.get()));
    return true;
}

// Converts one character and returns the number of bytes it took. 0 means null, no bytes, a zero
// byte (out is then 0) or a sequence that did not convert (out stays as it was).
int YStringTools::StrToWStr(char const* text, unsigned long long count, wchar_t& out)
{
    if (!text || count == 0)
        return 0;
    if (*text == 0)
    {
        out = 0;
        return 0;
    }
    auto const* start = reinterpret_cast<UTF8 const*>(text);
    UTF8 const* source = start;
    wchar_t ch = 0;
    wchar_t* target = &ch;
    std::size_t limit = count < 4 ? static_cast<std::size_t>(count) : 4;
    // The result is not checked because, with room for one character, the converter also reports a
    // full target when more text follows. Whether target moved tells success: for C3 A9 61 62 one
    // character is written, source stands two bytes on, and 2 is returned.
    ConvertUTF8toUTF32(&source, start + limit, &target, &ch + 1, strictConversion);
    if (target == &ch)
        return 0;
    out = ch;
    return static_cast<int>(source - start);
}
