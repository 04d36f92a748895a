// The static text toolbox: conversions between narrow (UTF-8) and wide (UTF-32) text, hex and value
// texts, parsing, case folding, trimming, splitting, filters and UTF conversion.
#pragma once

#include "exceptions/EIOError.h"

#include <cstdint>
#include <locale>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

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

    // ---- Code-page (UTF-8 here), locale and never-failing conversion ----

    static bool WStrToStr_OSLocale(std::wstring const& text, std::string& out);
    static bool WStrToStr_OSLocale(wchar_t const* text, std::string& out);
    static std::string WStrToStr_OSLocale(std::wstring const& text);
    static bool StrToWStr_OSLocale(char const* text, std::wstring& out);
    static bool StrToWStr_OSLocale(std::string const& text, std::wstring& out);
    static std::wstring StrToWStr_OSLocale(std::string const& text);
    static std::wstring StrToWStr_OSLocale(char const* text);

    // Sets or queries the process locale under a process-wide lock; the runtime's answer.
    static std::string SetLocaleTS(int category, char const* name);
    static std::string GetLocale();

    // Never throw: each failed step is logged with the label; all steps failing give an empty text.
    static std::wstring SafeStrToWStr(std::string const& text, std::wstring label);
    static std::string SafeWStrToStr(std::wstring const& text, std::wstring label);
    static std::wstring SafeStrToWStr_OSLocale(std::string const& text, std::string label);
    static std::string SafeWStrToStr_OSLocale(std::wstring const& text, std::string label);

    // ---- Value texts and parsing (classic "C" locale) ----

    // The whole text must parse; otherwise YException "Conversion - FAILED - <text> - type - <type>".
    template <class T> static T StrTo(std::string const& text)
    {
        T value{};
        if (!ParseClean(text, value, false))
            ThrowStrTo(text, typeid(T).name());
        return value;
    }
    template <class T> static T StrTo(std::wstring const& text)
    {
        T value{};
        if (!ParseClean(text, value, false))
            ThrowStrTo(text, typeid(T).name());
        return value;
    }
    // The default unless the whole text parses; never throws.
    template <class T> static T StrTo(std::string const& text, T def)
    {
        T value{};
        return ParseClean(text, value, false) ? value : def;
    }
    template <class T> static T StrTo(std::wstring const& text, T def)
    {
        T value{};
        return ParseClean(text, value, false) ? value : def;
    }
    // Digit scanner: leading non-digits skipped, optional minus, digits; anything after gives the default.
    static unsigned long long StrTo(std::string const& text, unsigned long long def);
    static long long StrTo(std::string const& text, long long def);
    static unsigned long long StrTo(std::wstring const& text, unsigned long long def);
    static long long StrTo(std::wstring const& text, long long def);

    // Hexadecimal, "0x" accepted; YException "Conversion - FAILED - <text>" unless the whole text parses.
    template <class T> static T HexStrTo(std::string const& text)
    {
        T value{};
        if (!ParseClean(text, value, true))
            ThrowHexStrTo(text);
        return value;
    }
    template <class T> static T HexStrTo(std::wstring const& text)
    {
        T value{};
        if (!ParseClean(text, value, true))
            ThrowHexStrTo(text);
        return value;
    }

    // True exactly for "-1", "1", "TRUE", "True" and "true".
    static bool StrToBool(std::string const& text);
    static bool StrToBool(std::wstring const& text);

    // The value as the stream writes it by default; enumerations as their number.
    template <class T> static std::string ToStr(T const& value) { return StreamText<char>(value); }
    template <class T> static std::wstring ToWStr(T const& value) { return StreamText<wchar_t>(value); }
    // "FALSE", "TRUE", and "ERROR" for every other value (the free ToStr(EResult) names -1 "Error").
    static std::string ToStr(EResult result);
    static std::wstring ToWStr(EResult result);
    // Fixed notation with exactly that many decimals.
    static std::string ToStr(double value, unsigned long long decimals);
    static std::string ToStr(float value, unsigned long long decimals);
    static std::wstring ToWStr(double value, unsigned long long decimals);
    static std::wstring ToWStr(float value, unsigned long long decimals);

    // "1"/"0"; as words "TRUE"/"FALSE"; padded words "TRUE "/"FALSE".
    static std::string BoolToStr(bool value, bool asWords, bool padded);
    static std::wstring BoolToWStr(bool value, bool asWords, bool padded);

    // ---- Case conversion ----

    static bool IsUpperAZ(std::string const& text);
    static bool IsUpperAZ(std::wstring const& text);
    static std::string ToLowerCaseAZ(std::string const& text);
    static std::wstring ToLowerCaseAZ(std::wstring const& text);
    static std::string& ToLowerCaseAZ(std::string const& text, std::string& out);
    static std::wstring& ToLowerCaseAZ(std::wstring const& text, std::wstring& out);
    static std::string ToUpperCaseAZ(std::string const& text);
    static std::wstring ToUpperCaseAZ(std::wstring const& text);
    static std::string& ToUpperCaseAZ(std::string const& text, std::string& out);
    static std::wstring& ToUpperCaseAZ(std::wstring const& text, std::wstring& out);
    static wchar_t ToLower(wchar_t ch);
    static wchar_t ToUpper(wchar_t ch);
    static std::wstring ToLowerCase(std::wstring const& text);
    static std::wstring& ToLowerCase(std::wstring const& text, std::wstring& out);
    static std::wstring ToUpperCase(std::wstring const& text);
    static std::wstring& ToUpperCase(std::wstring const& text, std::wstring& out);
    static std::string ToLowerCase(std::string const& text, std::locale const& locale = std::locale::classic());
    static std::string& ToLowerCase(std::string const& text, std::string& out,
                                    std::locale const& locale = std::locale::classic());
    static std::string ToUpperCase(std::string const& text, std::locale const& locale = std::locale::classic());
    static std::string& ToUpperCase(std::string const& text, std::string& out,
                                    std::locale const& locale = std::locale::classic());

    // ---- Number and byte-count formatting ----

    static std::wstring& FormatBytes(unsigned long long count, std::wstring& out, bool wholeUnits);
    static std::wstring FormatBytes(unsigned long long count, bool wholeUnits);
    static std::wstring FormatBits(unsigned long long count, bool wholeUnits);
    static std::wstring FormatNumber(std::wstring const& number, std::wstring const& pattern, bool digitsOnly);
    static std::string FormatWithSeparators(std::string const& digits);
    static std::wstring FormatWithSeparators(std::wstring const& digits);

    // ---- Command lines ----

    static std::vector<std::wstring> ExtractCommandLineParameters(std::wstring const& commandLine);
    static std::wstring& ExtractFullPathFromWinCommandLine(std::wstring const& commandLine, std::wstring& out);

    // ---- Trimming and path characters ----

    static std::wstring& TrimLeft(std::wstring const& text, std::wstring& out);
    static std::wstring TrimLeft(std::wstring const& text);
    static std::string& TrimLeft(std::string const& text, std::string& out);
    static std::string TrimLeft(std::string const& text);
    static std::wstring& TrimRight(std::wstring const& text, std::wstring& out);
    static std::wstring TrimRight(std::wstring const& text);
    static std::string& TrimRight(std::string const& text, std::string& out);
    static std::string TrimRight(std::string const& text);
    static std::wstring& Trim(std::wstring const& text, std::wstring& out);
    static std::wstring Trim(std::wstring const& text);
    static std::string& Trim(std::string const& text, std::string& out);
    static std::string Trim(std::string const& text);

    template <class C>
    static std::basic_string<C> TrimDelimiters(std::basic_string<C> const& text, std::common_type_t<C> delimiter);

    static std::wstring& StripLastChar(std::wstring const& text, std::wstring& out, wchar_t ch);
    static std::wstring StripLastChar(std::wstring const& text, wchar_t ch);
    static std::wstring StripFirstChar(std::wstring const& text, wchar_t ch);
    static std::wstring AppendLastChar2(std::wstring const& text, wchar_t ch);
    static std::string AppendLastChar2(std::string const& text, char ch);
    static std::wstring EndBackSlash2(std::wstring const& text);
    static std::string EndBackSlash2(std::string const& text);
    static std::string RemTrailing(std::string const& text, char ch);
    static std::wstring RemTrailing(std::wstring const& text, wchar_t ch);

    // ---- Search, replace and split ----

    static unsigned long long SearchAndReplace(std::string& text, std::string const& search,
                                               std::string const& replacement, bool all, bool caseSensitive);
    static unsigned long long SearchAndReplace(std::wstring& text, std::wstring const& search,
                                               std::wstring const& replacement, bool all, bool caseSensitive);
    static std::string SearchAndReplace(std::string const& text, std::string const& search,
                                        std::string const& replacement, bool all, bool caseSensitive);
    static std::wstring SearchAndReplace(std::wstring const& text, std::wstring const& search,
                                         std::wstring const& replacement, bool all, bool caseSensitive);
    template <class C>
    static std::basic_string<C> SearchAndReplace2T(std::basic_string<C> const& text, std::basic_string<C> const& search,
                                                   std::basic_string<C> const& replacement, bool all,
                                                   bool caseSensitive);
    static std::string& RemoveSubstr(std::string& text, std::string const& substring);
    static std::wstring& RemoveSubstr(std::wstring& text, std::wstring const& substring);
    template <class C>
    static unsigned long long ReplaceCharT(std::basic_string<C> const& source, std::basic_string<C>& out,
                                           std::common_type_t<C> find, std::common_type_t<C> put);
    static std::string ReplaceChar(std::string const& text, char find, char put);
    static std::wstring ReplaceChar(std::wstring const& text, wchar_t find, wchar_t put);
    template <class C>
    static unsigned long long Explode(std::basic_string<C> const& text, std::common_type_t<C> separator,
                                      std::vector<std::basic_string<C>>& pieces);
    static std::vector<std::string>& Split(std::string const& text, char separator, std::vector<std::string>& pieces);
    static std::vector<std::string>& Split(std::string const& text, std::string const& separator,
                                           std::vector<std::string>& pieces);
    static std::vector<std::wstring>& Split(std::wstring const& text, wchar_t separator,
                                            std::vector<std::wstring>& pieces);
    static std::vector<std::wstring>& Split(std::wstring const& text, std::wstring const& separator,
                                            std::vector<std::wstring>& pieces);
    static std::string GetNextToken(std::string const& text, std::string const& delimiter, unsigned long long start,
                                    unsigned long long& next);
    static std::wstring GetNextToken(std::wstring const& text, std::wstring const& delimiter, unsigned long long start,
                                     unsigned long long& next);
    static bool SkipSpaces(std::string const& text, unsigned long long& pos);
    static bool SkipSpaces(std::wstring const& text, unsigned long long& pos);
    static bool SkipChars(std::string const& text, std::string const& chars, unsigned long long& pos);
    static bool SkipEndl(std::string const& text, unsigned long long& pos);
    static bool SkipEndl(std::wstring const& text, unsigned long long& pos);
    static unsigned long long CountLines(std::string const& text);
    static unsigned long long CountLines(std::wstring const& text);
    static unsigned long long CountSubStrings(std::string const& text, std::string const& substring);
    static unsigned long long CountSubStrings(std::wstring const& text, std::wstring const& substring);
    template <class C>
    static typename std::basic_string<C>::size_type Mismatch(std::basic_string<C> const& first,
                                                             std::basic_string<C> const& second, bool caseSensitive);

    // ---- Wildcard filters: '?' separates filters, '*' stands for any run ----

    template <class C>
    static bool MatchFilter(std::basic_string<C> const& name, std::basic_string<C> const& filters, bool caseSensitive);
    static bool MatchSingleFilter(std::wstring const& name, std::wstring const& filter, bool caseSensitive,
                                  bool partial, unsigned long long& end);
    template <class C>
    static bool _MatchFilter(std::basic_string<C> const& name, std::basic_string<C> const& filter, bool partial,
                             unsigned long long& end);
    static std::wstring& AddFilters(std::wstring& filters, std::wstring const& prefix, std::wstring const* items,
                                    unsigned long long count);
    static std::wstring& AddFilters(std::wstring& filters, std::wstring const& prefix, wchar_t const* const* items,
                                    unsigned long long count);

    // ---- Character classes and accent folding ----

    static bool ContainsOnly(std::string const& text, char ch);
    static bool ContainsOnly(std::wstring const& text, wchar_t ch);
    static bool ContainsNumber(std::string const& text);
    static bool ContainsNumber(std::wstring const& text);
    static bool IsNumeric(std::string const& text, bool integersOnly);
    static bool IsNumeric(std::wstring const& text, bool integersOnly);
    template <class C> static bool IsASCII(std::basic_string<C> const& text);
    static std::wstring FindAndReplaceAccentedChars(std::wstring const& text);
    static std::wstring FindAndRemoveNonAlphanumericCharsASCII(std::wstring const& text, bool removeBlanks);

    // ---- UTF-8, UTF-16 and UTF-32 ----
    // std::wstring holds UTF-32 here; the char16_t forms work on UTF-16 units. Lenient conversion; a
    // failure writes two log lines and throws YException.

    static std::wstring& Utf8ToUtf16(std::string const& text, std::wstring& out);
    static std::wstring Utf8ToUtf16(std::string const& text);
    static std::string& Utf16ToUtf8(std::wstring const& text, std::string& out);
    static std::string Utf16ToUtf8(std::wstring const& text);
    static std::u16string& Utf8ToUtf16(std::string const& text, std::u16string& out);
    static std::string& Utf16ToUtf8(std::u16string const& text, std::string& out);
    static std::string Utf16ToUtf8(std::u16string const& text);
    // One code point as UTF-16 units; YException for a value that is no Unicode scalar value.
    static std::u16string Utf32ToUtf16(unsigned long long value);
    static std::string ConvertUTFResult(int result);
    // 1 plain ASCII (or empty), 3 multi-byte UTF-8, 2 neither (a structural test only).
    static int IsUTF8Ex(std::string const& text);
    static bool IsUTF8(std::string const& text);

    // ---- RTF, HTML and JSON encoding ----

    // Braces and backslash escaped, other ASCII kept, every other character as "\\uN?" (above U+FFFF one
    // group per UTF-16 surrogate); line breaks become "\\line ".
    static std::wstring RTFEncodeW(std::wstring const& text);
    static std::string RTFEncode(std::wstring const& text);
    // Each line break (CR LF, LF CR, CR, LF) replaced by the replacement; out may be the text itself.
    static std::wstring& ReplaceNewLineChar(std::wstring const& text, std::wstring const& replacement,
                                            std::wstring& out);
    static std::wstring ReplaceNewLineChar(std::wstring const& text, std::wstring const& replacement);
    static std::string& ReplaceNewLineChar(std::string const& text, std::string const& replacement, std::string& out);
    static std::string ReplaceNewLineChar(std::string const& text, std::string const& replacement);
    // LF as "<br>", CR dropped, the second and later blanks of a run as "&nbsp;", markup characters as entities;
    // with the flag, every character above 127 as a decimal reference.
    static std::string HTMLEncode(std::string const& text);
    static std::wstring HTMLEncode(std::wstring const& text, bool numericReferences);
    // The text for a JSON string value (quotes not added).
    static std::string JSONEncode(std::string const& text);
    // Words that look like web addresses become links.
    static std::wstring HTMLCreateLinks(std::wstring const& text);
    static std::string HTMLCreateLinks(std::string const& text);
    // The next white-space separated word at or after start; end receives the position behind it.
    static std::wstring ReadWord(std::wstring const& text, unsigned long long start, unsigned long long& end);
    // The same with an explicit separator set (char and wchar_t).
    template <class C>
    static std::basic_string<C> ReadWord(std::basic_string<C> const& text, std::basic_string<C> const& separators,
                                         unsigned long long start, unsigned long long& end);
    // Narrow: separated by the six ASCII blanks; pos is left on the blank behind the word.
    static std::string ReadWord(std::string const& text, unsigned long long start, unsigned long long& pos);

    // ---- URL encoding and decoding ----

    static std::string URLEncode(std::string const& bytes);
    static std::string URLEncode(std::wstring const& text);
    static std::wstring URLEncodeW(std::wstring const& text);
    // One path segment; the flag leaves "&", "=" and "?" unescaped.
    static std::string URLPathPartEncode(std::wstring const& segment, bool keepQuery);
    // Segments split at the separator, encoded and joined with "/".
    static std::string URLPathEncode(std::wstring const& path, wchar_t separator, bool keepQuery);
    // A "%" not followed by two hex digits stays as it is.
    static std::string URLDecode(std::string const& text);
    static std::wstring URLDecodeW(std::string const& text);
    // Narrow: a "/" of the text becomes the separator, a decoded "%2F" stays "/". Wide: every "/" does.
    static std::string URLPathDecode(std::string const& text, char separator);
    static std::wstring URLPathDecode(std::string const& text, wchar_t separator);

    // ---- HTML tag stripping ----

    // Plain text with CR LF line breaks from an HTML fragment.
    static std::wstring StripHTMLTags(std::wstring const& html);

    // ---- Line wrapping and field filling ----

    // Lines cut into pieces of at most width units (at least one character each), joined by the separator;
    // continuation pieces indented. The narrow form never cuts inside a UTF-8 sequence.
    static std::string WrapLines(std::string const& text, unsigned long long width, std::string const& separator,
                                 std::string const& indent);
    static std::wstring WrapLines(std::wstring const& text, unsigned long long width, std::wstring const& separator,
                                  std::wstring const& indent);
    // True for characters of the CJK and symbol blocks that may break anywhere.
    static bool CanWrap(wchar_t ch);
    static std::string FillStrRight(std::string const& text, unsigned long long width, char fill);
    static std::wstring FillStrRight(std::wstring const& text, unsigned long long width, wchar_t fill);
    static std::string FillStrLeft(std::string const& text, unsigned long long width, char fill);
    static std::wstring FillStrLeft(std::wstring const& text, unsigned long long width, wchar_t fill);
    // The text between the delimiters (0 for none) centred in the width; the odd fill goes right.
    static std::string DelimitFillStr(std::string const& text, unsigned long long width, char fill, char left,
                                      char right);
    static std::wstring DelimitFillStr(std::wstring const& text, unsigned long long width, wchar_t fill, wchar_t left,
                                       wchar_t right);
    // count fills, blank, text, blank, count fills (one more for an odd text length).
    static std::string DelimitStr(std::string const& text, unsigned long long count, char fill);
    // The next text between open and close from pos; out and pos change only as documented.
    static bool GetNextDelimitedString(std::wstring& out, std::wstring const& text, unsigned long long& pos,
                                       wchar_t open, wchar_t close);

    // ---- Bit strings, C array text and hex parsing ----

    static std::string BytesToBinaryStr(void const* data, unsigned long long count);
    static std::string CPrintArray(unsigned char const* table, unsigned long long count, std::string const& name,
                                   std::string const& lineBreak, unsigned long long perLine);
    static std::string CPrintArray(unsigned int const* table, unsigned long long count, std::string const& name,
                                   std::string const& lineBreak, unsigned long long perLine);
    // Bytes written, or kHexStrToBytesFailed (nothing or only the bytes before a bad pair written).
    static constexpr unsigned long long kHexStrToBytesFailed = 4294967295ull;
    static unsigned long long HexStrToBytes(char const* text, unsigned char* out, unsigned long long capacity);
    static unsigned long long HexStrToBytes(std::string const& text, unsigned char* out, unsigned long long capacity);
    static unsigned long long HexStrToBytes(std::wstring const& text, void* out, unsigned long long capacity);

    // ---- E-mail addresses in text ----

    struct IEmailInfo
    {
        unsigned long long m_Start = ~0ull;
        unsigned long long m_Length = 0;
    };
    static bool IsValidEmail(std::wstring const& address);
    // Addresses among the white-space separated words of the text; the number found.
    static unsigned long long DetectEmails(std::wstring const& text, std::vector<IEmailInfo>& found);
    // Drops trailing units other than ASCII letters, digits, "@" and "-".
    static void RightTrimEmail(std::wstring const& text, IEmailInfo& info);
    static bool ExtractEmailDomain(std::wstring const& address, std::wstring& domain);
    static std::wstring ObfuscateEmail(std::wstring const& address, wchar_t mask, bool fixedMask);
    // Each unit not in keep replaced by the mask.
    template <class C>
    static std::basic_string<C> Obfuscate(std::basic_string<C> const& text, std::common_type_t<C> mask,
                                          std::basic_string<C> const& keep);

    // ---- Unique texts and script detection ----

    // The text when free, else the first free "text before n after [random]" for n in first..last, else "".
    static std::wstring MakeTextUnique(std::set<std::wstring> const& taken, bool caseInsensitive,
                                       std::wstring const& text, std::wstring const& beforeNumber,
                                       std::wstring const& afterNumber, unsigned long long first,
                                       unsigned long long last, bool addRandom);
    // 1 hiragana present, 2 katakana or related forms present.
    static unsigned int GetUnicodeScript(std::wstring const& text);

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

    template <class C, class T> static bool ParseClean(std::basic_string<C> const& text, T& value, bool hex)
    {
        std::basic_istringstream<C> in(text);
        in.imbue(std::locale::classic());
        if (hex)
            in >> std::hex;
        in >> value;
        return in.rdstate() == std::ios_base::eofbit;
    }

    template <class C, class T> static std::basic_string<C> StreamText(T const& value)
    {
        std::basic_ostringstream<C> out;
        out.imbue(std::locale::classic());
        if constexpr (std::is_enum_v<T>)
            out << static_cast<std::underlying_type_t<T>>(value);
        else
            out << value;
        return out.str();
    }

    [[noreturn]] static void ThrowStrTo(std::string const& text, char const* typeName);
    [[noreturn]] static void ThrowStrTo(std::wstring const& text, char const* typeName);
    [[noreturn]] static void ThrowHexStrTo(std::string const& text);
    [[noreturn]] static void ThrowHexStrTo(std::wstring const& text);
};
