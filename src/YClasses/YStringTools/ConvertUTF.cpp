/*
 * Converts text between UTF-8, UTF-16 and UTF-32 one code point at a time, in caller-supplied
 * buffers. The public functions only choose a template and a writer: a loop decodes or checks one
 * character, hands it to the writer and moves the source on once the write has succeeded. No state
 * is kept between calls. The caller's two pointers carry all progress and are stored back on
 * failure as well, so a call that ran out of room can be continued with a new target.
 */
#include "YStringTools/ConvertUTF.h"

#include "core/Utf.h"

namespace utf = core::utf;

namespace
{
// Meant for a status already known not to be ok, since everything except truncated, ok included,
// maps to sourceIllegal.
ConversionResult FailureOf(utf::Status status)
{
    return status == utf::Status::truncated ? sourceExhausted : sourceIllegal;
}

// UTF-8 input: a truncated or ill-formed sequence stops the conversion in either mode, the source on its lead byte.
template <class Out, class Write>
ConversionResult FromUTF8(const UTF8** sourceStart, const UTF8* sourceEnd, Out** targetStart, Out* targetEnd,
                          Write write)
{
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    Out* target = *targetStart;
    while (source < sourceEnd)
    {
        utf::Decoded const d = utf::DecodeUtf8(source, sourceEnd);
        if (d.status != utf::Status::ok)
        {
            result = FailureOf(d.status);
            break;
        }
        // Writing comes before the source moves, so a character that does not fit is read again by
        // the next call. With one UTF-16 unit free, U+1F600 needs two: nothing is written and the
        // source stays on its first byte, F0.
        if (!write(d.value, target, targetEnd))
        {
            result = targetExhausted;
            break;
        }
        source += d.length;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// UTF-16 input: a high surrogate as the last unit stops with sourceExhausted in either mode; any other unpaired
// surrogate stops with sourceIllegal in strict mode and passes as its own value in lenient mode.
template <class Out, class Write>
ConversionResult FromUTF16(const UTF16** sourceStart, const UTF16* sourceEnd, Out** targetStart, Out* targetEnd,
                           ConversionFlags flags, Write write)
{
    ConversionResult result = conversionOK;
    const UTF16* source = *sourceStart;
    Out* target = *targetStart;
    while (source < sourceEnd)
    {
        utf::Decoded const d = utf::DecodeUtf16(source, sourceEnd);
        if (d.status == utf::Status::truncated || (d.status == utf::Status::illegal && flags == strictConversion))
        {
            result = FailureOf(d.status);
            break;
        }
        // In lenient mode an unpaired surrogate also gets here with status illegal, so this path
        // depends on the decoder filling in value and length for it. A length of zero would keep
        // the loop on the same unit.
        if (!write(d.value, target, targetEnd))
        {
            result = targetExhausted;
            break;
        }
        source += d.length;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// Writers of one code point (at most U+10FFFF); false, writing nothing, when it does not fit.
bool WriteUTF8(std::uint32_t ch, UTF8*& target, UTF8* targetEnd)
{
    // Comparing the remaining room with the length avoids forming a pointer past the end of the
    // buffer. U+20AC takes three bytes, so with two left the answer is false and target has not
    // moved.
    if (targetEnd - target < utf::Utf8Length(ch))
        return false;
    target += utf::EncodeUtf8(ch, target);
    return true;
}

bool WriteUTF16(std::uint32_t ch, UTF16*& target, UTF16* targetEnd)
{
    if (targetEnd - target < utf::Utf16Length(ch))
        return false;
    target += utf::EncodeUtf16(ch, target);
    return true;
}

// A template because char32_t and wchar_t are distinct types even where both are 32 bits wide.
// Each code point takes exactly one unit, so one free slot is enough.
template <class U32> bool WriteUTF32(std::uint32_t ch, U32*& target, U32* targetEnd)
{
    if (target >= targetEnd)
        return false;
    *target++ = static_cast<U32>(ch);
    return true;
}

template <class U32>
ConversionResult UTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, U32** targetStart, U32* targetEnd)
{
    return FromUTF8(sourceStart, sourceEnd, targetStart, targetEnd, WriteUTF32<U32>);
}

template <class U32>
ConversionResult UTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, U32** targetStart, U32* targetEnd,
                              ConversionFlags flags)
{
    return FromUTF16(sourceStart, sourceEnd, targetStart, targetEnd, flags, WriteUTF32<U32>);
}

// UTF-32 input: a surrogate stops with sourceIllegal in strict mode and keeps its own three-byte form in lenient
// mode; a value beyond U+10FFFF becomes U+FFFD with sourceIllegal, and the conversion goes on.
template <class U32>
ConversionResult UTF32toUTF8(const U32** sourceStart, const U32* sourceEnd, UTF8** targetStart, UTF8* targetEnd,
                             ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const U32* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd)
    {
        // The unsigned cast matters where wchar_t is signed: -1 turns into 0xFFFFFFFF and is
        // caught below as beyond the limit, instead of passing as a small value.
        auto ch = static_cast<std::uint32_t>(*source);
        if (flags == strictConversion && utf::IsSurrogate(ch))
        {
            result = sourceIllegal;
            break;
        }
        // Remembered in a flag because ch is overwritten next and no longer shows that the input
        // was out of range.
        bool const beyond = ch > UNI_MAX_LEGAL_UTF32;
        if (beyond)
            ch = UNI_REPLACEMENT_CHAR;
        if (!WriteUTF8(ch, target, targetEnd))
        {
            result = targetExhausted;
            break;
        }
        // Recorded only after the replacement has been written. The result then survives later
        // good characters, so sourceIllegal can come back with the source at its end; a full
        // target later on replaces it with targetExhausted.
        if (beyond)
            result = sourceIllegal;
        ++source;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// UTF-32 input: a surrogate stops with sourceIllegal in strict mode and becomes U+FFFD in lenient mode; a value
// beyond U+10FFFF is skipped with sourceIllegal in strict mode and becomes U+FFFD in lenient mode.
template <class U32>
ConversionResult UTF32toUTF16(const U32** sourceStart, const U32* sourceEnd, UTF16** targetStart, UTF16* targetEnd,
                              ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const U32* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd)
    {
        // Tested before the value is looked at, so a full target wins over a bad value: with no
        // room left, 0x110000 gives targetExhausted, even in strict mode where it would need no
        // room.
        if (target >= targetEnd)
        {
            result = targetExhausted;
            break;
        }
        auto ch = static_cast<std::uint32_t>(*source);
        if (utf::IsSurrogate(ch) || ch > UNI_MAX_LEGAL_UTF32)
        {
            if (flags == strictConversion)
            {
                result = sourceIllegal;
                // Only a surrogate ends the strict conversion, with the source left on it. The
                // input 0x41, 0x110000, 0x42 writes 0x41 and 0x42, reaches the end and returns
                // sourceIllegal.
                if (utf::IsSurrogate(ch))
                    break;
                ++source;
                continue;
            }
            ch = UNI_REPLACEMENT_CHAR;
        }
        // The check at the top of the loop guarantees one free unit, but a value above U+FFFF
        // needs a surrogate pair, so the writer can still refuse.
        if (!WriteUTF16(ch, target, targetEnd))
        {
            result = targetExhausted;
            break;
        }
        ++source;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}
} // namespace

ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags)
{
    // Well-formed UTF-8 holds no surrogate and nothing beyond U+10FFFF, so the flag changes nothing.
    return FromUTF8(sourceStart, sourceEnd, targetStart, targetEnd, WriteUTF16);
}

// In lenient mode a lone 0xD800 followed by an ordinary unit comes out as the bytes ED A0 80,
// which strict UTF-8 decoders reject.
ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags)
{
    return FromUTF16(sourceStart, sourceEnd, targetStart, targetEnd, flags, WriteUTF8);
}

// With lenientConversion the result is either conversionOK or targetExhausted, as bad values are
// replaced without being reported.
ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                                     UTF16* targetEnd, ConversionFlags flags)
{
    return UTF32toUTF16(sourceStart, sourceEnd, targetStart, targetEnd, flags);
}

// A target with as many elements as the source has units is always large enough, since each code
// point uses up at least one unit.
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
                                    UTF32* targetEnd, ConversionFlags)
{
    return UTF8toUTF32(sourceStart, sourceEnd, targetStart, targetEnd);
}

// Each wchar_t is taken as a whole code point. Two elements holding a surrogate pair are not
// joined but handled as two separate surrogates.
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
                                    wchar_t* targetEnd, ConversionFlags)
{
    return UTF8toUTF32(sourceStart, sourceEnd, targetStart, targetEnd);
}

// Judges only the first character; bytes behind it are not examined, so C3 A9 FF passes while C3
// alone does not. The pointer comparison comes first so that an empty range answers false without
// being decoded.
bool isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd)
{
    return source < sourceEnd && utf::DecodeUtf8(source, sourceEnd).status == utf::Status::ok;
}
