#include "YStringTools/ConvertUTF.h"

namespace
{
constexpr std::uint32_t kSurHighStart = 0xD800;
constexpr std::uint32_t kSurHighEnd = 0xDBFF;
constexpr std::uint32_t kSurLowStart = 0xDC00;
constexpr std::uint32_t kSurLowEnd = 0xDFFF;
constexpr int kHalfShift = 10;
constexpr std::uint32_t kHalfBase = 0x0010000;
constexpr std::uint32_t kHalfMask = 0x3FF;
constexpr std::uint32_t kReplacement = UNI_REPLACEMENT_CHAR;
constexpr std::uint32_t kMaxBmp = UNI_MAX_BMP;
constexpr std::uint32_t kMaxLegal = UNI_MAX_LEGAL_UTF32;

// Continuation bytes that follow each lead byte (00-BF none, C0-DF 1, E0-EF 2, F0-F7 3, F8-FB 4, FC-FF 5).
constexpr int TrailingBytes(UTF8 lead)
{
    return lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : lead < 0xFC ? 4 : 5;
}

// Subtracted after the bytes of a sequence are summed up, indexed by its continuation count.
constexpr std::uint32_t kOffsetsFromUTF8[6] = {0x00000000UL, 0x00003080UL, 0x000E2080UL,
                                               0x03C82080UL, 0xFA082080UL, 0x82082080UL};

// Marks of the first byte, indexed by the sequence length.
constexpr UTF8 kFirstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

bool IsSurrogate(std::uint32_t ch)
{
    return ch >= kSurHighStart && ch <= kSurLowEnd;
}

bool IsLegalUTF8(const UTF8* source, int length)
{
    if (length < 1 || length > 4)
        return false;
    const UTF8* p = source + length;
    switch (length)
    {
    case 4:
        if (*--p < 0x80 || *p > 0xBF)
            return false;
        [[fallthrough]];
    case 3:
        if (*--p < 0x80 || *p > 0xBF)
            return false;
        [[fallthrough]];
    case 2: {
        UTF8 a = *--p;
        if (a > 0xBF)
            return false;
        switch (*source)
        {
        case 0xE0:
            if (a < 0xA0)
                return false;
            break;
        case 0xED:
            if (a > 0x9F)
                return false;
            break;
        case 0xF0:
            if (a < 0x90)
                return false;
            break;
        case 0xF4:
            if (a > 0x8F)
                return false;
            break;
        default:
            if (a < 0x80)
                return false;
        }
    }
        [[fallthrough]];
    case 1:
        if (*source >= 0x80 && *source < 0xC2)
            return false;
    }
    return *source <= 0xF4;
}

// Writes ch (already checked) as a UTF-8 sequence of the given length ending at target + length.
void PutUTF8(UTF8* target, std::uint32_t ch, int length)
{
    UTF8* p = target + length;
    switch (length)
    {
    case 4:
        *--p = static_cast<UTF8>((ch | 0x80) & 0xBF);
        ch >>= 6;
        [[fallthrough]];
    case 3:
        *--p = static_cast<UTF8>((ch | 0x80) & 0xBF);
        ch >>= 6;
        [[fallthrough]];
    case 2:
        *--p = static_cast<UTF8>((ch | 0x80) & 0xBF);
        ch >>= 6;
        [[fallthrough]];
    case 1:
        *--p = static_cast<UTF8>(ch | kFirstByteMark[length]);
    }
}

// Decodes one UTF-8 sequence at *src. Returns conversionOK with ch and the sequence length, or the
// failure with *src unchanged.
ConversionResult ReadUTF8(const UTF8* src, const UTF8* end, std::uint32_t& ch, int& length)
{
    int extra = TrailingBytes(*src);
    if (extra >= end - src)
        return sourceExhausted;
    if (!IsLegalUTF8(src, extra + 1))
        return sourceIllegal;
    std::uint32_t v = 0;
    for (int i = 0; i <= extra; ++i)
    {
        if (i)
            v <<= 6;
        v += src[i];
    }
    ch = v - kOffsetsFromUTF8[extra];
    length = extra + 1;
    return conversionOK;
}

template <class U32>
ConversionResult UTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, U32** targetStart, U32* targetEnd,
                             ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    U32* target = *targetStart;
    while (source < sourceEnd)
    {
        std::uint32_t ch = 0;
        int length = 0;
        result = ReadUTF8(source, sourceEnd, ch, length);
        if (result != conversionOK)
            break;
        if (target >= targetEnd)
        {
            result = targetExhausted;
            break;
        }
        if (ch <= kMaxLegal)
        {
            if (IsSurrogate(ch))
            {
                if (flags == strictConversion)
                {
                    result = sourceIllegal;
                    break;
                }
                ch = kReplacement;
            }
            *target++ = static_cast<U32>(ch);
        }
        else
        {
            result = sourceIllegal;
            *target++ = static_cast<U32>(kReplacement);
        }
        source += length;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

template <class U32>
ConversionResult UTF32toUTF8(const U32** sourceStart, const U32* sourceEnd, UTF8** targetStart, UTF8* targetEnd,
                             ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const U32* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd)
    {
        std::uint32_t ch = static_cast<std::uint32_t>(*source++);
        if (flags == strictConversion && IsSurrogate(ch))
        {
            --source;
            result = sourceIllegal;
            break;
        }
        int length;
        if (ch < 0x80)
            length = 1;
        else if (ch < 0x800)
            length = 2;
        else if (ch < 0x10000)
            length = 3;
        else if (ch <= kMaxLegal)
            length = 4;
        else
        {
            length = 3;
            ch = kReplacement;
            result = sourceIllegal;
        }
        if (targetEnd - target < length)
        {
            --source;
            result = targetExhausted;
            break;
        }
        PutUTF8(target, ch, length);
        target += length;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

template <class U32>
ConversionResult UTF32toUTF16(const U32** sourceStart, const U32* sourceEnd, UTF16** targetStart, UTF16* targetEnd,
                              ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const U32* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd)
    {
        if (target >= targetEnd)
        {
            result = targetExhausted;
            break;
        }
        std::uint32_t ch = static_cast<std::uint32_t>(*source++);
        if (ch <= kMaxBmp)
        {
            if (IsSurrogate(ch))
            {
                if (flags == strictConversion)
                {
                    --source;
                    result = sourceIllegal;
                    break;
                }
                *target++ = static_cast<UTF16>(kReplacement);
            }
            else
                *target++ = static_cast<UTF16>(ch);
        }
        else if (ch > kMaxLegal)
        {
            if (flags == strictConversion)
                result = sourceIllegal;
            else
                *target++ = static_cast<UTF16>(kReplacement);
        }
        else
        {
            if (targetEnd - target < 2)
            {
                --source;
                result = targetExhausted;
                break;
            }
            ch -= kHalfBase;
            *target++ = static_cast<UTF16>((ch >> kHalfShift) + kSurHighStart);
            *target++ = static_cast<UTF16>((ch & kHalfMask) + kSurLowStart);
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// Reads one code point from UTF-16; a lone surrogate passes as its own value in lenient mode.
ConversionResult ReadUTF16(const UTF16*& source, const UTF16* sourceEnd, ConversionFlags flags, std::uint32_t& ch)
{
    const UTF16* start = source;
    ch = *source++;
    if (ch >= kSurHighStart && ch <= kSurHighEnd)
    {
        if (source >= sourceEnd)
        {
            source = start;
            return sourceExhausted;
        }
        std::uint32_t ch2 = *source;
        if (ch2 >= kSurLowStart && ch2 <= kSurLowEnd)
        {
            ch = ((ch - kSurHighStart) << kHalfShift) + (ch2 - kSurLowStart) + kHalfBase;
            ++source;
        }
        else if (flags == strictConversion)
        {
            source = start;
            return sourceIllegal;
        }
    }
    else if (flags == strictConversion && ch >= kSurLowStart && ch <= kSurLowEnd)
    {
        source = start;
        return sourceIllegal;
    }
    return conversionOK;
}

template <class U32>
ConversionResult UTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, U32** targetStart, U32* targetEnd,
                              ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF16* source = *sourceStart;
    U32* target = *targetStart;
    while (source < sourceEnd)
    {
        const UTF16* old = source;
        std::uint32_t ch = 0;
        result = ReadUTF16(source, sourceEnd, flags, ch);
        if (result != conversionOK)
            break;
        if (target >= targetEnd)
        {
            source = old;
            result = targetExhausted;
            break;
        }
        *target++ = static_cast<U32>(ch);
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}
} // namespace

ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd)
    {
        std::uint32_t ch = 0;
        int length = 0;
        result = ReadUTF8(source, sourceEnd, ch, length);
        if (result != conversionOK)
            break;
        if (target >= targetEnd)
        {
            result = targetExhausted;
            break;
        }
        if (ch <= kMaxBmp)
        {
            if (IsSurrogate(ch))
            {
                if (flags == strictConversion)
                {
                    result = sourceIllegal;
                    break;
                }
                *target++ = static_cast<UTF16>(kReplacement);
            }
            else
                *target++ = static_cast<UTF16>(ch);
        }
        else if (ch > kMaxLegal)
        {
            if (flags == strictConversion)
            {
                result = sourceIllegal;
                break;
            }
            *target++ = static_cast<UTF16>(kReplacement);
        }
        else
        {
            if (targetEnd - target < 2)
            {
                result = targetExhausted;
                break;
            }
            ch -= kHalfBase;
            *target++ = static_cast<UTF16>((ch >> kHalfShift) + kSurHighStart);
            *target++ = static_cast<UTF16>((ch & kHalfMask) + kSurLowStart);
        }
        source += length;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF16* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd)
    {
        const UTF16* old = source;
        std::uint32_t ch = 0;
        result = ReadUTF16(source, sourceEnd, flags, ch);
        if (result != conversionOK)
            break;
        int length;
        if (ch < 0x80)
            length = 1;
        else if (ch < 0x800)
            length = 2;
        else if (ch < 0x10000)
            length = 3;
        else if (ch <= kMaxLegal)
            length = 4;
        else
        {
            length = 3;
            ch = kReplacement;
        }
        if (targetEnd - target < length)
        {
            source = old;
            result = targetExhausted;
            break;
        }
        PutUTF8(target, ch, length);
        target += length;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                                     UTF16* targetEnd, ConversionFlags flags)
{
    return UTF32toUTF16(sourceStart, sourceEnd, targetStart, targetEnd, flags);
}

ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, UTF32** targetStart,
                                     UTF32* targetEnd, ConversionFlags flags)
{
    return UTF16toUTF32(sourceStart, sourceEnd, targetStart, targetEnd, flags);
}

ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags)
{
    return UTF32toUTF8(sourceStart, sourceEnd, targetStart, targetEnd, flags);
}

ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags flags)
{
    return UTF8toUTF32(sourceStart, sourceEnd, targetStart, targetEnd, flags);
}

ConversionResult ConvertUTF32toUTF16(const wchar_t** sourceStart, const wchar_t* sourceEnd, UTF16** targetStart,
                                     UTF16* targetEnd, ConversionFlags flags)
{
    return UTF32toUTF16(sourceStart, sourceEnd, targetStart, targetEnd, flags);
}

ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, wchar_t** targetStart,
                                     wchar_t* targetEnd, ConversionFlags flags)
{
    return UTF16toUTF32(sourceStart, sourceEnd, targetStart, targetEnd, flags);
}

ConversionResult ConvertUTF32toUTF8(const wchar_t** sourceStart, const wchar_t* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags)
{
    return UTF32toUTF8(sourceStart, sourceEnd, targetStart, targetEnd, flags);
}

ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, wchar_t** targetStart,
                                    wchar_t* targetEnd, ConversionFlags flags)
{
    return UTF8toUTF32(sourceStart, sourceEnd, targetStart, targetEnd, flags);
}

bool isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd)
{
    if (source >= sourceEnd)
        return false;
    int length = TrailingBytes(*source) + 1;
    if (length > sourceEnd - source)
        return false;
    return IsLegalUTF8(source, length);
}
