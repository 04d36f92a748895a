// The imaging decoder on items the model refuses for their units (bytes, counts, slice segments that would decode the
// picture again and again, slices that need pictures the item does not hold, SEI messages, entry points and tiles
// beyond the picture's): the file is taken at Initialize (nothing is decoded there), and the frame's pixels fail with
// the reason in the log, before anything reaches the decoder. Items the check takes decode.
#include "WicTestTools.h"

#include "HevcFixture.h"
#include "LogCapture.h"
#include "YLimits.h"

#include <string>
#include <vector>

using testsupport::Bytes;
using testsupport::HeifFile;
using testsupport::HevcItemParts;

namespace
{
Bytes Stream()
{
    return testsupport::MakeHevcStream({64, 48, "testsrc", "yuvj420p"});
}

// A width x height picture of the parts, alone or named by every cell of a 4 x 4 grid.
Bytes File(HevcItemParts const& parts, bool grid, std::uint32_t width, std::uint32_t height)
{
    if (grid)
        return testsupport::HeifGrid{4, 4, 4 * width, 4 * height, width, height, 1, std::vector<std::uint32_t>(16, 1),
                                     2}
            .Build(parts)
            .Build();
    HeifFile f;
    f.items.push_back(testsupport::PictureItem(f, 1, parts, width, height));
    return f.Build();
}

// 64 x 48 in coding tree blocks of 16 (12 of them), with more libx265 parameters.
HevcItemParts Blocks16(std::string const& more = "")
{
    return testsupport::CodedPicture({64, 48, "testsrc", "yuvj420p"}, "ctu=16" + more);
}

// The item with zero bytes behind its slice segment.
HevcItemParts SliceEndingInZeros(HevcItemParts parts)
{
    std::vector<Bytes> units = testsupport::ItemUnits(parts);
    units.back().insert(units.back().end(), {0, 0, 0});
    return testsupport::WithItemUnits(parts, units);
}
} // namespace

TEST(WicItemUnits, AnItemBeyondTheBoundsFailsItsFrame)
{
    HevcItemParts const bars = testsupport::SplitAnnexB(Stream());
    Bytes const delimiter = testsupport::AccessUnitDelimiter();
    // The bars' data holds one SEI besides the slice.
    std::size_t const delimiters = YLimits::MaxItemOtherUnits - 1;
    testsupport::PictureReferences earlier;
    earlier.unitType = 16;
    earlier.header = {15, 0, true};
    testsupport::PictureReferences unused;
    unused.unitType = 21;
    unused.header = {1, 0, false};
    std::vector<int> const rising = testsupport::RisingAddresses(1, int(YLimits::MaxItemSliceSegments) - 1);
    struct Row
    {
        char const* name;
        HevcItemParts parts;
        char const* refusal; // null: decodes
        std::uint32_t width = 64;
        std::uint32_t height = 48;
        // Refused by the decoder's own count of what it decodes, not before it.
        bool byDecoder = false;
    } const rows[] = {
        {"delimiters to the bound", testsupport::UnitsInFront(bars, delimiter, delimiters), nullptr},
        {"one delimiter more", testsupport::UnitsInFront(bars, delimiter, delimiters + 1),
         "too many NAL units - other"},
        {"one PPS more",
         testsupport::UnitsInFront(bars, testsupport::FirstUnitOfType(Stream(), 34), YLimits::MaxItemPPS),
         "too many NAL units - PPS"},
        {"a PPS in the hvcC that ends at 00 00 02",
         testsupport::SplitAnnexB(testsupport::WithTail(Stream(), 34, {0x00, 0x00, 0x02, 0x80})),
         "NAL unit holds a start code"},
        {"a slice segment that ends in 00 00 00", SliceEndingInZeros(bars), nullptr},
        {"a slice segment that ends in 00 00 00, 2-byte lengths",
         SliceEndingInZeros(testsupport::SplitAnnexB(Stream(), 2)), nullptr},
        {"the encoder's two slice segments", Blocks16(":slices=2"), nullptr},
        // Each copy at address 0 decodes the whole picture again; a copy that begins another picture is no part of it.
        {"599 copies of the slice segment at address 0",
         testsupport::WithSliceSegmentCopies(Blocks16(), std::vector<int>(YLimits::MaxItemSliceSegments - 1, 0)),
         "slice segment out of order - unit 6 - address 0"},
        {"pictures that start again",
         testsupport::WithSliceSegmentCopies(Blocks16(), {1, 2, 3, 4,  5,  6,  7, 8, 9, 10, 11, -1, 1, 2, 3, 4,  5, 6,
                                                          7, 8, 9, 10, 11, -1, 1, 2, 3, 4,  5,  6,  7, 8, 9, 10, 11}),
         "slice segment begins another picture - unit 17"},
        // The first segment decodes the whole picture; the decoder runs none beyond it.
        {"copies at rising addresses of 2048 x 2048, behind a whole picture",
         testsupport::WithSliceSegmentCopies(
             testsupport::CodedPicture({2048, 2048, "color=c=blue", "yuvj420p"}, "wpp=0"), rising),
         "CHPTR - FAILED - execute - slice segment after the picture's last block - segment 2", 2048, 2048, true},
        {"64 slices of a row of blocks each",
         testsupport::CodedInSlices({1024, 1024, "testsrc", "yuvj420p"}, 16, 64).whole, nullptr, 1024, 1024},
        // An item holds one picture that needs no other.
        {"slices naming 15 earlier pictures", testsupport::WithReferences(Blocks16(), earlier),
         "slice segment names reference pictures - unit 5 - its own short-term set - 15"},
        {"a CRA picture naming one it does not use", testsupport::WithReferences(Blocks16(), unused),
         "slice segment names reference pictures - unit 5 - its own short-term set - 1"},
        {"libx265's P picture", testsupport::PredictedPicture({64, 48, "testsrc", "yuvj420p"}, "ctu=16"),
         "slice segment of a picture that is no IRAP picture - unit 4 - NAL unit type 1"},
        {"one SEI message too many",
         testsupport::UnitsInFront(bars, testsupport::UserDataSei(YLimits::MaxItemSeiMessages), 1),
         "too many SEI messages - unit 5 - at most 16"},
        {"a film-grain message", testsupport::UnitsInFront(bars, testsupport::SeiUnit({testsupport::FilmGrain()}), 1),
         nullptr},
        {"entry points one past the picture's", testsupport::WithEntryPoints(Blocks16(), 3),
         "slice segment lists too many entry points - unit 5 - 3 - at most 2"},
        {"a PPS no slice names with more tile columns than any level allows",
         testsupport::UnitsInFront(bars, testsupport::TiledPictureSet(bars, 1, 0, 21, 1), 1),
         "picture parameter set has more tiles than any level allows - unit 4 - PPS 1 - 21x1"},
    };
    for (Row const& row : rows)
        for (bool grid : {false, true})
        {
            SCOPED_TRACE(row.name);
            SCOPED_TRACE(grid ? "in a grid" : "alone");
            testsupport::LogCapture capture;
            wictest::Opened o = wictest::Open(File(row.parts, grid, row.width, row.height));
            ASSERT_EQ(o.initialize, S_OK);
            ASSERT_TRUE(o.frame);
            std::vector<unsigned char> pixels;
            UINT width = 0, height = 0, bytesPerPixel = 0;
            HRESULT const copied = wictest::ReadPixels(o.frame.Get(), pixels, width, height, bytesPerPixel);
            if (!row.refusal)
            {
                EXPECT_EQ(copied, S_OK);
                EXPECT_EQ(width, grid ? 4 * row.width : row.width);
                continue;
            }
            EXPECT_TRUE(FAILED(copied));
            EXPECT_TRUE(capture.Contains(row.refusal));
            EXPECT_TRUE(capture.Contains("Decoder::CopyPixels - FAILED - get image"));
            EXPECT_EQ(capture.Contains("CHPTR - FAILED"), row.byDecoder);
        }
}
