// Pixel types, the image view and the per-pixel-type algorithms: blit, quarter turns, mirrors,
// pixel-type conversion and the reduction to RGB565 with optional error diffusion.
#pragma once

#include "YGfx/YGeometry.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

// A forward declaration is enough for pointer parameters and spares users of this header the
// thread pool's own header.
class YBoostMultiExecutorBase;

#pragma pack(push, 1)
// Member order is the byte order in memory, and code here also fills these structs by position, as
// in {b, g, r}. Reordering members would swap colours silently.
struct YBGR888
{
    unsigned char b;
    unsigned char g;
    unsigned char r;
};

struct YRGB888
{
    unsigned char r;
    unsigned char g;
    unsigned char b;
};

struct YBGRA8888
{
    unsigned char b;
    unsigned char g;
    unsigned char r;
    unsigned char a;
};
#pragma pack(pop)

// Image memory is cast to these types and rows are copied as width * sizeof(T), so one padding
// byte would shift every following pixel.
static_assert(sizeof(YBGR888) == 3 && sizeof(YRGB888) == 3 && sizeof(YBGRA8888) == 4, "packed pixels");

// Static algorithms over bare pixel arrays. Callers own and size the arrays; the routines shown
// here do not check pointers.
class YImageTools
{
public:
    // A view of a bare pixel array: rows top-down, one row exactly width pixels. Owns nothing.
    template <typename T> class IImageData
    {
    public:
        // A zero side gets the inverse 0 instead of a division by zero. Members are initialised in
        // declaration order, so the float sides must stay declared before the inverses that use
        // them.
        IImageData(std::uint32_t width, std::uint32_t height, T* pixels)
            : m_Width(width), m_Height(height), m_WidthF(static_cast<float>(width)),
              m_HeightF(static_cast<float>(height)), m_InvWidth(width != 0 ? 1.0f / m_WidthF : 0.0f),
              m_InvHeight(height != 0 ? 1.0f / m_HeightF : 0.0f), m_Pixels(pixels)
        {
        }

        std::uint32_t m_Width;
        std::uint32_t m_Height;
        float m_WidthF;
        float m_HeightF;
        float m_InvWidth;
        float m_InvHeight;
        T* m_Pixels;
    };

    // Values 1 to 3 double as indices into the kernel tables, offset by one.
    enum IEErrorDiffusion : std::uint32_t
    {
        NoDiffusion = 0,
        FloydSteinberg = 1,
        FloydSteinbergBy8 = 2,
        Kernel6241By8 = 3,
        Sierra2 = 4,
    };

    // Widening of RGB565 fields to 8 bits (single-precision factors, truncated).
    static constexpr float F5 = 255.0f / 31.0f;
    static constexpr float F6 = 255.0f / 63.0f;
    // Scaling spreads the 32 levels over the byte range, where a plain shift would stop at 248: 16
    // becomes 131.6 and is cut to 131.
    static unsigned char Expand5(unsigned int c) { return static_cast<unsigned char>(static_cast<float>(c) * F5); }
    static unsigned char Expand6(unsigned int c) { return static_cast<unsigned char>(static_cast<float>(c) * F6); }

    // Keeps the top 5, 6 and 5 bits; an alpha member is ignored. Red 255, green 128, blue 8 give
    // 31, 32 and 1, packed as 0xFC01.
    template <typename T> static unsigned short To565(T const& p)
    {
        return static_cast<unsigned short>(((p.r >> 3) << 11) | ((p.g >> 2) << 5) | (p.b >> 3));
    }

    // ---- blit -------------------------------------------------------------------------------------------
    // Copies the overlap of the two rectangles' sizes, top-left corners matched, clipped to both images.
    template <typename T>
    static void Blit(IImageData<T const> const& src, YRect<int> s, IImageData<T>& dst, YRect<int> d)
    {
        // Sides are capped to int because the rectangles are signed and may start left of or above
        // the image.
        int const sw = ClampSide(src.m_Width), sh = ClampSide(src.m_Height);
        int const dw = ClampSide(dst.m_Width), dh = ClampSide(dst.m_Height);
        s.Normalize();
        if (s.left >= sw || s.top >= sh || s.right <= 0 || s.bottom <= 0)
            return;
        d.Normalize();
        if (d.left >= dw || d.top >= dh || d.right <= 0 || d.bottom <= 0)
            return;
        // The edges are widened before subtracting, since the distance between two extreme int
        // values does not fit an int.
        long long const w =
            std::min<long long>(static_cast<long long>(s.right) - s.left, static_cast<long long>(d.right) - d.left);
        long long const h =
            std::min<long long>(static_cast<long long>(s.bottom) - s.top, static_cast<long long>(d.bottom) - d.top);
        long long sl, st, sr, sb, dl, dt, dr, db;
        ShapeAndClip(s, w, h, sw, sh, sl, st, sr, sb);
        ShapeAndClip(d, w, h, dw, dh, dl, dt, dr, db);
        // Each rectangle was clipped against its own image, so the smaller remainder counts: 90
        // columns left in the source and 100 in the destination copy 90.
        long long const w2 = std::min(sr - sl, dr - dl);
        long long const h2 = std::min(sb - st, db - dt);
        if (w2 <= 0 || h2 <= 0)
            return;
        for (long long k = 0; k < h2; ++k)
        {
            T const* from = src.m_Pixels + (static_cast<std::size_t>(st + k) * src.m_Width + sl);
            T* to = dst.m_Pixels + (static_cast<std::size_t>(dt + k) * dst.m_Width + dl);
            // memcpy needs separate memory, so source and destination rows must not overlap.
            std::memcpy(to, from, static_cast<std::size_t>(w2) * sizeof(T));
        }
    }

    // ---- quarter turns and mirrors -----------------------------------------------------------------------
    // The destination of a turn is H wide and W high. Source and destination are different arrays.
    template <typename T> static void Rotate90CW(T const* src, T* dst, std::uint32_t w, std::uint32_t h)
    {
        // The old row, counted from the bottom, becomes the new column. In a 3 by 2 image pixel
        // (0, 0) goes to index 1, the top right corner of the 2 wide result. The size_t counters
        // keep the index products from overflowing 32 bits.
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                dst[x * h + (h - 1 - y)] = src[y * w + x];
    }

    template <typename T> static void Rotate90CCW(T const* src, T* dst, std::uint32_t w, std::uint32_t h)
    {
        // The old column, counted from the right, becomes the new row: in a 3 by 2 image pixel (0,
        // 0) goes to index 4, the bottom left corner.
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                dst[(w - 1 - x) * h + y] = src[y * w + x];
    }

    template <typename T> static void MirrorH(T const* src, T* dst, std::uint32_t w, std::uint32_t h)
    {
        // Needs two arrays; in one array the second half of a row would read pixels already
        // overwritten. The overload without src works in place.
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                dst[y * w + x] = src[y * w + (w - 1 - x)];
    }

    template <typename T> static void MirrorV(T const* src, T* dst, std::uint32_t w, std::uint32_t h)
    {
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                dst[y * w + x] = src[(h - 1 - y) * w + x];
    }

    template <typename T> static void MirrorH(T* pixels, std::uint32_t w, std::uint32_t h)
    {
        // Stops at half the width, since going on would swap the pairs back. With width 5, columns
        // 0 and 4 and columns 1 and 3 change places and column 2 stays.
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w / 2; ++x)
                std::swap(pixels[y * w + x], pixels[y * w + (w - 1 - x)]);
    }

    template <typename T> static void MirrorV(T* pixels, std::uint32_t w, std::uint32_t h)
    {
        // Half the rows for the same reason; the middle row of an odd height stays where it is.
        for (std::size_t y = 0; y < h / 2; ++y)
            for (std::size_t x = 0; x < w; ++x)
                std::swap(pixels[y * w + x], pixels[(h - 1 - y) * w + x]);
    }

    // ---- pixel-type conversion ------------------------------------------------------------------------------
    static void Convert(unsigned short const* src, YBGR888* dst, std::uint32_t w, std::uint32_t h)
    {
        std::size_t const n = static_cast<std::size_t>(w) * h;
        for (std::size_t i = 0; i < n; ++i)
        {
            unsigned int const p = src[i];
            dst[i].b = Expand5(p & 0x1F);
            dst[i].g = Expand6((p >> 5) & 0x3F);
            // Red needs no mask because nothing lies above bit 15 of the 16-bit source.
            dst[i].r = Expand5(p >> 11);
        }
    }

    static void Convert(unsigned short const* src, YRGB888* dst, std::uint32_t w, std::uint32_t h)
    {
        std::size_t const n = static_cast<std::size_t>(w) * h;
        for (std::size_t i = 0; i < n; ++i)
        {
            unsigned int const p = src[i];
            dst[i].r = Expand5(p >> 11);
            dst[i].g = Expand6((p >> 5) & 0x3F);
            dst[i].b = Expand5(p & 0x1F);
        }
    }

    static void Convert(YBGR888 const* src, YBGRA8888* dst, std::uint32_t w, std::uint32_t h)
    {
        std::size_t const n = static_cast<std::size_t>(w) * h;
        for (std::size_t i = 0; i < n; ++i)
            dst[i] = YBGRA8888{src[i].b, src[i].g, src[i].r, 255};
    }

    // Colour scaled by its opacity (composited over black); alpha 0 copies the colour unchanged.
    static void Convert(YBGRA8888 const* src, YBGR888* dst, std::uint32_t w, std::uint32_t h)
    {
        std::size_t const n = static_cast<std::size_t>(w) * h;
        for (std::size_t i = 0; i < n; ++i)
        {
            YBGRA8888 const& p = src[i];
            if (p.a == 0)
            {
                dst[i] = YBGR888{p.b, p.g, p.r};
                continue;
            }
            // The factor is at most 1, so the scaled colour still fits a byte. Alpha 128 turns 200
            // into 100.4, stored as 100.
            float const k = static_cast<float>(p.a) / 255.0f;
            dst[i] = YBGR888{Scale(p.b, k), Scale(p.g, k), Scale(p.r, k)};
        }
    }

    static unsigned char Scale(unsigned char v, float k) { return static_cast<unsigned char>(k * v); }

    // ---- reduction to RGB565 ----------------------------------------------------------------------------------
    // Dispatcher over the diffusion modes; a mode above Sierra2 throws YException.
    static void Convert_To_16Bit(YBGR888 const* src, unsigned short* dst, std::uint32_t w, std::uint32_t h,
                                 IEErrorDiffusion mode);
    static void Convert_To_16Bit(YBGRA8888 const* src, unsigned short* dst, std::uint32_t w, std::uint32_t h,
                                 IEErrorDiffusion mode);

    // Plain reduction for NoDiffusion: low bits are dropped and no neighbour changes, so smooth
    // gradients can show bands.
    template <typename T>
    static void Convert_To_16Bit(T const* src, unsigned short* dst, std::uint32_t w, std::uint32_t h)
    {
        std::size_t const n = static_cast<std::size_t>(w) * h;
        for (std::size_t i = 0; i < n; ++i)
            dst[i] = To565(src[i]);
    }

    template <typename T>
    static void Convert_To_16Bit_Floyd_Steinberg_Like(T const* src, unsigned short* dst, std::uint32_t w,
                                                      std::uint32_t h, int const kernel[2][3], int shift)
    {
        // The right neighbour takes its weight from kernel[0][2]; kernel[1] covers below left,
        // below and below right. Neighbours outside the image are skipped and their share of the
        // error is lost.
        Diffuse(src, dst, w, h, [&](T* cur, T* next, bool hasNext, std::size_t x, int const err[3]) {
            if (x + 1 < w)
                Spread(cur[x + 1], kernel[0][2], err, shift);
            // Without a following row the next buffer holds no valid pixels; for a one-row image
            // it was never filled.
            if (!hasNext)
                return;
            if (x > 0)
                Spread(next[x - 1], kernel[1][0], err, shift);
            Spread(next[x], kernel[1][1], err, shift);
            if (x + 1 < w)
                Spread(next[x + 1], kernel[1][2], err, shift);
        });
    }

    template <typename T>
    static void Convert_To_16Bit_Sierra2(T const* src, unsigned short* dst, std::uint32_t w, std::uint32_t h)
    {
        // Index 2 is the current column. The weights of both rows add up to 16, matching the shift
        // of 4, so apart from rounding and borders the whole error is passed on.
        static constexpr int row0[5] = {0, 0, 0, 4, 3};
        static constexpr int row1[5] = {1, 2, 3, 2, 1};
        Diffuse(src, dst, w, h, [&](T* cur, T* next, bool hasNext, std::size_t x, int const err[3]) {
            for (int k = 1; k <= 2; ++k)
                if (x + k < w)
                    Spread(cur[x + k], row0[2 + k], err, 4);
            if (!hasNext)
                return;
            for (int k = -2; k <= 2; ++k)
            {
                // x is unsigned, so this must be tested before x + k is used: x = 1 with k = -2
                // would wrap to a huge index.
                if (k < 0 && x < static_cast<std::size_t>(-k))
                    continue;
                if (k > 0 && x + k >= w)
                    continue;
                Spread(next[x + k], row1[2 + k], err, 4);
            }
        });
    }

    // Resampling, drawing, sniffing and image facts.
#include "YGfx/YImageToolsGeomMembers.inc"

private:
    static int ClampSide(std::uint32_t side) { return side > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(side); }

    static void ShapeAndClip(YRect<int> const& r, long long w, long long h, int imageW, int imageH, long long& l,
                             long long& t, long long& rr, long long& b)
    {
        l = r.left;
        t = r.top;
        // The far edge is taken from the unclipped start, so it must be computed before l is
        // raised to 0. Left -10 with width 100 ends at 90, which leaves 90 columns; the other
        // order would give 100.
        rr = std::min<long long>(l + w, imageW);
        b = std::min<long long>(t + h, imageH);
        l = std::max<long long>(l, 0);
        t = std::max<long long>(t, 0);
    }

    // Adds one weighted share of the error to a neighbour; alpha stays as it is. The shift rounds
    // down, also for negative errors: 7 * -3 = -21 shifted by 4 gives -2.
    template <typename T> static void Spread(T& p, int weight, int const err[3], int shift)
    {
        p.r = ClampByte(p.r + ((weight * err[0]) >> shift));
        p.g = ClampByte(p.g + ((weight * err[1]) >> shift));
        p.b = ClampByte(p.b + ((weight * err[2]) >> shift));
    }

    // Without the limit a bright pixel pushed to 260 would wrap to 4 and show as a dark dot.
    static unsigned char ClampByte(int v) { return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

    // Two working rows of source pixels; each pixel is reduced, its error handed to `spread`.
    template <typename T, typename Spreader>
    static void Diffuse(T const* src, unsigned short* dst, std::uint32_t w, std::uint32_t h, Spreader spread)
    {
        if (w == 0 || h == 0)
            return;
        // The errors are added to working copies, so the const source stays untouched and two rows
        // are enough for any height.
        std::unique_ptr<T[]> rows(new T[static_cast<std::size_t>(w) * 2]);
        T* cur = rows.get();
        T* next = rows.get() + w;
        std::memcpy(cur, src, static_cast<std::size_t>(w) * sizeof(T));
        for (std::size_t y = 0; y < h; ++y)
        {
            bool const hasNext = y + 1 < h;
            // The following row must be loaded before the current one is processed, because spread
            // adds errors to it.
            if (hasNext)
                std::memcpy(next, src + (y + 1) * w, static_cast<std::size_t>(w) * sizeof(T));
            for (std::size_t x = 0; x < w; ++x)
            {
                T const& p = cur[x];
                unsigned short const v = To565(p);
                dst[y * w + x] = v;
                // Error against the colour the 565 value expands to, in the order r, g, b that
                // Spread expects. Red 128 is stored as 16, which expands to 131, so the error is
                // -3.
                int const err[3] = {static_cast<int>(p.r) - Expand5(v >> 11),
                                    static_cast<int>(p.g) - Expand6((v >> 5) & 0x3F),
                                    static_cast<int>(p.b) - Expand5(v & 0x1F)};
                spread(cur, next, hasNext, x, err);
            }
            // The row that has collected the errors becomes current; the used one is overwritten
            // by the next load.
            std::swap(cur, next);
        }
    }
};
