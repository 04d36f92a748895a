/*
 * Starts and stops GDI+ and moves images between the program's pixel buffers, GDI+ bitmaps and PNG
 * data. FromPixels and ToPixels both choose a matching pair of formats, lock the bitmap and copy
 * row by row unless the two layouts agree. ToPNG looks up the encoder through GetEncoderClsid and
 * saves through a stream adapter into a YBuffer. Initialize has to succeed before the bitmap work
 * starts, and its token goes to Release once the GDI+ objects are gone.
 */
#include "YGfx/YGDIPlus/YGDIPlusHelper.h"

#include "YBuffer/YIStreamAdapter.h"
#include "YGfx/YGfxRecord.h"
#include "YGfx/YPixelBuffer.h"
#include "YLogger/YLogger.h"
#include "exceptions/YException.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Rows of rowBytes each; one block only when both strides and the sizes agree.
void CopyRows(std::uint8_t const* from, std::int64_t fromStride, std::uint64_t fromSize, std::uint8_t* to,
              std::int64_t toStride, std::uint64_t rowBytes, std::uint32_t height)
{
    // The 64-bit product avoids a wrap for large images.
    std::uint64_t const total = rowBytes * height;
    // One memcpy is right only when neither side has padding and the source holds exactly the
    // whole image; otherwise padding bytes would be taken for pixels.
    if (fromStride == toStride && fromStride > 0 && static_cast<std::uint64_t>(fromStride) == rowBytes &&
        fromSize == total)
    {
        std::memcpy(to, from, static_cast<std::size_t>(total));
        return;
    }
    // The copied width is the smallest of the pixel bytes and the positive strides, so a row never
    // spills into the next one on either side.
    std::uint64_t n = rowBytes;
    if (fromStride > 0)
        n = std::min<std::uint64_t>(n, static_cast<std::uint64_t>(fromStride));
    if (toStride > 0)
        n = std::min<std::uint64_t>(n, static_cast<std::uint64_t>(toStride));
    for (std::uint32_t r = 0; r < height; ++r)
    {
        std::int64_t const off = static_cast<std::int64_t>(r) * fromStride;
        // Stops at the first row that would run past the source. With stride 16, n 12 and size 50,
        // row 2 ends at 44 and is copied, while row 3 would end at 60; it and the later rows are
        // left unwritten.
        if (fromStride > 0 && static_cast<std::uint64_t>(off) + n > fromSize)
            break;
        std::memcpy(to + static_cast<std::int64_t>(r) * toStride, from + off, static_cast<std::size_t>(n));
    }
}
} // namespace

// Returns 0 on failure, a value that Release ignores, so a caller can pass the result on without
// testing it.
ULONG_PTR YGDIPlusHelper::Initialize()
{
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::Status const s = Gdiplus::GdiplusStartup(&token, &input, nullptr);
    if (s != Gdiplus::Ok)
    {
        YLogLine(LOG_CH_ERROR, YLogLine::NoTime) << "GDI+ - FAILED - initialize - status - " << StatusToStr(s);
        return 0;
    }
    return token;
}

void YGDIPlusHelper::Release(ULONG_PTR token)
{
    if (token != 0)
        Gdiplus::GdiplusShutdown(token);
}

std::string YGDIPlusHelper::StatusToStr(Gdiplus::Status status)
{
    // The table is indexed by the numeric status, so its order must stay that of the
    // Gdiplus::Status enum, from Ok at 0 to PropertyNotSupported at 20. A new name also needs the
    // range check below raised.
    static char const* const names[] = {"Gdiplus::Ok",
                                        "Gdiplus::GenericError",
                                        "Gdiplus::InvalidParameter",
                                        "Gdiplus::OutOfMemory",
                                        "Gdiplus::ObjectBusy",
                                        "Gdiplus::InsufficientBuffer",
                                        "Gdiplus::NotImplemented",
                                        "Gdiplus::Win32Error",
                                        "Gdiplus::WrongState",
                                        "Gdiplus::Aborted",
                                        "Gdiplus::FileNotFound",
                                        "Gdiplus::ValueOverflow",
                                        "Gdiplus::AccessDenied",
                                        "Gdiplus::UnknownImageFormat",
                                        "Gdiplus::FontFamilyNotFound",
                                        "Gdiplus::FontStyleNotFound",
                                        "Gdiplus::NotTrueTypeFont",
                                        "Gdiplus::UnsupportedGdiplusVersion",
                                        "Gdiplus::GdiplusNotInitialized",
                                        "Gdiplus::PropertyNotFound",
                                        "Gdiplus::PropertyNotSupported"};
    int const v = static_cast<int>(status);
    if (v < 0 || v > 20)
        return "Unknown";
    return names[v];
}

// Builds a new bitmap that the caller owns. An unsupported format throws, while a GDI+ failure is
// logged and gives null.
Gdiplus::Bitmap* YGDIPlusHelper::FromPixels(YPixelBuffer const& buffer)
{
    Gdiplus::PixelFormat format;
    switch (buffer.m_Format)
    {
    case PF_16bppRGB565:
    case PF_16bppBGR565:
        format = Gdiplus::PixelFormat16bppRGB565;
        break;
    // GDI+ names the channels from the highest byte down, whereas the PF_ names follow memory
    // order, so BGR here and RGB there are the same layout. The same holds for BGRA and ARGB.
    case PF_24bppBGR:
        format = Gdiplus::PixelFormat24bppRGB;
        break;
    case PF_32bppBGRA:
        format = Gdiplus::PixelFormat32bppARGB;
        break;
    case PF_32bppPBGRA:
        format = Gdiplus::PixelFormat32bppPARGB;
        break;
    default:
        Y_THROW("Unknown or unsupported format", static_cast<int>(buffer.m_Format));
    }
    using Gdiplus::Ok;
    // Stride 0 and a null pointer make GDI+ allocate its own pixels, so the result doesn't depend
    // on the buffer's memory staying alive.
    std::unique_ptr<Gdiplus::Bitmap> bitmap(
        new Gdiplus::Bitmap(static_cast<INT>(buffer.m_Width), static_cast<INT>(buffer.m_Height), 0, format, nullptr));
    Gdiplus::Status s = bitmap->GetLastStatus();
    if (s != Ok)
    {
        YLogLine(LOG_CH_ERROR) << "Pixels to GDI+ bitmap - FAILED - create bitmap - " << static_cast<int>(s);
        return nullptr;
    }
    Gdiplus::Rect const rect(0, 0, static_cast<INT>(buffer.m_Width), static_cast<INT>(buffer.m_Height));
    Gdiplus::BitmapData data;
    // Locking in the bitmap's own format means the rows are written without conversion.
    s = bitmap->LockBits(&rect, Gdiplus::ImageLockModeWrite, format, &data);
    if (s != Ok)
    {
        YLogLine(LOG_CH_ERROR) << "Pixels to GDI+ bitmap - FAILED - lock bits - " << static_cast<int>(s);
        return nullptr;
    }
    // A buffer without data still gives a bitmap of the right size, with no pixels copied into it.
    if (buffer.m_Data != nullptr)
    {
        // GetPixelFormatSize counts bits. At 24 bits a width of 3 gives 9 bytes, while the GDI+
        // stride is padded to 12, so CopyRows then works row by row.
        std::uint64_t const rowBytes =
            static_cast<std::uint64_t>(buffer.m_Width) * (Gdiplus::GetPixelFormatSize(format) / 8);
        CopyRows(buffer.m_Data, buffer.m_Stride, buffer.m_Size, static_cast<std::uint8_t*>(data.Scan0), data.Stride,
                 rowBytes, buffer.m_Height);
    }
    // The bitmap may be used only once it is unlocked, so a failure here discards it and gives
    // null.
    s = bitmap->UnlockBits(&data);
    if (s != Ok)
    {
        YLogLine(LOG_CH_ERROR) << "Pixels to GDI+ bitmap - FAILED - unlock bits - " << static_cast<int>(s);
        return nullptr;
    }
    return bitmap.release();
}

// Sets the buffer's format, size and stride from the bitmap and fills it with the pixels. A failed
// lock returns false; exceptions are logged and passed on.
bool YGDIPlusHelper::ToPixels(Gdiplus::Bitmap* pBitmap, YPixelBuffer& buffer)
{
    try
    {
        Y_ASSERT(pBitmap);
        Gdiplus::PixelFormat const source = pBitmap->GetPixelFormat();
        // This pair serves the source formats not named below: GDI+ converts them to 32-bit ARGB
        // while locking. A premultiplied bitmap therefore arrives as plain BGRA.
        Gdiplus::PixelFormat lock = Gdiplus::PixelFormat32bppARGB;
        EPixelFormat format = PF_32bppBGRA;
        if (source == Gdiplus::PixelFormat16bppRGB565)
        {
            lock = Gdiplus::PixelFormat16bppRGB565;
            format = PF_16bppRGB565;
        }
        else if (source == Gdiplus::PixelFormat24bppRGB)
        {
            lock = Gdiplus::PixelFormat24bppRGB;
            format = PF_24bppBGR;
        }
        else if (source == Gdiplus::PixelFormat8bppIndexed)
        {
            lock = Gdiplus::PixelFormat16bppRGB565;
            format = PF_16bppBGR565;
        }
        buffer.m_Format = format;
        buffer.m_Width = pBitmap->GetWidth();
        buffer.m_Height = pBitmap->GetHeight();
        // Rows are packed without padding: 3 pixels of 24 bits take 9 bytes. The fields are set
        // before Allocate, which gets no arguments and has just the buffer itself to go by.
        buffer.m_Stride = buffer.m_Width * (buffer.GetPixelSize() / 8);
        buffer.Allocate();

        Gdiplus::Rect const rect(0, 0, static_cast<INT>(buffer.m_Width), static_cast<INT>(buffer.m_Height));
        Gdiplus::BitmapData data;
        Gdiplus::Status s = pBitmap->LockBits(&rect, Gdiplus::ImageLockModeRead, lock, &data);
        if (s != Gdiplus::Ok)
        {
            YLogLine(LOG_CH_ERROR) << "GDI+ bitmap to pixels - FAILED - lock bits - " << static_cast<int>(s);
            return false;
        }
        if (buffer.m_Data != nullptr)
        {
            // The destination's own extent bounds every row copy.
            std::uint64_t const rowBytes = static_cast<std::uint64_t>(buffer.m_Width) * (buffer.GetPixelSize() / 8);
            std::uint64_t const rows =
                buffer.m_Stride == 0 ? 0 : std::min<std::uint64_t>(buffer.m_Height, buffer.m_Size / buffer.m_Stride);
            // A single copy needs equal strides and a buffer holding nothing but pixel rows. With
            // strides of 9 and 12 the loop below is used instead.
            if (data.Stride == static_cast<INT>(buffer.m_Stride) && buffer.m_Size == rowBytes * buffer.m_Height &&
                rows == buffer.m_Height)
                std::memcpy(buffer.m_Data, data.Scan0, static_cast<std::size_t>(buffer.m_Size));
            else
            {
                // A negative GDI+ stride means that rows run backwards in memory from Scan0. Its
                // absolute value limits the row length, while the signed value is kept for
                // stepping from row to row.
                std::uint64_t const n = std::min<std::uint64_t>(
                    {rowBytes, static_cast<std::uint64_t>(buffer.m_Stride),
                     static_cast<std::uint64_t>(data.Stride < 0 ? -static_cast<std::int64_t>(data.Stride)
                                                                : data.Stride)});
                for (std::uint64_t r = 0; r < rows; ++r)
                    std::memcpy(buffer.m_Data + r * buffer.m_Stride,
                                static_cast<std::uint8_t const*>(data.Scan0) +
                                    static_cast<std::int64_t>(r) * data.Stride,
                                static_cast<std::size_t>(n));
            }
        }
        // The pixels are already copied at this point, so a failed unlock is logged but the result
        // is still true.
        s = pBitmap->UnlockBits(&data);
        if (s != Gdiplus::Ok)
            YLogLine(LOG_CH_WARNING) << "GDI+ bitmap to pixels - WARN - failed to lock bits - " << static_cast<int>(s);
        return true;
    }
    catch (...)
    {
        // The null check is needed because the assertion on pBitmap lies inside the try block.
        if (pBitmap != nullptr)
            YLogLine(LOG_CH_ERROR, YLogLine::NoTime)
                << "Pixel format - " << static_cast<int>(pBitmap->GetPixelFormat()) << " - width - "
                << pBitmap->GetWidth() << " - height - " << pBitmap->GetHeight();
        Y_LOG_CURRENT_RECORD(LOG_CH_ERROR);
        throw;
    }
}

bool YGDIPlusHelper::ToPNG(Gdiplus::Bitmap* pBitmap, unsigned int compression, YBuffer& out)
{
    if (pBitmap == nullptr)
        return false;
    CLSID clsid;
    if (!GetEncoderClsid(L"image/png", &clsid))
        return false;
    // The structure has room for one parameter built in, so a single one needs no extra
    // allocation.
    Gdiplus::EncoderParameters params;
    params.Count = 1;
    params.Parameter[0].Guid = Gdiplus::EncoderCompression;
    params.Parameter[0].NumberOfValues = 1;
    params.Parameter[0].Type = Gdiplus::EncoderParameterValueTypeLong;
    // The parameter holds only a pointer to this variable, so it must stay alive until Save has
    // returned.
    ULONG value = compression;
    params.Parameter[0].Value = &value;

    // The adapter is a COM object and is let go with Release, not delete. Both the throwing and
    // the normal path do so exactly once.
    YIStreamAdapter* stream = new YIStreamAdapter(&out, false);
    Gdiplus::Status s;
    try
    {
        s = pBitmap->Save(stream, &clsid, &params);
    }
    catch (...)
    {
        stream->Release();
        throw;
    }
    stream->Release();
    if (s != Gdiplus::Ok)
    {
        YLogLine(LOG_CH_ERROR) << "Convert GDI+ bitmap to PNG - FAILED - " << static_cast<int>(s);
        return false;
    }
    return true;
}

// Finds the installed encoder with the given MIME type. On false, *pClsid is left untouched.
bool YGDIPlusHelper::GetEncoderClsid(std::wstring const& mimeType, CLSID* pClsid)
{
    if (mimeType.empty() || pClsid == nullptr)
        return false;
    UINT count = 0, size = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0)
        return false;
    // The block is sized in bytes, not as count entries, because GDI+ also places the strings that
    // the entries point to inside it. It must therefore outlive the search.
    std::vector<std::uint8_t> memory(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(memory.data());
    if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok)
        return false;
    // The comparison is by content and case-sensitive, so "image/PNG" would not match "image/png".
    // The first match wins.
    for (UINT i = 0; i < count; ++i)
        if (codecs[i].MimeType != nullptr && mimeType == codecs[i].MimeType)
        {
            *pClsid = codecs[i].Clsid;
            return true;
        }
    return false;
}
