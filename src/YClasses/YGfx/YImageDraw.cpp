// Drawing on images: additive rasterizing, borders, alpha from a grey mask, flattening onto a colour.
#include "YGfx/YImage.h"

#include "YGfx/YColor.h"
#include "exceptions/YException.h"

// Draws part of the source onto this image through YImageTools::Rasterize, with the blend
// operation passed on unchanged. The call returns without a message when the images differ in
// format, either one is empty, or pixels are not three bytes wide, so callers must convert both
// images first.
void YImage::Rasterize(YImage const& source, YRect<float> const& sourceRect, YRect<float> const& destRect,
                       YImageTools::IEBlendOp operation)
{
    if (m_Format != source.m_Format || IsEmpty() || source.IsEmpty() || m_BytesPerPixel != 3)
        return;
    YImageTools::IImageData<YBGR888 const> const src(source.m_Width, source.m_Height,
                                                     reinterpret_cast<YBGR888 const*>(source.m_Data));
    YImageTools::IImageData<YBGR888> dst(m_Width, m_Height, reinterpret_cast<YBGR888*>(m_Data));
    YImageTools::Rasterize(src, dst, sourceRect, destRect, operation);
}

void YImage::DrawBorders(YRect<unsigned> const& widths, YBGRA8888 left, YBGRA8888 top, YBGRA8888 right,
                         YBGRA8888 bottom)
{
    if (m_Data == nullptr)
        return;
    // Borders are written in the image's own pixel type, so each colour is converted once before
    // drawing. Convert works on arrays, hence the one-pixel arrays here.
    auto bgr = [](YBGRA8888 const& c) {
        YBGRA8888 one[1] = {c};
        YBGR888 out[1];
        YImageTools::Convert(one, out, 1, 1);
        return out[0];
    };
    // Packs a colour into 5-6-5 bits by dropping the low bits of each channel. Red 255, green 128,
    // blue 8 become 31, 32 and 1, which gives 63488 + 1024 + 1 = 64513. Alpha is ignored.
    auto rgb565 = [](YBGRA8888 const& c) {
        return static_cast<unsigned short>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
    };
    switch (m_BytesPerPixel)
    {
    case 4: {
        YImageTools::IImageData<YBGRA8888> v(m_Width, m_Height, reinterpret_cast<YBGRA8888*>(m_Data));
        YImageTools::DrawBorders(v, widths, left, top, right, bottom);
        break;
    }
    case 3: {
        YImageTools::IImageData<YBGR888> v(m_Width, m_Height, reinterpret_cast<YBGR888*>(m_Data));
        YImageTools::DrawBorders(v, widths, bgr(left), bgr(top), bgr(right), bgr(bottom));
        break;
    }
    case 2: {
        YImageTools::IImageData<unsigned short> v(m_Width, m_Height, reinterpret_cast<unsigned short*>(m_Data));
        YImageTools::DrawBorders(v, widths, rgb565(left), rgb565(top), rgb565(right), rgb565(bottom));
        break;
    }
    default:
        Y_THROW("Internal error - add border not implemented for bytes per pixel - " + std::to_string(m_BytesPerPixel),
                static_cast<int>(m_BytesPerPixel));
    }
}

// Leaves this image as it is and builds the result in destination. When the mask does not fit,
// destination is not touched and nothing is reported.
void YImage::AddAlphaMask(YImage const& mask, YImage& destination) const
{
    if (mask.m_Width != m_Width || mask.m_Height != m_Height)
        return;
    // The mask is read as 32bppBGRA pixels: anything else would be read past its end.
    if (mask.m_Format != PF_32bppBGRA || mask.m_Data == nullptr ||
        mask.m_Size < static_cast<std::uint64_t>(m_Width) * m_Height * 4)
        return;
    switch (m_BytesPerPixel)
    {
    case 4:
        destination.CopyFrom(*this);
        break;
    case 3:
    case 2:
        ChangeFormat(destination, PF_32bppBGRA, YImageTools::NoDiffusion);
        break;
    default:
        Y_THROW("Internal error - add alpha not implemented for bytes per pixel - " + std::to_string(m_BytesPerPixel),
                static_cast<int>(m_BytesPerPixel));
    }
    // The conversion above returns no status that is examined here, so its outcome is checked
    // before the pixels are written as four-byte values.
    if (destination.m_Data == nullptr || destination.m_BytesPerPixel != 4)
        return;
    YImageTools::AddAlphaMask(reinterpret_cast<YBGRA8888*>(destination.m_Data),
                              reinterpret_cast<YBGRA8888 const*>(mask.m_Data), m_Width, m_Height);
}

bool YImage::ReplaceAlphaByColor(YColor const& background)
{
    if (m_Data == nullptr || m_Size == 0 || m_BytesPerPixel != 4)
        return false;
    auto* p = reinterpret_cast<YBGRA8888*>(m_Data);
    std::uint64_t const n = m_Size / 4;
    for (std::uint64_t i = 0; i < n; ++i)
    {
        YBGRA8888& q = p[i];
        // Opaque pixels keep their bytes, which also saves the blend for them.
        if (q.a == 255)
            continue;
        // The pixel's alpha becomes a fraction for Blend: 51 gives 0.2, and 0 gives 0.0.
        float const f = static_cast<float>(q.a) / 255.0f;
        YColor const c = background.Blend(q.r, q.g, q.b, 255, f);
        q.b = c.m_Blue;
        q.g = c.m_Green;
        q.r = c.m_Red;
        q.a = c.m_Alpha;
    }
    return true;
}
