// The GDI+ side of YImage: decoding through GDI+, the allocation handler and PNG saving.
#include "YGfx/YImageGDIPlus.h"

#include "YBuffer/YIStreamAdapter.h"
#include "YFileTools/YFileToolsV2.h"
#include "YGfx/YGDIPlus/YGDIPlusHelper.h"
#include "YGfx/YGfxRecord.h"
#include "YGfx/YImage.h"
#include "YGfx/YPixelBuffer.h"
#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"

#include <cstring>
#include <memory>

namespace
{
// The adapter is reference counted like other COM streams, and GDI+ can hold a reference of its
// own. Releasing ours instead of deleting the object keeps it alive until the last holder lets go.
struct IStreamRelease
{
    void operator()(YIStreamAdapter* p) const { p->Release(); }
};
} // namespace

YGDIPlusInit::YGDIPlusInit()
{
    // Version 1, no debug callback, background thread and external codecs not suppressed; the status is
    // not examined (a failed start leaves the token 0).
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&m_Token, &input, nullptr);
}

YGDIPlusInit g_GDIPlusInit;

// Exceptions are not caught here: they travel to LoadFromBuffer, which logs them as a GDI+
// failure. The file variant below has its own catch block.
bool YImage::LoadFromBufferGDIPlus(YBuffer& buffer)
{
    ClearNoFree();
    // Declared before the bitmap so that the bitmap is destroyed first. GDI+ may decode late and
    // needs the stream for as long as the bitmap exists.
    std::unique_ptr<YIStreamAdapter, IStreamRelease> stream(new YIStreamAdapter(&buffer, false));
    std::unique_ptr<Gdiplus::Bitmap> bitmap(new Gdiplus::Bitmap(stream.get(), FALSE));
    Gdiplus::Status const status = bitmap->GetLastStatus();
    if (status != Gdiplus::Ok)
    {
        YLogLine(LOG_CH_USER_ERROR) << "Load image from stream (GDI+) - FAILED - " << static_cast<int>(status);
        return false;
    }
    YPixelBuffer pixels;
    // Nothing is copied out of pixels after ToPixels, so this handler is the link between the
    // decoded data and this image. It captures this, and pixels is local, so the handler cannot
    // outlive the call.
    pixels.m_OnAllocate = [this](YPixelBuffer& b) { OnAllocate(b); };
    if (YGDIPlusHelper::ToPixels(bitmap.get(), pixels))
        return true;
    // The handler may already have set up the image before ToPixels failed, so the partial result
    // is dropped.
    Clear();
    return false;
}

// Decodes straight from the path, without a YBuffer. A missing file is logged and an undecodable
// one just returns false; an exception is logged and also becomes false.
bool YImage::LoadFromFileGDIPlus(std::wstring const& path)
{
    try
    {
        ClearNoFree();
        if (!YFileToolsV2::FileExists(path.c_str()))
        {
            YLogLine(LOG_CH_INFO) << "Load image (GDI+) - FAILED - file not found - " << path;
            return false;
        }
        std::unique_ptr<Gdiplus::Bitmap> bitmap(new Gdiplus::Bitmap(path.c_str(), FALSE));
        if (bitmap->GetLastStatus() != Gdiplus::Ok)
            return false;
        YPixelBuffer pixels;
        pixels.m_OnAllocate = [this](YPixelBuffer& b) { OnAllocate(b); };
        if (YGDIPlusHelper::ToPixels(bitmap.get(), pixels))
            return true;
        Clear();
        return false;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

// Wraps the image in a YPixelBuffer, turns that into a GDI+ bitmap and encodes it into out. An
// image of size 0 is refused before GDI+ is involved, and exceptions are logged and become false.
bool YImage::SaveToPNG(YBuffer& out, unsigned int compression) const
{
    try
    {
        if (m_Size == 0)
            return false;
        YPixelBuffer view;
        PopulatePixelBuffer(view);
        std::unique_ptr<Gdiplus::Bitmap> bitmap(YGDIPlusHelper::FromPixels(view));
        return YGDIPlusHelper::ToPNG(bitmap.get(), compression, out);
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

// Callers must expect two kinds of failure: null for an incomplete image or a GDI+ error, and an
// exception, logged and then thrown again, for an unsupported pixel size or a failed allocation.
// The returned bitmap holds its own copy of the pixels.
Gdiplus::Bitmap* YImageToGDIPlusBitmap(YImage const& image)
{
    try
    {
        Gdiplus::PixelFormat format;
        switch (image.GetBytesPerPixel())
        {
        case 2:
            format = Gdiplus::PixelFormat16bppRGB565;
            break;
        case 3:
            format = Gdiplus::PixelFormat24bppRGB;
            break;
        case 4:
            format = Gdiplus::PixelFormat32bppARGB;
            break;
        default:
            Y_THROW("Internal error - can't covert YImage pixel format to GDI plus",
                    static_cast<int>(image.GetBytesPerPixel()));
        }
        // Image rows are packed, with no padding. The 64-bit type matters for large images: 40000
        // pixels of 4 bytes make 160000 bytes a row, and 30000 such rows need 4.8 billion bytes,
        // more than 32 bits can hold.
        std::uint64_t const rowBytes = static_cast<std::uint64_t>(image.GetWidth()) * image.GetBytesPerPixel();
        // An image without a complete pixel block is never read from.
        if (image.GetData() == nullptr || image.Size() < rowBytes * image.GetHeight())
        {
            YLogLine(LOG_CH_ERROR) << "YImage to GDI+ bitmap - FAILED - create bitmap - "
                                   << static_cast<int>(Gdiplus::InvalidParameter);
            return nullptr;
        }
        // With a null pixel pointer GDI+ allocates the memory itself, so the bitmap does not
        // depend on the image's block.
        std::unique_ptr<Gdiplus::Bitmap> bitmap(new Gdiplus::Bitmap(
            static_cast<INT>(image.GetWidth()), static_cast<INT>(image.GetHeight()), 0, format, nullptr));
        Gdiplus::Status s = bitmap->GetLastStatus();
        if (s != Gdiplus::Ok)
        {
            YLogLine(LOG_CH_ERROR) << "YImage to GDI+ bitmap - FAILED - create bitmap - " << static_cast<int>(s);
            return nullptr;
        }
        Gdiplus::Rect const rect(0, 0, static_cast<INT>(image.GetWidth()), static_cast<INT>(image.GetHeight()));
        Gdiplus::BitmapData data;
        s = bitmap->LockBits(&rect, Gdiplus::ImageLockModeWrite, format, &data);
        if (s != Gdiplus::Ok)
        {
            YLogLine(LOG_CH_ERROR) << "YImage to GDI+ bitmap - FAILED - lock bits - " << static_cast<int>(s);
            return nullptr;
        }
        // Copied row by row because GDI+ pads rows to four bytes: five pixels of 3 bytes take 15
        // bytes in the image but a stride of 16 in the bitmap. Stride is signed, so the offset is
        // computed in a signed 64-bit type.
        for (std::uint32_t r = 0; r < image.GetHeight(); ++r)
            std::memcpy(static_cast<std::uint8_t*>(data.Scan0) + static_cast<std::int64_t>(r) * data.Stride,
                        image.GetData() + r * rowBytes, static_cast<std::size_t>(rowBytes));
        // Unlocking completes the write, so ownership passes to the caller only after it succeeds;
        // on the earlier returns the unique_ptr deletes the bitmap.
        s = bitmap->UnlockBits(&data);
        if (s != Gdiplus::Ok)
        {
            YLogLine(LOG_CH_ERROR) << "YImage to GDI+ bitmap - FAILED - unlock bits - " << static_cast<int>(s);
            return nullptr;
        }
        return bitmap.release();
    }
    catch (...)
    {
        Y_LOG_CURRENT_RECORD(LOG_CH_ERROR);
        throw;
    }
}

bool GDIPlusBitmapToYImage(Gdiplus::Bitmap* pBitmap, YImage& image)
{
    try
    {
        Y_ASSERT(pBitmap);
        Gdiplus::PixelFormat const source = pBitmap->GetPixelFormat();
        Gdiplus::PixelFormat lock = Gdiplus::PixelFormat32bppARGB;
        EPixelFormat format = PF_32bppBGRA;
        // LockBits converts to the format asked for. Palette images are therefore read as 5-6-5
        // and lose low colour bits, 24-bit images keep their layout, and all other formats become
        // 32-bit with alpha.
        if (source == Gdiplus::PixelFormat16bppRGB565 || source == Gdiplus::PixelFormat8bppIndexed)
        {
            lock = Gdiplus::PixelFormat16bppRGB565;
            format = PF_16bppRGB565;
        }
        else if (source == Gdiplus::PixelFormat24bppRGB)
        {
            lock = Gdiplus::PixelFormat24bppRGB;
            format = PF_24bppBGR;
        }
        // Format and dimensions come before AllocateMemory because the block's size depends on
        // them. From here on the image's former content is gone, even if locking then fails.
        image.SetFormat(format);
        image.SetDimensions(pBitmap->GetWidth(), pBitmap->GetHeight());
        image.AllocateMemory();
        Gdiplus::Rect const rect(0, 0, static_cast<INT>(image.GetWidth()), static_cast<INT>(image.GetHeight()));
        Gdiplus::BitmapData data;
        Gdiplus::Status s = pBitmap->LockBits(&rect, Gdiplus::ImageLockModeRead, lock, &data);
        if (s != Gdiplus::Ok)
        {
            YLogLine(LOG_CH_ERROR) << "GDI+ bitmap to YImage - FAILED - lock bits - " << static_cast<int>(s);
            return false;
        }
        std::uint64_t const rowBytes = static_cast<std::uint64_t>(image.GetWidth()) * image.GetBytesPerPixel();
        for (std::uint32_t r = 0; r < image.GetHeight(); ++r)
            std::memcpy(image.GetData() + r * rowBytes,
                        static_cast<std::uint8_t const*>(data.Scan0) + static_cast<std::int64_t>(r) * data.Stride,
                        static_cast<std::size_t>(rowBytes));
        s = pBitmap->UnlockBits(&data);
        // The pixels are already copied at this point, so a failed unlock is only a warning and
        // the result still counts.
        if (s != Gdiplus::Ok)
            YLogLine(LOG_CH_WARNING) << "GDI+ bitmap to YImage - WARN - failed to lock bits - " << static_cast<int>(s);
        return true;
    }
    catch (...)
    {
        // The null checks let this record be written for a null bitmap too: it then shows format 0
        // and 4294967295 for both dimensions.
        YLogLine(LOG_CH_ERROR, YLogLine::NoTime)
            << "Pixel format - " << (pBitmap != nullptr ? static_cast<int>(pBitmap->GetPixelFormat()) : 0)
            << " - width - " << (pBitmap != nullptr ? pBitmap->GetWidth() : 4294967295u) << " - height - "
            << (pBitmap != nullptr ? pBitmap->GetHeight() : 4294967295u);
        Y_LOG_CURRENT_RECORD(LOG_CH_ERROR);
        throw;
    }
}
