/*
 * Encodes small pictures into JPEG streams in memory with libjpeg, decodes such streams, and edits
 * or wraps their bytes by hand. The makers of particular kinds of file fill in a JpegPicture and
 * hand it to EncodeJpeg, which alone drives the compressor. A libjpeg error in the encoder or
 * decoder jumps back into the function that made the call, so a refusal reaches the caller as an
 * empty vector or false.
 */
#include "JpegFixtures.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include <jpeglib.h>

namespace testsupport
{
namespace
{
// The base must stay the first member: libjpeg keeps a pointer to it alone, and OnError casts that
// pointer back to the whole struct to reach the jump buffer.
struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// Takes the place of libjpeg's own error_exit, which would end the process. libjpeg expects this
// handler not to return, hence the jump.
void OnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void Silent(j_common_ptr, int) {}

// Precision steps of one coefficient in an 8-bit progressive file: the first scan at point transform 10, then ten
// one-bit refinements.
constexpr int kMaxPointTransform = 10;
constexpr int kStepsPerBand = kMaxPointTransform + 1;
} // namespace

std::vector<unsigned char> EncodeJpeg(JpegPicture const& pic)
{
    std::vector<jpeg_scan_info> script;
    for (JpegScan const& scan : pic.scans)
    {
        jpeg_scan_info entry = {};
        // The entry's component_index is a fixed array of MAX_COMPS_IN_SCAN. Nothing of libjpeg
        // exists yet, so there is nothing to release.
        if (scan.components.empty() || scan.components.size() > MAX_COMPS_IN_SCAN)
            return {};
        entry.comps_in_scan = static_cast<int>(scan.components.size());
        for (std::size_t i = 0; i < scan.components.size(); ++i)
            entry.component_index[i] = scan.components[i];
        entry.Ss = scan.first;
        entry.Se = scan.last;
        entry.Ah = scan.high;
        entry.Al = scan.low;
        script.push_back(entry);
    }
    jpeg_compress_struct info;
    ErrorManager error;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = OnError;
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    // Made before the jump point: a libjpeg error jumps over no destructor.
    std::vector<unsigned char> row(static_cast<std::size_t>(pic.width) * pic.components, pic.level);
    if (setjmp(error.jump))
    {
        jpeg_destroy_compress(&info);
        std::free(memory);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &memory, &size);
    info.image_width = pic.width;
    info.image_height = pic.height;
    info.input_components = pic.components;
    // Set before jpeg_set_defaults, which derives the file's colour space from it. A count such as
    // 2 falls through to RGB, which libjpeg refuses when compression starts.
    info.in_color_space = pic.components == 1 ? JCS_GRAYSCALE : pic.components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    if (pic.quality >= 0)
        jpeg_set_quality(&info, pic.quality, TRUE);
    // Comes after jpeg_set_defaults, which clears any scan script. libjpeg keeps only the pointer,
    // so `script` must live until compression is finished.
    if (!script.empty())
    {
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    }
    else if (pic.progressive)
        jpeg_simple_progression(&info);
    if (pic.tablesOnly)
        jpeg_write_tables(&info);
    else
    {
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < pic.height)
        {
            if (pic.row)
                pic.row(info.next_scanline, row.data());
            JSAMPROW rows[1] = {row.data()};
            jpeg_write_scanlines(&info, rows, 1);
        }
        jpeg_finish_compress(&info);
    }
    jpeg_destroy_compress(&info);
    // The stream lies in a malloc block from jpeg_mem_dest, not in libjpeg's own pools, so it
    // outlives the destroy and is freed by hand.
    std::vector<unsigned char> out(memory, memory + size);
    std::free(memory);
    return out;
}

// One DC scan, then 63 one-coefficient bands at 11 precision steps for each component: 1 + 11 * 63
// * 3 = 2080 for three components.
int MaxEmptyScans(int components)
{
    return 1 + kStepsPerBand * 63 * components;
}

std::vector<unsigned char> EmptyScansJpeg(EmptyScans const& flat)
{
    if (flat.components != 1 && flat.components != 3 && flat.components != 4)
        return {};
    if (flat.scans < 1 || flat.scans > MaxEmptyScans(flat.components))
        return {};
    JpegPicture pic;
    pic.width = flat.width;
    pic.height = flat.height;
    pic.components = flat.components;
    pic.level = flat.level;
    JpegScan dc;
    for (int c = 0; c < flat.components; ++c)
        dc.components.push_back(c);
    pic.scans.push_back(dc);
    int const ac = flat.scans - 1;
    int const perBand = kStepsPerBand * flat.components;
    // Rounded up: 99 scans of 3 components leave 98 AC scans, and (98 + 32) / 33 gives 3 bands,
    // 1..21, 22..42 and 43..63. The limit checked above keeps this at 63 or below, so no band is
    // empty.
    int const bands = ac == 0 ? 1 : (ac + perBand - 1) / perBand;
    // The precision step is the outer loop because a band's coarser scan must precede its
    // refinement. Once the count is reached, the rest of the order is left out.
    for (int step = 0; step < kStepsPerBand; ++step)
        for (int band = 0; band < bands; ++band)
            for (int c = 0; c < flat.components && static_cast<int>(pic.scans.size()) < flat.scans; ++c)
            {
                JpegScan scan;
                scan.components = {c};
                scan.first = 1 + 63 * band / bands;
                scan.last = 63 * (band + 1) / bands;
                // Step 0 is a first pass (high 0, low 10); step 1 refines from 10 to 9, step 10
                // from 1 to 0.
                scan.high = step == 0 ? 0 : kMaxPointTransform + 1 - step;
                scan.low = kMaxPointTransform - step;
                pic.scans.push_back(scan);
            }
    return EncodeJpeg(pic);
}

std::vector<JpegScan> OneCoefficientPerScan()
{
    std::vector<JpegScan> script{{{0, 1, 2}, 0, 0, 0, 0}};
    for (int k = 1; k < 64; ++k)
        script.push_back({{0}, k, k, 0, 0});
    // A progressive AC scan may carry one component only, so the other two need a scan each.
    script.push_back({{1}, 1, 63, 0, 0});
    script.push_back({{2}, 1, 63, 0, 0});
    return script;
}

std::vector<unsigned char> Greyscale(unsigned width, unsigned height, unsigned char level)
{
    JpegPicture pic;
    pic.width = width;
    pic.height = height;
    pic.components = 1;
    pic.level = level;
    return EncodeJpeg(pic);
}

std::vector<unsigned char> Cmyk(unsigned width, unsigned height)
{
    JpegPicture pic;
    pic.width = width;
    pic.height = height;
    pic.components = 4;
    pic.level = 100;
    return EncodeJpeg(pic);
}

std::vector<unsigned char> TablesOnly()
{
    JpegPicture pic;
    pic.tablesOnly = true;
    return EncodeJpeg(pic);
}

std::vector<std::uint8_t> EncodeJPEG(unsigned width, unsigned height)
{
    JpegPicture pic;
    pic.width = width;
    pic.height = height;
    pic.quality = 85;
    pic.row = [width, height](unsigned y, unsigned char* row) {
        for (unsigned x = 0; x < width; ++x)
        {
            row[3 * x] = static_cast<unsigned char>(x * 255 / (width ? width : 1));
            row[3 * x + 1] = static_cast<unsigned char>(y * 255 / height);
            row[3 * x + 2] = 128;
        }
    };
    return EncodeJpeg(pic);
}

std::vector<unsigned char> WithScansReplaced(std::vector<unsigned char> const& jpeg,
                                             std::vector<unsigned char> const& tail)
{
    // Segments from behind SOI, each FF, code, 16-bit length (the length counts itself).
    std::size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF)
    {
        // A length of 67 puts the next marker at i + 69. Even a length of 0 moves i on by two, so
        // the walk ends.
        std::size_t const end = i + 2 + (static_cast<std::size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3]);
        if (end > jpeg.size())
            break;
        // SOS: the compressed data behind this header has no length of its own, so the cut is made
        // where the header ends.
        if (jpeg[i + 1] == 0xDA)
        {
            std::vector<unsigned char> out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
            out.insert(out.end(), tail.begin(), tail.end());
            return out;
        }
        i = end;
    }
    return {};
}

bool DecodeJPEG(std::vector<std::uint8_t> const& jpeg, unsigned& width, unsigned& height,
                std::vector<std::uint8_t>* rgb)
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
    if (rgb)
        info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    std::vector<unsigned char> row(info.output_width * info.output_components);
    if (rgb)
        rgb->clear();
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        if (rgb)
            rgb->insert(rgb->end(), row.begin(), row.end());
    }
    // Set only after the last row, so a file refused earlier leaves these two as the caller had
    // them; `rgb` may already hold some rows.
    width = info.output_width;
    height = info.output_height;
    bool const clean = info.err->num_warnings == 0;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return clean;
}

std::vector<std::uint8_t> WrapInJPEG(std::vector<std::uint8_t> const& tiff)
{
    // Counts its own two bytes and the six of the Exif mark: 100 bytes of TIFF give 108, written
    // as 00 6C. The field has 16 bits, so the TIFF data may have at most 65527 bytes.
    std::size_t const length = tiff.size() + 8;
    std::vector<std::uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length), 'E', 'x',
                                     'i',  'f',  0,    0};
    std::copy(tiff.begin(), tiff.end(), std::back_inserter(out));
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}
} // namespace testsupport
