// Image-type sniffing by the first bytes and the image-facts readers.
#include "YGfx/YImageTools.h"

#include "YBuffer/YBuffer.h"
#include "YGfx/YExif.h"
#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"

#if __has_include("YGfx/YHeic.h")
#include "YGfx/YHeic.h"
// With the YHeic header available, both type detection and the HEIC facts go through YHeic.
// Otherwise ProbeHeic recognises the type and the facts reader returns false.
#define VQ_HAVE_HEIC_MODEL 1
#endif

#include <cstring>

namespace
{
// Low byte first: 0x34 0x12 gives 0x1234.
std::uint32_t LE16(unsigned char const* p)
{
    return p[0] | (p[1] << 8);
}
std::uint32_t LE32(unsigned char const* p)
{
    // The top byte is widened to unsigned before the shift, so a value of 0x80 or more does not
    // reach the sign bit of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint32_t BE32(unsigned char const* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

#ifndef VQ_HAVE_HEIC_MODEL
// The HEIC probe: a box header below 65536 bytes of type "ftyp" with "heic" in the next 32 bytes.
int ProbeHeic(YBuffer& buffer)
{
    unsigned long long const start = buffer.CurrentOffset();
    unsigned long long const size = buffer.Size();
    // The brand names start at byte 8, so a source of 8 bytes or fewer cannot match.
    if (start > size || size - start <= 8)
        return 0;
    unsigned char head[40] = {};
    unsigned long long const n = std::min<unsigned long long>(sizeof(head), size - start);
    buffer.Read(head, n);
    buffer.SeekRead2(start);
    if (BE32(head) >= 65536 || std::memcmp(head + 4, "ftyp", 4) != 0)
        return 0;
    // The search moves one byte at a time and stops where four bytes no longer fit in what was
    // read, so a short source is not matched against the zero filling.
    for (unsigned long long i = 8; i + 4 <= n; ++i)
        if (std::memcmp(head + i, "heic", 4) == 0)
            return 1;
    return 0;
}
#endif
} // namespace

// Compares count bytes at an absolute offset and puts the read position back, so callers can probe
// without losing their place. A range that runs past the end gives false.
bool YImageTools::CompareBinary(YBuffer& buffer, unsigned long long const& offset, unsigned char const* bytes,
                                unsigned int count)
{
    // The offset is checked first because the unsigned subtraction would wrap if it were beyond
    // the size.
    if (offset > buffer.Size() || buffer.Size() - offset < count)
        return false;
    unsigned long long const position = buffer.CurrentOffset();
    std::vector<unsigned char> data(count);
    buffer.SeekRead2(offset);
    buffer.Read(data.data(), count);
    buffer.SeekRead2(position);
    return std::memcmp(data.data(), bytes, count) == 0;
}

// Names the type from the first bytes at the current position, which need not be the start of the
// buffer. Each match returns with the position put back, so a reader can be called straight after.
// Fewer than 4 bytes, an unknown signature or an exception gives an empty string.
std::wstring YImageTools::GetImageType(YBuffer& buffer)
{
    try
    {
        unsigned long long const start = buffer.CurrentOffset();
        unsigned long long const size = buffer.Size();
        if (start > size || size - start < 4)
            return L"";
        unsigned char b[4];
        buffer.Read(b, 4);
        buffer.SeekRead2(start);
        if (b[0] == 0x42 && b[1] == 0x4D)
            return L"bmp";
        if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
            return L"jpg";
        if (b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47)
            return L"png";
        // The two TIFF byte orders: "II" with 42 stored low byte first, and "MM" with 42 stored
        // high byte first.
        if ((b[0] == 0x49 && b[1] == 0x49 && b[2] == 0x2A && b[3] == 0x00) ||
            (b[0] == 0x4D && b[1] == 0x4D && b[2] == 0x00 && b[3] == 0x2A))
        {
            if (size - start < 16)
                return L"";
            unsigned char tag[8];
            buffer.SeekRead2(start + 8);
            buffer.Read(tag, 8);
            buffer.SeekRead2(start);
            // The eight bytes after the TIFF header tell the two types apart: "APPLEDNG" there
            // means dng, anything else is tif.
            return std::memcmp(tag, "APPLEDNG", 8) == 0 ? L"dng" : L"tif";
        }
        if (b[0] == 0x47 && b[1] == 0x49 && b[2] == 0x46)
            return L"gif";
#ifdef VQ_HAVE_HEIC_MODEL
        if (YHeic::IsHeic(buffer) == 1)
            return L"heic";
#else
        if (ProbeHeic(buffer) == 1)
            return L"heic";
#endif
        return L"";
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return L"";
    }
}

// Reads the size and depth straight from the headers at the current position and puts the position
// back on success.
bool YImageTools::GetImageInfoBMP(YBuffer& buffer, IImageInfo& info)
{
    try
    {
        unsigned long long const start = buffer.CurrentOffset();
        if (start > buffer.Size() || buffer.Size() - start < 26)
            return false;
        unsigned char h[18];
        buffer.Read(h, 2);
        if (h[0] != 'B' || h[1] != 'M')
            return false;
        // The file header takes 14 bytes; the info header after it begins with its own length,
        // which decides the layout of the fields.
        buffer.SeekRead2(start + 14);
        buffer.Read(h, 4);
        std::uint32_t const headerSize = LE32(h);
        // Headers of up to 12 bytes store width and height in 16 bits, longer ones in 32. The
        // plane count sits between height and depth, hence the depth at h + 6 or h + 10.
        if (headerSize <= 12)
        {
            buffer.Read(h, 8);
            info.m_Width = LE16(h);
            info.m_Height = LE16(h + 2);
            info.m_BitsPerPixel = static_cast<std::uint8_t>(LE16(h + 6));
        }
        else
        {
            buffer.Read(h, 12);
            info.m_Width = LE32(h);
            info.m_Height = LE32(h + 4);
            info.m_BitsPerPixel = static_cast<std::uint8_t>(LE16(h + 10));
        }
        buffer.SeekRead2(start);
        return true;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

bool YImageTools::GetImageInfoPNG(YBuffer& buffer, IImageInfo& info)
{
    try
    {
        unsigned long long const start = buffer.CurrentOffset();
        if (start > buffer.Size() || buffer.Size() - start < 31)
            return false;
        unsigned char h[26];
        buffer.Read(h, 8);
        static unsigned char const signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
        if (std::memcmp(h, signature, 8) != 0)
            return false;
        // These 18 bytes are the chunk length (0-3), chunk name (4-7), width (8-11), height
        // (12-15), bit depth (16) and colour type (17). PNG requires IHDR to be the first chunk.
        buffer.Read(h, 18);
        if (std::memcmp(h + 4, "IHDR", 4) != 0)
            return false;
        info.m_Width = BE32(h + 8);
        info.m_Height = BE32(h + 12);
        unsigned const depth = h[16];
        unsigned bpp = 0;
        // Bits per pixel are samples per pixel times depth: one sample for grey or palette, three
        // for RGB, two for grey with alpha, four for RGBA. RGBA at depth 8 gives 32.
        switch (h[17])
        {
        case 0:
        case 3:
            bpp = depth;
            break;
        case 2:
            bpp = 3 * depth;
            break;
        case 4:
            bpp = 2 * depth;
            break;
        case 6:
            bpp = 4 * depth;
            break;
        // An unknown colour type reports a depth of 0 but still counts as success.
        default:
            bpp = 0;
        }
        info.m_BitsPerPixel = static_cast<std::uint8_t>(bpp);
        buffer.SeekRead2(start);
        return true;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

bool YImageTools::GetImageInfoGIF(YBuffer& buffer, IImageInfo& info)
{
    try
    {
        unsigned long long const start = buffer.CurrentOffset();
        if (start > buffer.Size() || buffer.Size() - start < 12)
            return false;
        unsigned char h[10];
        buffer.Read(h, 10);
        // The version digits are not compared, so any GIF version passes. The logical screen size
        // follows the six signature bytes.
        if (h[0] != 'G' || h[1] != 'I' || h[2] != 'F')
            return false;
        info.m_Width = LE16(h + 6);
        info.m_Height = LE16(h + 8);
        info.m_BitsPerPixel = 8;
        buffer.SeekRead2(start);
        return true;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

bool YImageTools::GetImageInfoHEIC(YBuffer& buffer, IImageInfo& info)
{
    try
    {
#ifdef VQ_HAVE_HEIC_MODEL
        unsigned long long const position = buffer.CurrentOffset();
        YHeic heic;
        int const result = heic.Read(buffer, false);
        // Restored before the result is tested, so a failed parse also leaves the position where
        // it was.
        buffer.SeekRead2(position);
        if (result != 1)
            return false;
        bool const ok = heic.GetImageInfo(true, true, info);
        buffer.SeekRead2(position);
        return ok;
#else
        (void)buffer;
        (void)info;
        return false;
#endif
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}
