// Peak resident memory and time of each crafted file on both roads, each run in a fresh process (wait4's
// ru_maxrss and CPU time): the export (`rundll Velquin102.so,HeicToJPEG`) and the imaging decoder (`wicdecode`, the
// frame and, with --thumb, the thumbnail). The files are written by the test tree's HEIF writer:
//   oversized-tiles       a 24 x 24 grid whose tiles are declared 512 x 512 but coded 2048 x 2048;
//   one-tile-4096-times   a 64 x 64 grid whose dimg names one 128 x 128 tile 4096 times;
//   oversized-thumbnail   a 64 x 48 picture with a thumbnail item declared 16384 x 16384;
//   declared-4096         a 64 x 48 picture declared 4096 x 4096;
//   declared-32768        a 64 x 48 picture declared 32768 x 32768;
//   jpeg-item-header      a jpeg primary declared 64 x 48 whose JPEG header says 32768 x 32768;
//   jpeg-tiles-header     a 2 x 2 grid of such jpeg tiles;
//   jpeg-thumb-header     a 64 x 48 picture with an Exif item and such a jpeg thumbnail item;
//   tiles-declared-32768  a 1024 x 1024 grid of 2 x 2 tiles declared 32768 x 32768 and coded 8192 x 8192;
//   turned-at-budget      a 26112 x 26112 grid of one 512 x 512 tile, turned by irot, without an Exif item: the
//                         24-bit picture is 95 % of the budget;
//   sps-of-another-N-carrier(s)
//                         a 4096 x 4096 grid of 8 x 8 tiles coded 512 x 512: the first N tiles (1, or the first
//                         row) also carry a 4160 x 4160 picture's SPS under id 1 and declare no size; the others
//                         declare 512 x 512 and carry their own sets with a PPS naming SPS 1;
//   thumb-grid-at-budget  a 25600 x 25600 grid of one 512 x 512 tile (92 % of the budget) with an Exif item and a
//                         thumbnail: a 4096 x 4096 grid of 2 x 2 tiles declared and coded 4096 x 4096;
//   one-4096-item-8x8, one-4096-item-64x64
//                         an 8192 x 8192 grid of 8 x 8 (64 x 64) cells whose dimg names one 4096 x 4096 tile;
//   tiles-outside-canvas  a 4096 x 4096 grid of 8 x 8 distinct 4096 x 4096 tiles: all but the first lie wholly
//                         outside the canvas;
//   tiles-without-ispe    a 4096 x 4096 grid of 8 x 8 cells of 512 x 512 naming one tile without ispe, coded
//                         4096 x 4096;
//   jpeg-12600-99-empty-scans, jpeg-11000-4c-12-scans, jpeg-11000-4c-101-scans
//                         a progressive jpeg primary of 12600 x 12600, 3 components and 99 scans, and of
//                         11000 x 11000, 4 components (CMYK) and 12 or 101 scans; its AC scans hold only
//                         end-of-band runs;
//   ispe-wraps            a 64 x 48 picture declared 4294967295 x 2973438648: the cost arithmetic wraps;
//   jpeg-header-8192-declared-64x48, jpeg-header-4096-declared-8192
//                         a 64 x 48 jpeg primary whose header and declaration disagree: header 8192 x 8192 and
//                         declared 64 x 48, header 4096 x 4096 and declared 8192 x 8192;
//   no-ispe               a 4096 x 4096 picture without ispe;
//   nal-flood-512         a 512 x 512 picture behind 142 000 access unit delimiters (a 1 MB item);
//   nal-flood-512-8x8-grid
//                         a 4096 x 4096 grid of 8 x 8 cells whose dimg names that item 64 times;
//   pps-flood-8192        an 8192 x 8192 picture whose PPS is repeated 98 000 times in front of its slice;
//   grid-1-column-wide-tiles
//                         a 64 x 32640 grid of 255 rows of one column whose dimg names one tile 255 times, coded and
//                         declared 524288 x 128;
//   grid-4080-cropped-tiles
//                         a 4096 x 4096 grid of 60 x 68 cells of 16 x 16 whose dimg names one tile 4080 times, coded
//                         and declared 4096 x 4096 and cropped to 16 x 16 by its conformance window;
//   jpeg-fronts-4096-shared-8mb
//                         an 8192 x 8192 grid of 64 x 64 jpeg tiles all located at one 8 MB stream of APP segments
//                         that holds no frame header;
//   shared-filler-8mb-64x64, shared-filler-224mb-2x4
//                         a grid of 64 x 64 (2 x 4) cells of 64 x 64 whose dimg names one item, a 64 x 64 picture
//                         behind a filler unit of 8 MB (224 MB);
//   slice-honest-8192     an 8192 x 8192 picture of one slice segment, for the time its decode takes;
//   slice-copies-8192     the same picture's slice segment and 599 copies of it rewritten as later segments of the
//                         picture at address 0: each decodes the whole picture again;
//   slice-rising-8192, slice-pictures-8192
//                         a picture coded without wavefronts, its slice segment and 599 copies at rising addresses
//                         1 to 599, or in two pictures (the second's first segment, which the decoder skips, starts
//                         the addresses again): each decodes from its address to the picture's end;
//   slice-rising-297-2048 a 2048 x 2048 picture and 297 copies at rising addresses: just under 2^30 pixels of reach;
//   slice-rising-8-8192-2x2-grid, slice-honest-8192-2x2-grid
//                         a 2 x 2 grid of 8192 x 8192 tiles, each with 8 copies at rising addresses, or none;
//   slice-copies-512-16x16-grid, slice-pictures-512-16x16-grid
//                         an 8192 x 8192 grid of 16 x 16 cells whose dimg names one 512 x 512 item of 600 slice
//                         segments: copies at address 0, or pictures of rising addresses 1 to 63 started again;
//   nodata-158-2048, nodata-158-2048-444-12, nodata-own-first-158-2048
//                         a 2048 x 2048 picture in blocks of 16 whose slice segment holds a header at QP 0 and no
//                         data (in 4:4:4 at 12 bits), and 158 copies of it at rising addresses; the same behind the
//                         encoder's own segment: each segment of no data decodes from its address to the picture's
//                         end, out of the zero bytes behind it, at the dearest a block can be;
//   nodata-8-8192-2x2-grid
//                         a 2 x 2 grid of 8192 x 8192 such tiles, each with 8 copies;
//   nodata-hvcc-12288-codes-2048
//                         the 2048 x 2048 item with its copies behind sets of its own, its hvcC declaring 12288 x
//                         12288 (an SPS and a PPS of id 1), declared so;
//   nodata-primary-and-thumbnail
//                         a 4096 x 4096 primary and a 2048 x 2048 thumbnail, each of no data with 158 copies;
//   nodata-alone-2048, nodata-alone-2048-444-12, nodata-alone-8192, nodata-alone-largest-N
//                         the segment of no data alone, at the largest square side N a picture's budget admits too;
//   refs-header-15-8192, refs-header-15-15-8192, refs-cra-unused-15-8192, refs-sps-index-15-8192,
//   refs-long-term-15-8192
//                         an 8192 x 8192 intra picture whose slice names pictures the item does not hold: as a
//                         TRAIL_R picture, a set of 15 earlier ones (and 15 later) in its header; as a CRA picture, 15
//                         not used by it; the SPS's set of 15 chosen by index; 15 long-term entries;
//   refs-header-15-4096-2x4-grid
//                         a 2 x 4 grid of such 4096 x 4096 tiles (each cell an item of its own);
//   p-slice-4096, p-slice-4096-2x4-grid
//                         libx265's second picture of two (a P picture naming the first), alone and in a 2 x 4 grid;
//   sei-user-data-1m-64, sei-user-data-4m-64, sei-user-data-63-units-1m-64, sei-user-data-500k-64-2x4-grid
//                         a 64 x 64 picture behind user_data_unregistered messages of 18 bytes: 1 M or 4 M in one SEI
//                         unit, 1 M over 63 units, 500 k in each tile of a 2 x 4 grid;
//   grain-8192, grain-ends-299-8192, grain-ends-299-4096-2x4-grid
//                         an 8192 x 8192 limited-range picture with a film-grain message, alone and with 299 pairs of
//                         a header-only unit that begins a picture and a one-block segment at the last address, each
//                         of which ends the picture again; the same in each 4096 x 4096 tile of a 2 x 4 grid;
//   entry-points-160m-256, entry-points-90m-256-2x4-grid
//                         a 256 x 256 picture with wavefronts whose first slice segment lists 160 M entry points of
//                         one bit; 90 M in each tile of a 2 x 4 grid;
//   pps-tiles-11520, pps-tiles-4096-2x4-grid
//                         a 64 x 64 picture (blocks of 16) declared 11520 x 11520, beside an unused SPS of that size
//                         and 63 PPSs naming it with a tile a block; the same at 4096 in each tile of a 2 x 4 grid;
//   pps-overlong-ids-11520
//                         the same picture declared 11520 x 11520 beside that SPS and 63 PPSs whose ids are the 63-bit
//                         code of 31 zeros and the id plus one in 32 bits, which FFmpeg reads as the id;
//   sets-overlong-fields-11520
//                         the same with the SPS's conformance window of four such codes (its size then read, its
//                         picture not) and the PPSs' num_ref_idx_l0_default_active_minus1 such a code (their tiles
//                         then unread);
//   pps-overlong-refs-8192
//                         an 8192 x 8192 CRA picture whose slice chooses the SPS's first set by index (of two: none,
//                         then 15 earlier pictures), behind an SPS of id 1 whose sets are the other way round and a
//                         second PPS 0 naming it, its id such a code;
//   pps-overlong-entry-points-256
//                         a 256 x 256 picture whose record's PPS has no wavefronts and whose slice lists 160 M entry
//                         points, behind a second PPS 0 with wavefronts, its id such a code;
//   decoy-reserved-refs-8192, decoy-rasl-refs-8192, decoy-reserved-entry-points-256, decoy-rasl-entry-points-256
//                         an intra header of a reserved type (22) or of a RASL picture (8), naming no picture, ahead of
//                         the real first segment: an 8192 x 8192 TRAIL_R picture naming 15 earlier ones, or the
//                         256 x 256 picture listing 160 M entry points;
//   slices-WxH-N-ctuC, slices-512-32-ctu16-8x6-grid
//                         honest pictures of N slices of whole block rows (blocks of C), placed as libx265 places
//                         them, each slice coded by libx265 as a band of its own; an 8 x 6 grid of 512 x 512 tiles of
//                         one slice a row;
//   pcm-600-rows-256x9600, pcm-599-dependent-256x9600, pcm-68-slices-8192x4352, pcm-45-uneven-8192x4352,
//   pcm-440-tiles-1280x1408
//                         legal pictures whose every block is coded as PCM samples: 600 slices of a block row each,
//                         a slice and 599 dependent segments, 68 slices of 4 rows, 45 slices that begin anywhere, a
//                         slice a tile over 20 x 22 tiles;
//   format-PIXFMT-BITS-N  the largest single picture of an FFmpeg pixel format (4:0:0, 4:2:0, 4:2:2, 4:4:4 at 8 and
//                         at 10 or 12 bits) and of 24- or 32-bit pixels (a pixi of four channels) that the least charge
//                         admits, and the largest this build's charge for its format admits where that is smaller: an
//                         N x N square whose one slice segment of no data decodes every block (libx265's 64 x 64
//                         picture in blocks of 16, its parameter sets declaring the square); each with the bytes this
//                         build charges it and the least charge would;
//   imaging-host          one process (this program, --imaging-host) that loads the module, decodes the flooded
//                         grid's frame and then a clean grid's of the same layout through the imaging decoder,
//                         releases every object and reports its resident memory (and that after malloc_trim).
// The imaging road answers "frame" when wicdecode wrote the frame and then failed (every file without a thumbnail).
// The baseline is the same process converting a plain 64 x 48 picture. Each row's bound is the baseline plus the
// decoded-bytes budget (YLimits::MaxDecodedBytesPerImage) plus the 24-bit bitmap of the declared canvas when that
// canvas is within the budget (the export's bitmap, or the client's frame buffer). The program exits 1 when a peak
// exceeds its bound, a child was killed at its limits or a file could not be made or run; every row is printed all
// the same. VQ_BENCH_RUNDLL, VQ_BENCH_WICDECODE and VQ_BENCH_MODULE point it at another build's programs, for
// figures before and after a change. VQ_BENCH_ROWS (parts of row names, separated by commas) picks rows; the
// baseline always runs. Each child is killed after VQ_BENCH_TIMEOUT_S seconds (900) or past VQ_BENCH_MAX_RSS_MIB
// resident (12288, sampled every 20 ms): its answer is then "timeout" or "killed". VQ_BENCH_SAVE names a folder
// that keeps a copy of each file.
#include "ChildRun.h"
#include "CraftedFiles.h"
#include "HeifWriter.h"
#include "HevcFixture.h"
#include "HevcPcm.h"
#include "JpegFixtures.h"
#include "TempFolder.h"
#include "YGfx/YHeicCost.h"
#include "YLimits.h"
#include "YWICHEICBitmapDecoder.h"
#include "com/ComBase.h"
#include "com/FileStream.h"
#include "wic/WinCodec.h"
#include "win32/Library.h"
#include "win32/PathEdge.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using testsupport::Bytes;
using testsupport::HeifFile;

constexpr double MiB = 1024.0 * 1024.0;

std::string Setting(char const* name, char const* otherwise)
{
    char const* value = std::getenv(name);
    return value && *value ? value : otherwise;
}

// A rows x columns grid of tileWidth x tileHeight cells; dimg names the given tile items (1..distinct).
HeifFile Grid(int rows, int columns, std::uint32_t tileWidth, std::uint32_t tileHeight, int distinct,
              std::vector<std::uint32_t> const& refs, testsupport::HevcItemParts const& tile)
{
    std::uint32_t const width = tileWidth * static_cast<std::uint32_t>(columns);
    std::uint32_t const height = tileHeight * static_cast<std::uint32_t>(rows);
    return testsupport::HeifGrid{
        rows, columns, width, height, tileWidth, tileHeight, distinct, refs, static_cast<std::uint32_t>(distinct) + 1}
        .Build(tile);
}

struct IRow
{
    std::string m_Name;
    std::function<HeifFile()> m_Make;
    // The declared canvas, for the bound.
    double m_Pixels = 0;
    // Bytes a pixel of the decoded picture takes (a pixi of four channels: 4).
    double m_BytesPerPixel = 3;
    // What this build charges the decode (its picture and its decoder's work), and what the least charge would, when
    // the row says.
    double m_Charged = 0;
    double m_LeastCharged = 0;
};

// The unit behind a 4-byte length, as an item's data carries it.
Bytes LengthPrefixed(Bytes const& unit)
{
    Bytes out;
    testsupport::PutU32(out, static_cast<std::uint32_t>(unit.size()));
    out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

// One JPEG primary item of the declared size.
HeifFile JpegPrimary(Bytes const& jpeg, std::uint32_t width, std::uint32_t height)
{
    HeifFile f;
    f.items.push_back(testsupport::JpegItem(f, 1, jpeg, width, height));
    return f;
}

// A progressive side x side JPEG primary of the given components and scans, whose AC scans hold only end-of-band
// runs.
HeifFile EmptyScansPrimary(unsigned side, int components, int scans)
{
    Bytes const jpeg = testsupport::EmptyScansJpeg(testsupport::EmptyScans{side, side, components, scans});
    if (jpeg.empty())
        throw std::runtime_error("cannot encode the progressive JPEG");
    return JpegPrimary(jpeg, side, side);
}

// A 4096 x 4096 picture of one colour (libx265 takes its time over it; the fixture keeps it for the process).
testsupport::HevcItemParts Coded4096()
{
    return testsupport::CodedPicture(4096, 4096, "color=c=blue");
}

// A 4096 x 4096 grid of 8 x 8 tiles coded 512 x 512 (items 1..64, the grid 65). The first `carriers` tiles carry
// their own sets and, in front of their units, the SPS of a 4160 x 4160 picture renumbered to id 1; they declare no
// size, so the canvas bounds them. The other tiles declare 512 x 512 and carry their own small sets, SPS id 0, with
// a PPS naming SPS 1.
HeifFile SpsOfAnotherPicture(int carriers)
{
    auto const small = testsupport::CodedPicture(512, 512, "color=c=blue");
    auto const naming = testsupport::RenumberParameterSets(small, 0, 1);
    Bytes const big =
        testsupport::RenumberParameterSets(testsupport::MakeHevcStream({4160, 4160, "color=c=red", "yuvj420p"}), 1, 1);
    HeifFile f = testsupport::HeifGrid{8, 8, 4096, 4096, 512, 512, 64, {}, 65}.Build(naming);
    Bytes data = LengthPrefixed(testsupport::FirstUnitOfType(big, 33));
    data.insert(data.end(), small.data.begin(), small.data.end());
    std::uint16_t const hvcC = f.AddProperty(small.hvcC);
    for (int k = 0; k < carriers; ++k)
    {
        f.items[static_cast<std::size_t>(k)].data = data;
        f.items[static_cast<std::size_t>(k)].properties = {hvcC};
    }
    return f;
}

// A 512 x 512 picture behind access unit delimiters: its item about 1 MB, as many units as a decoder's packet
// splitter charges about 4 KiB each.
testsupport::HevcItemParts DelimitedPicture()
{
    return testsupport::UnitsInFront(testsupport::CodedPicture(512, 512, "testsrc"), testsupport::AccessUnitDelimiter(),
                                     142000);
}

// A 4096 x 4096 grid of 8 x 8 cells of 512 x 512 whose dimg names one item 64 times.
HeifFile GridOfOne(testsupport::HevcItemParts const& tile)
{
    return testsupport::HeifGrid{8, 8, 4096, 4096, 512, 512, 1, std::vector<std::uint32_t>(64, 1), 2}.Build(tile);
}

// Floods of NAL units: delimiters in front of one picture, alone and named by every cell of a grid, and an
// 8192 x 8192 picture whose PPS is repeated in front of its slice.
void AddUnitFloodRows(std::vector<IRow>& rows)
{
    rows.push_back({"nal-flood-512",
                    [] {
                        HeifFile f;
                        f.items.push_back(testsupport::PictureItem(f, 1, DelimitedPicture(), 512, 512));
                        return f;
                    },
                    512.0 * 512});
    rows.push_back({"nal-flood-512-8x8-grid", [] { return GridOfOne(DelimitedPicture()); }, 4096.0 * 4096});
    rows.push_back({"pps-flood-8192",
                    [] {
                        Bytes const stream = testsupport::MakeHevcStream({8192, 8192, "color=c=blue", "yuvj420p"});
                        auto const parts = testsupport::UnitsInFront(testsupport::SplitAnnexB(stream),
                                                                     testsupport::FirstUnitOfType(stream, 34), 98000);
                        HeifFile f;
                        f.items.push_back(testsupport::PictureItem(f, 1, parts, 8192, 8192));
                        return f;
                    },
                    8192.0 * 8192});
}

// Grids whose tiles code far more than they show: wide tiles clipped to a narrow canvas, and tiles cropped by their
// conformance window. The slices code a small picture; the parameter sets declare the large one.
void AddGridCodedRows(std::vector<IRow>& rows)
{
    rows.push_back(
        {"grid-1-column-wide-tiles",
         [] {
             auto const tile = testsupport::ResizeParameterSets(testsupport::CodedPicture(64, 128, "testsrc"), 524288,
                                                                128, 524288, 128);
             return testsupport::HeifGrid{255, 1, 64, 32640, 524288, 128, 1, std::vector<std::uint32_t>(255, 1), 2}
                 .Build(tile);
         },
         64.0 * 32640});
    rows.push_back(
        {"grid-4080-cropped-tiles",
         [] {
             auto const tile =
                 testsupport::ResizeParameterSets(testsupport::CodedPicture(64, 64, "testsrc"), 4096, 4096, 16, 16);
             return testsupport::HeifGrid{60, 68, 4096, 4096, 4096, 4096, 1, std::vector<std::uint32_t>(4080, 1), 2}
                 .Build(tile);
         },
         4096.0 * 4096});
}

// Grids whose tiles name far more bytes than the file holds: 4096 jpeg tiles located at one 8 MB stream of APP
// segments without a frame (each tile's front would be read whole), and one item of a 64 x 64 picture behind a
// filler unit of 8 MB or 224 MB named by every cell of a 64 x 64 or 2 x 4 grid (each tile's decode would copy and
// walk it).
void AddSharedItemRows(std::vector<IRow>& rows)
{
    rows.push_back({"jpeg-fronts-4096-shared-8mb",
                    [] {
                        Bytes const segments = testsupport::WithAppSegments({0xFF, 0xD8}, 8000000);
                        return testsupport::SharedJpegTileGrid(64, 64, segments, 128, 128);
                    },
                    8192.0 * 8192});
    struct IShared
    {
        char const* m_Name;
        int m_Rows;
        int m_Columns;
        std::size_t m_Filler;
    };
    for (IShared const shared :
         {IShared{"shared-filler-8mb-64x64", 64, 64, 8000000}, IShared{"shared-filler-224mb-2x4", 2, 4, 224000000}})
    {
        rows.push_back({shared.m_Name,
                        [shared] {
                            auto const tile = testsupport::UnitsInFront(testsupport::CodedPicture(64, 64, "testsrc"),
                                                                        testsupport::FillerUnit(shared.m_Filler), 1);
                            std::vector<std::uint32_t> const refs(
                                static_cast<std::size_t>(shared.m_Rows * shared.m_Columns), 1);
                            return Grid(shared.m_Rows, shared.m_Columns, 64, 64, 1, refs, tile);
                        },
                        64.0 * shared.m_Columns * 64.0 * shared.m_Rows});
    }
}

// A side x side picture of one slice segment and copies of it at the addresses (a negative one starts another
// picture); coded without wavefronts unless `wavefronts`, in blocks of ctb (libx265's default: 64).
HeifFile SliceCopies(int side, std::vector<int> const& addresses, bool wavefronts, int ctb = 64)
{
    std::string params = wavefronts ? "" : "wpp=0";
    if (ctb != 64)
        params += (params.empty() ? "ctu=" : ":ctu=") + std::to_string(ctb);
    auto const parts = testsupport::WithSliceSegmentCopies(
        testsupport::CodedPicture({side, side, "color=c=blue", "yuvj420p"}, params), addresses);
    HeifFile f;
    f.items.push_back(
        testsupport::PictureItem(f, 1, parts, static_cast<std::uint32_t>(side), static_cast<std::uint32_t>(side)));
    return f;
}

// Slice segments that decode the picture again and again: copies of an item's slice segment as later segments of its
// picture, alone and named by every cell of a grid; and the most an accepted item decodes.
void AddSliceSegmentRows(std::vector<IRow>& rows)
{
    std::size_t const copies = YLimits::MaxItemSliceSegments - 1;
    rows.push_back({"slice-honest-8192", [] { return SliceCopies(8192, {}, true); }, 8192.0 * 8192});
    rows.push_back(
        {"slice-copies-8192", [=] { return SliceCopies(8192, std::vector<int>(copies, 0), true); }, 8192.0 * 8192});
    rows.push_back({"slice-rising-8192",
                    [=] { return SliceCopies(8192, testsupport::RisingAddresses(1, static_cast<int>(copies)), false); },
                    8192.0 * 8192});
    rows.push_back({"slice-pictures-8192",
                    [=] {
                        return SliceCopies(
                            8192, testsupport::PicturesStartingAgain(static_cast<int>(copies) / 2, copies), false);
                    },
                    8192.0 * 8192});
    rows.push_back({"slice-rising-297-2048",
                    [] { return SliceCopies(2048, testsupport::RisingAddresses(1, 297), false); }, 2048.0 * 2048});
    // A 2 x 2 grid of 8192 x 8192 tiles (each an item of its own), each with 8 copies at rising addresses: each tile's
    // PPS, first segment and copies reach just under 10 of its pictures.
    auto const grid2x2 = [](int copies) {
        auto const tile = testsupport::WithSliceSegmentCopies(
            testsupport::CodedPicture({8192, 8192, "color=c=blue", "yuvj420p"}, "wpp=0"),
            testsupport::RisingAddresses(1, copies));
        return Grid(2, 2, 8192, 8192, 4, {}, tile);
    };
    rows.push_back({"slice-rising-8-8192-2x2-grid", [=] { return grid2x2(8); }, 16384.0 * 16384});
    rows.push_back({"slice-honest-8192-2x2-grid", [=] { return grid2x2(0); }, 16384.0 * 16384});
    auto const grid = [](std::vector<int> const& addresses) {
        auto const tile = testsupport::WithSliceSegmentCopies(
            testsupport::CodedPicture({512, 512, "color=c=blue", "yuvj420p"}, "wpp=0"), addresses);
        return testsupport::HeifGrid{16, 16, 8192, 8192, 512, 512, 1, std::vector<std::uint32_t>(256, 1), 2}.Build(
            tile);
    };
    rows.push_back({"slice-copies-512-16x16-grid", [=] { return grid(std::vector<int>(copies, 0)); }, 8192.0 * 8192});
    // 512 x 512 in blocks of 64: addresses 1 to 63.
    rows.push_back({"slice-pictures-512-16x16-grid",
                    [=] { return grid(testsupport::PicturesStartingAgain(63, copies)); }, 8192.0 * 8192});
}

// Slice segments of no data: a segment whose header ends its unit decodes from its address to the picture's end out
// of the zero bytes behind it, at QP 0 the dearest a block can be. A width x height picture in blocks of 16 of such a
// segment and `copies` more at rising addresses (the first the encoder's own when ownFirst), in the pixel format given.
testsupport::HevcItemParts NoDataItem(int width, int height, int copies, std::string const& format = "yuvj420p",
                                      bool ownFirst = false)
{
    return testsupport::WithNoDataSegments(
        testsupport::CodedPicture({width, height, "color=c=blue", format}, "ctu=16:wpp=0:allow-non-conformance=1"),
        testsupport::RisingAddresses(1, copies), 0, ownFirst);
}

HeifFile AloneAs(testsupport::HevcItemParts const& parts, int width, int height)
{
    HeifFile f;
    f.items.push_back(
        testsupport::PictureItem(f, 1, parts, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)));
    return f;
}

// What a single picture of the square side, format and row width is charged: its pixels and its decoder's work.
std::uint64_t Charged(int side, YHeicCost::IFormat const& format, std::uint8_t bitCount)
{
    return YHeicCost::Add(YHeicCost::PictureBytes(side, side, bitCount),
                          YHeicCost::MostDecoderWorkBytes(side, side, format, bitCount));
}

// The largest square a single picture's decode may claim within the decoded-bytes budget, in blocks of 16.
int LargestSide(YHeicCost::IFormat const& format = YHeicCost::IFormat::Hevc(1, 8), std::uint8_t bitCount = 24)
{
    int side = static_cast<int>(YLimits::MaxImageSide);
    while (side > 16 && Charged(side, format, bitCount) > YLimits::MaxDecodedBytesPerImage)
        side -= 16;
    return side;
}

void AddNoDataRows(std::vector<IRow>& rows)
{
    // A 2048 x 2048 picture with 158 copies, in 4:2:0 and in 4:4:4 at 12 bits.
    rows.push_back({"nodata-158-2048", [] { return AloneAs(NoDataItem(2048, 2048, 158), 2048, 2048); }, 2048.0 * 2048});
    rows.push_back({"nodata-158-2048-444-12",
                    [] { return AloneAs(NoDataItem(2048, 2048, 158, "yuv444p12le"), 2048, 2048); }, 2048.0 * 2048});
    rows.push_back({"nodata-own-first-158-2048",
                    [] { return AloneAs(NoDataItem(2048, 2048, 158, "yuvj420p", true), 2048, 2048); }, 2048.0 * 2048});
    // A 2 x 2 grid of 8192 x 8192 tiles, each of no data with 8 copies.
    rows.push_back({"nodata-8-8192-2x2-grid", [] { return Grid(2, 2, 8192, 8192, 4, {}, NoDataItem(8192, 8192, 8)); },
                    16384.0 * 16384});
    // An hvcC whose SPS (id 1) declares 12288 x 12288, while the sets its slices name, among its units, code
    // 2048 x 2048 of no data and 158 copies; declared 12288 x 12288.
    rows.push_back({"nodata-hvcc-12288-codes-2048",
                    [] {
                        testsupport::HevcItemParts const parts = NoDataItem(2048, 2048, 158);
                        std::vector<Bytes> record, units;
                        for (Bytes const& set : testsupport::RecordUnits(parts))
                            (((set[0] >> 1) & 63u) == 32 ? record : units).push_back(set);
                        record.push_back(testsupport::SequenceSet(parts, 1, 12288, 12288));
                        record.push_back(testsupport::TiledPictureSet(parts, 1, 1, 1, 1));
                        for (Bytes const& unit : testsupport::ItemUnits(parts))
                            units.push_back(unit);
                        return AloneAs(testsupport::WithItemUnits(testsupport::WithRecordUnits(parts, record), units),
                                       12288, 12288);
                    },
                    12288.0 * 12288});
    // A 4096 x 4096 primary and a 2048 x 2048 thumbnail, each of no data with 158 copies, with an Exif item.
    rows.push_back({"nodata-primary-and-thumbnail",
                    [] {
                        HeifFile f;
                        f.items.push_back(testsupport::PictureItem(f, 1, NoDataItem(4096, 4096, 158), 4096, 4096));
                        f.items.push_back(testsupport::PictureItem(f, 2, NoDataItem(2048, 2048, 158), 2048, 2048));
                        f.references.push_back({"thmb", 2, {1}});
                        testsupport::AddExif(f, 3, 1, testsupport::EmptyTiff());
                        return f;
                    },
                    4096.0 * 4096});
    // The most one item can now cost: the segment of no data alone, at 2048 x 2048 (also in 4:4:4 at 12 bits), at
    // 8192 x 8192 and at the largest square a picture's budget admits.
    rows.push_back({"nodata-alone-2048", [] { return AloneAs(NoDataItem(2048, 2048, 0), 2048, 2048); }, 2048.0 * 2048});
    rows.push_back({"nodata-alone-2048-444-12",
                    [] { return AloneAs(NoDataItem(2048, 2048, 0, "yuv444p12le"), 2048, 2048); }, 2048.0 * 2048});
    rows.push_back({"nodata-alone-8192", [] { return AloneAs(NoDataItem(8192, 8192, 0), 8192, 8192); }, 8192.0 * 8192});
    int const largest = LargestSide();
    rows.push_back({"nodata-alone-largest-" + std::to_string(largest),
                    [largest] { return AloneAs(NoDataItem(largest, largest, 0), largest, largest); },
                    double(largest) * largest});
}

// The largest picture a single item may be in each chroma format and bit depth, of 24-bit and of 32-bit pixels (a pixi
// of four channels), in coding tree blocks of 16 and of 64, as this build charges it and, in blocks of 16, as the
// least charge (any format's before formats were charged) admits it: libx265's 64 x 64 picture (SAO on), its
// parameter sets declaring the square, its slice segment one of no data, which decodes every block of the square at
// QP 0. Rows of blocks of 64 are named format-ctb64-.
void AddFormatRows(std::vector<IRow>& rows)
{
    struct IFormatRow
    {
        char const* m_PixelFormat;
        std::uint32_t m_Chroma, m_BitDepth;
    };
    for (std::uint32_t const ctbLog2 : {4u, 6u})
        for (IFormatRow const f :
             {IFormatRow{"gray", 0, 8}, IFormatRow{"gray12le", 0, 12}, IFormatRow{"yuvj420p", 1, 8},
              IFormatRow{"yuv420p10le", 1, 10}, IFormatRow{"yuv422p", 2, 8}, IFormatRow{"yuv422p12le", 2, 12},
              IFormatRow{"yuv444p", 3, 8}, IFormatRow{"yuv444p12le", 3, 12}})
            for (std::uint8_t const bitCount : {std::uint8_t(24), std::uint8_t(32)})
            {
                YHeicCost::IFormat const format = YHeicCost::IFormat::Hevc(f.m_Chroma, f.m_BitDepth, ctbLog2, 3, 2);
                int const charged = LargestSide(format, bitCount);
                int const least = LargestSide(YHeicCost::IFormat::Jpeg(), bitCount);
                std::vector<int> sides;
                if (ctbLog2 == 4)
                    sides.push_back(least);
                if (charged != least || ctbLog2 != 4)
                    sides.push_back(charged);
                std::string const ctu = std::to_string(1u << ctbLog2);
                for (int const side : sides)
                {
                    std::string const pixelFormat = f.m_PixelFormat;
                    IRow row;
                    row.m_Name = std::string("format-") + (ctbLog2 == 4 ? "" : "ctb64-") + pixelFormat + "-" +
                                 std::to_string(bitCount) + "-" + std::to_string(side);
                    row.m_Make = [pixelFormat, side, bitCount, ctu] {
                        auto const small =
                            testsupport::CodedPicture({64, 64, "color=c=blue", pixelFormat}, "ctu=" + ctu);
                        auto const square = testsupport::ResizeParameterSets(
                            small, static_cast<std::uint32_t>(side), static_cast<std::uint32_t>(side),
                            static_cast<std::uint32_t>(side), static_cast<std::uint32_t>(side));
                        HeifFile f = AloneAs(testsupport::WithNoDataSegments(square, {}), side, side);
                        if (bitCount == 32)
                            f.items.front().properties.push_back(f.AddProperty(testsupport::Pixi({8, 8, 8, 8})));
                        return f;
                    };
                    row.m_Pixels = double(side) * side;
                    row.m_BytesPerPixel = bitCount / 8;
                    row.m_Charged = static_cast<double>(Charged(side, format, bitCount));
                    row.m_LeastCharged = static_cast<double>(Charged(side, YHeicCost::IFormat::Jpeg(), bitCount));
                    rows.push_back(row);
                }
            }
}

// Pictures of camera and editor sizes as libx265 writes them at its defaults (coding tree blocks of 64), of a test
// pattern under noise: a 7008 x 4672 camera's 4:2:0 at 10 bits, 4000 x 3000 in 4:4:4 at 12 bits, 8192 x 5464 in 4:2:2
// at 10 bits, and 11600 x 11600 in 4:4:4 at 12 bits; 24-bit pixels (no pixi).
void AddCameraRows(std::vector<IRow>& rows)
{
    struct ICameraRow
    {
        int m_Width, m_Height;
        char const* m_PixelFormat;
        std::uint32_t m_Chroma, m_BitDepth;
    };
    for (ICameraRow const c :
         {ICameraRow{7008, 4672, "yuv420p10le", 1, 10}, ICameraRow{4000, 3000, "yuv444p12le", 3, 12},
          ICameraRow{8192, 5464, "yuv422p10le", 2, 10}, ICameraRow{11600, 11600, "yuv444p12le", 3, 12}})
    {
        IRow row;
        row.m_Name = "camera-" + std::to_string(c.m_Width) + "x" + std::to_string(c.m_Height) + "-" + c.m_PixelFormat;
        row.m_Make = [c] {
            return AloneAs(testsupport::CodedPicture(
                               {c.m_Width, c.m_Height, "testsrc2", c.m_PixelFormat, "noise=alls=12:allf=t"}, ""),
                           c.m_Width, c.m_Height);
        };
        row.m_Pixels = double(c.m_Width) * c.m_Height;
        YHeicCost::IFormat const format = YHeicCost::IFormat::Hevc(c.m_Chroma, c.m_BitDepth, 6, 3, 2);
        row.m_Charged =
            static_cast<double>(YHeicCost::Add(YHeicCost::PictureBytes(c.m_Width, c.m_Height, 24),
                                               YHeicCost::MostDecoderWorkBytes(c.m_Width, c.m_Height, format, 24)));
        row.m_LeastCharged = static_cast<double>(
            YHeicCost::Add(YHeicCost::PictureBytes(c.m_Width, c.m_Height, 24),
                           YHeicCost::MostDecoderWorkBytes(c.m_Width, c.m_Height, YHeicCost::IFormat::Jpeg(), 24)));
        rows.push_back(row);
    }
}

// Legal pictures of many slice segments, every block coded as PCM samples: 600 slices of a row each at 256 x 9600, a
// slice and 599 dependent segments there, 68 slices and 45 uneven ones at 8192 x 4352, a slice a tile over 20 x 22
// tiles at 1280 x 1408.
void AddLegalShapeRows(std::vector<IRow>& rows)
{
    auto const rowStarts = [](std::uint32_t across, std::uint32_t count, std::uint32_t every) {
        std::vector<std::uint32_t> starts;
        for (std::uint32_t k = 0; k < count; ++k)
            starts.push_back(k * every * across);
        return starts;
    };
    auto const pcm = [](testsupport::PcmLayout const& layout) {
        return AloneAs(testsupport::PcmPicture(layout), static_cast<int>(layout.width),
                       static_cast<int>(layout.height));
    };
    rows.push_back({"pcm-600-rows-256x9600",
                    [=] { return pcm(testsupport::PcmSlices(256, 9600, rowStarts(16, 600, 1))); }, 256.0 * 9600});
    rows.push_back({"pcm-599-dependent-256x9600",
                    [=] { return pcm(testsupport::PcmSlices(256, 9600, rowStarts(16, 600, 1), true)); }, 256.0 * 9600});
    // 8192 x 4352 in blocks of 16: 512 x 272 of them; 68 slices of 4 rows, 45 of about 6 rows that begin anywhere.
    rows.push_back({"pcm-68-slices-8192x4352",
                    [=] { return pcm(testsupport::PcmSlices(8192, 4352, rowStarts(512, 68, 4))); }, 8192.0 * 4352});
    rows.push_back({"pcm-45-uneven-8192x4352",
                    [=] {
                        std::vector<std::uint32_t> starts;
                        for (std::uint32_t k = 0; k < 45; ++k)
                            starts.push_back(static_cast<std::uint32_t>((std::uint64_t(k) * 512 * 272 + k * 97) / 45));
                        return pcm(testsupport::PcmSlices(8192, 4352, starts));
                    },
                    8192.0 * 4352});
    rows.push_back({"pcm-440-tiles-1280x1408", [=] { return pcm(testsupport::PcmTileSlices(1280, 1408, 20, 22)); },
                    1280.0 * 1408});
}

// One picture of the parts declared side x side, alone, or as the tile of every cell of a 2 x 4 grid, each cell an
// item of its own.
HeifFile Alone(testsupport::HevcItemParts const& parts, std::uint32_t width, std::uint32_t height)
{
    HeifFile f;
    f.items.push_back(testsupport::PictureItem(f, 1, parts, width, height));
    return f;
}

HeifFile TwoByFour(testsupport::HevcItemParts const& tile, std::uint32_t width, std::uint32_t height)
{
    return Grid(2, 4, width, height, 8, {}, tile);
}

// An intra picture of side x side (one colour) as a picture that names references.
testsupport::HevcItemParts Naming(int side, testsupport::PictureReferences const& references)
{
    return testsupport::WithReferences(testsupport::CodedPicture(side, side, "color=c=blue"), references);
}

testsupport::PictureReferences InHeader(unsigned unitType, unsigned before, unsigned after, bool used)
{
    testsupport::PictureReferences r;
    r.unitType = unitType;
    r.header = {before, after, used};
    return r;
}

// Pictures whose slices name references the item does not hold: a set of 15 earlier pictures in a non-IRAP
// picture's slice header (TRAIL_R), 15 earlier and 15 later, 15 named not used by an IRAP picture (CRA), the SPS's
// set of 15 chosen by index, 15 long-term entries; and libx265's P picture.
void AddReferenceRows(std::vector<IRow>& rows)
{
    rows.push_back({"refs-header-15-8192", [] { return Alone(Naming(8192, InHeader(1, 15, 0, true)), 8192, 8192); },
                    8192.0 * 8192});
    rows.push_back({"refs-header-15-15-8192", [] { return Alone(Naming(8192, InHeader(1, 15, 15, true)), 8192, 8192); },
                    8192.0 * 8192});
    rows.push_back({"refs-cra-unused-15-8192",
                    [] { return Alone(Naming(8192, InHeader(21, 15, 0, false)), 8192, 8192); }, 8192.0 * 8192});
    rows.push_back({"refs-sps-index-15-8192",
                    [] {
                        testsupport::PictureReferences r;
                        r.inHeader = false;
                        r.spsSets = {{15, 0, true}};
                        return Alone(Naming(8192, r), 8192, 8192);
                    },
                    8192.0 * 8192});
    rows.push_back({"refs-long-term-15-8192",
                    [] {
                        testsupport::PictureReferences r = InHeader(1, 0, 0, true);
                        r.longTerm = 15;
                        return Alone(Naming(8192, r), 8192, 8192);
                    },
                    8192.0 * 8192});
    rows.push_back({"refs-header-15-4096-2x4-grid",
                    [] { return TwoByFour(Naming(4096, InHeader(1, 15, 0, true)), 4096, 4096); }, 16384.0 * 8192});
    auto const predicted = [] { return testsupport::PredictedPicture({4096, 4096, "testsrc", "yuvj420p"}); };
    rows.push_back({"p-slice-4096", [=] { return Alone(predicted(), 4096, 4096); }, 4096.0 * 4096});
    rows.push_back({"p-slice-4096-2x4-grid", [=] { return TwoByFour(predicted(), 4096, 4096); }, 16384.0 * 8192});
}

// SEI floods: user_data_unregistered messages of 18 bytes in front of a 64 x 64 picture, 1 M or 4 M in one unit, 1 M
// over 63 units, 500 k in each tile of a 2 x 4 grid; and film grain: an 8192 x 8192 picture (limited range, which
// FFmpeg grains) with one film-grain message, alone and with 299 pairs of a header-only unit that begins a picture
// and a one-block segment at the last address, each of which ends the picture again; the pairs in each 4096 x 4096
// tile of a 2 x 4 grid.
void AddSeiRows(std::vector<IRow>& rows)
{
    auto const small = [] { return testsupport::CodedPicture(64, 64, "testsrc"); };
    for (std::size_t millions : {1, 4})
        rows.push_back({"sei-user-data-" + std::to_string(millions) + "m-64",
                        [=] {
                            return Alone(
                                testsupport::UnitsInFront(small(), testsupport::UserDataSei(millions * 1000000), 1), 64,
                                64);
                        },
                        64.0 * 64});
    rows.push_back(
        {"sei-user-data-63-units-1m-64",
         [=] { return Alone(testsupport::UnitsInFront(small(), testsupport::UserDataSei(15873), 63), 64, 64); },
         64.0 * 64});
    rows.push_back(
        {"sei-user-data-500k-64-2x4-grid",
         [=] { return TwoByFour(testsupport::UnitsInFront(small(), testsupport::UserDataSei(500000), 1), 64, 64); },
         256.0 * 128});
    auto const grained = [](int side, std::size_t pairs) {
        auto const picture =
            testsupport::UnitsInFront(testsupport::CodedPicture({side, side, "color=c=blue", "yuv420p"}, "wpp=0"),
                                      testsupport::SeiUnit({testsupport::FilmGrain()}), 1);
        return pairs == 0 ? picture : testsupport::WithPictureEnds(picture, pairs);
    };
    rows.push_back({"grain-8192", [=] { return Alone(grained(8192, 0), 8192, 8192); }, 8192.0 * 8192});
    rows.push_back({"grain-ends-299-8192", [=] { return Alone(grained(8192, 299), 8192, 8192); }, 8192.0 * 8192});
    rows.push_back(
        {"grain-ends-299-4096-2x4-grid", [=] { return TwoByFour(grained(4096, 299), 4096, 4096); }, 16384.0 * 8192});
}

// Entry points: a 256 x 256 picture with wavefronts whose first slice segment lists 160 M entry points of one bit,
// and each tile of a 2 x 4 grid 90 M.
void AddEntryPointRows(std::vector<IRow>& rows)
{
    auto const listing = [](std::uint32_t count) {
        return testsupport::WithEntryPoints(testsupport::CodedPicture(256, 256, "testsrc"), count, 0);
    };
    rows.push_back({"entry-points-160m-256", [=] { return Alone(listing(160000000), 256, 256); }, 256.0 * 256});
    rows.push_back(
        {"entry-points-90m-256-2x4-grid", [=] { return TwoByFour(listing(90000000), 256, 256); }, 1024.0 * 512});
}

// Parameter sets no slice names: a 64 x 64 picture in blocks of 16 declared side x side, beside an SPS of a side x
// side picture (id 1) and 63 PPSs naming it, each with tiles of one block (720 x 720 of them at 11520); alone at 11520
// and as each tile of a 2 x 4 grid at 4096.
void AddParameterSetRows(std::vector<IRow>& rows)
{
    auto const tables = [](std::uint32_t side) {
        auto const picture = testsupport::CodedPicture({64, 64, "testsrc", "yuvj420p"}, "ctu=16");
        std::vector<Bytes> units = {testsupport::SequenceSet(picture, 1, side, side)};
        for (unsigned id = 1; id < 64; ++id)
            units.push_back(testsupport::TiledPictureSet(picture, id, 1, side / 16, side / 16));
        for (Bytes const& unit : testsupport::ItemUnits(picture))
            units.push_back(unit);
        return testsupport::WithItemUnits(picture, units);
    };
    rows.push_back({"pps-tiles-11520", [=] { return Alone(tables(11520), 11520, 11520); }, 11520.0 * 11520});
    rows.push_back({"pps-tiles-4096-2x4-grid", [=] { return TwoByFour(tables(4096), 4096, 4096); }, 16384.0 * 8192});
}

// Units FFmpeg reads otherwise than a walk that skips what it cannot read: codes of 32 zeros or more in PPS ids and
// in fields behind them, an SPS's conformance window, and decoy segments of types FFmpeg skips or drops.
void AddUnreadableRows(std::vector<IRow>& rows)
{
    using testsupport::GolombForm;
    // A 64 x 64 picture beside an SPS of side x side (id 1) and 63 PPSs naming it with a tile a block of 16.
    auto const tables = [](std::uint32_t side, GolombForm window, testsupport::PictureSetCodes const& codes) {
        auto const picture = testsupport::CodedPicture({64, 64, "testsrc", "yuvj420p"}, "ctu=16");
        std::vector<Bytes> units = {testsupport::SequenceSet(picture, 1, side, side, window)};
        for (unsigned id = 1; id < 64; ++id)
            units.push_back(testsupport::TiledPictureSet(picture, id, 1, side / 16, side / 16, codes));
        for (Bytes const& unit : testsupport::ItemUnits(picture))
            units.push_back(unit);
        return testsupport::WithItemUnits(picture, units);
    };
    rows.push_back({"pps-overlong-ids-11520",
                    [=] { return Alone(tables(11520, GolombForm::Plain, {GolombForm::ThirtyOneZeros}), 11520, 11520); },
                    11520.0 * 11520});
    rows.push_back({"sets-overlong-fields-11520",
                    [=] {
                        return Alone(
                            tables(11520, GolombForm::ThirtyOneZeros, {GolombForm::Plain, GolombForm::ThirtyOneZeros}),
                            11520, 11520);
                    },
                    11520.0 * 11520});
    rows.push_back({"pps-overlong-refs-8192",
                    [] {
                        auto const picture = testsupport::CodedPicture(8192, 8192, "color=c=blue");
                        testsupport::PictureReferences chosen;
                        chosen.unitType = 21;
                        chosen.inHeader = false;
                        chosen.spsSets = {{0, 0, true}, {15, 0, true}};
                        auto const honest = testsupport::WithReferences(picture, chosen);
                        std::swap(chosen.spsSets[0], chosen.spsSets[1]);
                        Bytes const other = testsupport::FirstUnitOfType(
                            testsupport::JoinAnnexB(testsupport::RecordUnits(testsupport::RenumberParameterSets(
                                testsupport::WithReferences(picture, chosen), 1, 1))),
                            33);
                        Bytes const second =
                            testsupport::TiledPictureSet(honest, 0, 1, 1, 1, {GolombForm::ThirtyOneZeros});
                        return Alone(testsupport::UnitsInFront(testsupport::UnitsInFront(honest, second, 1), other, 1),
                                     8192, 8192);
                    },
                    8192.0 * 8192});
    auto const listing = [] {
        return testsupport::WithEntryPoints(testsupport::CodedPicture(256, 256, "testsrc"), 160000000, 0);
    };
    rows.push_back(
        {"pps-overlong-entry-points-256",
         [=] {
             auto const parts = listing();
             Bytes const plain =
                 testsupport::TiledPictureSet(parts, 0, 0, 1, 1, {GolombForm::Plain, GolombForm::Plain, 0});
             Bytes const second = testsupport::TiledPictureSet(parts, 0, 0, 1, 1, {GolombForm::ThirtyOneZeros});
             return Alone(testsupport::UnitsInFront(testsupport::WithRecordPps(parts, plain), second, 1), 256, 256);
         },
         256.0 * 256});
    for (unsigned type : {22u, 8u})
    {
        std::string const kind = type == 22 ? "reserved" : "rasl";
        rows.push_back({"decoy-" + kind + "-refs-8192",
                        [type] {
                            auto const picture = testsupport::CodedPicture(8192, 8192, "color=c=blue");
                            auto const naming = testsupport::WithReferences(picture, InHeader(1, 15, 0, true));
                            return Alone(testsupport::UnitsInFront(naming, testsupport::DecoySegment(picture, type), 1),
                                         8192, 8192);
                        },
                        8192.0 * 8192});
        rows.push_back({"decoy-" + kind + "-entry-points-256",
                        [=] {
                            auto const picture = testsupport::CodedPicture(256, 256, "testsrc");
                            return Alone(
                                testsupport::UnitsInFront(listing(), testsupport::DecoySegment(picture, type), 1), 256,
                                256);
                        },
                        256.0 * 256});
    }
}

// Honest pictures of many slices of whole block rows, placed as libx265 places them: 4032 x 3072 in 24 and 48
// (blocks of 64), 8192 x 4224 in 33, 4000 x 3008 (12 MP) in one slice a row at blocks of 32 and 64, 1024 x 1024 in
// 32 and 64 at blocks of 16, and an 8 x 6 grid of 512 x 512 tiles in one slice a row at blocks of 16.
void AddManySliceRows(std::vector<IRow>& rows)
{
    struct ISliced
    {
        int m_Width;
        int m_Height;
        unsigned m_Ctb;
        std::uint32_t m_Slices;
    };
    for (ISliced const s : {ISliced{4032, 3072, 64, 24}, ISliced{4032, 3072, 64, 48}, ISliced{8192, 4224, 64, 33},
                            ISliced{4000, 3008, 32, 94}, ISliced{4000, 3008, 64, 47}, ISliced{1024, 1024, 16, 32},
                            ISliced{1024, 1024, 16, 64}})
        rows.push_back({"slices-" + std::to_string(s.m_Width) + "x" + std::to_string(s.m_Height) + "-" +
                            std::to_string(s.m_Slices) + "-ctu" + std::to_string(s.m_Ctb),
                        [s] {
                            auto const picture = testsupport::CodedInSlices(
                                {s.m_Width, s.m_Height, "testsrc", "yuvj420p"}, s.m_Ctb, s.m_Slices);
                            return Alone(picture.whole, static_cast<std::uint32_t>(s.m_Width),
                                         static_cast<std::uint32_t>(s.m_Height));
                        },
                        double(s.m_Width) * s.m_Height});
    rows.push_back({"slices-512-32-ctu16-8x6-grid",
                    [] {
                        auto const tile = testsupport::CodedInSlices({512, 512, "testsrc", "yuvj420p"}, 16, 32);
                        return Grid(6, 8, 512, 512, 48, {}, tile.whole);
                    },
                    4096.0 * 3072});
}

std::vector<IRow> Rows()
{
    std::vector<IRow> rows;
    auto const small = [] { return testsupport::CodedPicture(64, 48, "testsrc"); };
    rows.push_back({"baseline-64x48",
                    [=] {
                        HeifFile f;
                        f.items.push_back(testsupport::PictureItem(f, 1, small(), 64, 48));
                        return f;
                    },
                    64.0 * 48});
    rows.push_back({"oversized-tiles",
                    [] {
                        auto const big = testsupport::CodedPicture(2048, 2048, "testsrc");
                        return Grid(24, 24, 512, 512, 576, testsupport::ItemIds(576), big);
                    },
                    12288.0 * 12288});
    rows.push_back({"one-tile-4096-times",
                    [] {
                        auto const tile = testsupport::CodedPicture(128, 128, "color=c=blue");
                        return Grid(64, 64, 128, 128, 1, std::vector<std::uint32_t>(4096, 1), tile);
                    },
                    8192.0 * 8192});
    rows.push_back({"oversized-thumbnail",
                    [=] {
                        HeifFile f;
                        f.items.push_back(testsupport::PictureItem(f, 1, small(), 64, 48));
                        f.items.push_back(testsupport::PictureItem(
                            f, 2, testsupport::CodedPicture(64, 48, "color=c=green"), 16384, 16384));
                        f.references.push_back({"thmb", 2, {1}});
                        return f;
                    },
                    64.0 * 48});
    for (std::uint32_t side : {4096u, 32768u})
        rows.push_back({"declared-" + std::to_string(side),
                        [=] {
                            HeifFile f;
                            f.items.push_back(testsupport::PictureItem(f, 1, small(), side, side));
                            return f;
                        },
                        double(side) * side});
    auto const huge = [] { return testsupport::JpegClaiming(32768, 32768, 90); };
    rows.push_back({"jpeg-item-header", [=] { return JpegPrimary(huge(), 64, 48); }, 64.0 * 48});
    rows.push_back({"jpeg-tiles-header", [=] { return testsupport::JpegTileGrid(2, 2, huge(), 64, 48); }, 128.0 * 96});
    rows.push_back({"jpeg-thumb-header",
                    [=] {
                        HeifFile f;
                        f.items.push_back(testsupport::PictureItem(f, 1, small(), 64, 48));
                        f.items.push_back(testsupport::JpegItem(f, 2, huge(), 64, 48));
                        f.references.push_back({"thmb", 2, {1}});
                        testsupport::AddExif(f, 3, 1, testsupport::EmptyTiff());
                        return f;
                    },
                    64.0 * 48});
    rows.push_back({"tiles-declared-32768",
                    [] {
                        auto const coded = testsupport::CodedPicture(8192, 8192, "color=c=red");
                        return testsupport::HeifGrid{2, 2, 1024, 1024, 32768, 32768, 4, {}, 5}.Build(coded);
                    },
                    1024.0 * 1024});
    rows.push_back({"turned-at-budget",
                    [] {
                        auto const tile = testsupport::CodedPicture(512, 512, "color=c=blue");
                        HeifFile f = Grid(51, 51, 512, 512, 1, std::vector<std::uint32_t>(51 * 51, 1), tile);
                        f.items.back().properties.push_back(f.AddProperty(testsupport::Irot(90)));
                        return f;
                    },
                    26112.0 * 26112});
    // The first tile carries, beside its own sets, the SPS of a 4160 x 4160 picture under id 1; the other tiles
    // carry their own small sets with a PPS that names SPS 1.
    for (int carriers : {1, 8})
        rows.push_back({"sps-of-another-" + std::to_string(carriers) + "-carrier" + (carriers > 1 ? "s" : ""),
                        [carriers] { return SpsOfAnotherPicture(carriers); }, 4096.0 * 4096});
    rows.push_back({"thumb-grid-at-budget",
                    [] {
                        auto const tile = testsupport::CodedPicture(512, 512, "color=c=blue");
                        HeifFile f = Grid(50, 50, 512, 512, 1, std::vector<std::uint32_t>(50 * 50, 1), tile);
                        auto const thumbTile = Coded4096();
                        testsupport::HeifItem t;
                        t.id = 3;
                        t.type = "hvc1";
                        t.hidden = true;
                        t.data = thumbTile.data;
                        t.properties = {f.AddProperty(thumbTile.hvcC), f.AddProperty(testsupport::Ispe(4096, 4096))};
                        f.items.push_back(t);
                        f.items.push_back(testsupport::GridItem(f, 4, 2, 2, 4096, 4096));
                        f.references.push_back({"dimg", 4, {3, 3, 3, 3}});
                        f.references.push_back({"thmb", 4, {2}});
                        testsupport::AddExif(f, 5, 2, testsupport::EmptyTiff());
                        return f;
                    },
                    25600.0 * 25600});
    for (int side : {8, 64})
        rows.push_back({"one-4096-item-" + std::to_string(side) + "x" + std::to_string(side),
                        [side] {
                            std::vector<std::uint32_t> const refs(static_cast<std::size_t>(side * side), 1);
                            return testsupport::HeifGrid{side, side, 8192, 8192, 4096, 4096, 1, refs, 2}.Build(
                                Coded4096());
                        },
                        8192.0 * 8192});
    rows.push_back({"tiles-outside-canvas",
                    [] { return testsupport::HeifGrid{8, 8, 4096, 4096, 4096, 4096, 64, {}, 65}.Build(Coded4096()); },
                    4096.0 * 4096});
    rows.push_back({"tiles-without-ispe",
                    [] {
                        std::vector<std::uint32_t> const refs(64, 1);
                        HeifFile f = testsupport::HeifGrid{8, 8, 4096, 4096, 512, 512, 1, refs, 2}.Build(Coded4096());
                        f.items.front().properties.pop_back();
                        return f;
                    },
                    4096.0 * 4096});
    // Four components at full resolution: 11000 x 11000 keeps libjpeg's coefficient buffers within its working
    // memory (YLimits::MaxJPEGDecoderMemory); at 12600 x 12600 they would be refused before the first scan.
    rows.push_back({"jpeg-12600-99-empty-scans", [] { return EmptyScansPrimary(12600, 3, 99); }, 12600.0 * 12600});
    for (int scans : {12, 101})
        rows.push_back({"jpeg-11000-4c-" + std::to_string(scans) + "-scans",
                        [scans] { return EmptyScansPrimary(11000, 4, scans); }, 11000.0 * 11000});
    rows.push_back({"ispe-wraps",
                    [=] {
                        HeifFile f;
                        f.items.push_back(testsupport::PictureItem(f, 1, small(), 4294967295u, 2973438648u));
                        return f;
                    },
                    4294967295.0 * 2973438648.0});
    rows.push_back({"jpeg-header-8192-declared-64x48",
                    [] { return JpegPrimary(testsupport::JpegClaiming(8192, 8192), 64, 48); }, 64.0 * 48});
    rows.push_back({"jpeg-header-4096-declared-8192",
                    [] { return JpegPrimary(testsupport::JpegClaiming(4096, 4096), 8192, 8192); }, 8192.0 * 8192});
    rows.push_back({"no-ispe",
                    [] {
                        HeifFile f;
                        f.items.push_back(testsupport::PictureItem(f, 1, Coded4096(), 0, 0));
                        f.items.front().properties.pop_back();
                        return f;
                    },
                    0});
    AddUnitFloodRows(rows);
    AddGridCodedRows(rows);
    AddSharedItemRows(rows);
    AddSliceSegmentRows(rows);
    AddNoDataRows(rows);
    AddReferenceRows(rows);
    AddSeiRows(rows);
    AddEntryPointRows(rows);
    AddParameterSetRows(rows);
    AddUnreadableRows(rows);
    AddManySliceRows(rows);
    AddLegalShapeRows(rows);
    AddFormatRows(rows);
    AddCameraRows(rows);
    return rows;
}

struct IChild
{
    bool m_Waited = false;
    int m_Exit = -1;  // when it exited
    int m_Signal = 0; // when a signal ended it
    bool m_TimedOut = false;
    bool m_OverMemory = false;
    double m_PeakBytes = 0;
    double m_Seconds = 0;
    double m_CPUSeconds = 0;
};

IChild Run(std::vector<std::string> const& args, bench::IChildLimits const& limits)
{
    bench::IChildRun const run = bench::RunChild(args, limits);
    IChild result;
    if (!run.m_Waited)
        return result;
    result.m_Waited = true;
    result.m_Exit = WIFEXITED(run.m_Status) ? WEXITSTATUS(run.m_Status) : -1;
    result.m_Signal = WIFSIGNALED(run.m_Status) ? WTERMSIG(run.m_Status) : 0;
    result.m_TimedOut = run.m_TimedOut;
    result.m_OverMemory = run.m_OverMemory;
    result.m_PeakBytes = run.m_PeakBytes;
    result.m_Seconds = run.m_Seconds;
    result.m_CPUSeconds = run.m_CPUSeconds;
    return result;
}

// "frame": wicdecode wrote the frame and then failed (without a thumbnail, every file does).
std::string Answer(IChild const& c, bool frameWritten)
{
    if (c.m_TimedOut)
        return "timeout";
    if (c.m_OverMemory)
        return "killed";
    if (c.m_Signal != 0)
        return "signal" + std::to_string(c.m_Signal);
    if (c.m_Exit == 0)
        return "ok";
    return frameWritten ? "frame" : "failed";
}

// Whether the row is wanted: VQ_BENCH_ROWS lists parts of row names, separated by commas; empty: every row.
bool Wanted(std::string const& name, std::string const& filter)
{
    if (filter.empty())
        return true;
    std::size_t begin = 0;
    while (begin <= filter.size())
    {
        std::size_t end = filter.find(',', begin);
        if (end == std::string::npos)
            end = filter.size();
        std::string const part = filter.substr(begin, end - begin);
        if (!part.empty() && name.find(part) != std::string::npos)
            return true;
        begin = end + 1;
    }
    return false;
}

bool WriteAll(std::string const& path, Bytes const& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
} // namespace

namespace
{
// ---------------------------------------------------------------------------------------------------------------
// The imaging host: one process that loads the module, decodes files one after another through its imaging decoder,
// releases every object and reports its resident memory, as a long-running host would hold it.

using IGetClassObject = HRESULT (*)(REFCLSID, REFIID, LPVOID*);

template <class T> struct IRef
{
    T* p = nullptr;
    ~IRef()
    {
        if (p)
            p->Release();
    }
};

// The frame of one file decoded and copied out through the module's decoder; every object is released at return.
bool DecodeFrame(IGetClassObject getClassObject, std::string const& file)
{
    IRef<IClassFactory> factory;
    IRef<IWICBitmapDecoder> decoder;
    IRef<IStream> stream;
    IRef<IWICBitmapFrameDecode> frame;
    UINT width = 0, height = 0;
    WICPixelFormatGUID format{};
    if (FAILED(getClassObject(CLSID_HEICBitmapDecoder, IID_IClassFactory, reinterpret_cast<void**>(&factory.p))) ||
        FAILED(factory.p->CreateInstance(nullptr, IID_IWICBitmapDecoder, reinterpret_cast<void**>(&decoder.p))) ||
        FAILED(::SHCreateStreamOnFileEx(platform::PosixToInternalPath(file).c_str(), STGM_READ | STGM_SHARE_DENY_WRITE,
                                        0, FALSE, nullptr, &stream.p)) ||
        FAILED(decoder.p->Initialize(stream.p, WICDecodeMetadataCacheOnDemand)) ||
        FAILED(decoder.p->GetFrame(0, &frame.p)) || FAILED(frame.p->GetSize(&width, &height)) ||
        FAILED(frame.p->GetPixelFormat(&format)))
        return false;
    UINT const stride = width * (format == GUID_WICPixelFormat32bppBGRA ? 4 : 3);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(stride) * height);
    return SUCCEEDED(frame.p->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()), pixels.data()));
}

// `bench_HostileMemory --imaging-host MODULE RESULT FILE...`: decodes each file's frame, then writes to RESULT the
// answers (separated by commas), the resident bytes once everything is released, and the resident bytes once the
// heap's free memory is given back too (malloc_trim).
int ImagingHost(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    HMODULE const module = ::LoadLibraryW(platform::PosixToInternalPath(argv[2]).c_str());
    if (!module)
        return 1;
    auto const getClassObject =
        reinterpret_cast<IGetClassObject>(reinterpret_cast<void (*)()>(::GetProcAddress(module, "DllGetClassObject")));
    if (!getClassObject)
        return 1;
    std::string answers;
    for (int k = 4; k < argc; ++k)
        answers += std::string(k > 4 ? "," : "") + (DecodeFrame(getClassObject, argv[k]) ? "ok" : "failed");
    double const released = bench::ResidentBytes(::getpid());
    ::malloc_trim(0);
    double const trimmed = bench::ResidentBytes(::getpid());
    std::ofstream out(argv[3]);
    out << answers << ' ' << released << ' ' << trimmed << '\n';
    return out ? 0 : 1;
}

// The imaging-host row: one host decodes the grid naming a flooded item, then a clean grid of the same layout. Its
// peak is bound as a row's; what it holds once everything is released, by the baseline's peak and
// MaxHostHeldBytes: the decoders, scalers and rows kept for the next picture, and one freed bitmap kept for the next
// of its size (at most 256 MiB).
constexpr double MaxHostHeldBytes = 512.0 * MiB;

bool HostRow(std::string const& module, std::string const& folder, double baseline, bench::IChildLimits const& limits)
{
    std::string const flooded = folder + "/imaging-host-flooded.heic", clean = folder + "/imaging-host-clean.heic";
    std::string const result = folder + "/imaging-host.txt";
    std::size_t bytes = 0;
    try
    {
        Bytes const a = GridOfOne(DelimitedPicture()).Build(),
                    b = GridOfOne(testsupport::CodedPicture(512, 512, "testsrc")).Build();
        bytes = a.size() + b.size();
        if (!WriteAll(flooded, a) || !WriteAll(clean, b))
            throw std::runtime_error("cannot write the files");
    }
    catch (std::exception const& e)
    {
        std::printf("%-32s could not be made: %s\n", "imaging-host", e.what());
        return false;
    }
    ::malloc_trim(0);
    ::unlink(result.c_str());
    IChild const c = Run({"/proc/self/exe", "--imaging-host", module, result, flooded, clean}, limits);
    std::string answers = "failed";
    double released = 0, trimmed = 0;
    std::ifstream in(result);
    if (c.m_Exit == 0 && !(in >> answers >> released >> trimmed))
        answers = "failed";
    double const bound = baseline + static_cast<double>(YLimits::MaxDecodedBytesPerImage) + 3.0 * 4096 * 4096;
    double const heldBound = baseline + MaxHostHeldBytes;
    bool const within = c.m_Waited && c.m_PeakBytes <= bound && released <= heldBound;
    std::printf("%-32s %-6s %9zu %7s %10.1f %12.1f %10.1f %8.2f %8.2f%s\n", "imaging-host", "host", bytes,
                c.m_Waited ? Answer(c, false).c_str() : "not run", c.m_PeakBytes / MiB,
                (c.m_PeakBytes - baseline) / MiB, bound / MiB, c.m_Seconds, c.m_CPUSeconds, within ? "" : "  OVER");
    std::printf("%-32s frames %s; resident after release %.1f MiB (bound %.1f), after malloc_trim %.1f MiB\n", "",
                answers.c_str(), released / MiB, heldBound / MiB, trimmed / MiB);
    std::fflush(stdout);
    for (std::string const& path : {flooded, clean, result})
        ::unlink(path.c_str());
    return within && c.m_Waited && !c.m_TimedOut && !c.m_OverMemory;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--imaging-host")
        return ImagingHost(argc, argv);
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("nproc %u, load average %.1f %.1f %.1f\n", std::thread::hardware_concurrency(), load[0], load[1],
                load[2]);
    std::string const module = Setting("VQ_BENCH_MODULE", VQ_BENCH_MODULE_PATH);
    std::string const rundll = Setting("VQ_BENCH_RUNDLL", VQ_BENCH_RUNDLL_PATH);
    std::string const wicdecode = Setting("VQ_BENCH_WICDECODE", VQ_BENCH_WICDECODE_PATH);
    std::string const filter = Setting("VQ_BENCH_ROWS", "");
    // A folder that keeps a copy of each file made, to look at by hand.
    std::string const saveTo = Setting("VQ_BENCH_SAVE", "");
    // Each child is killed past these: a file whose cost has no bound must not take the machine with it.
    bench::IChildLimits limits;
    limits.m_Seconds = std::atof(Setting("VQ_BENCH_TIMEOUT_S", "900").c_str());
    limits.m_ResidentBytes = std::atof(Setting("VQ_BENCH_MAX_RSS_MIB", "12288").c_str()) * MiB;
    std::printf("module %s\nper child: at most %.0f s, %.0f MiB resident (sampled)\n", module.c_str(), limits.m_Seconds,
                limits.m_ResidentBytes / MiB);
    testsupport::TempFolder folder;
    // The module's log goes to a folder of its own.
    ::setenv("PROGRAMDATA", folder.Path().c_str(), 1);
    std::vector<IRow> const rows = Rows();
    double const budget = static_cast<double>(YLimits::MaxDecodedBytesPerImage);
    double baseline[2] = {0, 0};
    bool fine = true;
    std::printf("%-32s %-6s %9s %7s %10s %12s %10s %8s %8s\n", "file", "road", "bytes", "answer", "peak_MiB",
                "over_base_MiB", "bound_MiB", "wall_s", "cpu_s");
    std::fflush(stdout);
    for (std::size_t n = 0; n < rows.size(); ++n)
    {
        IRow const& row = rows[n];
        // The baseline always runs: it is every bound's base.
        if (n != 0 && !Wanted(row.m_Name, filter))
            continue;
        std::string const source = folder.Path() + "/" + row.m_Name + ".heic";
        Bytes bytes;
        try
        {
            bytes = row.m_Make().Build();
        }
        catch (std::exception const& e)
        {
            std::printf("%-32s could not be made: %s\n", row.m_Name.c_str(), e.what());
            fine = false;
            continue;
        }
        // What making the file took goes back to the system: the children's peaks start from the parent's size.
        ::malloc_trim(0);
        bool const written = WriteAll(source, bytes);
        if (!saveTo.empty())
            WriteAll(saveTo + "/" + row.m_Name + ".heic", bytes);
        for (int road = 0; road < 2; ++road)
        {
            std::string const frame = folder.Path() + "/" + row.m_Name + ".png";
            ::unlink(frame.c_str());
            std::vector<std::string> args =
                road == 0 ? std::vector<std::string>{rundll, module + ",HeicToJPEG",
                                                     source, folder.Path() + "/" + row.m_Name + ".jpg",
                                                     "92",   "1"}
                          : std::vector<std::string>{
                                wicdecode, source, "--module", module,
                                "--out",   frame,  "--thumb",  folder.Path() + "/" + row.m_Name + ".thumb.png"};
            IChild const c = written ? Run(args, limits) : IChild{};
            char const* const name = road == 0 ? "export" : "wic";
            if (!c.m_Waited)
            {
                std::printf("%-32s %-6s could not be run\n", row.m_Name.c_str(), name);
                fine = false;
                continue;
            }
            if (baseline[road] == 0)
                baseline[road] = c.m_PeakBytes;
            double const picture = row.m_BytesPerPixel * row.m_Pixels;
            double const bound = baseline[road] + budget + (picture <= budget ? picture : 0.0);
            bool const within = c.m_PeakBytes <= bound;
            bool const ended = !c.m_TimedOut && !c.m_OverMemory;
            fine = fine && within && ended;
            std::printf("%-32s %-6s %9zu %7s %10.1f %12.1f %10.1f %8.2f %8.2f%s\n", row.m_Name.c_str(), name,
                        bytes.size(), Answer(c, road == 1 && ::access(frame.c_str(), F_OK) == 0).c_str(),
                        c.m_PeakBytes / MiB, (c.m_PeakBytes - baseline[road]) / MiB, bound / MiB, c.m_Seconds,
                        c.m_CPUSeconds, within ? "" : "  OVER");
            if (row.m_Charged != 0)
                std::printf(
                    "%-32s %-6s charged %.1f MiB, at the least charge %.1f MiB; peak over the charge %.1f MiB\n", "",
                    name, row.m_Charged / MiB, row.m_LeastCharged / MiB, (c.m_PeakBytes - row.m_Charged) / MiB);
            std::fflush(stdout);
        }
        for (char const* suffix : {".heic", ".jpg", ".png", ".thumb.png"})
            ::unlink((folder.Path() + "/" + row.m_Name + suffix).c_str());
    }
    if (Wanted("imaging-host", filter))
        fine = HostRow(module, folder.Path(), baseline[1], limits) && fine;
    return fine ? 0 : 1;
}
