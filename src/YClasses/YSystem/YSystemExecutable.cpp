/*
 * Tells what kind of executable a file is, either by asking the system or by reading the PE
 * headers byte by byte. Both header readers go through SeekPastSignature, which leaves the buffer
 * on the first byte of the COFF file header, so their next read depends on that position. A
 * missing file becomes a result value, and so does an exception during the reading, which is also
 * logged.
 */
#include "YSystem/YSystem.h"

#include "YBuffer/YFileBuffer.h"
#include "YFileTools/YFileToolsV2.h"
#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"

#include "win32/Executable.h"

#include <cstring>

namespace
{
// The DOS header keeps the file offset of the PE signature here, as four little-endian bytes.
constexpr std::uint64_t kLfanewOffset = 0x3C;
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kSizeOfOptionalHeaderAt = 16;
constexpr std::uint16_t kMagicPE32 = 0x10B;
constexpr std::uint16_t kMagicPE32Plus = 0x20B;
// Where data directory entry 4 (the certificate table) lies in each optional header layout.
constexpr std::size_t kCertificateEntryPE32 = 128;
// Counted from the start of the optional header, with 8 bytes per directory entry: 112 + 4 * 8 =
// 144 here, 96 + 4 * 8 = 128 for PE32.
constexpr std::size_t kCertificateEntryPE32Plus = 144;
constexpr unsigned long long kCertificateReadWindow = 264;

// Bytes 78 56 34 12 give 0x12345678 whatever the byte order of the host. The top byte is widened
// to unsigned first, because as an int a value of 0x80 or more would be shifted into the sign bit.
std::uint32_t LE32(unsigned char const* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t LE16(unsigned char const* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Positions the buffer after the "PE\0\0" signature; false when the signature is not there.
bool SeekPastSignature(YBuffer& buffer)
{
    unsigned char bytes[4];
    buffer.SeekRead(0, kLfanewOffset);
    buffer.Read(bytes, 4);
    buffer.SeekRead(0, LE32(bytes));
    buffer.Read(bytes, 4);
    return std::memcmp(bytes, "PE\0\0", 4) == 0;
}
} // namespace

YSystem::IEBinaryType YSystem::GetBinaryTypeA(std::wstring const& path)
{
    DWORD type = 0;
    // A file that is not an executable also fails here and gives E_BT_Unknown, without a log line.
    if (!::GetBinaryTypeW(path.c_str(), &type))
        return E_BT_Unknown;
    switch (type)
    {
    case SCS_32BIT_BINARY:
        return E_BT_Win32;
    case SCS_64BIT_BINARY:
        return E_BT_Win64;
    case SCS_DOS_BINARY:
        return E_BT_DOS;
    case SCS_OS216_BINARY:
        return E_BT_OS2;
    case SCS_PIF_BINARY:
        return E_BT_PIF;
    case SCS_POSIX_BINARY:
        return E_BT_POSIX;
    case SCS_WOW_BINARY:
        return E_BT_Win16;
    default:
        return E_BT_Unknown;
    }
}

YSystem::IEMachineType YSystem::GetPEBinaryMachineType(std::wstring const& path)
{
    if (!YFileToolsV2::FileExists(path))
        return E_MT_Unknown;
    try
    {
        YFileBuffer file;
        file.OpenForRead(path);
        if (!SeekPastSignature(file))
            return E_MT_Unknown;
        unsigned char machine[2];
        file.Read(machine, 2);
        // The raw code is cast unchecked, so the result may match no enumerator. Bytes 64 86 give
        // 0x8664, the PE code for AMD64.
        return static_cast<IEMachineType>(LE16(machine));
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
    }
    return E_MT_Unknown;
}

// Returns 1 with both outputs set, 0 when there is no signature, known layout or certificate
// entry, and -1 when the file is missing or reading throws. The outputs change only with 1.
int YSystem::GetPECertificateOffset(std::wstring const& path, unsigned int& offset, unsigned int& size)
{
    if (!YFileToolsV2::FileExists(path))
        return -1;
    try
    {
        YFileBuffer file(kCertificateReadWindow);
        file.OpenForRead(path);
        if (!SeekPastSignature(file))
            return 0;
        unsigned char header[kFileHeaderSize];
        file.Read(header, sizeof(header));
        std::uint16_t const optionalSize = LE16(header + kSizeOfOptionalHeaderAt);
        if (optionalSize < 2)
            return 0;
        // Taken before the magic is read, since that read moves the position and the entry is
        // counted from here.
        unsigned long long const optionalStart = file.CurrentOffset();
        unsigned char magic[2];
        file.Read(magic, 2);
        // The data directories start at a different place in the 32-bit and the 64-bit layout.
        std::size_t entryAt = 0;
        if (LE16(magic) == kMagicPE32)
            entryAt = kCertificateEntryPE32;
        else if (LE16(magic) == kMagicPE32Plus)
            entryAt = kCertificateEntryPE32Plus;
        else
            return 0;
        // The whole 8-byte entry must lie inside the optional header: PE32 needs at least 136
        // bytes, PE32+ 152.
        if (optionalSize < entryAt + 8)
            return 0;
        unsigned char entry[8];
        file.SeekRead(optionalStart, entryAt);
        file.Read(entry, sizeof(entry));
        if (LE32(entry + 4) == 0)
            return 0;
        // Unlike the other data directories, this one holds a file offset and not a virtual
        // address.
        offset = LE32(entry);
        size = LE32(entry + 4);
        return 1;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
    }
    return -1;
}

std::string YSystem::ToStr(IEMachineType type)
{
    switch (type)
    {
    case E_MT_Unknown:
        return "Unknown";
    case E_MT_I386:
        return "I386";
    case E_MT_R4000:
        return "R4000";
    case E_MT_WCEMIPSV2:
        return "WCEMIPSV2";
    case E_MT_SH3:
        return "SH3";
    case E_MT_SH3DSP:
        return "SH3DSP";
    case E_MT_SH4:
        return "SH4";
    case E_MT_SH5:
        return "SH5";
    case E_MT_ARM:
        return "ARM";
    case E_MT_THUMB:
        return "THUMB";
    case E_MT_AM33:
        return "AM33";
    case E_MT_POWERPC:
        return "POWERPC";
    case E_MT_POWERPCFP:
        return "POWERPCFP";
    case E_MT_IA64:
        return "IA64";
    case E_MT_MIPS16:
        return "MIPS16";
    case E_MT_MIPSFPU:
        return "MIPSFPU";
    case E_MT_MIPSFPU16:
        return "MIPSFPU16";
    case E_MT_EBC:
        return "EBC";
    case E_MT_AMD64:
        return "AMD64";
    case E_MT_M32R:
        return "M32R";
    }
    // Reached by a value cast from a file that matches no case above; E_MT_Unknown itself returns
    // without this log line.
    YLogLine(LOG_CH_ERROR) << "Unknown machine type - " << static_cast<unsigned int>(type);
    return "Unknown";
}
