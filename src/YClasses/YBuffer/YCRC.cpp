/*
 * Computes CRC-32 values with one shared table of 256 entries, filled while the library loads or
 * earlier if a YCRC object is made before that. The public functions bring their input into blocks
 * of bytes and feed these to a single loop that updates a register. Memory and string versions
 * return the register inverted, buffer versions return it raw, and file versions invert the raw
 * value, so a file and a memory block with the same bytes give the same number.
 */
#include "YBuffer/YCRC.h"

#include "YBuffer/YFileBuffer.h"
#include "YStringTools/YStringTools.h"

#include <algorithm>
#include <vector>

std::uint32_t YCRC::m_CRC32Table[256];
bool YCRC::m_Init = false;

namespace
{
constexpr unsigned long long kBlock = 100000;

// Builds the table while the library loads.
struct YCRCTableInit
{
    YCRCTableInit()
    {
        if (!YCRC::m_Init)
            YCRC::InitCRC32Table();
    }
} const g_CRCTableInit;
} // namespace

YCRC::YCRC()
{
    if (!m_Init)
        InitCRC32Table();
}

std::uint32_t YCRC::Reflect(std::uint32_t value, char bits)
{
    std::uint32_t result = 0;
    // Bit k - 1 moves to bit n - k: with 8 bits, 0x01 becomes 0x80 and 0x03 becomes 0xC0. The
    // count must not exceed 32, the width of the result.
    int const n = static_cast<unsigned char>(bits);
    for (int k = 1; k <= n; ++k)
    {
        if (value & 1)
            result |= 1u << (n - k);
        value >>= 1;
    }
    return result;
}

void YCRC::InitCRC32Table()
{
    for (std::uint32_t i = 0; i < 256; ++i)
    {
        // The division runs from the highest bit down, so the index is mirrored going in and the
        // entry coming out, to suit the right shift in Run.
        std::uint32_t r = Reflect(i, 8) << 24;
        for (int k = 0; k < 8; ++k)
            r = (r << 1) ^ ((r & 0x80000000u) ? 0x04C11DB7u : 0);
        m_CRC32Table[i] = Reflect(r, 32);
    }
    m_Init = true;
}

// Inverts nothing, so a range can be fed in pieces by passing the result back in. The table must
// be filled; with a count of 0, p is not touched and may be null.
std::uint32_t YCRC::Run(std::uint32_t crc, unsigned char const* p, unsigned long long count)
{
    for (unsigned long long i = 0; i < count; ++i)
        crc = (crc >> 8) ^ m_CRC32Table[(crc ^ p[i]) & 0xFF];
    return crc;
}

std::uint32_t YCRC::CalculateCRC32(void const* pData, unsigned long long count)
{
    return CalculateCRC32(pData, count, 0xFFFFFFFFu);
}

std::uint32_t YCRC::CalculateCRC32(void const* pData, unsigned long long count, std::uint32_t crc)
{
    if (pData == nullptr)
        count = 0;
    // To continue from a value returned here, pass its inverse as crc.
    return ~Run(crc, static_cast<unsigned char const*>(pData), count);
}

std::uint32_t YCRC::CalculateCRC32(std::string const& text, unsigned long long count)
{
    return CalculateCRC32(text.data(), std::min<unsigned long long>(count, text.size()));
}

std::uint32_t YCRC::CalculateCRC32(std::wstring const& text, unsigned long long count)
{
    count = std::min<unsigned long long>(count, text.size());
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<std::size_t>(count * 2));
    for (unsigned long long i = 0; i < count; ++i)
    {
        std::uint32_t const c = static_cast<std::uint32_t>(text[static_cast<std::size_t>(i)]);
        bytes.push_back(static_cast<unsigned char>(c & 0xFF));
        bytes.push_back(static_cast<unsigned char>((c >> 8) & 0xFF));
    }
    return CalculateCRC32(bytes.data(), bytes.size());
}

std::uint32_t YCRC::CalculateCRC32(YBuffer& buffer, unsigned long long start, unsigned long long count)
{
    buffer.SeekRead(0, start);
    std::vector<unsigned char> block(static_cast<std::size_t>(std::min(count, kBlock)));
    std::uint32_t crc = 0xFFFFFFFFu;
    while (count != 0)
    {
        // A count of 250000 is read as 100000, 100000 and 50000.
        unsigned long long const c = std::min(count, kBlock);
        buffer.Read(block.data(), c);
        crc = Run(crc, block.data(), c);
        count -= c;
    }
    return crc;
}

std::uint32_t YCRC::CalculateCRC32(YBuffer& buffer)
{
    return CalculateCRC32(buffer, 0, buffer.Size());
}

std::uint32_t YCRC::CalculateFileCRC32(std::wstring const& path)
{
    YFileBuffer file;
    // Must come before the open: once the window exists, a request for a smaller one is refused.
    file.SetReadBufferSize(kBlock);
    file.OpenForRead(path);
    return ~CalculateCRC32(file, 0, file.Size());
}

std::uint32_t YCRC::CalculateFileCRC32(std::string const& path)
{
    return CalculateFileCRC32(YStringTools::StrToWStr(path));
}
