// The scan walk reads from the headers what libjpeg's decoder visits: the same scans, blocks and bands.
#include "core/JpegScans.h"

#include "JpegFixtures.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <tuple>
#include <vector>

#include <jpeglib.h>

namespace
{
using Bytes = std::vector<unsigned char>;
// Blocks of the scan, its band, the blocks of the image.
using Scan = std::tuple<std::uint64_t, int, int, std::uint64_t>;

// Answers true to each call so that the walk goes on to the end. The tuples have the same order of
// fields as those from Decoded, so both lists can be compared directly.
std::vector<Scan> Walked(Bytes const& jpeg)
{
    std::vector<Scan> scans;
    core::jpeg::ForEachScan(jpeg.data(), jpeg.size(),
                            [&](std::uint64_t blocks, int first, int last, std::uint64_t image) {
                                scans.emplace_back(blocks, first, last, image);
                                return true;
                            });
    return scans;
}

// progress must stay the first member: libjpeg passes on only a pointer to it, which the callback
// casts back to Monitor. scan is the number of the last scan recorded, with 0 for none yet.
struct Monitor
{
    jpeg_progress_mgr progress;
    int scan = 0;
    std::vector<Scan> scans;
};

// mgr comes first for the same reason, so that error_exit can find jump through the err pointer.
struct Error
{
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// What the decoder's progress monitor sees of each scan as it arrives.
std::vector<Scan> Decoded(Bytes const& jpeg)
{
    jpeg_decompress_struct info;
    Error error;
    Monitor monitor;
    // Cleared before the callback is set; afterwards it would wipe the callback out.
    monitor.progress = {};
    monitor.progress.progress_monitor = [](j_common_ptr common) {
        auto* d = reinterpret_cast<j_decompress_ptr>(common);
        auto* m = reinterpret_cast<Monitor*>(common->progress);
        // libjpeg calls the monitor many times during a scan, and only the first call with a new
        // number adds an entry.
        if (d->input_scan_number == m->scan)
            return;
        m->scan = d->input_scan_number;
        std::uint64_t image = 0;
        for (int i = 0; i < d->num_components; ++i)
            image += static_cast<std::uint64_t>(d->comp_info[i].width_in_blocks) * d->comp_info[i].height_in_blocks;
        // These blocks belong to the current scan alone, including the ones that pad partial MCUs,
        // while image sums up all components of the frame.
        m->scans.emplace_back(static_cast<std::uint64_t>(d->MCUs_per_row) * d->MCU_rows_in_scan * d->blocks_in_MCU,
                              d->Ss, d->Se, image);
    };
    info.err = jpeg_std_error(&error.mgr);
    // error_exit must not return to libjpeg, so it jumps to the setjmp below, which has to run
    // before the first call that can fail.
    error.mgr.error_exit = [](j_common_ptr common) { std::longjmp(reinterpret_cast<Error*>(common->err)->jump, 1); };
    if (setjmp(error.jump))
    {
        jpeg_destroy_decompress(&info);
        ADD_FAILURE() << "libjpeg refused the file";
        return {};
    }
    jpeg_create_decompress(&info);
    // Set only now because jpeg_create_decompress clears the structure and would lose a pointer
    // stored earlier.
    info.progress = &monitor.progress;
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = info.num_components == 4 ? JCS_CMYK : info.out_color_space;
    jpeg_start_decompress(&info);
    Bytes row(static_cast<std::size_t>(info.output_width) * info.output_components);
    // The pixels are thrown away, but all rows must be read, since jpeg_finish_decompress reports
    // an error if some are left.
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return monitor.scans;
}

testsupport::JpegPicture Picture(unsigned width, unsigned height, int components, bool progressive)
{
    testsupport::JpegPicture pic;
    pic.width = width;
    pic.height = height;
    pic.components = components;
    pic.progressive = progressive;
    // width and components are captured by value because the function is called after Picture has
    // returned. The sums wrap at 256, which gives varied samples without stored data.
    pic.row = [width, components](unsigned y, unsigned char* row) {
        for (unsigned i = 0; i < width * components; ++i)
            row[i] = static_cast<unsigned char>(i * 7 + y * 13);
    };
    return pic;
}
} // namespace

TEST(CoreJpegScans, TheWalkSeesWhatTheDecoderVisits)
{
    // Sizes that leave partial MCUs, so interleaved scans and single-component scans count differently.
    testsupport::EmptyScans const empty{70, 45, 3, 40};
    // A scans value of 0 leaves the number open, so that case is checked against the decoder
    // alone. For the grey picture of 41 by 29, 6 by 4 blocks of 8 pixels cover the image, so both
    // block counts are 24.
    struct
    {
        char const* what;
        Bytes jpeg;
        std::size_t scans;
    } const cases[] = {
        {"baseline colour", testsupport::EncodeJpeg(Picture(41, 29, 3, false)), 1},
        {"baseline grey", testsupport::EncodeJpeg(Picture(41, 29, 1, false)), 1},
        {"progressive colour", testsupport::EncodeJpeg(Picture(37, 23, 3, true)), 10},
        {"progressive grey", testsupport::EncodeJpeg(Picture(50, 31, 1, true)), 6},
        {"progressive CMYK", testsupport::EncodeJpeg(Picture(33, 17, 4, true)), 0},
        {"scans of nothing", testsupport::EmptyScansJpeg(empty), 40},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.jpeg.empty());
        std::vector<Scan> const walked = Walked(c.jpeg);
        EXPECT_TRUE(c.scans == 0 || walked.size() == c.scans) << walked.size();
        // Compares order and content as well as the number of scans.
        EXPECT_EQ(walked, Decoded(c.jpeg));
    }
}

TEST(CoreJpegScans, TheWalkStopsWhereTheDataDoes)
{
    Bytes const jpeg = testsupport::EncodeJpeg(Picture(37, 23, 3, true));
    std::size_t const all = Walked(jpeg).size();
    // Cut inside a scan header, after the frame only, and nothing but the start marker.
    std::size_t firstScan = 0;
    // Begins after the two bytes of the start marker and stops at the first FF DA, the marker that
    // opens a scan.
    for (std::size_t i = 2; i + 1 < jpeg.size() && firstScan == 0; ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            firstScan = i;
    ASSERT_NE(firstScan, 0u);
    // Five bytes hold the marker, the two length bytes and the component count. The header is
    // begun but not complete, so the scan must not be reported.
    EXPECT_EQ(Walked(Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(firstScan) + 5)).size(), 0u);
    EXPECT_EQ(Walked(Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(firstScan))).size(), 0u);
    EXPECT_EQ(Walked(Bytes(jpeg.begin(), jpeg.begin() + 2)).size(), 0u);
    EXPECT_EQ(Walked({}).size(), 0u);
    // Every scan header of the whole file is seen, and one answer of false stops the walk.
    EXPECT_EQ(all, 10u);
    int calls = 0;
    // The file has ten scans, so a walk that ignored the answer would make ten calls.
    core::jpeg::ForEachScan(jpeg.data(), jpeg.size(), [&](std::uint64_t, int, int, std::uint64_t) {
        ++calls;
        return false;
    });
    EXPECT_EQ(calls, 1);
}
