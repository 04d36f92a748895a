/*
 * Converts between UTF-8, UTF-16 and wide strings, names conversion results and tests bytes for
 * UTF-8 form. The string conversions run through Convert, which works in a scratch buffer and
 * assigns the output on success; on failure the caller logs a hex dump of the source and throws a
 * YException. Wide strings go through the UTF-32 routines, one unit per code point, while the
 * std::u16string overloads use the UTF-16 ones. IsUTF8Ex does its own scan and does not use the
 * converters.
 */
#include "YLogger/YLogger.h"
#include "YStringTools/ConvertUTF.h"
#include "YStringTools/YStringTools.h"
#include "YStringTools/YStringToolsInternal.h"
#include "core/Utf.h"
#include "exceptions/YException.h"

#include <algorithm>
#include <memory>

namespace
{
constexpr std::size_t kMaxDumpBytes = 512;

// The two failure lines: counts of the bytes shown and of the whole data, then their hex dump.
void LogFailure(char const* what, void const* data, std::size_t bytes)
{
    // Caps the dump: of 2000 bytes, 512 are shown, and the first line still reports 2000.
    std::size_t shown = std::min(bytes, kMaxDumpBytes);
    YLogLine(LOG_CH_INFO) << what << "bytes - " << static_cast<unsigned long long>(shown) << " - of - "
                          << static_cast<unsigned long long>(bytes);
    YLogLine(LOG_CH_INFO, YLogLine::NoTime) << YStringTools::BytesToHexStr(data, shown, true, std::string());
}

template <class Unit, class Out> Out UpToNul(Unit const* begin, Unit const* end)
{
    // Without a NUL, find returns end and the whole range is kept; "a", NUL, "b" gives "a".
    Unit const* nul = std::find(begin, end, Unit(0));
    return Out(begin, nul);
}

// Runs one lenient conversion into a zeroed buffer of `capacity` units; on success the output ends at the first NUL.
template <class Out, class Src, class Dst>
ConversionResult Convert(Src const* source, std::size_t n, std::size_t capacity,
                         ConversionResult (*convert)(Src const**, Src const*, Dst**, Dst*, ConversionFlags), Out& out)
{
    // The extra unit is not offered to the converter, whose limit is capacity, and it keeps the
    // buffer non-empty for an empty text.
    std::unique_ptr<Dst[]> buffer(new Dst[capacity + 1]());
    Dst* target = buffer.get();
    // The converter moves target forward, so afterwards it marks the end of what was written. If
    // it fails, out keeps its old content.
    ConversionResult result = convert(&source, source + n, &target, buffer.get() + capacity, lenientConversion);
    if (result == conversionOK)
    {
        using Unit = typename Out::value_type;
        out = UpToNul<Unit, Out>(reinterpret_cast<Unit const*>(buffer.get()), reinterpret_cast<Unit const*>(target));
    }
    return result;
}

[[noreturn]] void ThrowUtf8ToUtf16(std::string const& text, ConversionResult result)
{
    // The log lines must come before the throw; the exception itself carries the result's name but
    // not the bytes.
    LogFailure("Convert utf8 to utf16 - FAILED - ", text.data(), text.size());
    // the unit's source name, not this file's
    throw YException("Convert utf8 to utf16 - FAILED - " + YStringTools::ConvertUTFResult(result), "Utf8ToUtf16",
                     YStringToolsInternal::kSourceFile, __LINE__);
}

// `bytes` are the source units as they lie in memory, low byte first.
[[noreturn]] void ThrowUtf16ToUtf8(std::string const& bytes, ConversionResult result)
{
    LogFailure("Convert utf16 to utf8 - FAILED - ", bytes.data(), bytes.size());
    // the unit's source name, not this file's
    throw YException("Convert utf16 to utf8 - FAILED - code 1 - " + YStringTools::ConvertUTFResult(result),
                     "Utf16ToUtf8", YStringToolsInternal::kSourceFile, __LINE__);
}
} // namespace

std::wstring& YStringTools::Utf8ToUtf16(std::string const& text, std::wstring& out)
{
    // One code point per byte at most.
    auto const* source = reinterpret_cast<UTF8 const*>(text.data());
    ConversionResult result =
        Convert<std::wstring, UTF8, wchar_t>(source, text.size(), text.size(), ConvertUTF8toUTF32, out);
    if (result != conversionOK)
        ThrowUtf8ToUtf16(text, result);
    return out;
}

std::wstring YStringTools::Utf8ToUtf16(std::string const& text)
{
    std::wstring out;
    return Utf8ToUtf16(text, out);
}

std::string& YStringTools::Utf16ToUtf8(std::wstring const& text, std::string& out)
{
    // Four bytes per code point at most.
    ConversionResult result =
        Convert<std::string, wchar_t, UTF8>(text.data(), text.size(), 4 * text.size(), ConvertUTF32toUTF8, out);
    // The dump needs bytes, so the wide text is turned into them here, after a failure and not on
    // each call.
    if (result != conversionOK)
        ThrowUtf16ToUtf8(YStringToolsInternal::WideToUtf16Bytes(text), result);
    return out;
}

std::string YStringTools::Utf16ToUtf8(std::wstring const& text)
{
    std::string out;
    return Utf16ToUtf8(text, out);
}

std::u16string& YStringTools::Utf8ToUtf16(std::string const& text, std::u16string& out)
{
    // Each byte yields one unit at most; a four-byte sequence yields two.
    auto const* source = reinterpret_cast<UTF8 const*>(text.data());
    ConversionResult result = Convert(source, text.size(), text.size(), ConvertUTF8toUTF16, out);
    if (result != conversionOK)
        ThrowUtf8ToUtf16(text, result);
    return out;
}

std::string& YStringTools::Utf16ToUtf8(std::u16string const& text, std::string& out)
{
    // Three bytes per unit at most; a surrogate pair gives four for two units.
    ConversionResult result = Convert(text.data(), text.size(), 3 * text.size() + 1, ConvertUTF16toUTF8, out);
    if (result != conversionOK)
    {
        std::string bytes;
        bytes.reserve(2 * text.size());
        for (UTF16 unit : text)
        {
            // Low byte first whatever the machine's own order: 0x20AC is stored as AC 20.
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        ThrowUtf16ToUtf8(bytes, result);
    }
    return out;
}

std::string YStringTools::Utf16ToUtf8(std::u16string const& text)
{
    std::string out;
    return Utf16ToUtf8(text, out);
}

// The full value is compared before the cast to char32_t, which could otherwise drop high bits and
// let a too large number look valid. Surrogates are refused because they are not characters on
// their own.
std::u16string YStringTools::Utf32ToUtf16(unsigned long long value)
{
    // the unit's source name, not this file's
    if (value > core::utf::kMaxCodePoint || core::utf::IsSurrogate(static_cast<char32_t>(value)))
        throw YException("Argument out of range - invalid UTF32 value", "Utf32ToUtf16",
                         YStringToolsInternal::kSourceFile, __LINE__);
    char16_t units[2] = {};
    return std::u16string(units, static_cast<std::size_t>(core::utf::EncodeUtf16(static_cast<char32_t>(value), units)));
}

std::string YStringTools::ConvertUTFResult(int result)
{
    switch (result)
    {
    case conversionOK:
        return "conversion OK";
    case sourceExhausted:
        return "source exhausted";
    case targetExhausted:
        return "target exhausted";
    case sourceIllegal:
        return "source illegal";
    default:
        return "unknown error";
    }
}

// Returns 1 when each byte is below 0x80, also for an empty text, 3 when well-formed longer
// sequences occur, and 2 at the first malformed one. It checks lead bytes and the number of follow
// bytes, not code point values, and accepts five- and six-byte forms.
int YStringTools::IsUTF8Ex(std::string const& text)
{
    auto const* p = reinterpret_cast<unsigned char const*>(text.data());
    std::size_t const n = text.size();
    bool high = false;
    std::size_t i = 0;
    while (i < n)
    {
        unsigned char lead = p[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        high = true;
        std::size_t follow;
        if (lead >= 0xC0 && lead <= 0xDF)
            follow = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            follow = 2;
        else if (lead >= 0xF0 && lead <= 0xF7)
            follow = 3;
        else if (lead >= 0xF8 && lead <= 0xFB)
            follow = 4;
        else if (lead >= 0xFC && lead <= 0xFD)
            follow = 5;
        else
            return 2;
        // i < n holds here, so the subtraction cannot wrap. For "a" E2 82, n is 3 and i is 1: E2
        // needs 2 follow bytes, 1 is left, so the result is 2. This must precede the loop, which
        // reads up to p[i + follow].
        if (follow > n - i - 1)
            return 2;
        for (std::size_t k = 1; k <= follow; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                return 2;
        i += follow + 1;
    }
    return high ? 3 : 1;
}

bool YStringTools::IsUTF8(std::string const& text)
{
    int kind = IsUTF8Ex(text);
    return kind == 1 || kind == 3;
}
