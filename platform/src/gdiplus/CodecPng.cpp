// PNG through libpng, from and into memory.
#include "GdiplusInternal.h"

#include "YLimits.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace Gdiplus::detail
{
namespace
{
// Cursor over bytes owned by the caller. ReadFn keeps pos at or below size, and libpng holds the
// address of this struct, so it must outlive the read struct.
struct IReader
{
    std::uint8_t const* data;
    std::size_t size;
    std::size_t pos;
};

void ReadFn(png_structp png, png_bytep out, png_size_t count)
{
    auto* r = static_cast<IReader*>(png_get_io_ptr(png));
    // Subtracting cannot wrap because pos stays within size, whereas pos + count could. png_error
    // does not return; it jumps back to the setjmp in DecodePngRows.
    if (count > r->size - r->pos)
        png_error(png, "read past the end");
    std::memcpy(out, r->data + r->pos, count);
    r->pos += count;
}

void WriteFn(png_structp png, png_bytep in, png_size_t count)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), in, in + count);
}

// A real function is passed because a null flush callback makes libpng use its own, which treats
// the I/O pointer as a FILE.
void FlushFn(png_structp) {}

// Serves as both error and warning callback. After an error libpng jumps to the setjmp point once
// this returns; after a warning it carries on.
void Quiet(png_structp, png_const_charp) {}

// Decides between three and four channels in EncodePng. The two 32-bit alpha formats count without
// looking at pixels; an indexed image counts as soon as one palette entry is not opaque.
bool HasAlpha(IPixels const& px)
{
    if (px.format == PixelFormat32bppARGB || px.format == PixelFormat32bppPARGB)
        return true;
    if (px.format == PixelFormat8bppIndexed)
        for (ARGB c : px.palette)
            if ((c >> 24) != 0xFF)
                return true;
    return false;
}
} // namespace

namespace
{
// The rows live in the caller's frame: a local of the function that calls setjmp, changed after it, would hold an
// indeterminate value once libpng jumps back, and its block would be lost.
Status DecodePngRows(std::uint8_t const* data, std::size_t size, IPixels& out, std::vector<png_bytep>& rowPointers)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Quiet, Quiet);
    if (png == nullptr)
        return OutOfMemory;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return OutOfMemory;
    }
    IReader reader{data, size, 0};
    // Volatile because it changes after setjmp and is read after the jump back. Its value at the
    // moment of the error is what the caller gets.
    volatile Status status = InvalidParameter;
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return status;
    }
    // Set before png_read_info, so an oversized header fails there and no pixel memory is
    // requested for it.
    png_set_user_limits(png, YLimits::MaxImageSide, YLimits::MaxImageSide);
    png_set_chunk_malloc_max(png, 16u << 20);
    png_set_read_fn(png, &reader, ReadFn);
    png_read_info(png, info);

    png_uint_32 const width = png_get_image_width(png, info);
    png_uint_32 const height = png_get_image_height(png, info);
    int const depth = png_get_bit_depth(png, info);
    int const colour = png_get_color_type(png, info);
    bool const trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

    PixelFormat format = PixelFormat24bppRGB;
    if (colour == PNG_COLOR_TYPE_PALETTE)
    {
        format = PixelFormat8bppIndexed;
        // Spreads 1, 2 and 4-bit indices to one byte each, as the 8-bit indexed format stores
        // them.
        png_set_packing(png);
    }
    else
    {
        if (depth == 16)
            png_set_strip_16(png);
        // Also scales the value: a 2-bit sample of 2 becomes 170.
        if (depth < 8 && colour == PNG_COLOR_TYPE_GRAY)
            png_set_expand_gray_1_2_4_to_8(png);
        if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb(png);
        if (trns)
            png_set_tRNS_to_alpha(png);
        bool const alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || trns;
        // An opaque 16-bit image also becomes 32-bit, with 0xFF filled in as alpha.
        if (alpha || depth == 16)
        {
            format = PixelFormat32bppARGB;
            if (!alpha)
                png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
        }
        png_set_bgr(png);
    }
    // All transforms must be registered before png_read_update_info, which fixes the row layout
    // that the reads below produce.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    // Errors in the allocation stage report OutOfMemory; the status goes back to InvalidParameter
    // before pixel data is read.
    status = OutOfMemory;
    if (!SizeAllowed(width, height, format))
        png_error(png, "image too large");
    if (Allocate(out, width, height, format) != Ok)
        png_error(png, "no memory");
    if (format == PixelFormat8bppIndexed)
    {
        png_colorp palette = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &palette, &count);
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        png_color_16p unused = nullptr;
        if (trns)
            png_get_tRNS(png, info, &alphas, &alphaCount, &unused);
        // Entries beyond the file's palette stay opaque black, so every 8-bit index has a colour.
        out.palette.assign(256, 0xFF000000u);
        for (int i = 0; i < count && i < 256; ++i)
        {
            // The transparency table may be shorter than the palette: with 3 alphas and 10
            // colours, entries 3 to 9 get 255.
            BYTE const a = (alphas != nullptr && i < alphaCount) ? alphas[i] : 255;
            out.palette[static_cast<std::size_t>(i)] =
                Color::MakeARGB(a, palette[i].red, palette[i].green, palette[i].blue);
        }
    }
    status = InvalidParameter;
    // Must follow Allocate, since the pointers lead straight into the buffer it created.
    rowPointers.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rowPointers[y] = out.Row(y);
    png_read_image(png, rowPointers.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return Ok;
}
} // namespace

// On failure out may be partly filled, so callers should use it only on Ok.
Status DecodePng(std::uint8_t const* data, std::size_t size, IPixels& out)
{
    std::vector<png_bytep> rowPointers;
    return DecodePngRows(data, size, out, rowPointers);
}

// Writes 8-bit RGB or RGBA. The caller's bytes are replaced only at the end, so a failure leaves
// them as they were.
Status EncodePng(IPixels const& px, int compression, std::vector<std::uint8_t>& bytes)
{
    if (px.data == nullptr || !CanRead(px.format))
        return InvalidParameter;
    bool const alpha = HasAlpha(px);
    std::size_t const channels = alpha ? 4 : 3;
    // These vectors are created before setjmp, so an error jump does not skip their construction
    // or destruction.
    std::vector<ARGB> argb(px.width);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(px.width) * channels);
    std::vector<std::uint8_t> result;

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Quiet, Quiet);
    if (png == nullptr)
        return OutOfMemory;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_write_struct(&png, nullptr);
        return OutOfMemory;
    }
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return GenericError;
    }
    png_set_write_fn(png, &result, WriteFn, FlushFn);
    if (compression >= 0)
        png_set_compression_level(png, compression);
    png_set_IHDR(png, info, px.width, px.height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (UINT y = 0; y < px.height; ++y)
    {
        // Going through straight ARGB gives all readable formats one path and undoes premultiplied
        // alpha, which PNG does not use.
        DecodeRow(px.format, px.Row(y), px.width, px.palette, argb.data());
        for (UINT x = 0; x < px.width; ++x)
        {
            ARGB const p = argb[x];
            std::uint8_t* o = &row[x * channels];
            o[0] = static_cast<std::uint8_t>(p >> 16);
            o[1] = static_cast<std::uint8_t>(p >> 8);
            o[2] = static_cast<std::uint8_t>(p);
            if (alpha)
                o[3] = static_cast<std::uint8_t>(p >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    bytes.swap(result);
    return Ok;
}
} // namespace Gdiplus::detail
