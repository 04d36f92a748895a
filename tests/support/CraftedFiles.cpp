#include "CraftedFiles.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include <jpeglib.h>

namespace testsupport
{
namespace
{
struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void OnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// A width x height RGB picture whose every sample is `level`; empty when libjpeg refuses.
Bytes EncodeUniform(unsigned width, unsigned height, unsigned char level, int quality)
{
    jpeg_compress_struct info;
    ErrorManager error;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = OnError;
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump))
    {
        jpeg_destroy_compress(&info);
        std::free(memory);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &memory, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    if (quality >= 0)
        jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    Bytes row(static_cast<std::size_t>(width) * 3, level);
    while (info.next_scanline < height)
    {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(memory, memory + size);
    std::free(memory);
    return out;
}
} // namespace

Bytes JpegClaiming(std::uint16_t width, std::uint16_t height, int quality)
{
    Bytes jpeg = EncodeUniform(64, 48, 128, quality);
    if (jpeg.empty())
        throw std::runtime_error("cannot encode a JPEG");
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2))
        {
            jpeg[i + 5] = std::uint8_t(height >> 8);
            jpeg[i + 6] = std::uint8_t(height);
            jpeg[i + 7] = std::uint8_t(width >> 8);
            jpeg[i + 8] = std::uint8_t(width);
            break;
        }
    return jpeg;
}

HeifItem JpegItem(HeifFile& f, std::uint32_t id, Bytes const& jpeg, std::uint32_t width, std::uint32_t height)
{
    HeifItem item;
    item.id = id;
    item.type = "jpeg";
    item.data = jpeg;
    item.properties = {f.AddProperty(Ispe(width, height))};
    return item;
}

HeifFile JpegTileGrid(int rows, int columns, Bytes const& tile, std::uint32_t tileWidth, std::uint32_t tileHeight)
{
    std::uint32_t const tiles = static_cast<std::uint32_t>(rows) * static_cast<std::uint32_t>(columns);
    if (rows < 1 || columns < 1 || tiles > 9)
        throw std::invalid_argument("a jpeg tile grid holds 1 to 9 tiles");
    std::uint32_t const width = tileWidth * static_cast<std::uint32_t>(columns);
    std::uint32_t const height = tileHeight * static_cast<std::uint32_t>(rows);
    HeifFile f;
    f.primary = 10;
    HeifItem grid;
    grid.id = 10;
    grid.type = "grid";
    grid.data = GridPayload(rows, columns, width, height);
    grid.properties = {f.AddProperty(Ispe(width, height))};
    f.items.push_back(grid);
    for (std::uint32_t id = 1; id <= tiles; ++id)
    {
        f.items.push_back(JpegItem(f, id, tile, tileWidth, tileHeight));
        f.items.back().hidden = true;
    }
    f.references.push_back({"dimg", 10, ItemIds(static_cast<int>(tiles))});
    return f;
}

Bytes EmptyTiff()
{
    return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
}

double MeanDifference(unsigned char const* a, unsigned char const* b, std::size_t count)
{
    if (count == 0)
        return std::numeric_limits<double>::quiet_NaN();
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / static_cast<double>(count);
}
} // namespace testsupport
