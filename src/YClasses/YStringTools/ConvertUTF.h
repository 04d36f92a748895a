// Conversions between the three Unicode encoding forms (UTF-8, UTF-16, UTF-32).
//
// Each converter reads from *sourceStart up to sourceEnd and writes from *targetStart up to targetEnd
// (one past the last writable unit); on return both start pointers have been advanced past what was
// read and written. The wide overloads take wchar_t as a UTF-32 unit.
#pragma once

#include <cstdint>

using UTF8 = unsigned char;
using UTF16 = char16_t;
using UTF32 = char32_t;

enum ConversionResult : int
{
    conversionOK = 0,    // conversion successful
    sourceExhausted = 1, // partial character in source, but hit end
    targetExhausted = 2, // insufficient room in target for conversion
    sourceIllegal = 3    // source sequence is illegal or malformed
};

enum ConversionFlags : int
{
    strictConversion = 0,
    lenientConversion = 1
};

constexpr UTF32 UNI_REPLACEMENT_CHAR = 0xFFFD;
constexpr UTF32 UNI_MAX_BMP = 0xFFFF;
constexpr UTF32 UNI_MAX_LEGAL_UTF32 = 0x10FFFF;

ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                                     UTF16* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, UTF32** targetStart,
                                     UTF32* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags flags);

// wchar_t holds UTF-32 here.
ConversionResult ConvertUTF32toUTF16(const wchar_t** sourceStart, const wchar_t* sourceEnd, UTF16** targetStart,
                                     UTF16* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, wchar_t** targetStart,
                                     wchar_t* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF8(const wchar_t** sourceStart, const wchar_t* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, wchar_t** targetStart,
                                    wchar_t* targetEnd, ConversionFlags flags);

// True when the sequence starting at source ends before sourceEnd and is well formed.
bool isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd);
