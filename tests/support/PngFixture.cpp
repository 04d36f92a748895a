/*
 * Decodes a PNG through libpng into packed RGB and measures how far BGR or BGRA pixels lie from
 * it. The reader brings its input to 3 bytes a pixel, the layout the comparison steps through.
 */
#include "PngFixture.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace testsupport
{
RgbImage ReadPng(std::string const& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    RgbImage out;
    // libpng reports a decoding error by jumping back here, so the read structures are destroyed
    // before the throw.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("cannot decode " + path);
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    // Transforms must be requested before png_read_update_info, which recomputes the row size:
    // 16-bit RGBA goes from 8 bytes a pixel to 3.
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_palette_to_rgb(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    // The row pointers below stand width * 3 bytes apart, so a longer row would overrun the next.
    if (png_get_rowbytes(png, info) != out.width * 3ull)
        throw std::runtime_error("unexpected PNG layout " + path);
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    std::vector<png_bytep> rows(out.height);
    for (std::uint32_t y = 0; y < out.height; ++y)
        rows[y] = out.rgb.data() + static_cast<std::size_t>(y) * out.width * 3;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

double MeanAbsDiff(unsigned char const* bgr, std::uint32_t bytesPerPixel, RgbImage const& reference)
{
    std::uint64_t total = 0;
    std::size_t const pixels = static_cast<std::size_t>(reference.width) * reference.height;
    for (std::size_t p = 0; p < pixels; ++p)
    {
        unsigned char const* s = bgr + p * bytesPerPixel;
        unsigned char const* r = reference.rgb.data() + p * 3;
        // Channels are paired crosswise, as blue comes first in the source. One pixel differing by
        // 3, 0 and 3 adds 6, a mean of 2.0.
        total += static_cast<std::uint64_t>(std::abs(s[2] - r[0]) + std::abs(s[1] - r[1]) + std::abs(s[0] - r[2]));
    }
    return pixels ? static_cast<double>(total) / (3.0 * static_cast<double>(pixels)) : 0.0;
}
} // namespace testsupport
