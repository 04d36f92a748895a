/*
 * Makes small JPEG files through libjpeg and examines JPEG and TIFF bytes for the EXIF tests. The
 * encoder and the decoder work in memory and share an error manager that jumps back into the
 * calling function, because libjpeg's default error exit ends the process. The offset checker uses
 * no library: it follows the directories of a TIFF block by itself and collects each problem as
 * text. The wrapper puts such a block into a file without any image, enough for reading EXIF but
 * not for decoding.
 */
#include "JpegTestTools.h"

#include <cstdio>
#include <csetjmp>
#include <algorithm>
#include <cstdlib>
#include <set>

#include <jpeglib.h>

namespace ExifTest
{
namespace
{
// The base has to stay the first member: libjpeg hands back a pointer to it, and OnError casts
// that pointer to the whole structure to reach the jump buffer.
struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg requires that an error exit does not return to it, hence the jump to the setjmp of the
// running function.
void OnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void Silent(j_common_ptr, int) {}
} // namespace

std::vector<std::uint8_t> EncodeJPEG(unsigned width, unsigned height)
{
    jpeg_compress_struct info;
    ErrorManager error;
    // jpeg_std_error fills in all default handlers, so the own handler must be set after it.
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
    // libjpeg allocates and enlarges this buffer itself; the caller owns it and releases it with
    // free.
    jpeg_mem_dest(&info, &memory, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; the quality follows
    // because the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(width * 3);
    while (info.next_scanline < height)
    {
        for (unsigned x = 0; x < width; ++x)
        {
            // Red grows with x: at width 320 it runs from 0 to 319 * 255 / 320 = 254.
            row[3 * x] = static_cast<unsigned char>(x * 255 / (width ? width : 1));
            row[3 * x + 1] = static_cast<unsigned char>(info.next_scanline * 255 / height);
            row[3 * x + 2] = 128;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Finishing flushes the remaining bytes and settles memory and size, so the copy can only be
    // made afterwards.
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> out(memory, memory + size);
    jpeg_destroy_compress(&info);
    std::free(memory);
    return out;
}

bool DecodeJPEG(std::vector<std::uint8_t> const& jpeg, unsigned& width, unsigned& height)
{
    jpeg_decompress_struct info;
    ErrorManager error;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = OnError;
    error.base.emit_message = Silent;
    if (setjmp(error.jump))
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    std::vector<unsigned char> row(info.output_width * info.output_components);
    // The pixels are thrown away, but reading each row makes libjpeg go through the whole
    // compressed data and not just the header.
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
    }
    width = info.output_width;
    height = info.output_height;
    bool const clean = info.err->num_warnings == 0;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return clean;
}

std::vector<std::string> CheckTIFFOffsets(std::vector<std::uint8_t> const& d, std::uint64_t* extent)
{
    // The furthest byte reached so far, starting with the 8-byte TIFF header.
    std::uint64_t end = 8;
    std::vector<std::string> problems;
    if (d.size() < 8 || !((d[0] == 'I' && d[1] == 'I') || (d[0] == 'M' && d[1] == 'M')))
        return {"no TIFF header"};
    bool const big = d[0] == 'M';
    // Neither reader checks its range; the callers compare against the data size first.
    auto u16 = [&](std::uint64_t at) -> std::uint32_t {
        return big ? (d[at] << 8) | d[at + 1] : d[at] | (d[at + 1] << 8);
    };
    auto u32 = [&](std::uint64_t at) -> std::uint32_t {
        return big ? (std::uint32_t(d[at]) << 24) | (d[at + 1] << 16) | (d[at + 2] << 8) | d[at + 3]
                   : d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (std::uint32_t(d[at + 3]) << 24);
    };
    // Bytes per value for the TIFF types 1 to 12; index 0 is no type. Three rationals (type 5),
    // for example, take 3 * 8 = 24 bytes.
    static unsigned const sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    std::set<std::uint32_t> seen;
    // Answers the next offset; pointers of IFD0 and the thumbnail entries are collected.
    auto walk = [&](std::uint32_t at, std::string const& name, std::uint32_t& exif, std::uint32_t& gps,
                    std::uint32_t& thumb, std::uint32_t& thumbLength) -> std::uint32_t {
        // The set is shared by the chain and both sub-directories, so a loop ends here, and so
        // does a sub-directory pointer into the chain.
        if (!seen.insert(at).second)
        {
            problems.push_back(name + " visited twice");
            return 0;
        }
        if (at + 2ull > d.size())
        {
            problems.push_back(name + " outside the data");
            return 0;
        }
        std::uint32_t const n = u16(at);
        // A directory is a 2-byte count, 12 bytes per entry and a 4-byte next offset. The 64-bit
        // constants keep an offset near 4 GiB from wrapping round to a small sum.
        if (at + 2ull + 12ull * n + 4 > d.size())
        {
            problems.push_back(name + " entries outside the data");
            return 0;
        }
        end = std::max<std::uint64_t>(end, at + 2ull + 12ull * n + 4);
        std::uint32_t last = 0;
        for (std::uint32_t i = 0; i < n; ++i)
        {
            std::uint64_t const e = at + 2 + 12ull * i;
            std::uint32_t const tag = u16(e), type = u16(e + 2), count = u32(e + 4), field = u32(e + 8);
            if (i > 0 && tag < last)
                problems.push_back(name + " entries not in ascending order");
            last = tag;
            // Values of up to 4 bytes sit in the entry's own field, so only larger ones use it as
            // an offset. An unknown type counts as 0 bytes and is not checked.
            std::uint64_t const bytes = type < 13 ? std::uint64_t(sizes[type]) * count : 0;
            if (bytes > 4 && field + bytes > d.size())
                problems.push_back(name + " value of tag " + std::to_string(tag) + " outside the data");
            if (bytes > 4)
                end = std::max<std::uint64_t>(end, field + bytes);
            if (tag == 0x8769)
                exif = field;
            if (tag == 0x8825)
                gps = field;
            if (tag == 0x201)
                thumb = field;
            if (tag == 0x202)
                thumbLength = field;
        }
        return u32(at + 2 + 12ull * n);
    };
    std::uint32_t exif = 0, gps = 0, unused = 0, unusedLength = 0;
    std::uint32_t next = u32(4);
    for (int index = 0; next != 0; ++index)
    {
        std::uint32_t thumb = 0, thumbLength = 0;
        // Only IFD0 may supply the Exif and GPS pointers; later directories write into the unused
        // variables. A walk that fails answers 0, which ends the chain.
        next = walk(next, "IFD" + std::to_string(index), index == 0 ? exif : unused, index == 0 ? gps : unused, thumb,
                    thumbLength);
        if (thumb != 0 && (thumb + 3ull > d.size() || d[thumb] != 0xFF || d[thumb + 1] != 0xD8 ||
                           thumb + std::uint64_t(thumbLength) > d.size()))
            problems.push_back("thumbnail outside the data or without its signature");
        if (thumb != 0)
            end = std::max<std::uint64_t>(end, std::uint64_t(thumb) + thumbLength);
    }
    if (exif != 0)
        walk(exif, "Exif IFD", unused, unused, unused, unusedLength);
    if (gps != 0)
        walk(gps, "GPS IFD", unused, unused, unused, unusedLength);
    // Written even when problems were found, and values outside the data count too, so the extent
    // is meaningful only with an empty problem list. Without a TIFF header it is left untouched.
    if (extent != nullptr)
        *extent = end;
    return problems;
}

std::vector<std::uint8_t> WrapInJPEG(std::vector<std::uint8_t> const& tiff)
{
    // The length covers its own 2 bytes, the 6-byte "Exif" header and the data: 100 bytes give
    // 108. It is stored in 16 bits, so the TIFF data may have at most 65527 bytes.
    std::size_t const length = tiff.size() + 8;
    std::vector<std::uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length), 'E', 'x',
                                     'i',  'f',  0,    0};
    out.insert(out.end(), tiff.begin(), tiff.end());
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}
} // namespace ExifTest
