// Resized copies of an image: own nearest and bilinear routines, GDI+ interpolation, pad and crop.
#include "YGfx/YImage.h"

#include "YGfx/YGDIPlus/YGDIPlusHelper.h"
#include "YGfx/YGfxRecord.h"
#include "YGfx/YPixelBuffer.h"
#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"

#include <cstring>
#include <memory>

namespace
{
// A mode without its own case, Bilinear included, draws with plain GDI+ bilinear; ResizeGDIPlus
// rejects values above GDIPlusHighQualityBicubic before it calls this.
Gdiplus::InterpolationMode ToInterpolation(std::uint32_t mode)
{
    switch (mode)
    {
    case YImage::Nearest:
        return Gdiplus::InterpolationModeNearestNeighbor;
    case YImage::GDIPlusHighQualityBilinear:
        return Gdiplus::InterpolationModeHighQualityBilinear;
    case YImage::GDIPlusBicubic:
        return Gdiplus::InterpolationModeBicubic;
    case YImage::GDIPlusHighQualityBicubic:
        return Gdiplus::InterpolationModeHighQualityBicubic;
    default:
        return Gdiplus::InterpolationModeBilinear;
    }
}

// Limits a rectangle to (0, 0, width, height) and orders its edges.
YRect<unsigned> Limit(YRect<unsigned> r, unsigned width, unsigned height)
{
    // Unsigned edges cannot go below zero, so only the upper side is cut. A rectangle wholly
    // outside collapses to an empty one: with width 100, edges 120 and 150 both become 100.
    r.left = std::min(r.left, width);
    r.right = std::min(r.right, width);
    r.top = std::min(r.top, height);
    r.bottom = std::min(r.bottom, height);
    r.Normalize();
    return r;
}

// T must match the image's bytes per pixel. Nothing checks it here, so callers branch on the pixel
// size first.
template <typename T> T const* Pixels(YImage const& image)
{
    return reinterpret_cast<T const*>(image.GetData());
}
template <typename T> T* Pixels(YImage& image)
{
    return reinterpret_cast<T*>(image.GetData());
}

// The own bilinear scale of a 3- or 4-byte image into a destination already sized.
void OwnBilinear(YImage const& source, YImage& destination)
{
    // The target size comes from the destination itself, so it must already be allocated in the
    // source's format.
    std::uint32_t const sw = source.GetWidth(), sh = source.GetHeight();
    std::uint32_t const dw = destination.GetWidth(), dh = destination.GetHeight();
    // Whatever is not 4 bytes is read as 3-byte pixels, so 16-bit images must not come here.
    if (source.GetBytesPerPixel() == 4)
        YImageTools::ResizeBilinear(Pixels<YBGRA8888>(source), Pixels<YBGRA8888>(destination), sw, sh, dw, dh);
    else
        YImageTools::ResizeBilinear(Pixels<YBGR888>(source), Pixels<YBGR888>(destination), sw, sh, dw, dh);
}

// Gives black, and for 4-byte pixels also alpha 0. An image without memory is left alone, as
// memset must not get a null pointer.
void ZeroFill(YImage& image)
{
    if (image.GetData() != nullptr && image.Size() != 0)
        std::memset(image.GetData(), 0, static_cast<std::size_t>(image.Size()));
}
} // namespace

// Scales into destination, which takes this image's format. It must be another object, because it
// is resized before the source pixels are read. The pool serves only the high-quality bicubic
// branch; the other modes run on the calling thread.
void YImage::Resize(YImage& destination, unsigned width, unsigned height, bool proportional, IEResizeMode mode,
                    YBoostMultiExecutorBase* pool) const
{
    try
    {
        // An empty source leaves destination as it was.
        if (IsEmpty())
            return;
        // Replaces the local width and height with the fitted size, so the caller has to read the
        // real size from destination.
        if (proportional)
            YImageTools::GetProportionalSize(m_Width, m_Height, width, height, true);
        // Captures width and height by reference and therefore sees the fitted size. It is a
        // lambda because the fallbacks below have to run it again.
        auto prepare = [&]() {
            destination.SetFormat(m_Format);
            destination.SetDimensions(width, height);
            destination.AllocateMemory();
        };
        prepare();
        switch (m_BytesPerPixel)
        {
        case 4:
        case 3:
            if (mode == Nearest)
            {
                if (m_BytesPerPixel == 4)
                    YImageTools::ResizeLinear(Pixels<YBGRA8888>(*this), Pixels<YBGRA8888>(destination), m_Width,
                                              m_Height, width, height);
                else
                    YImageTools::ResizeLinear(Pixels<YBGR888>(*this), Pixels<YBGR888>(destination), m_Width, m_Height,
                                              width, height);
            }
            else if (mode == Bilinear)
                OwnBilinear(*this, destination);
            else if (mode == GDIPlusHighQualityBicubic)
            {
                // The own separable form of GDI+'s high-quality bicubic (same kernel, edges and rounding).
                if (m_BytesPerPixel == 4)
                    YImageTools::ResizeHighQualityBicubic(Pixels<YBGRA8888>(*this), Pixels<YBGRA8888>(destination),
                                                          m_Width, m_Height, width, height, pool);
                else
                    YImageTools::ResizeHighQualityBicubic(Pixels<YBGR888>(*this), Pixels<YBGR888>(destination), m_Width,
                                                          m_Height, width, height, pool);
            }
            else if (mode <= GDIPlusHighQualityBicubic)
            {
                // A failed GDI+ path falls back to the own bilinear scale.
                if (!ResizeGDIPlus(destination, width, height, mode))
                {
                    // ResizeGDIPlus can give destination new dimensions and a new format through
                    // OnAllocate and still fail afterwards, so the layout is set up again before
                    // OwnBilinear relies on it.
                    prepare();
                    OwnBilinear(*this, destination);
                }
            }
            else
                ZeroFill(destination);
            break;
        case 2:
            if (mode == Nearest)
                YImageTools::ResizeLinear(Pixels<unsigned short>(*this), Pixels<unsigned short>(destination), m_Width,
                                          m_Height, width, height);
            else if (mode == Bilinear)
            {
                // 16-bit bilinear detours through 24 bits: the nested call lands in the 3-byte
                // branch and leaves destination as 24-bit BGR, so the last step must bring it back
                // to RGB565.
                YImage temporary;
                ChangeFormat(temporary, PF_24bppBGR, YImageTools::NoDiffusion);
                temporary.Resize(destination, width, height, proportional, Bilinear);
                destination.ChangeFormat(PF_16bppRGB565, YImageTools::NoDiffusion);
            }
            else if (mode <= GDIPlusHighQualityBicubic)
            {
                if (!ResizeGDIPlus(destination, width, height, mode))
                {
                    // Unlike the 3- and 4-byte branch, a GDI+ failure here ends in a black image
                    // of the requested size, not in another scaler.
                    prepare();
                    ZeroFill(destination);
                }
            }
            else
                ZeroFill(destination);
            break;
        default:
            // Thrown after prepare(), so destination has already changed its size and format when
            // the caller gets the exception.
            Y_THROW("Internal error - resize not implemented for this bpp", static_cast<int>(m_BytesPerPixel));
        }
    }
    catch (...)
    {
        // Logged here and passed on, in contrast to ResizeGDIPlus, which turns exceptions into
        // false.
        Y_LOG_CURRENT_RECORD(LOG_CH_ERROR);
        throw;
    }
}

// Stretches the whole image over the whole target; the aspect ratio is not kept.
bool YImage::ResizeGDIPlus(YImage& destination, unsigned width, unsigned height, IEResizeMode mode) const
{
    return ResizeGDIPlus(destination, YRect<unsigned>(0, 0, m_Width, m_Height), YRect<unsigned>(0, 0, width, height),
                         width, height, mode);
}

// Draws sourceRect into destRect on a fresh bitmap of width by height, then copies that bitmap
// into destination. Destination is first touched in the final copy, so an earlier failure leaves
// it unchanged. Failures are logged and reported as false.
bool YImage::ResizeGDIPlus(YImage& destination, YRect<unsigned> const& sourceRect, YRect<unsigned> const& destRect,
                           unsigned width, unsigned height, IEResizeMode mode) const
{
    try
    {
        YPixelBuffer view;
        PopulatePixelBuffer(view);
        std::unique_ptr<Gdiplus::Bitmap> source(YGDIPlusHelper::FromPixels(view));
        if (!source)
        {
            YLogLine(LOG_CH_ERROR) << "Resize image (GDI+) - FAILED - bitmap from pixels";
            return false;
        }
        Gdiplus::PixelFormat format = 0;
        GdipGetImagePixelFormat(source.get(), &format);
        // Stride 0 with a null pixel pointer makes GDI+ allocate the bitmap's memory itself.
        std::unique_ptr<Gdiplus::Bitmap> target(
            new Gdiplus::Bitmap(static_cast<INT>(width), static_cast<INT>(height), 0, format, nullptr));
        // GDI+ constructors do not throw; a bitmap that could not be created shows only in its
        // status.
        if (target->GetLastStatus() != Gdiplus::Ok)
        {
            YLogLine(LOG_CH_ERROR) << "Resize image (GDI+) - FAILED - new bitmap - "
                                   << static_cast<int>(target->GetLastStatus());
            return false;
        }
        std::unique_ptr<Gdiplus::Graphics> graphics(Gdiplus::Graphics::FromImage(target.get()));
        // This throw does not reach the caller: the catch below logs it and returns false.
        if (mode > GDIPlusHighQualityBicubic)
            Y_THROW("Internal error - unknown reize type", static_cast<int>(mode));
        graphics->SetInterpolationMode(ToInterpolation(mode));

        YRect<unsigned> const s = Limit(sourceRect, m_Width, m_Height);
        YRect<unsigned> const d = Limit(destRect, width, height);
        Gdiplus::ImageAttributes attributes;
        // Filtering near an edge reads beyond the source rectangle. Mirrored tiling supplies image
        // pixels there; without it the border would blend with empty surroundings and show a faint
        // frame.
        attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY, Gdiplus::Color(0xFF000000u), FALSE);
        Gdiplus::Status const drawn =
            graphics->DrawImage(source.get(),
                                Gdiplus::Rect(static_cast<INT>(d.left), static_cast<INT>(d.top),
                                              static_cast<INT>(d.Width()), static_cast<INT>(d.Height())),
                                static_cast<INT>(s.left), static_cast<INT>(s.top), static_cast<INT>(s.Width()),
                                static_cast<INT>(s.Height()), Gdiplus::UnitPixel, &attributes);
        // The Graphics is bound to target, so it is released before the pixels are read back from
        // that bitmap.
        source.reset();
        graphics.reset();
        if (drawn != Gdiplus::Ok)
        {
            YLogLine(LOG_CH_ERROR) << "Resize image (GDI+) - FAILED - draw image - " << static_cast<int>(drawn);
            return false;
        }

        YPixelBuffer result;
        // The hook lets destination allocate its own memory and lend it to the buffer, so the
        // pixels are written in place without an intermediate copy.
        result.m_OnAllocate = [&destination](YPixelBuffer& buffer) { destination.OnAllocate(buffer); };
        if (!YGDIPlusHelper::ToPixels(target.get(), result))
        {
            YLogLine(LOG_CH_ERROR) << "Resize image (GDI+) - FAILED - bitmap to pixels";
            return false;
        }
        return true;
    }
    catch (...)
    {
        // Turning the exception into false keeps the callers' fallbacks working.
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

// Works out the two rectangles for crop, pad or stretch and leaves the drawing to the overload
// above. The margins are totals of both sides, not the width of one bar.
bool YImage::ResizeGDIPlus(YImage& destination, unsigned width, unsigned height, unsigned& hMargin, unsigned& vMargin,
                           IEResizeMode mode, IEResizeType type) const
{
    // Sides below 2 pixels are refused before either margin is written.
    if (m_Width < 2 || m_Height < 2 || width < 2 || height < 2)
        return false;
    hMargin = 0;
    vMargin = 0;
    YRect<unsigned> source(0, 0, m_Width, m_Height);
    YRect<unsigned> dest(0, 0, width, height);
    if (type == Crop)
    {
        std::uint32_t cw = m_Width, ch = m_Height;
        // Here the target's shape is fitted into the source, the reverse of the pad case, to find
        // the part of the source to keep.
        YImageTools::GetProportionalSize(width, height, cw, ch, true);
        // Half of the surplus goes on each side. If cw is 300 in a source 400 wide, ox is 50 and
        // columns 50 to 350 are kept; with an odd surplus, as in 401, the kept part is one pixel
        // wider than cw.
        unsigned const ox = cw < m_Width ? (m_Width - cw) >> 1 : 0;
        unsigned const oy = ch < m_Height ? (m_Height - ch) >> 1 : 0;
        source = YRect<unsigned>(ox, oy, m_Width - ox, m_Height - oy);
    }
    else if (type == Pad)
    {
        std::uint32_t fw = width, fh = height;
        YImageTools::GetProportionalSize(m_Width, m_Height, fw, fh, true);
        // With width 200 and fw 150 the margin is 50 and the picture spans 25 to 175. An odd
        // margin of 51 puts 25 pixels on the left and 26 on the right.
        hMargin = width > fw ? width - fw : 0;
        vMargin = height > fh ? height - fh : 0;
        dest = YRect<unsigned>(hMargin >> 1, vMargin >> 1, (hMargin >> 1) + fw, (vMargin >> 1) + fh);
    }
    else if (type != Stretch)
        Y_THROW("Internal error - unknown resize type", static_cast<int>(type));
    return ResizeGDIPlus(destination, source, dest, width, height, mode);
}

// Fills exactly width by height, either with the whole picture between bars (pad) or with its
// centre part (crop). Nearest and Bilinear use the own routines, the modes up to
// GDIPlusHighQualityBicubic use GDI+.
void YImage::ResizeAndPaddOrCrop(YImage& destination, unsigned width, unsigned height, unsigned& hMargin,
                                 unsigned& vMargin, bool pad, IEResizeMode mode) const
{
    try
    {
        if (IsEmpty())
            return;
        destination.SetFormat(m_Format);
        destination.SetDimensions(width, height);
        destination.AllocateMemory();
        // A mode above GDIPlusHighQualityBicubic matches no branch below, so this black image is
        // then the result.
        ZeroFill(destination);
        if (!pad)
        {
            // The own crop routines do not report margins, so they are set here.
            hMargin = 0;
            vMargin = 0;
        }
        std::uint32_t const bpp = m_BytesPerPixel;
        if (bpp != 2 && bpp != 3 && bpp != 4)
            Y_THROW(pad ? "Internal error - resize not implemented for bytes per pixel - "
                        : "Internal error - crop resize not implemented for bytes per pixel - ",
                    static_cast<int>(bpp));
        // The tag's value is ignored; its type alone selects the pixel type, so one body serves 2,
        // 3 and 4 bytes per pixel.
        auto run = [&](auto tag) {
            using T = decltype(tag);
            T const* src = Pixels<T>(*this);
            T* dst = Pixels<T>(destination);
            if (pad)
            {
                std::uint32_t fw = width, fh = height;
                YImageTools::GetProportionalSize(m_Width, m_Height, fw, fh, true);
                // Taking the minimum first keeps the unsigned subtraction from wrapping if the
                // fitted side exceeds the target.
                hMargin = width - std::min(width, fw);
                vMargin = height - std::min(height, fh);
                fw = std::min(fw, width);
                fh = std::min(fh, height);
                if (mode == Nearest)
                    YImageTools::ResizeLinearCenter(src, dst, m_Width, m_Height, fw, fh, width, hMargin, vMargin);
                else
                    YImageTools::ResizeBilinearCenter(src, dst, m_Width, m_Height, fw, fh, width, hMargin, vMargin);
            }
            else if (mode == Nearest)
                YImageTools::ResizeLinearPropCenterCropped(src, dst, m_Width, m_Height, width, height);
            else
                YImageTools::ResizeBilinearPropCenterCropped(src, dst, m_Width, m_Height, width, height);
        };
        if (mode == Nearest || mode == Bilinear)
        {
            if (bpp == 4)
                run(YBGRA8888());
            else if (bpp == 3)
                run(YBGR888());
            else
                run(static_cast<unsigned short>(0));
        }
        else if (mode <= GDIPlusHighQualityBicubic)
            ResizeGDIPlus(destination, width, height, hMargin, vMargin, mode, pad ? Pad : Crop);
    }
    catch (...)
    {
        Y_LOG_CURRENT_RECORD(LOG_CH_ERROR);
        throw;
    }
}

// Allocation hook for a pixel buffer: takes format and size from the buffer, allocates, and hands
// back the memory. The image keeps ownership, so the buffer's pointer must not be used after the
// image reallocates or dies.
void YImage::OnAllocate(YPixelBuffer& buffer)
{
    SetFormat(buffer.m_Format);
    SetDimensions(buffer.m_Width, buffer.m_Height);
    AllocateMemory();
    // Rows are packed without padding: 5 pixels of 3 bytes give a stride of 15, not 16. It is
    // computed after the setters so that it reflects the new layout.
    buffer.m_Stride = m_Width * m_BytesPerPixel;
    buffer.m_Size = m_Size;
    buffer.m_Data = m_Data;
}
