/*
 * Measures text and blends it into a bitmap section. Both entry points clamp the size, try
 * FreeType first, and turn to box glyphs when it is compiled out, has no face or rejects the size.
 * They step by the same advances, so a measured width matches what is drawn. Pixels of either kind
 * go through Plot, which clips them. The FreeType faces are shared and used only under one lock.
 */
#include "TextRaster.h"

#include "win32/ForkSafety.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#ifdef VQ_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace vcl_text
{
namespace
{
void Plot(BITMAP const& t, int x, int y, unsigned cover, std::int32_t color)
{
    if (cover == 0 || x < 0 || y < 0 || x >= t.bmWidth || y >= t.bmHeight)
        return;
    int const bpp = t.bmBitsPixel / 8;
    // The y coordinate counts from the top while rows are stored bottom first, hence the flip.
    auto* p = static_cast<unsigned char*>(t.bmBits) +
              static_cast<std::size_t>(t.bmHeight - 1 - y) * static_cast<std::size_t>(t.bmWidthBytes) +
              static_cast<std::size_t>(x) * static_cast<std::size_t>(bpp);
    unsigned const rgb[3] = {(static_cast<unsigned>(color) >> 16) & 0xFF, (static_cast<unsigned>(color) >> 8) & 0xFF,
                             static_cast<unsigned>(color) & 0xFF}; // blue, green, red
    // Adding 127 rounds the division to nearest: colour 255 at cover 128 over 0 gives 32767 / 255
    // = 128. The fourth byte of a 32-bit pixel is left alone.
    for (int c = 0; c < 3; ++c)
        p[c] = static_cast<unsigned char>((rgb[c] * cover + p[c] * (255 - cover) + 127) / 255);
}

int ClampSize(int pixelSize)
{
    return std::clamp(pixelSize, 1, kMaxPixelSize);
}

// Box glyphs: an outlined cell per character, blanks empty.
struct IBoxFont
{
    int size;
    // Size 10 advances by 7 while the box is 6 wide, leaving a blank column between characters.
    // The minimum of 2 keeps the box at least one pixel wide.
    int Advance() const { return std::max(2, size * 6 / 10 + 1); }
    int Ascent() const { return std::max(1, size * 8 / 10); }
    int Height() const { return size; }

    void Draw(BITMAP const& t, int penX, int baseline, wchar_t ch, std::int32_t color, bool bold) const
    {
        if (ch == L' ' || ch == L'\t')
            return;
        int const w = Advance() - 1, h = std::max(1, size * 7 / 10);
        // Bold thickens the outline inward, so the advance stays the same: size 16 gives a stroke
        // of 2.
        int const stroke = bold ? std::max(1, size / 8) : 1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (x < stroke || y < stroke || x >= w - stroke || y >= h - stroke)
                    Plot(t, penX + x, baseline - h + y, 255, color);
    }
};

#ifdef VQ_HAVE_FREETYPE
char const* const kRegularFonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                     "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"};
char const* const kBoldFonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                                  "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"};

// Owns the FreeType library and one face per weight, loaded at first use. The lock covers loading
// as well as use, because a face carries its current size and glyph.
struct IFreeType
{
    std::mutex lock;
    bool tried = false;
    FT_Library library = nullptr;
    FT_Face regular = nullptr;
    FT_Face bold = nullptr;

    FT_Face Open(char const* const* paths, std::size_t count)
    {
        // Paths are in order of preference; the first one that opens wins.
        for (std::size_t i = 0; i < count; ++i)
        {
            FT_Face face = nullptr;
            if (FT_New_Face(library, paths[i], 0, &face) == 0)
                return face;
        }
        return nullptr;
    }

    // The face for the weight, or null when no font is available (caller holds the lock).
    FT_Face Face(bool wantBold)
    {
        if (!tried)
        {
            // Set before the attempt, so a machine without fonts does not search the disk again on
            // each call.
            tried = true;
            if (FT_Init_FreeType(&library) == 0)
            {
                regular = Open(kRegularFonts, std::size(kRegularFonts));
                bold = Open(kBoldFonts, std::size(kBoldFonts));
            }
        }
        // A missing weight is replaced by the other one, so regular text may come out bold rather
        // than as boxes.
        if (wantBold && bold != nullptr)
            return bold;
        return regular != nullptr ? regular : bold;
    }

    // The faces must go before the library, because FT_Done_FreeType also destroys the faces still
    // open in it.
    ~IFreeType()
    {
        if (regular != nullptr)
            FT_Done_Face(regular);
        if (bold != nullptr)
            FT_Done_Face(bold);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }
};

IFreeType& FreeType()
{
    static IFreeType ft;
    return ft;
}

// Calling FreeType() here constructs the holder first, so its lock exists before this object
// refers to it and outlives it.
platform::ForkSafeLock const g_FontsFork(platform::ForkRank::Fonts, FreeType().lock);

int Round26_6(long v)
{
    // FreeType metrics count 64 units per pixel, and adding 32 rounds to nearest: 95 gives 1, 96
    // gives 2.
    return static_cast<int>((v + 32) >> 6);
}

// Walks the glyphs of the text; false when FreeType cannot serve the request.
template <typename F> bool WithFace(int pixelSize, bool bold, F&& f)
{
    IFreeType& ft = FreeType();
    // Held until the callback returns, since another thread could otherwise change the size or
    // replace the loaded glyph midway.
    std::lock_guard<std::mutex> guard(ft.lock);
    FT_Face face = ft.Face(bold);
    if (face == nullptr || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0)
        return false;
    f(face);
    return true;
}
#endif
} // namespace

TSize Measure(std::wstring const& text, int pixelSize, bool bold)
{
    int const size = ClampSize(pixelSize);
#ifdef VQ_HAVE_FREETYPE
    TSize result;
    if (WithFace(size, bold, [&](FT_Face face) {
            long width = 0;
            for (wchar_t ch : text)
                if (FT_Load_Char(face, static_cast<FT_ULong>(ch), FT_LOAD_DEFAULT) == 0)
                    width += face->glyph->advance.x;
            // Advances are summed in 1/64 pixels and rounded once, so rounding errors do not add
            // up over a long text.
            result.cx = static_cast<std::int32_t>(std::min<long>(Round26_6(width), 0x7FFFFFFF));
            // The descender is normally negative, so subtracting it adds the part below the
            // baseline: 15 and -4 give 19.
            result.cy = Round26_6(face->size->metrics.ascender) - Round26_6(face->size->metrics.descender);
        }))
        return result;
#endif
    static_cast<void>(bold); // box glyphs are as wide in both weights
    IBoxFont const box{size};
    long const width = static_cast<long>(box.Advance()) * static_cast<long>(text.size());
    return TSize(static_cast<std::int32_t>(std::min<long>(width, 0x7FFFFFFF)), box.Height());
}

void Draw(BITMAP const& target, int x, int y, std::wstring const& text, int pixelSize, bool bold, std::int32_t color)
{
    if (target.bmBits == nullptr || (target.bmBitsPixel != 24 && target.bmBitsPixel != 32))
        return;
    int const size = ClampSize(pixelSize);
#ifdef VQ_HAVE_FREETYPE
    if (WithFace(size, bold, [&](FT_Face face) {
            long pen = static_cast<long>(x) * 64;
            int const baseline = y + Round26_6(face->size->metrics.ascender);
            for (wchar_t ch : text)
            {
                // A character that fails to load moves the pen by nothing, just as Measure leaves
                // it out of the width.
                if (FT_Load_Char(face, static_cast<FT_ULong>(ch), FT_LOAD_RENDER) != 0)
                    continue;
                FT_GlyphSlot const g = face->glyph;
                FT_Bitmap const& bm = g->bitmap;
                // A glyph without pixels, such as a space, skips the plotting but still advances
                // the pen.
                if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.buffer != nullptr)
                {
                    int const left = static_cast<int>(pen >> 6) + g->bitmap_left;
                    int const top = baseline - g->bitmap_top;
                    for (unsigned r = 0; r < bm.rows; ++r)
                        for (unsigned c = 0; c < bm.width; ++c)
                            Plot(target, left + static_cast<int>(c), top + static_cast<int>(r),
                                 bm.buffer[static_cast<long>(r) * bm.pitch + c], color);
                }
                pen += g->advance.x;
            }
        }))
        return;
#endif
    IBoxFont const box{size};
    int const baseline = y + box.Ascent();
    long pen = x;
    for (wchar_t ch : text)
    {
        // The remaining characters would lie to the right of the section; stopping also keeps the
        // pen within int for the cast below.
        if (pen > target.bmWidth)
            break;
        box.Draw(target, static_cast<int>(pen), baseline, ch, color, bold);
        pen += box.Advance();
    }
}
} // namespace vcl_text
