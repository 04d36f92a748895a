// Additive rasterizing, the alpha mask loop and small pixel tools.
#include "YGfx/YImageTools.h"

#include <algorithm>
#include <cmath>

// Each channel is summed as unsigned and capped at 255 before it is narrowed back to a byte, so
// bright areas saturate instead of wrapping: 200 + 100 gives 255, not 44.
YBGR888 YImageTools::PixelBlend_Add(YBGR888 a, YBGR888 b)
{
    auto add = [](unsigned x, unsigned y) { return static_cast<unsigned char>(std::min(x + y, 255u)); };
    return YBGR888{add(a.b, b.b), add(a.g, b.g), add(a.r, b.r)};
}

// Takes destRect as fractions of the destination size, turns it into whole pixels and hands the
// drawing to Rasterize_Add. An operation other than Add leaves the destination unchanged.
void YImageTools::Rasterize(IImageData<YBGR888 const> const& source, IImageData<YBGR888>& destination,
                            YRect<float> sourceRect, YRect<float> destRect, IEBlendOp operation)
{
    if (source.m_Width == 0 || source.m_Height == 0 || destination.m_Width == 0 || destination.m_Height == 0)
        return;
    sourceRect.Normalize();
    destRect.Normalize();
    // A start edge above 1 keeps its fractional part: 1.25 becomes 0.25 and 2.0 becomes 0.
    auto edgeStart = [](float v) { return v > 1.0f ? v - std::floor(v) : v; };
    // An end edge above 1 wraps the same way, but a whole number becomes 1 rather than 0, so a
    // rectangle from 1.0 to 2.0 does not end at pixel 0.
    auto edgeEnd = [](float v) {
        if (v <= 1.0f)
            return v;
        float const f = v - std::floor(v);
        return f == 0.0f ? 1.0f : f;
    };
    destRect.left = edgeStart(destRect.left);
    destRect.top = edgeStart(destRect.top);
    destRect.right = edgeEnd(destRect.right);
    destRect.bottom = edgeEnd(destRect.bottom);
    // Pixel edges clipped to the destination (negative or reversed edges draw nothing).
    auto pixel = [](float v, std::uint32_t size) -> std::uint32_t {
        // The negated test also sends NaN to 0.
        if (!(v > 0.0f))
            return 0;
        // The clamp comes before the cast because converting an out-of-range floating value to an
        // integer is undefined. With size 101, an edge of 0.5 gives 50.5 and so pixel 50.
        double const p = std::trunc(static_cast<double>(v) * size);
        return p >= size ? size : static_cast<std::uint32_t>(p);
    };
    YRect<unsigned> const px(pixel(destRect.left, destination.m_Width), pixel(destRect.top, destination.m_Height),
                             pixel(destRect.right, destination.m_Width), pixel(destRect.bottom, destination.m_Height));
    // This also keeps the two divisions below from dividing by zero.
    if (px.left >= px.right || px.top >= px.bottom)
        return;
    float const pw = static_cast<float>(px.right - px.left);
    float const ph = static_cast<float>(px.bottom - px.top);
    // Source distance per destination pixel: a source span of 1.0 drawn over 4 pixels advances by
    // 0.25.
    float const xStep = (sourceRect.right - sourceRect.left) / pw;
    float const yStep = (sourceRect.bottom - sourceRect.top) / ph;
    if (operation == Add)
        Rasterize_Add(source, destination, sourceRect, px, xStep, yStep);
}

// Walks pixelRect with exclusive right and bottom edges, sampling the source at (u, v) and adding
// the sample to what the destination already holds.
void YImageTools::Rasterize_Add(IImageData<YBGR888 const> const& source, IImageData<YBGR888>& destination,
                                YRect<float> const& sourceRect, YRect<unsigned> const& pixelRect, float xStep,
                                float yStep)
{
    std::uint32_t const right = std::min(pixelRect.right, destination.m_Width);
    std::uint32_t const bottom = std::min(pixelRect.bottom, destination.m_Height);
    float v = sourceRect.top;
    for (std::uint32_t y = pixelRect.top; y < bottom; ++y)
    {
        float u = sourceRect.left;
        // Rows are packed with no padding, so the stride is m_Width pixels; the cast keeps the
        // offset from overflowing 32 bits.
        YBGR888* row = destination.m_Pixels + static_cast<std::size_t>(y) * destination.m_Width;
        for (std::uint32_t x = pixelRect.left; x < right; ++x)
        {
            row[x] = PixelBlend_Add(GetPixelBilinear(u, v, source), row[x]);
            u += xStep;
        }
        v += yStep;
    }
}

// Lowers each pixel's alpha by the brightness of the mask pixel at the same index: a white mask
// gives alpha 0 and a black one keeps it. Both arrays hold width * height packed pixels, and the
// mask's own alpha is ignored.
void YImageTools::AddAlphaMask(YBGRA8888* pixels, YBGRA8888 const* mask, std::uint32_t width, std::uint32_t height)
{
    std::size_t const n = static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < n; ++i)
    {
        // A mask grey of 100 gives m = 155, so an alpha of 200 becomes 155 * 200 / 255 = 121.
        unsigned const g = (mask[i].b + mask[i].g + mask[i].r) / 3;
        unsigned char const m = static_cast<unsigned char>(255 - g);
        float const a = static_cast<float>(m) * static_cast<float>(pixels[i].a) / 255.0f;
        pixels[i].a = static_cast<unsigned char>(std::min(a, 255.0f));
    }
}

// Swaps the extension for a mov one. An empty path comes back empty, and so does a path that
// already ends in mov, in any letter case.
std::wstring YImageTools::CreateLivePhotoVideoFileName(std::wstring const& path)
{
    if (path.empty())
        return path;
    std::size_t const slash = path.rfind(L'\\');
    std::size_t const nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    std::size_t const dot = path.rfind(L'.');
    // A dot before the last backslash belongs to a folder name, so "a.b\pic" has no extension and
    // becomes "a.b\pic.MOV".
    bool const hasExt = dot != std::wstring::npos && dot >= nameStart;
    std::wstring const stem = hasExt ? path.substr(0, dot) : path;
    std::wstring ext = hasExt ? path.substr(dot + 1) : L"";
    std::wstring lower = ext;
    for (wchar_t& c : lower)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    if (lower == L"mov")
        return L"";
    // The first letter of the old extension sets the case of the new one: "x.jpg" gives "x.mov"
    // and "x.HEIC" gives "x.MOV".
    bool const lowerFirst = !ext.empty() && ext[0] >= L'a' && ext[0] <= L'z';
    return stem + (lowerFirst ? L".mov" : L".MOV");
}

// Here count is in pixels, and each source element yields two that share one u and v.
void YImageTools::UYVY_To_RGB(YUYVY const* source, YBGR888* destination, int count)
{
    int k = 0;
    auto pixel = [](int y, int u, int v) {
        // Stretches luma from 16..235 to 0..255: 16 gives 0 and 235 gives 255.
        y = (y - 16) * 255 / 219;
        auto clamp = [](int c) { return static_cast<unsigned char>(c < 0 ? 0 : (c > 255 ? 255 : c)); };
        return YBGR888{clamp(y + ((u * 1814) >> 10)), clamp(y - ((u * 352 + v * 731) >> 10)),
                       clamp(y + ((v * 1436) >> 10))};
    };
    for (int m = 0; count > 0; ++m)
    {
        YUYVY const& p = source[m];
        int const u = static_cast<int>((p.u - 128) * 1.28);
        int const v = static_cast<int>((p.v - 128) * 1.28);
        int y0 = p.y0, y1 = p.y1;
        // The sharpening below reads the elements before and after this one, so the first pair and
        // the last one use their luma as it is.
        if (k > 0 && count > 2)
        {
            // The weights -1, 7, -1 over 5 add up to 1, so flat areas keep their value, while
            // neighbours of 100 and 120 around a 120 give 124.
            y0 = (-source[m - 1].y1 + 7 * p.y0 - p.y1) / 5;
            y1 = (-p.y0 + 7 * p.y1 - source[m + 1].y0) / 5;
        }
        else
            ++k;
        *destination++ = pixel(y0, u, v);
        // An odd count ends here, after the first pixel of the last pair.
        if (--count == 0)
            break;
        *destination++ = pixel(y1, u, v);
        --count;
    }
}
