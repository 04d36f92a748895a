/*
 * Holds a bitmap as one raw block plus format, width, height and an optional EXIF record, and
 * turns, mirrors, converts and copies it. Setting format or sides touches no memory, so
 * AllocateMemory or UseMemory has to follow before pixels are used. Operations with a destination
 * shape it first, then pass typed pointers to the YImageTools templates. In-place turns and format
 * changes build a temporary image and take over its block through Acquire, while in-place mirrors
 * work inside the block. m_Size counts the bytes in use and m_AllocatedSize those owned, so a
 * block can be reused for a smaller image.
 */
#include "YGfx/YImage.h"

#include "YGfx/YPixelBuffer.h"
#include "YGfx/YPixelMemory.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

namespace
{
// Runs the template of the pixel size; any other size throws "Internal error - unsupported bpp".
template <typename Op>
void ByPixelSize(std::uint32_t bytesPerPixel, char const* function, char const* file, unsigned int line, Op op)
{
    // The null pointers carry only a type: op deduces its pixel type from the argument and never
    // reads through it. Four-byte pixels can pass as unsigned int because the turns and mirrors
    // using this helper move whole pixels without looking at channels.
    switch (bytesPerPixel)
    {
    case 1:
        op(static_cast<char*>(nullptr));
        return;
    case 2:
        op(static_cast<unsigned short*>(nullptr));
        return;
    case 3:
        op(static_cast<YBGR888*>(nullptr));
        return;
    case 4:
        op(static_cast<unsigned int*>(nullptr));
        return;
    }
    // the caller's site
    throw YException("Internal error - unsupported bpp", static_cast<int>(bytesPerPixel), function, file, line);
}

// Views the byte block as pixels of type T without any check, so T must match the m_BytesPerPixel
// of the image that owns the block.
template <typename T> T* As(unsigned char* p)
{
    return reinterpret_cast<T*>(p);
}

template <typename T> T const* As(unsigned char const* p)
{
    return reinterpret_cast<T const*>(p);
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Object, memory and copies

YImage::YImage()
{
    SetFormat(PF_16bppRGB565);
}

// m_KeepEXIF would make FreeMemory spare the EXIF record, so it is switched off first; otherwise
// the record would leak.
YImage::~YImage()
{
    m_KeepEXIF = false;
    FreeMemory(false);
}

// Sets only the label and the pixel size; existing pixels are neither converted nor resized. Use
// ChangeFormat to convert them, or call AllocateMemory afterwards when new pixels will be written.
void YImage::SetFormat(EPixelFormat format)
{
    // BGR565 is stored under the RGB565 label with no channel swap, so m_Format holds one of just
    // three values, each with its own pixel size.
    if (format == PF_16bppBGR565)
        format = PF_16bppRGB565;
    if (format != PF_16bppRGB565 && format != PF_24bppBGR && format != PF_32bppBGRA)
        Y_THROW("Internal error - unsupported pixel format - " + YPixelFormat::PixelFormatToStr(format));
    m_Format = format;
    // The format size is in bits, so 24 bits become 3 bytes per pixel.
    m_BytesPerPixel = YPixelFormat::GetPixelFormatSize(format) / 8;
}

std::uint64_t YImage::RequiredBytes() const
{
    // The cast makes the product 64 bits wide: 70000 x 70000 x 4 is 19,600,000,000, which would
    // wrap in 32 bits and could slip under the byte limit.
    std::uint64_t const bytes = static_cast<std::uint64_t>(m_Width) * m_Height * m_BytesPerPixel;
    // logged name differs from __func__
    if (m_Width > YLimits::MaxImageSide || m_Height > YLimits::MaxImageSide || bytes > YLimits::MaxImageBytes)
        throw YException("Image size - FAILED - out of limits - " + std::to_string(m_Width) + " x " +
                             std::to_string(m_Height),
                         "AllocateMemory", Y_SRC_FILE, __LINE__);
    return bytes;
}

// The limits are checked before anything is released, so a refused size leaves the current block
// alone. A block that is large enough stays in place with its old bytes; going from 100 x 100 to
// 50 x 50 at 4 bytes keeps 40000 allocated and sets m_Size to 10000.
void YImage::AllocateMemory()
{
    std::uint64_t const required = RequiredBytes();
    if (m_AllocatedSize < required || m_Data == nullptr)
    {
        // The old block goes before the new one is requested, so both never exist at once. Old
        // pixels are not carried over, and if the allocation throws, the image is left with a null
        // block and zero sizes.
        FreeMemory(false);
        m_Data = YPixelMemory::Allocate(required);
        m_AllocatedSize = required;
    }
    m_Size = required;
}

// Format and dimensions must be set before this call, because the block is measured against them.
void YImage::UseMemory(unsigned char* block, unsigned long long size)
{
    // Every pixel operation reads width x height x bytes per pixel from the block: a block that cannot hold the
    // image's shape is refused, released (the call hands it over) and the image stays as it was.
    std::uint64_t const required = static_cast<std::uint64_t>(m_Width) * m_Height * m_BytesPerPixel;
    // A null block of size 0 passes whatever the dimensions are and leaves the image without
    // pixels, so IsEmpty is true. Otherwise the shape decides: 10 x 10 at 2 bytes needs 200, so
    // 199 is refused and 200 or more is accepted.
    if (block == nullptr ? size != 0 : size < required)
    {
        delete[] block;
        Y_THROW("Internal error - pixel block too small - " + std::to_string(size) + " - needed - " +
                std::to_string(required));
    }
    YPixelMemory::Free(m_Data, m_AllocatedSize);
    m_Data = block;
    // The full given size is recorded, so here m_Size may exceed width x height x bytes per pixel,
    // unlike after AllocateMemory.
    m_Size = size;
    m_AllocatedSize = size;
}

// With keepPixels the block and m_AllocatedSize survive for a later AllocateMemory to reuse, but
// m_Size still drops to 0. The EXIF record goes in both modes unless m_KeepEXIF is set. Width and
// height are left to the caller.
void YImage::FreeMemory(bool keepPixels)
{
    if (!keepPixels)
    {
        YPixelMemory::Free(m_Data, m_AllocatedSize);
        m_Data = nullptr;
        m_AllocatedSize = 0;
    }
    if (m_ExifData != nullptr && !m_KeepEXIF)
    {
        delete m_ExifData;
        m_ExifData = nullptr;
    }
    m_Size = 0;
}

void YImage::Clear()
{
    FreeMemory(false);
    m_Width = 0;
    m_Height = 0;
    ClearEXIF();
}

// Empties the image by zeroing its sides while keeping the block, so IsEmpty is true although
// m_Data may still be set. This saves an allocation when the next image fits.
void YImage::ClearNoFree()
{
    FreeMemory(true);
    m_Width = 0;
    m_Height = 0;
    ClearEXIF();
}

void YImage::ClearEXIF()
{
    if (m_KeepEXIF || m_ExifData == nullptr)
        return;
    delete m_ExifData;
    m_ExifData = nullptr;
}

// A source without a record leaves the record here untouched instead of clearing it.
void YImage::CopyExifFrom(YImage const& source)
{
    if (source.m_ExifData == nullptr || &source == this)
        return;
    // The copy is made before the old record is deleted, so a throwing copy leaves the old one
    // intact.
    IExifData* copy = new IExifData(*source.m_ExifData);
    delete m_ExifData;
    m_ExifData = copy;
}

// Takes over format and dimensions and makes room for the pixels, but copies none; the caller has
// to fill the block.
void YImage::Mimic(YImage const& source)
{
    SetFormat(source.m_Format);
    m_Width = source.m_Width;
    m_Height = source.m_Height;
    CopyExifFrom(source);
    AllocateMemory();
}

void YImage::CopyFrom(YImage const& source)
{
    if (&source == this)
        return;
    if (source.m_Data == nullptr)
    {
        Clear();
        return;
    }
    // After this m_Size is exactly what the shape needs, which bounds both the copy and the zero
    // fill below.
    Mimic(source);
    // A source whose adopted block is shorter than its shape gives only what it holds; the rest is zeroed.
    std::uint64_t const n = std::min(m_Size, source.m_AllocatedSize);
    std::memcpy(m_Data, source.m_Data, n);
    std::memset(m_Data + n, 0, m_Size - n);
}

// Moves the pixel block without copying pixels and leaves the source with no block and zero sides,
// ready for reuse. The EXIF record is copied rather than moved.
void YImage::Acquire(YImage& source)
{
    if (&source == this)
        return;
    FreeMemory(false);
    m_Width = 0;
    m_Height = 0;
    ClearEXIF();

    SetFormat(source.m_Format);
    m_Width = source.m_Width;
    m_Height = source.m_Height;
    CopyExifFrom(source);

    m_Data = source.m_Data;
    m_Size = source.m_Size;
    m_AllocatedSize = source.m_AllocatedSize;
    // Ownership has passed to this image, so the source must forget the pointer before its
    // FreeMemory call below; otherwise the block would be freed while in use here.
    source.m_Data = nullptr;
    source.m_Size = 0;
    source.m_AllocatedSize = 0;

    source.FreeMemory(false);
    source.m_Width = 0;
    source.m_Height = 0;
    source.ClearEXIF();
}

// ---------------------------------------------------------------------------------------------------------------
// EXIF facts

std::string YImage::GetDeviceName() const
{
    return m_ExifData != nullptr ? m_ExifData->m_DeviceName : std::string();
}

std::string YImage::GetDeviceCompanyName() const
{
    return m_ExifData != nullptr ? m_ExifData->m_DeviceCompanyName : std::string();
}

// The result is 0 both without a record and with a record whose date was never set; HasEXIF tells
// the two apart.
std::time_t YImage::GetOriginalDateTime() const
{
    return m_ExifData != nullptr ? m_ExifData->m_OriginalDateTime : 0;
}

YExifDefs::IEOrientation YImage::GetOrientation() const
{
    return m_ExifData != nullptr ? m_ExifData->m_Orientation : YExifDefs::IE_Or_Unknown;
}

// Zero is a real coordinate, so infinity marks the missing record; test for it before doing
// arithmetic with the result.
double YImage::GetLongitude() const
{
    return m_ExifData != nullptr ? m_ExifData->m_GPSPosition.m_Longitude.GetDouble()
                                 : std::numeric_limits<double>::infinity();
}

double YImage::GetLatitude() const
{
    return m_ExifData != nullptr ? m_ExifData->m_GPSPosition.m_Latitude.GetDouble()
                                 : std::numeric_limits<double>::infinity();
}

double YImage::GetAltitude() const
{
    return m_ExifData != nullptr ? m_ExifData->m_GPSPosition.m_Altitude.GetDouble()
                                 : std::numeric_limits<double>::infinity();
}

// ---------------------------------------------------------------------------------------------------------------
// Blit

void YImage::Blit(YImage& destination, YRect<int> source, YRect<int> dest) const
{
    try
    {
        // Comparing pixel sizes is enough, because the formats SetFormat accepts all differ in
        // size.
        if (m_BytesPerPixel != destination.m_BytesPerPixel)
            Y_THROW("Formats are differents - unable to blit");
        auto run = [&](auto* tag) {
            using T = std::remove_pointer_t<decltype(tag)>;
            YImageTools::IImageData<T const> from(m_Width, m_Height, As<T>(m_Data));
            YImageTools::IImageData<T> to(destination.m_Width, destination.m_Height, As<T>(destination.m_Data));
            YImageTools::Blit(from, source, to, dest);
        };
        switch (m_BytesPerPixel)
        {
        case 4:
            run(static_cast<YBGRA8888*>(nullptr));
            break;
        case 3:
            run(static_cast<YBGR888*>(nullptr));
            break;
        case 2:
            run(static_cast<unsigned short*>(nullptr));
            break;
        default:
            Y_THROW("Internal error - blit not implemented for bytes per pixel - ", static_cast<int>(m_BytesPerPixel));
        }
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION_RECORD(LOG_CH_ERROR);
        throw;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Quarter turns and mirrors

void YImage::Rotate90CW(YImage& destination) const
{
    try
    {
        if (IsEmpty())
            return;
        // A quarter turn cannot write into the block it is still reading, so a call on itself goes
        // to the in-place version, which uses a temporary image. An empty image returned above,
        // leaving the destination unchanged.
        if (&destination == this)
        {
            destination.Rotate90CW();
            return;
        }
        destination.Mimic(*this);
        // Swapping the sides after Mimic needs no new allocation, since the byte count is the
        // same: 3 x 2 and 2 x 3 both hold 6 pixels.
        destination.SetDimensions(m_Height, m_Width);
        ByPixelSize(m_BytesPerPixel, "Rotate90CW", Y_SRC_FILE, __LINE__, [&](auto* tag) {
            using T = std::remove_pointer_t<decltype(tag)>;
            YImageTools::Rotate90CW(As<T>(m_Data), As<T>(destination.m_Data), m_Width, m_Height);
        });
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION_RECORD(LOG_CH_ERROR);
        throw;
    }
}

void YImage::Rotate90CCW(YImage& destination) const
{
    if (IsEmpty())
        return;
    if (&destination == this)
    {
        destination.Rotate90CCW();
        return;
    }
    destination.Mimic(*this);
    destination.SetDimensions(m_Height, m_Width);
    ByPixelSize(m_BytesPerPixel, "Rotate90CCW", Y_SRC_FILE, __LINE__, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        YImageTools::Rotate90CCW(As<T>(m_Data), As<T>(destination.m_Data), m_Width, m_Height);
    });
}

void YImage::MirrorH(YImage& destination) const
{
    if (IsEmpty())
        return;
    if (&destination == this)
    {
        destination.MirrorH();
        return;
    }
    // Mirroring keeps width and height, so the shape from Mimic is used as it stands.
    destination.Mimic(*this);
    ByPixelSize(m_BytesPerPixel, "MirrorH", Y_SRC_FILE, __LINE__, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        YImageTools::MirrorH(As<T>(m_Data), As<T>(destination.m_Data), m_Width, m_Height);
    });
}

void YImage::MirrorV(YImage& destination) const
{
    if (IsEmpty())
        return;
    if (&destination == this)
    {
        destination.MirrorV();
        return;
    }
    destination.Mimic(*this);
    ByPixelSize(m_BytesPerPixel, "MirrorV", Y_SRC_FILE, __LINE__, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        YImageTools::MirrorV(As<T>(m_Data), As<T>(destination.m_Data), m_Width, m_Height);
    });
}

void YImage::Rotate90CW()
{
    try
    {
        YImage turned;
        static_cast<YImage const&>(*this).Rotate90CW(turned);
        Acquire(turned);
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION_RECORD(LOG_CH_ERROR);
        throw;
    }
}

void YImage::Rotate90CCW()
{
    YImage turned;
    static_cast<YImage const&>(*this).Rotate90CCW(turned);
    Acquire(turned);
}

// Two clockwise quarter turns make the half turn. In a 3 x 2 image the pixel at (0,0) goes to
// (1,0) of the 2 x 3 result, then to (2,1), the opposite corner.
void YImage::Rotate180()
{
    try
    {
        YImage turned;
        static_cast<YImage const&>(*this).Rotate90CW(turned);
        Acquire(turned);
        // Acquire has emptied the temporary, so it can take the second turn, which now reads the
        // once-turned image.
        static_cast<YImage const&>(*this).Rotate90CW(turned);
        Acquire(turned);
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION_RECORD(LOG_CH_ERROR);
        throw;
    }
}

// Uses the single-block YImageTools overload, so no temporary image is needed, unlike the quarter
// turns.
void YImage::MirrorH()
{
    if (IsEmpty())
        return;
    ByPixelSize(m_BytesPerPixel, "MirrorH", Y_SRC_FILE, __LINE__, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        YImageTools::MirrorH(As<T>(m_Data), m_Width, m_Height);
    });
}

void YImage::MirrorV()
{
    if (IsEmpty())
        return;
    ByPixelSize(m_BytesPerPixel, "MirrorV", Y_SRC_FILE, __LINE__, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        YImageTools::MirrorV(As<T>(m_Data), m_Width, m_Height);
    });
}

// The cases are the EXIF orientation values 1 to 8. The orientation comes from the caller and is
// not written back as 1, so a second call with 6 turns the pixels again.
bool YImage::FixOrientation(YExifDefs::IEOrientation orientation)
{
    if (IsEmpty())
        return false;
    switch (orientation)
    {
    case 1:
        return true;
    case 2:
        MirrorH();
        return true;
    case 3:
        Rotate90CW();
        Rotate90CW();
        return true;
    case 4:
        MirrorV();
        return true;
    case 5:
        // Turn first, then mirror: together they swap x and y. Mirroring before the same turn
        // would give the result needed for orientation 7 instead.
        Rotate90CW();
        MirrorH();
        return true;
    case 6:
        Rotate90CW();
        return true;
    case 7:
        Rotate90CCW();
        MirrorH();
        return true;
    case 8:
        Rotate90CCW();
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Raw import

bool YImage::LoadRaw(unsigned char const* pixels, EPixelFormat format, std::uint32_t width, std::uint32_t height)
{
    try
    {
        ClearEXIF();
        SetFormat(format);
        SetDimensions(width, height);
        AllocateMemory();
        // assertion text differs from the condition
        if (!(m_Size <= m_AllocatedSize))
            Y_THROW("Assertion FAILED - width * height * m_BytesPerPixel <= m_AllocatedSize");
        // A zero width or height needs no bytes, so a null pixels pointer is accepted then.
        // Otherwise exactly m_Size bytes are read, such as 15000 for 100 x 50 in 24-bit format,
        // and pixels must hold at least that many.
        if (m_Size != 0)
        {
            Y_ASSERT(pixels);
            std::memcpy(m_Data, pixels, m_Size);
        }
        return true;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Format change and grayscale

void YImage::ChangeFormat(YImage& destination, EPixelFormat format, YImageTools::IEErrorDiffusion diffusion) const
{
    // With the format already right or no pixels, the destination is left as it was; it does not
    // receive a copy.
    if (m_Format == format || IsEmpty())
        return;
    if (&destination == this)
    {
        destination.ChangeFormat(format, diffusion);
        return;
    }
    destination.SetFormat(format);
    destination.SetDimensions(m_Width, m_Height);
    destination.AllocateMemory();

    unsigned char const* src = m_Data;
    unsigned char* dst = destination.m_Data;
    std::uint32_t const w = m_Width, h = m_Height;
    switch (m_Format)
    {
    case PF_16bppRGB565:
        if (format == PF_32bppBGRA)
        {
            std::size_t const n = static_cast<std::size_t>(w) * h;
            unsigned short const* s = As<unsigned short>(src);
            YBGRA8888* d = As<YBGRA8888>(dst);
            // Blue sits in the low 5 bits, green in the middle 6 and red in the top 5, so 0xF800
            // splits into blue 0, green 0, red 31. The 16-bit source has no alpha, so each pixel
            // is made opaque with 255.
            for (std::size_t i = 0; i < n; ++i)
                d[i] = YBGRA8888{YImageTools::Expand5(s[i] & 0x1F), YImageTools::Expand6((s[i] >> 5) & 0x3F),
                                 YImageTools::Expand5(s[i] >> 11), 255};
            return;
        }
        if (format == PF_24bppBGR)
        {
            YImageTools::Convert(As<unsigned short>(src), As<YBGR888>(dst), w, h);
            return;
        }
        break;
    case PF_24bppBGR:
        if (format == PF_32bppBGRA)
        {
            YImageTools::Convert(As<YBGR888>(src), As<YBGRA8888>(dst), w, h);
            return;
        }
        if (format == PF_16bppRGB565)
        {
            // The diffusion setting matters only for conversions down to 16 bits, where colour
            // depth is lost; the other branches ignore it.
            YImageTools::Convert_To_16Bit(As<YBGR888>(src), As<unsigned short>(dst), w, h, diffusion);
            return;
        }
        break;
    case PF_32bppBGRA:
        if (format == PF_24bppBGR)
        {
            YImageTools::Convert(As<YBGRA8888>(src), As<YBGR888>(dst), w, h);
            return;
        }
        if (format == PF_16bppRGB565)
        {
            YImageTools::Convert_To_16Bit(As<YBGRA8888>(src), As<unsigned short>(dst), w, h, diffusion);
            return;
        }
        break;
    default:
        Y_THROW("Internal error - unknown image format - self", static_cast<int>(m_Format));
    }
    Y_THROW("Internal error - unknown image format", static_cast<int>(format));
}

void YImage::ChangeFormat(EPixelFormat format, YImageTools::IEErrorDiffusion diffusion)
{
    if (m_Format == format || IsEmpty())
        return;
    // Source and target pixels differ in size, so the conversion goes into a separate block that
    // then replaces this one.
    YImage converted;
    static_cast<YImage const&>(*this).ChangeFormat(converted, format, diffusion);
    Acquire(converted);
}

void YImage::ToGrayscale(YImage& destination) const
{
    try
    {
        std::uint64_t const size = m_Size;
        std::uint32_t const bpp = m_BytesPerPixel;
        if (bpp != 2 && bpp != 3 && bpp != 4)
            Y_THROW("Internal error - resize not implemented for this bpp", static_cast<int>(bpp));
        if (&destination != this)
        {
            destination.SetFormat(m_Format);
            destination.SetDimensions(m_Width, m_Height);
            destination.AllocateMemory();
        }
        unsigned char const* s = m_Data;
        unsigned char* d = destination.m_Data;
        // The smaller of the two byte counts bounds the loop, so neither block is overrun when
        // m_Size and the shape disagree, as with an adopted block.
        std::uint64_t const n = std::min(size, destination.m_Size);
        auto gray = [](unsigned r, unsigned g, unsigned b) -> unsigned {
            float const v =
                0.3f * static_cast<float>(r) + 0.59f * static_cast<float>(g) + 0.11f * static_cast<float>(b);
            // The cast drops the fraction: pure red 255 gives 76.5 and becomes 76. The clamp keeps
            // a rounding excess from spilling out of 8 bits.
            unsigned const t = static_cast<unsigned>(v);
            return t > 255 ? 255 : t;
        };
        // A trailing piece shorter than one pixel is left out. Each pixel is read completely
        // before it is written, which lets source and destination be the same block.
        for (std::uint64_t i = 0; i + bpp <= n; i += bpp)
        {
            if (bpp == 2)
            {
                unsigned short p;
                std::memcpy(&p, s + i, 2);
                // The shifts place each channel in the high bits of an 8-bit value. For 0xF800 red
                // is 248, the gray is 74, and packing it back into 5, 6 and 5 bits gives 0x4A49.
                unsigned const g = gray((p & 0xF800) >> 8, (p & 0x07E0) >> 3, (p & 0x001F) << 3);
                unsigned short const out =
                    static_cast<unsigned short>(((g & 0xF8) << 8) | ((g & 0xFC) << 3) | (g >> 3));
                std::memcpy(d + i, &out, 2);
            }
            else
            {
                unsigned char const g = static_cast<unsigned char>(gray(s[i + 2], s[i + 1], s[i]));
                unsigned char const alpha = bpp == 4 ? s[i + 3] : 0;
                d[i] = d[i + 1] = d[i + 2] = g;
                if (bpp == 4)
                    d[i + 3] = alpha;
            }
        }
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION_RECORD(LOG_CH_ERROR);
        throw;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Pixel-buffer view

void YImage::PopulatePixelBuffer(YPixelBuffer& buffer) const
{
    buffer.m_Format = m_Format;
    buffer.m_Width = m_Width;
    buffer.m_Height = m_Height;
    // Rows have no padding, so the stride is the pixel bytes alone: 640 pixels at 3 bytes give
    // 1920.
    buffer.m_Stride = m_Width * m_BytesPerPixel;
    buffer.m_Size = m_Size;
    buffer.m_Data = m_Data;
    buffer.m_OnAllocate = nullptr;
}
