// One codec for the three Unicode encoding forms: UTF-8 bytes, UTF-16 units and code points (wchar_t and
// char32_t hold code points here). The functions only classify and convert; each caller decides what an
// invalid sequence becomes (U+FFFD, the unit itself, a stop or a failure).
#pragma once

#include <cstddef>
#include <string>

namespace core
{
namespace utf
{
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;
// The UTF-8 form of U+FEFF. The decoders read it as that character; a caller that does not want it drops it.
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr std::size_t kUtf8BomSize = 3;

constexpr bool IsHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

constexpr bool IsLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

constexpr bool IsSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// A Unicode scalar value: a code point that is no surrogate.
constexpr bool IsScalar(char32_t c)
{
    return c <= kMaxCodePoint && !IsSurrogate(c);
}

enum class Status
{
    ok,
    truncated, // the input ends inside the sequence
    illegal    // no well-formed sequence starts here
};

struct Decoded
{
    // The code point when ok. For a UTF-16 surrogate that forms no pair, the unit itself; 0 for bad UTF-8.
    char32_t value;
    // ok: the units of the sequence. Otherwise the units of the longest beginning of a well-formed sequence
    // (at least 1), which a caller that replaces a bad sequence by one U+FFFD skips.
    int length;
    Status status;
};

// ---- UTF-8 ----

// Bytes a lead byte announces: 00-BF 1 (a continuation byte on its own), C0-DF 2, E0-EF 3, F0-F7 4, F8-FB 5,
// FC-FF 6. Only C2-F4 can start a well-formed sequence of more than one byte.
constexpr int Utf8LeadLength(unsigned char lead)
{
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : lead < 0xFC ? 5 : 6;
}

namespace detail
{
// The second byte of a well-formed sequence (the first continuation byte) may take a narrower range.
constexpr bool SecondByteFits(unsigned char lead, unsigned char b)
{
    switch (lead)
    {
    case 0xE0: // no overlong three-byte form
        return b >= 0xA0 && b <= 0xBF;
    case 0xED: // no surrogate
        return b >= 0x80 && b <= 0x9F;
    case 0xF0: // no overlong four-byte form
        return b >= 0x90 && b <= 0xBF;
    case 0xF4: // nothing beyond U+10FFFF
        return b >= 0x80 && b <= 0x8F;
    default:
        return b >= 0x80 && b <= 0xBF;
    }
}
} // namespace detail

// Decodes the sequence at p (p < end). Truncated when the lead byte announces more bytes than remain before
// end; otherwise illegal unless the bytes form a well-formed sequence: no overlong form, no surrogate, nothing
// beyond U+10FFFF, no five- or six-byte form, no stray continuation byte.
constexpr Decoded DecodeUtf8(unsigned char const* p, unsigned char const* end)
{
    unsigned char const lead = p[0];
    if (lead < 0x80)
        return {lead, 1, Status::ok};
    int need = 0;
    int valid = 0;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xF4)
    {
        need = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        value = lead & (0x7Fu >> need);
        valid = 1;
        while (valid < need && end - p > valid)
        {
            unsigned char const b = p[valid];
            if (!(valid == 1 ? detail::SecondByteFits(lead, b) : b >= 0x80 && b <= 0xBF))
                break;
            value = (value << 6) | (b & 0x3Fu);
            ++valid;
        }
    }
    if (Utf8LeadLength(lead) > end - p)
        return {0, valid > 0 ? valid : 1, Status::truncated};
    if (need > 0 && valid == need)
        return {value, need, Status::ok};
    return {0, valid > 0 ? valid : 1, Status::illegal};
}

inline Decoded DecodeUtf8(char const* p, char const* end)
{
    return DecodeUtf8(reinterpret_cast<unsigned char const*>(p), reinterpret_cast<unsigned char const*>(end));
}

// Bytes of the UTF-8 form of a code point up to U+10FFFF.
constexpr int Utf8Length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 form of c (at most U+10FFFF; a surrogate takes its three-byte form) and returns its length.
template <class Byte> constexpr int EncodeUtf8(char32_t c, Byte* out)
{
    constexpr unsigned char kLeadMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
    int const length = Utf8Length(c);
    for (int i = length - 1; i > 0; --i)
    {
        out[i] = static_cast<Byte>(0x80u | (c & 0x3Fu));
        c >>= 6;
    }
    out[0] = static_cast<Byte>(kLeadMark[length] | c);
    return length;
}

// Appends the UTF-8 form of c; anything that is no scalar value becomes U+FFFD.
inline void AppendUtf8(std::string& out, char32_t c)
{
    char bytes[4] = {};
    out.append(bytes, static_cast<std::size_t>(EncodeUtf8(IsScalar(c) ? c : kReplacement, bytes)));
}

// ---- UTF-16 ----

constexpr char32_t CombineSurrogates(char32_t high, char32_t low)
{
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Units of the UTF-16 form of a code point up to U+10FFFF.
constexpr int Utf16Length(char32_t c)
{
    return c < 0x10000 ? 1 : 2;
}

// Writes the UTF-16 form of c (at most U+10FFFF; a surrogate stands for itself) and returns its length.
template <class Unit> constexpr int EncodeUtf16(char32_t c, Unit* out)
{
    if (c < 0x10000)
    {
        out[0] = static_cast<Unit>(c);
        return 1;
    }
    c -= 0x10000;
    out[0] = static_cast<Unit>(0xD800 + (c >> 10));
    out[1] = static_cast<Unit>(0xDC00 + (c & 0x3FF));
    return 2;
}

// Decodes the code point at p (p < end): a high surrogate followed by a low one is one code point; a high
// surrogate as the last unit is truncated; any other surrogate is illegal (length 1, value the unit). Units
// wider than 16 bits pass as their own value, so text that mixes code points and pairs reads too.
template <class Unit> constexpr Decoded DecodeUtf16(Unit const* p, Unit const* end)
{
    auto const unit = static_cast<char32_t>(p[0]);
    if (IsHighSurrogate(unit))
    {
        if (end - p < 2)
            return {unit, 1, Status::truncated};
        auto const next = static_cast<char32_t>(p[1]);
        if (IsLowSurrogate(next))
            return {CombineSurrogates(unit, next), 2, Status::ok};
        return {unit, 1, Status::illegal};
    }
    return {unit, 1, IsLowSurrogate(unit) ? Status::illegal : Status::ok};
}
} // namespace utf
} // namespace core
