// CRC-32 (reflected, polynomial 04C11DB7) over memory, strings, buffer ranges and files.
#pragma once

#include <cstdint>
#include <string>

class YBuffer;

class YCRC
{
public:
    YCRC();

    static void InitCRC32Table();
    static std::uint32_t Reflect(std::uint32_t value, char bits);
    static std::uint32_t CalculateCRC32(void const* pData, unsigned long long count);
    // Continues the register over the bytes; returns the register inverted.
    static std::uint32_t CalculateCRC32(void const* pData, unsigned long long count, std::uint32_t crc);
    static std::uint32_t CalculateCRC32(std::string const& text, unsigned long long count);
    // count characters as 16-bit little-endian units.
    static std::uint32_t CalculateCRC32(std::wstring const& text, unsigned long long count);
    // The register over the range, not inverted (FFFFFFFF for an empty range); the buffer ends at start + count.
    static std::uint32_t CalculateCRC32(YBuffer& buffer, unsigned long long start, unsigned long long count);
    static std::uint32_t CalculateCRC32(YBuffer& buffer);
    static std::uint32_t CalculateFileCRC32(std::wstring const& path);
    static std::uint32_t CalculateFileCRC32(std::string const& path);

    static std::uint32_t m_CRC32Table[256];
    static bool m_Init;

private:
    static std::uint32_t Run(std::uint32_t crc, unsigned char const* p, unsigned long long count);
};
