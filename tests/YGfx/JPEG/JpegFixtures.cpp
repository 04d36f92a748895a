/*
 * Drives libjpeg directly to build streams in memory: the three public functions pick a colour
 * space and component count, and Compress runs the encoder and returns the bytes as a vector.
 */
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include "JpegFixtures.h"

namespace
{
std::vector<unsigned char> Compress(unsigned width, unsigned height, int components, J_COLOR_SPACE space,
                                    unsigned char level, bool tablesOnly)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    // The error handler must be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = space;
    // Derives its settings from in_color_space, so that must be set first.
    jpeg_set_defaults(&info);
    if (tablesOnly)
        jpeg_write_tables(&info);
    else
    {
        jpeg_start_compress(&info, TRUE);
        // One row serves for the whole height, as the picture is flat.
        std::vector<unsigned char> row(static_cast<std::size_t>(width) * components, level);
        while (info.next_scanline < height)
        {
            JSAMPROW r = row.data();
            jpeg_write_scanlines(&info, &r, 1);
        }
        jpeg_finish_compress(&info);
    }
    jpeg_destroy_compress(&info);
    std::vector<unsigned char> bytes(out, out + size);
    // libjpeg allocated this buffer with malloc and jpeg_destroy_compress does not release it.
    std::free(out);
    return bytes;
}
} // namespace

std::vector<unsigned char> jpegfix::Greyscale(unsigned width, unsigned height, unsigned char level)
{
    return Compress(width, height, 1, JCS_GRAYSCALE, level, false);
}

std::vector<unsigned char> jpegfix::Cmyk(unsigned width, unsigned height)
{
    return Compress(width, height, 4, JCS_CMYK, 100, false);
}

std::vector<unsigned char> jpegfix::TablesOnly()
{
    // Size and level do not reach the stream.
    return Compress(8, 8, 3, JCS_RGB, 0, true);
}
