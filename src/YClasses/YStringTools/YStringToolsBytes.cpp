/*
 * Converts between raw data and text: bytes to binary digits, arrays to C source, and hex text
 * back to bytes. The array and hex overloads are thin fronts over two templates that hold the real
 * work, with the array ones passing in a lambda that formats one element. The two directions
 * report trouble differently: array printing throws a YException, while hex parsing returns
 * kHexStrToBytesFailed. No state is kept between calls.
 */
#include "YStringTools/YStringTools.h"
#include "YStringTools/YStringToolsInternal.h"
#include "exceptions/YException.h"

#include <cwchar>

namespace
{
[[noreturn]] void ThrowAssertion(char const* condition, unsigned int line)
{
    // the caller's site
    throw YException(std::string("Assertion FAILED - ") + condition, "CPrintArray", YStringToolsInternal::kSourceFile,
                     line);
}

template <class T, class Format>
std::string PrintArray(char const* type, T const* table, unsigned long long count, std::string const& name,
                       std::string const& lineBreak, unsigned long long perLine, Format format)
{
    if (name.empty())
        ThrowAssertion("name.length()", __LINE__);
    if (count == 0)
        ThrowAssertion("size", __LINE__);
    if (!table)
        ThrowAssertion("pTable", __LINE__);
    // Must be checked before the loop, which divides by perLine to find where rows start.
    if (perLine == 0)
        ThrowAssertion("perLine", __LINE__);
    std::string out = type + name + "[" + YStringTools::ToStr(count) + "] =" + lineBreak + "{";
    for (unsigned long long i = 0; i < count; ++i)
    {
        // Index 0 also matches, so the first row gets its break and tab here; with perLine 4, rows
        // start at 0, 4, 8.
        if (i % perLine == 0)
            out += lineBreak + "\t";
        else
            out += ' ';
        out += format(table[i]);
        // Added after the last element too, which a C initializer list permits.
        out += ", ";
    }
    out += lineBreak + "};";
    return out;
}

// Takes unsigned long so a wide character arrives whole: 0x0130 gives -1 instead of being cut down
// to 0x30, the digit '0'.
int HexDigit(unsigned long c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

template <class U>
unsigned long long HexToBytes(U const* text, std::size_t length, unsigned char* out, unsigned long long capacity)
{
    // 2 x capacity < length, without overflow.
    if (capacity < length - length / 2)
        return YStringTools::kHexStrToBytesFailed;
    std::size_t const n = length / 2;
    // Bytes are stored as they are parsed, so a bad digit in a later pair leaves the earlier ones
    // already written to out.
    for (std::size_t i = 0; i < n; ++i)
    {
        int const high = HexDigit(static_cast<unsigned long>(text[2 * i]));
        int const low = HexDigit(static_cast<unsigned long>(text[2 * i + 1]));
        if (high < 0 || low < 0)
            return YStringTools::kHexStrToBytesFailed;
        // For "1f", 1 * 16 + 15 gives 31.
        out[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return n;
}
} // namespace

std::string YStringTools::BytesToBinaryStr(void const* data, unsigned long long count)
{
    auto const* bytes = static_cast<unsigned char const*>(data);
    std::string out;
    out.reserve(static_cast<std::size_t>(8 * count));
    // The highest bit comes first, so 0x05 becomes "00000101".
    for (unsigned long long i = 0; i < count; ++i)
        for (int bit = 7; bit >= 0; --bit)
            out += (bytes[i] >> bit) & 1 ? '1' : '0';
    return out;
}

std::string YStringTools::CPrintArray(unsigned char const* table, unsigned long long count, std::string const& name,
                                      std::string const& lineBreak, unsigned long long perLine)
{
    return PrintArray("const Ybyte ", table, count, name, lineBreak, perLine,
                      [](unsigned char value) { return BytesToHexStr(&value, 1, true, "0x"); });
}

std::string YStringTools::CPrintArray(unsigned int const* table, unsigned long long count, std::string const& name,
                                      std::string const& lineBreak, unsigned long long perLine)
{
    return PrintArray("const uint32_t ", table, count, name, lineBreak, perLine,
                      [](unsigned int value) { return ToHexStr(value, true, "0x"); });
}

unsigned long long YStringTools::HexStrToBytes(char const* text, unsigned char* out, unsigned long long capacity)
{
    if (!text || !out)
        return kHexStrToBytesFailed;
    return HexToBytes(reinterpret_cast<unsigned char const*>(text), std::char_traits<char>::length(text), out,
                      capacity);
}

unsigned long long YStringTools::HexStrToBytes(std::string const& text, unsigned char* out, unsigned long long capacity)
{
    // Going through c_str() ends the input at the first embedded null character.
    return HexStrToBytes(text.c_str(), out, capacity);
}

unsigned long long YStringTools::HexStrToBytes(std::wstring const& text, void* out, unsigned long long capacity)
{
    if (!out)
        return kHexStrToBytesFailed;
    // Uses the full size, so an embedded null within a pair counts as a bad digit and fails the
    // call.
    return HexToBytes(text.data(), text.size(), static_cast<unsigned char*>(out), capacity);
}
