// Byte order of typed buffer reads and writes, and in-place byte swapping.
#pragma once

#include <cstddef>

namespace YMemTools
{
enum IEEndianness : int
{
    IE_LittleEndian = 0,
    IE_BigEndian = 1
};

// Reverses the bytes of each of the count elements in place; returns the pointer.
template <class T> T* SwapEndiannessOfArray(T* pData, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        unsigned char* p = reinterpret_cast<unsigned char*>(pData + i);
        for (std::size_t a = 0, b = sizeof(T) - 1; a < b; ++a, --b)
        {
            unsigned char t = p[a];
            p[a] = p[b];
            p[b] = t;
        }
    }
    return pData;
}
} // namespace YMemTools
