/*
 * Writes raw bytes as hex digits, two per byte with the high half first, after a prefix that
 * appears once; one template serves narrow and wide output.
 */
#include "YStringTools/YStringTools.h"

namespace
{
template <class S> S BytesToHex(void const* data, unsigned long long count, bool upperCase, S const& prefix)
{
    char const* set = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    // Reading the bytes as unsigned keeps the shift result within 0 to 15, the range of the digit
    // set: 0x1F gives 1 and 15, written "1F".
    auto const* bytes = static_cast<unsigned char const*>(data);
    S out;
    out.reserve(prefix.size() + 2 * count);
    out += prefix;
    for (unsigned long long i = 0; i < count; ++i)
    {
        out += static_cast<typename S::value_type>(set[bytes[i] >> 4]);
        out += static_cast<typename S::value_type>(set[bytes[i] & 0xF]);
    }
    return out;
}
} // namespace

std::string YStringTools::BytesToHexStr(void const* data, unsigned long long count, bool upperCase,
                                        std::string const& prefix)
{
    return BytesToHex(data, count, upperCase, prefix);
}

std::wstring YStringTools::BytesToHexWStr(void const* data, unsigned long long count, bool upperCase,
                                          std::wstring const& prefix)
{
    return BytesToHex(data, count, upperCase, prefix);
}

std::string& YStringTools::BytesToHexStr(void const* data, unsigned long long count, bool upperCase,
                                         std::string const& prefix, std::string& out)
{
    // The result is complete before out is assigned, so out may be the same string as prefix.
    out = BytesToHex(data, count, upperCase, prefix);
    return out;
}
