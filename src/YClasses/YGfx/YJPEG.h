// JPEG codec over libjpeg: header probe, decoding (optionally DCT-scaled), encoding and lossless transforms.
// libjpeg's own headers stay inside the implementation.
#pragma once

#include "YGfx/EPixelFormat.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class YBuffer;
class YMemoryBuffer;

class YJPEG
{
public:
    struct IBasicInfo
    {
        std::uint32_t m_Width = 0;
        std::uint32_t m_Height = 0;
        std::uint8_t m_BitsPerPixel = 0;
    };

    enum IETransform : std::uint32_t
    {
        IT_None = 0,
        IT_FlipH = 1,
        IT_FlipV = 2,
        IT_Transpose = 3,
        IT_Transverse = 4,
        IT_Rotate90 = 5,
        IT_Rotate180 = 6,
        IT_Rotate270 = 7,
    };

    YJPEG() = delete;

    // Reads the header of the JPEG at the buffer's position; the position is restored.
    static bool GetImageInfo(YBuffer& buffer, IBasicInfo& info);

    // Decodes the JPEG that fills the buffer from position 0 into packed rows of the given format
    // (24bppBGR, 24bppRGB, 32bppBGRA, 32bppRGBA). Sizes: both 0 = full size; with bestScale the requested box,
    // otherwise the scale fraction (numerator, denominator or 1). Without providedBlock the block is allocated
    // with new[] and stored in `pixels`; the caller owns it whatever the outcome.
    static bool ReadJPEG(YBuffer& buffer, EPixelFormat format, unsigned long long sizeA, unsigned long long sizeB,
                         bool bestScale, unsigned char*& pixels, bool providedBlock, unsigned long long& width,
                         unsigned long long& height);
    static bool ReadJPEG(YBuffer& buffer, EPixelFormat format, unsigned char*& pixels, bool providedBlock,
                         unsigned long long& width, unsigned long long& height);
    // Where a ReadJPEG that failed stopped: at its frame header, before any of its scans was walked or read (a
    // header cut short or unreadable, a size beyond the caps, components it does not deliver), or at or in its
    // scans (their bounds, their data).
    enum IEReadStop : std::uint32_t
    {
        IRS_None = 0,
        IRS_Header = 1,
        IRS_Scans = 2,
    };
    // The same, telling where a failure stopped.
    static bool ReadJPEG(YBuffer& buffer, EPixelFormat format, unsigned long long sizeA, unsigned long long sizeB,
                         bool bestScale, unsigned char*& pixels, bool providedBlock, unsigned long long& width,
                         unsigned long long& height, IEReadStop& stop);
    // Whether the scans of a JPEG stream held in memory are within the count and work bounds every decode applies,
    // from their headers alone; a refusal is logged as a decode logs it.
    static bool ScansWithinBounds(unsigned char const* data, unsigned long long size);

    // File forms: a missing file answers false at once; otherwise the file is read into a file buffer.
    static bool ReadJPEG(std::wstring const& path, EPixelFormat format, unsigned long long sizeA,
                         unsigned long long sizeB, bool bestScale, unsigned char*& pixels, bool providedBlock,
                         unsigned long long& width, unsigned long long& height);
    static bool ReadJPEG(std::wstring const& path, EPixelFormat format, unsigned char*& pixels, bool providedBlock,
                         unsigned long long& width, unsigned long long& height);

    // The output size a scale fraction gives (both 0: full size).
    static bool GetScaleFactorDimensions(YBuffer& buffer, unsigned long long numerator, unsigned long long denominator,
                                         unsigned long long& width, unsigned long long& height);

    // Encodes packed rows (16bppRGB565, 16bppBGR565, 24bppBGR, 24bppRGB, 32bppBGRA, 32bppRGBA) as baseline JPEG
    // appended at the destination's position. Quality is clamped to 1..100.
    static bool WriteJPEG(YBuffer& destination, int quality, unsigned char const* pixels, unsigned long long width,
                          unsigned long long height, EPixelFormat format);
    // Asked, before rows are read, to make the rows above the given one final; false stops the encoding.
    using IRowsReady = std::function<bool(unsigned long long endRow)>;
    // The same, encoding rows as they become final (a picture that is still being drawn). A stopped encoding
    // answers false without a log line and writes nothing.
    static bool WriteJPEG(YBuffer& destination, int quality, unsigned char const* pixels, unsigned long long width,
                          unsigned long long height, EPixelFormat format, IRowsReady const& rowsReady);
    // An application segment (marker 0xE0 to 0xEF and its data, without the length field).
    struct IMarker
    {
        int m_Code = 0;
        unsigned char const* m_pData = nullptr;
        unsigned int m_Size = 0;
    };
    // The same, with segments written right behind the start-of-image marker, ahead of the JFIF header: the stream
    // equals the one without them with the segments inserted behind its first two bytes.
    static bool WriteJPEG(YBuffer& destination, int quality, unsigned char const* pixels, unsigned long long width,
                          unsigned long long height, EPixelFormat format, IRowsReady const& rowsReady,
                          std::vector<IMarker> const& leading);

    // File form: refuses an existing file unless overwrite is set.
    static bool WriteJPEG(std::wstring const& path, bool overwrite, int quality, unsigned char const* pixels,
                          unsigned long long width, unsigned long long height, EPixelFormat format);

    // Lossless transforms. The memory form transforms the source's whole content; the range form the given
    // number of bytes from the source's position. The result goes to the destination at its position.
    static bool Transform(YMemoryBuffer& source, YBuffer& destination, IETransform transform, bool perfect);
    static bool Transform(YBuffer& source, unsigned long long length, YBuffer& destination, IETransform transform,
                          bool perfect);
    // File form: the source is released before the destination is written, so both may be the same file.
    static bool Transform(std::wstring const& sourcePath, std::wstring const& destinationPath, IETransform transform,
                          bool perfect);
};
