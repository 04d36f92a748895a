// JPEG decoding through libjpeg: grey and colour to 24bppRGB, CMYK and YCCK converted to RGB as well.
#include "GdiplusInternal.h"

#include "YLimits.h"
#include "core/JpegScans.h"

#include <csetjmp>

#include <jpeglib.h>

namespace Gdiplus::detail
{
namespace
{
struct IJpegError
{
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void ErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<IJpegError*>(info->err)->jump, 1);
}

// Warnings (such as data ending early) are not failures; nothing is printed.
void OutputMessage(j_common_ptr) {}

// The scans, charged as each arrives.
struct IScanBudget
{
    jpeg_progress_mgr progress; // first: libjpeg's pointer leads back here
    int scan;
    YLimits::JPEGScanCharge charge;
};

// Refuses a scan before its data is read: more scans than any encoder writes, or scans that together visit the
// image's blocks more often than a real progression does and cost more than any picture may.
void LimitScans(j_common_ptr info)
{
    j_decompress_ptr const d = reinterpret_cast<j_decompress_ptr>(info);
    IScanBudget* const budget = reinterpret_cast<IScanBudget*>(info->progress);
    if (d->input_scan_number == budget->scan)
        return;
    budget->scan = d->input_scan_number;
    std::uint64_t image = 0;
    for (int i = 0; i < d->num_components; ++i)
        image += static_cast<std::uint64_t>(d->comp_info[i].width_in_blocks) * d->comp_info[i].height_in_blocks;
    std::uint64_t const blocks = static_cast<std::uint64_t>(d->MCUs_per_row) * d->MCU_rows_in_scan * d->blocks_in_MCU;
    if (!budget->charge.Add(blocks, d->Ss, d->Se, image))
        ErrorExit(info);
}

// The same bounds from the scan headers, before libjpeg takes any working memory.
bool ScansWithinBounds(std::uint8_t const* data, std::size_t size)
{
    YLimits::JPEGScanCharge charge;
    bool within = true;
    core::jpeg::ForEachScan(data, size, [&](std::uint64_t blocks, int first, int last, std::uint64_t image) {
        within = charge.Add(blocks, first, last, image);
        return within;
    });
    return within;
}

// Colour spaces this decoder turns into its output (grey and colour to BGR, CMYK and YCCK through CMYK).
bool Convertible(jpeg_decompress_struct const& info)
{
    switch (info.jpeg_color_space)
    {
    case JCS_GRAYSCALE:
        return info.num_components == 1;
    case JCS_YCbCr:
    case JCS_RGB:
        return info.num_components == 3;
    case JCS_CMYK:
    case JCS_YCCK:
        return info.num_components == 4;
    default:
        return false;
    }
}

} // namespace

Status DecodeJpeg(std::uint8_t const* data, std::size_t size, IPixels& out)
{
    if (data == nullptr || size < 4 || !ScansWithinBounds(data, size))
        return UnknownImageFormat;
    // No object with a destructor lives in this frame: a libjpeg error jumps back to the setjmp below.
    // The row buffer comes from libjpeg's pool and goes with the decompressor.
    jpeg_decompress_struct info;
    IJpegError err;
    IScanBudget budget{};
    budget.progress.progress_monitor = LimitScans;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = ErrorExit;
    err.mgr.output_message = OutputMessage;
    if (setjmp(err.jump) != 0)
    {
        jpeg_destroy_decompress(&info);
        return UnknownImageFormat;
    }
    jpeg_create_decompress(&info);
    // Past this bound libjpeg asks for a backing store, which is an error.
    info.mem->max_memory_to_use = static_cast<long>(YLimits::MaxJPEGDecoderMemory);
    info.progress = &budget.progress;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
    {
        jpeg_destroy_decompress(&info);
        return UnknownImageFormat;
    }
    // Refused from the header, before any scan is read.
    if (!Convertible(info))
    {
        jpeg_destroy_decompress(&info);
        return UnknownImageFormat;
    }
    bool const cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_calc_output_dimensions(&info);
    if (!SizeAllowed(info.output_width, info.output_height, PixelFormat24bppRGB))
    {
        jpeg_destroy_decompress(&info);
        return OutOfMemory;
    }
    // libjpeg takes its working memory (and reads every scan of a multi-scan file) before the pixels are made.
    jpeg_start_decompress(&info);
    if (Allocate(out, info.output_width, info.output_height, PixelFormat24bppRGB) != Ok)
    {
        jpeg_destroy_decompress(&info);
        return OutOfMemory;
    }
    bool const inverted = cmyk && info.saw_Adobe_marker;
    JSAMPARRAY const buffer = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                        info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height)
    {
        JDIMENSION const y = info.output_scanline;
        JSAMPROW rows[1] = {cmyk ? buffer[0] : out.Row(y)};
        if (jpeg_read_scanlines(&info, rows, 1) != 1)
            break;
        if (!cmyk)
            continue;
        std::uint8_t const* in = buffer[0];
        std::uint8_t* px = out.Row(y);
        for (JDIMENSION x = 0; x < info.output_width; ++x)
        {
            // Adobe files store CMYK inverted: each value is then the amount of white.
            unsigned c = in[4 * x], m = in[4 * x + 1], ye = in[4 * x + 2], k = in[4 * x + 3];
            if (!inverted)
                c = 255 - c, m = 255 - m, ye = 255 - ye, k = 255 - k;
            px[3 * x] = static_cast<std::uint8_t>(ye * k / 255);
            px[3 * x + 1] = static_cast<std::uint8_t>(m * k / 255);
            px[3 * x + 2] = static_cast<std::uint8_t>(c * k / 255);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return Ok;
}
} // namespace Gdiplus::detail
