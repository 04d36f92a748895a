// The EXIF block in JPEG files: writing the APP1 segment and handing out the parsed TIFF data.
#include "YGfx/YExif.h"
#include "YGfx/YExifInternal.h"

#include "YBuffer/YBuffer.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"

#include <cstring>

using namespace YExifInternal;

// Copies jpeg to out with exif as its EXIF segment. An existing segment is exchanged where it
// stands if replace is set; without one, the new segment goes right behind the two SOI bytes.
// Nothing is taken back from out after an exception, so its content counts only when the result is
// true.
bool YExif::AddEXIFToJPEG(YBuffer& exif, YBuffer& jpeg, YBuffer& out, bool replace)
{
    try
    {
        if (exif.Size() > YLimits::MaxJPEGExifTIFFBytes)
            return false;
        jpeg.Seek2(0);
        exif.Seek2(0);
        // Only a JPEG file gets a segment.
        if (jpeg.Size() < 2)
            return false;
        std::uint8_t soi[2];
        jpeg.Read(soi, 2);
        if (soi[0] != 0xFF || soi[1] != 0xD8)
            return false;
        jpeg.Seek2(0);

        YExif model;
        if (model.LoadFromJPEG(jpeg))
        {
            if (!replace)
                return false;
            IJPEGChunk const& old = *model.m_pJPEGChunk;
            // The old segment must hold its own header and end within the file.
            std::uint64_t const end = old.m_DataOffset + old.m_Length - 2;
            // m_Length counts its own two bytes and the six header bytes, hence the minimum of 8.
            // m_DataOffset lies behind the length field, hence the minus 2 in end.
            if (old.m_Length < 8 || end > jpeg.Size())
                return false;
            jpeg.Seek2(0);
            if (old.m_Offset != 0)
                out.Write(jpeg, old.m_Offset);
            WriteEXIFToJPG(exif, out);
            jpeg.SeekRead2(end);
            if (jpeg.Size() > end)
                out.Write(jpeg, jpeg.Size() - end);
            return true;
        }
        jpeg.Seek2(0);
        out.Write(jpeg, 2);
        WriteEXIFToJPG(exif, out);
        // jpeg still stands behind the two bytes copied above, so the rest follows without a seek.
        if (jpeg.Size() > 2)
            out.Write(jpeg, jpeg.Size() - 2);
        return true;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

void YExif::WriteEXIFToJPG(YBuffer& exif, YBuffer& out)
{
    std::uint64_t const at = exif.CurrentOffset();
    std::uint64_t const count = exif.Size() > at ? exif.Size() - at : 0;
    Y_ASSERT(count <= YLimits::MaxJPEGExifTIFFBytes);
    // The segment length covers itself, the six header bytes and the data: 100 bytes of data give
    // 108, written as FF E1 00 6C.
    std::uint16_t const length = std::uint16_t(count + 8);
    std::uint8_t header[10] = {0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length)};
    std::memcpy(header + 4, kExifHeader, 6);
    out.Write(header, 10);
    if (count != 0)
        out.Write(exif, count);
}

bool YExif::GetEXIFData(YBuffer& out, bool header) const
{
    if (m_pBuffer == nullptr || m_ExifDataSize == 0)
        return false;
    m_pBuffer->SeekRead2(m_ExifDataStart);
    // Checked before the header goes out, so a short buffer throws while out is still untouched.
    // No handler here stops that exception; it reaches the caller.
    RequireBytes(*m_pBuffer, m_ExifDataSize);
    if (header)
        out.Write(kExifHeader, 6);
    out.Write(*m_pBuffer, m_ExifDataSize);
    return true;
}

std::uint16_t YExif::GetDataSize() const
{
    return m_pBuffer == nullptr ? 0 : std::uint16_t(m_ExifDataSize & 0xFFFF);
}
