// An HEVC item reaches its decoder as units a decoder splits alike whatever its version, within as many units of
// each kind as a picture can use, and as slice segments that partition one picture: a unit that holds a start code
// (but for the zero bytes it ends in, which are dropped), one unit too many, or slice segments that would decode the
// picture again and again refuse the item.
#include "YGfx/YHeicItemStream.h"

#include "BufferBytes.h"
#include "HeifWriter.h"
#include "HevcFixture.h"
#include "HevcUnitWriter.h"
#include "LogCapture.h"
#include "PhotoFixtures.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YHeic.h"
#include "YGfx/YImage.h"
#include "YLimits.h"
#include "YMedia/YQT/YHEVCDecoderConfig.h"
#include "exceptions/YException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::Bytes;
using testsupport::HeifFile;
using testsupport::HevcItemParts;
using testsupport::WithSliceSegmentCopies;
using namespace hevcunits;

namespace
{
// Units behind 4-byte lengths.
Bytes Item(std::vector<Bytes> const& units)
{
    Bytes out;
    for (Bytes const& unit : units)
    {
        testsupport::PutU32(out, static_cast<std::uint32_t>(unit.size()));
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

// The message of what the call throws; empty when it throws nothing.
template <class Call> std::string Thrown(Call const& call)
{
    try
    {
        call();
    }
    catch (YException& e)
    {
        return e.Message();
    }
    catch (...)
    {
        return "(not a YException)";
    }
    return {};
}

// The hvcC record of the parts, as the model reads it.
YHEVCDecoderConfig Config(HevcItemParts const& parts)
{
    YMemoryBuffer box;
    box.Write(parts.hvcC.data() + 8, parts.hvcC.size() - 8);
    box.Seek2(0);
    YHEVCDecoderConfig config;
    config.Read(box);
    return config;
}

// The 64 x 48 colour bars of the fixture (its data holds an SEI and the slice, its hvcC one set of each kind).
HevcItemParts Bars(int lengthSize = 4)
{
    return testsupport::CodedPicture(64, 48, "testsrc", lengthSize);
}

Bytes PPS()
{
    return testsupport::FirstUnitOfType(testsupport::MakeHevcStream({64, 48, "testsrc", "yuvj420p"}), 34);
}

// The bars with bytes behind the units of a type (the PPS is the hvcC's).
HevcItemParts BarsWithTail(unsigned type, Bytes const& tail)
{
    return testsupport::SplitAnnexB(
        testsupport::WithTail(testsupport::MakeHevcStream({64, 48, "testsrc", "yuvj420p"}), type, tail));
}

HeifFile Picture(HevcItemParts const& parts)
{
    HeifFile f;
    f.items.push_back(testsupport::PictureItem(f, 1, parts, 64, 48));
    return f;
}

// 64 x 48 in coding tree blocks of 16 (4 x 3 of them, addresses of 4 bits), with more libx265 parameters.
HevcItemParts Blocks16(std::string const& more = "")
{
    return testsupport::CodedPicture({64, 48, "testsrc", "yuvj420p"}, "ctu=16" + more);
}

// In a picture of 12 blocks, three pictures, each from its first segment through addresses 1 to 11 (66 blocks each):
// a small picture decoded 17 times, far within the work any file may do.
std::vector<int> PicturesStartingAgain()
{
    return testsupport::PicturesStartingAgain(11, 3 * 11 + 2);
}

// The encoder's two slice segments, the second made dependent.
HevcItemParts DependentSecond()
{
    HevcItemParts const parts = testsupport::AllowDependentSegments(Blocks16(":slices=2"));
    std::vector<Bytes> units = testsupport::ItemUnits(parts);
    testsupport::SliceSegmentStart start;
    start.dependent = true;
    start.address = 4; // the second row
    units.back() = testsupport::RewriteSliceSegment(parts, units.back(), start);
    return testsupport::WithItemUnits(parts, units);
}

// The item with bytes put behind its units (the hvcC's parameter sets or the data's) of a NAL unit type.
HevcItemParts UnitsWithTail(HevcItemParts parts, unsigned type, Bytes const& tail)
{
    std::vector<Bytes> sets = testsupport::RecordUnits(parts), units = testsupport::ItemUnits(parts);
    for (std::vector<Bytes>* list : {&sets, &units})
        for (Bytes& unit : *list)
            if (((unit[0] >> 1) & 63u) == type)
                unit.insert(unit.end(), tail.begin(), tail.end());
    return testsupport::WithItemUnits(testsupport::WithRecordUnits(parts, sets), units);
}

// What the whole check throws for the item's stream (its hvcC's sets, then its units), copied and in place: the two
// agree.
std::string Refusal(HevcItemParts const& parts)
{
    std::string thrown[2];
    for (int inPlace : {0, 1})
    {
        YHeicItemStream::IUnitCheck units;
        YMemoryBuffer out;
        Bytes data = parts.data;
        unsigned const lengthSize = (parts.hvcC[8 + 21] & 3u) + 1;
        thrown[inPlace] = Thrown([&] {
            YHeicItemStream::AppendParameterSets(Config(parts), out, units);
            if (inPlace)
                YHeicItemStream::ToStartCodes(data.data(), data.size(), units);
            else
                YHeicItemStream::AppendUnits(data.data(), data.size(), lengthSize, out, units);
        });
    }
    EXPECT_EQ(thrown[0], thrown[1]);
    return thrown[0];
}

// The units behind the VPS their SPSs name (unit 1).
std::vector<Bytes> BehindVps(std::vector<Bytes> const& units)
{
    std::vector<Bytes> all = {Vps()};
    all.insert(all.end(), units.begin(), units.end());
    return all;
}

// What the whole check throws for the units behind a VPS, each behind a 4-byte length, copied and in place.
std::string Refusal(std::vector<Bytes> const& units)
{
    std::string thrown[2];
    for (int inPlace : {0, 1})
    {
        YHeicItemStream::IUnitCheck check;
        YMemoryBuffer out;
        Bytes data = Item(BehindVps(units));
        thrown[inPlace] = Thrown([&] {
            if (inPlace)
                YHeicItemStream::ToStartCodes(data.data(), data.size(), check);
            else
                YHeicItemStream::AppendUnits(data.data(), data.size(), 4, out, check);
        });
    }
    EXPECT_EQ(thrown[0], thrown[1]);
    return thrown[0];
}

// Units, each behind a 4-byte length, and what the whole check throws for them behind a VPS, copied and in place
// (empty: nothing).
struct UnitsCase
{
    char const* name;
    std::vector<Bytes> units;
    std::string refusal;
};

void ExpectRefusals(std::vector<UnitsCase> const& cases)
{
    for (UnitsCase const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Refusal(c.units), c.refusal);
    }
}

// The units walked in place behind a VPS, their PPSs' tables taken from `tables`; what the walk throws, empty when
// nothing, and the picture their slice segments code.
std::string Walk(std::vector<Bytes> const& units, YHeicItemStream::ITableWork& tables,
                 YHeicItemStream::ICodedPicture* picture = nullptr)
{
    YHeicItemStream::IUnitCheck check(tables);
    Bytes data = Item(BehindVps(units));
    std::string const thrown = Thrown([&] { YHeicItemStream::ToStartCodes(data.data(), data.size(), check); });
    if (picture && check.Picture())
        *picture = *check.Picture();
    return thrown;
}

// One picture of width x height in coding tree blocks of 1 << ctbLog2, as the walk reads it: its SPS and PPS, its
// first slice segment, then later segments at the addresses, the first of another picture where one is negative.
std::vector<Bytes> SegmentsOf(std::uint32_t width, std::uint32_t height, unsigned ctbLog2,
                              std::vector<int> const& addresses)
{
    std::uint64_t const side = 1ull << ctbLog2;
    unsigned const bits = testsupport::hevcbits::CeilLog2(((width + side - 1) / side) * ((height + side - 1) / side));
    std::vector<Bytes> units = {Sps(0, width, height, ctbLog2), Pps(0, 0), First()};
    for (int address : addresses)
        units.push_back(address < 0 ? First() : Later(static_cast<std::uint32_t>(address), bits));
    return units;
}

// Where N slices that an encoder spreads evenly over the rows of coding tree blocks begin, but the first.
std::vector<int> EvenSlices(std::uint32_t width, std::uint32_t height, unsigned ctbLog2, std::uint64_t slices)
{
    std::uint64_t const side = 1ull << ctbLog2;
    std::uint64_t const columns = (width + side - 1) / side, rows = (height + side - 1) / side;
    std::vector<int> addresses;
    for (std::uint64_t k = 1; k < slices; ++k)
        addresses.push_back(static_cast<int>(k * rows / slices * columns));
    return addresses;
}

} // namespace

// Emulation prevention keeps 00 00 00, 00 00 01 and 00 00 02 out of every conforming unit; a unit that holds one is
// split differently by different decoders, so it is refused, by the copy and in place alike. The zero bytes a unit
// ends in are no part of it: the copy drops them, in place they stay in front of the next start code, where every
// decoder drops them.
TEST(HeicItemUnits, AUnitThatHoldsAStartCodeIsRefused)
{
    struct Case
    {
        char const* name;
        Bytes unit;
        char const* refusal; // null: taken
        std::size_t kept;    // the bytes of a unit taken that the copy keeps
    } const cases[] = {
        {"00 00 01 inside", {0x4E, 0x01, 0x05, 0x00, 0x00, 0x01, 0x80}, "NAL unit holds a start code - unit 2", 0},
        {"00 00 02 inside", {0x4E, 0x01, 0x05, 0x00, 0x00, 0x02, 0x80}, "NAL unit holds a start code - unit 2", 0},
        {"00 00 00 inside", {0x4E, 0x01, 0x05, 0x00, 0x00, 0x00, 0x80}, "NAL unit holds a start code - unit 2", 0},
        {"00 00 01 behind the header", {0x02, 0x01, 0x00, 0x00, 0x01}, "NAL unit holds a start code - unit 2", 0},
        {"00 00 00 in the header", {0x00, 0x00, 0x00, 0x80}, "NAL unit holds a start code - unit 2", 0},
        {"00 00 00 inside and at the end",
         {0x4E, 0x01, 0x05, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00},
         "NAL unit holds a start code - unit 2 - byte 3",
         0},
        {"zeros alone", {0x00, 0x00, 0x00, 0x00}, "empty NAL unit - unit 2", 0},
        {"an escaped 00 00 03", {0x4E, 0x01, 0x05, 0x00, 0x00, 0x03, 0x01, 0x80}, nullptr, 8},
        {"00 00 04", {0x4E, 0x01, 0x05, 0x00, 0x00, 0x04, 0x80}, nullptr, 7},
        {"zeros in pairs", {0x4E, 0x01, 0x00, 0x00, 0x80, 0x00, 0x00, 0x80, 0x00}, nullptr, 8},
        {"two zeros at the end", {0x26, 0x01, 0xAF, 0x00, 0x00}, nullptr, 3},
        {"00 00 00 at the end", {0x26, 0x01, 0xAF, 0x00, 0x00, 0x00}, nullptr, 3},
        {"00 00 00 00 00 behind the header", {0x26, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, nullptr, 2},
    };
    Bytes const first = {0x26, 0x01, 0xAF};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes const units = Item({first, c.unit});
        YMemoryBuffer out;
        std::string const copied = Thrown([&] { YHeicItemStream::AppendUnits(units.data(), units.size(), 4, out); });
        Bytes inPlace = units;
        std::string const converted = Thrown([&] { YHeicItemStream::ToStartCodes(inPlace.data(), inPlace.size()); });
        EXPECT_EQ(copied, converted);
        if (!c.refusal)
        {
            EXPECT_EQ(copied, "");
            Bytes stream = {0, 0, 0, 1, 0x26, 0x01, 0xAF, 0, 0, 1};
            stream.insert(stream.end(), c.unit.begin(), c.unit.begin() + static_cast<std::ptrdiff_t>(c.kept));
            EXPECT_EQ(testsupport::BufferBytes(out), stream);
            Bytes converted = {0, 0, 0, 1, 0x26, 0x01, 0xAF, 0, 0, 0, 1};
            converted.insert(converted.end(), c.unit.begin(), c.unit.end());
            EXPECT_EQ(inPlace, converted);
            continue;
        }
        EXPECT_EQ(copied.find(c.refusal), 0u) << copied;
        // The unit before it was converted; the refused one was not.
        EXPECT_EQ(Bytes(inPlace.begin(), inPlace.begin() + 7), (Bytes{0, 0, 0, 1, 0x26, 0x01, 0xAF}));
        EXPECT_EQ(Bytes(inPlace.begin() + 7, inPlace.begin() + 11),
                  (Bytes{0, 0, 0, static_cast<unsigned char>(c.unit.size())}));
    }
}

// Each kind of unit is counted to its bound: the sets to the ids HEVC numbers, the slice segments to what a picture
// of the highest level holds, every other kind to a few dozen.
TEST(HeicItemUnits, EachKindIsCountedToItsBound)
{
    struct Case
    {
        char const* name;
        unsigned char header;
        std::uint32_t most;
    } const cases[] = {
        {"VPS", 32 << 1, YLimits::MaxItemVPS},
        {"SPS", 33 << 1, YLimits::MaxItemSPS},
        {"PPS", 34 << 1, YLimits::MaxItemPPS},
        {"slice segment", 1 << 1, YLimits::MaxItemSliceSegments},
        {"slice segment", 21 << 1, YLimits::MaxItemSliceSegments}, // CRA
        {"slice segment", 31 << 1, YLimits::MaxItemSliceSegments}, // reserved VCL type
        {"other", 35 << 1, YLimits::MaxItemOtherUnits},            // access unit delimiter
        {"other", 39 << 1, YLimits::MaxItemOtherUnits},            // SEI
        {"other", 38 << 1, YLimits::MaxItemOtherUnits},            // filler
        {"other", 63 << 1, YLimits::MaxItemOtherUnits},            // unspecified
    };
    for (Case const& c : cases)
        for (std::uint32_t copies : {c.most, c.most + 1})
        {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.header >> 1) + " x" + std::to_string(copies));
            Bytes const units = Item(std::vector<Bytes>(copies, Bytes{c.header, 0x01, 0x80}));
            YMemoryBuffer out;
            std::string const thrown =
                Thrown([&] { YHeicItemStream::AppendUnits(units.data(), units.size(), 4, out); });
            if (copies == c.most)
            {
                EXPECT_EQ(thrown, "");
                continue;
            }
            EXPECT_EQ(thrown, "too many NAL units - " + std::string(c.name) + " - unit " + std::to_string(copies) +
                                  " - at most " + std::to_string(c.most));
        }
    // Counted across kinds: the bounds of the others do not add up to a larger one.
    std::vector<Bytes> mixed(YLimits::MaxItemPPS, Bytes{34 << 1, 0x01, 0x80});
    mixed.insert(mixed.end(), YLimits::MaxItemOtherUnits, Bytes{35 << 1, 0x01, 0x80});
    mixed.push_back(Bytes{34 << 1, 0x01, 0x80});
    Bytes const units = Item(mixed);
    YMemoryBuffer out;
    EXPECT_NE(Thrown([&] {
                  YHeicItemStream::AppendUnits(units.data(), units.size(), 4, out);
              }).find("too many NAL units - PPS"),
              std::string::npos);
}

// The hvcC's sets, written in front of the item's units, are checked and counted with them.
TEST(HeicItemUnits, TheParameterSetsInFrontCountWithTheItem)
{
    HevcItemParts const bars = Bars();
    Bytes const pps = PPS();
    for (std::size_t inItem : {std::size_t(YLimits::MaxItemPPS - 1), std::size_t(YLimits::MaxItemPPS)})
    {
        SCOPED_TRACE(inItem);
        Bytes data = testsupport::UnitsInFront(bars, pps, inItem).data;
        YHeicItemStream::IUnitCheck units;
        YMemoryBuffer head;
        std::uint64_t const written = YHeicItemStream::AppendParameterSets(Config(bars), head, units);
        EXPECT_EQ(written, head.Size());
        std::string const thrown = Thrown([&] { YHeicItemStream::ToStartCodes(data.data(), data.size(), units); });
        if (inItem < YLimits::MaxItemPPS)
            EXPECT_EQ(thrown, "");
        else
            EXPECT_EQ(thrown, "too many NAL units - PPS - unit " + std::to_string(3 + inItem) + " - at most " +
                                  std::to_string(YLimits::MaxItemPPS));
    }
    // A set of the record that holds a start code is refused before it is written; unchecked, it is written as it is
    // (its size is read so).
    HevcItemParts const tailed = BarsWithTail(34, {0x00, 0x00, 0x02, 0x80});
    YHeicItemStream::IUnitCheck units;
    YMemoryBuffer head;
    EXPECT_EQ(Thrown([&] { YHeicItemStream::AppendParameterSets(Config(tailed), head, units); }),
              "NAL unit holds a start code - unit 3 - byte " + std::to_string(PPS().size()));
    YMemoryBuffer unchecked;
    EXPECT_EQ(YHeicItemStream::AppendParameterSets(Config(tailed), unchecked), head.Size() + 4 + PPS().size() + 4);
}

// A refused item fails its decode with the reason in the log: alone, as the tile of a grid, copied (2-byte lengths)
// or in place; an item at the bounds decodes.
TEST(HeicItemUnits, AnItemBeyondTheBoundsIsRefusedWithItsReason)
{
    Bytes const delimiter = testsupport::AccessUnitDelimiter();
    // The bars' data holds one SEI besides the slice; their hvcC one PPS.
    std::size_t const delimiters = YLimits::MaxItemOtherUnits - 1;
    std::size_t const sets = YLimits::MaxItemPPS - 1;
    struct Case
    {
        char const* name;
        HevcItemParts parts;
        char const* refusal; // null: decodes
    } const cases[] = {
        {"delimiters to the bound", testsupport::UnitsInFront(Bars(), delimiter, delimiters), nullptr},
        {"one delimiter more", testsupport::UnitsInFront(Bars(), delimiter, delimiters + 1),
         "too many NAL units - other - unit 68 - at most 64"},
        {"one delimiter more, 2-byte lengths", testsupport::UnitsInFront(Bars(2), delimiter, delimiters + 1, 2),
         "too many NAL units - other - unit 68 - at most 64"},
        {"repeated PPS to the bound", testsupport::UnitsInFront(Bars(), PPS(), sets), nullptr},
        {"one PPS more", testsupport::UnitsInFront(Bars(), PPS(), sets + 1),
         "too many NAL units - PPS - unit 67 - at most 64"},
        {"a delimiter that holds another",
         testsupport::UnitsInFront(Bars(), {0x46, 0x01, 0x50, 0, 0, 1, 0x46, 0x01, 0x50}, 1),
         "NAL unit holds a start code - unit 4 - byte 3"},
        {"a PPS in the hvcC that ends at 00 00 02", BarsWithTail(34, {0x00, 0x00, 0x02, 0x80}),
         "NAL unit holds a start code - unit 3"},
        {"a unit with 00 00 00 inside", testsupport::UnitsInFront(Bars(), {0x4E, 0x01, 0x05, 0, 0, 0, 0x80}, 1),
         "NAL unit holds a start code - unit 4 - byte 3"},
        {"a slice segment that ends in 00 00 00", UnitsWithTail(Bars(), 20, {0, 0, 0}), nullptr},
        {"a slice segment that ends in 00 00 00, 2-byte lengths", UnitsWithTail(Bars(2), 20, {0, 0, 0}), nullptr},
        {"a PPS in the hvcC that ends in zero bytes", UnitsWithTail(Bars(), 34, {0, 0}), nullptr},
        {"the encoder's two slice segments", Blocks16(":slices=2"), nullptr},
        {"the second segment made dependent", DependentSecond(), nullptr},
        {"a second picture", WithSliceSegmentCopies(Blocks16(), {-1}), "slice segment begins another picture - unit 6"},
        {"599 copies of the slice segment at address 0",
         WithSliceSegmentCopies(Blocks16(), std::vector<int>(YLimits::MaxItemSliceSegments - 1, 0)),
         "slice segment out of order - unit 6 - address 0"},
        {"pictures that start again", WithSliceSegmentCopies(Blocks16(), PicturesStartingAgain()),
         "slice segment begins another picture - unit 17"},
    };
    for (Case const& c : cases)
        for (bool grid : {false, true})
        {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(grid ? "in a grid" : "alone");
            // Every cell of a 4 x 4 grid names the one item.
            HeifFile const f =
                grid ? testsupport::HeifGrid{4, 4, 256, 192, 64, 48, 1, std::vector<std::uint32_t>(16, 1), 2}.Build(
                           c.parts)
                     : Picture(c.parts);
            YHeic heic;
            ASSERT_EQ(testsupport::ReadBytes(heic, f.Build()), 1);
            for (bool parallel : {false, true})
            {
                testsupport::LogCapture capture;
                YImage image;
                bool const decoded = heic.GetImage(image, true, parallel);
                if (!c.refusal)
                {
                    EXPECT_TRUE(decoded);
                    EXPECT_EQ(image.GetWidth(), grid ? 256u : 64u);
                    continue;
                }
                EXPECT_FALSE(decoded);
                EXPECT_TRUE(capture.Contains(c.refusal));
                EXPECT_FALSE(capture.Contains("CHPTR - FAILED")) << "refused before it reached the decoder";
            }
            YMemoryBuffer jpeg;
            EXPECT_EQ(heic.SaveToJPEG(jpeg, 92, true), c.refusal == nullptr);
        }
}

// FFmpeg decodes every slice segment after an item's first into its first picture, from the segment's address to
// its own end or the picture's: the segments must follow each other through one picture, and a segment that is the
// first of a picture again begins another, which no item holds. What they reach together counts in the file's work,
// which a small picture's copies stay far within. The encoder's own segments pass.
TEST(HeicItemUnits, AnEncodersSliceSegmentsPassCopiesThatDecodeThePictureAgainAreRefused)
{
    HevcItemParts const one = Blocks16();
    // 256 x 256 in blocks of 16: 256 of them; the segments at addresses 1 to 20 reach 4910 blocks.
    HevcItemParts const larger = testsupport::CodedPicture({256, 256, "testsrc", "yuvj420p"}, "ctu=16");
    std::vector<int> const rising = testsupport::RisingAddresses(1, 20);
    struct Case
    {
        char const* name;
        HevcItemParts parts;
        std::string refusal; // empty: passes
    } const cases[] = {
        {"one slice segment", one, ""},
        {"the encoder's two slice segments", Blocks16(":slices=2"), ""},
        {"the second segment made dependent", DependentSecond(), ""},
        {"a second picture", WithSliceSegmentCopies(one, {4, -1, 4}), "slice segment begins another picture - unit 7"},
        // The units: VPS, SPS, PPS, then the item's SEI and slice segment, then the copies from unit 6 on.
        {"a copy at address 0", WithSliceSegmentCopies(one, {0}), "slice segment out of order - unit 6 - address 0"},
        {"copies at addresses that fall", WithSliceSegmentCopies(one, {3, 2}),
         "slice segment out of order - unit 7 - address 2"},
        {"a copy past the picture", WithSliceSegmentCopies(one, {12}),
         "slice segment address past its picture - unit 6 - address 12 of 12"},
        {"copies at rising addresses", WithSliceSegmentCopies(larger, rising), ""},
        {"pictures that start again", WithSliceSegmentCopies(one, PicturesStartingAgain()),
         "slice segment begins another picture - unit 17"},
        {"a later segment first",
         testsupport::WithItemUnits(
             one, {testsupport::ItemUnits(one)[0],
                   testsupport::RewriteSliceSegment(one, testsupport::ItemUnits(one)[1], {false, false, 1})}),
         "slice segment does not begin its picture - unit 5"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Refusal(c.parts), c.refusal);
    }
}

// The check reads a slice segment with the sets the item's first segment named, as the decoder does: in decoding
// order, tile by tile; units the decoder drops (of other layers) are not read; sets of one id that say different
// things, which no item needs, are refused; a segment that begins another picture is refused.
TEST(HeicItemUnits, SliceSegmentsAreReadAsTheDecoderReadsThem)
{
    // 64 x 48 in blocks of 16: 12 blocks, addresses of 4 bits. 64 x 32: 8 blocks, 3 bits; two tile columns take
    // addresses 0, 1, 4, 5 and then 2, 3, 6, 7; explicit widths of 1 and 3: 0, 4, then 1, 2, 3, 5, 6, 7.
    Bytes const sps = Sps(0, 64, 48), pps = Pps(0, 0), tiled = Sps(0, 64, 32);
    Tiles two;
    two.columns = 2;
    Tiles narrowFirst = two;
    narrowFirst.widths = {1};
    Tiles tooMany;
    tooMany.columns = YLimits::MaxTileColumns + 1;
    Tiles tooWide = two;
    tooWide.widths = {4};
    ExpectRefusals({
        {"one picture in raster order", {sps, pps, First(), Later(1, 4), Later(5, 4), Later(11, 4)}, ""},
        {"the address of the segment before",
         {sps, pps, First(), Later(3, 4), Later(3, 4)},
         "slice segment out of order - unit 6 - address 3"},
        {"the last address and one past it",
         {sps, pps, First(), Later(11, 4), Later(12, 4)},
         "slice segment address past its picture - unit 6 - address 12 of 12"},
        {"tiles in decoding order",
         {tiled, Pps(0, 0, false, two), FirstInTiles(), LaterInTiles(4, 3), LaterInTiles(2, 3), LaterInTiles(6, 3)},
         ""},
        {"tiles in raster order",
         {tiled, Pps(0, 0, false, two), FirstInTiles(), LaterInTiles(2, 3), LaterInTiles(4, 3)},
         "slice segment out of order - unit 6 - address 4"},
        {"tiles of explicit widths",
         {tiled, Pps(0, 0, false, narrowFirst), FirstInTiles(), LaterInTiles(4, 3), LaterInTiles(1, 3)},
         ""},
        {"a dependent segment", {sps, Pps(0, 0, true), First(), Later(4, 4, 0, 1), Later(8, 4, 0, 0)}, ""},
        {"the first segment not the first",
         {sps, pps, Later(1, 4)},
         "slice segment does not begin its picture - unit 4"},
        {"a PPS not seen", {sps, pps, First(5)}, "slice segment names a parameter set not seen - unit 4 - PPS 5"},
        {"an SPS not seen",
         {sps, Pps(0, 3), First()},
         "picture parameter set names a sequence parameter set not held - unit 3 - PPS 0 - SPS 3"},
        {"an SPS of another layer",
         {Sps(0, 64, 48, 4, 1), pps, First()},
         "picture parameter set names a sequence parameter set not held - unit 3 - PPS 0 - SPS 0"},
        {"a segment of another layer", {sps, pps, First(), Later(0, 4, 0, -1, 1)}, ""},
        {"a PPS repeated as it was", {sps, pps, pps, First(), Later(1, 4)}, ""},
        {"a PPS said two ways",
         {sps, pps, Pps(0, 0, true), First()},
         "parameter sets of one id differ - unit 5 - PPS 0"},
        {"an SPS said two ways after the first segment",
         {sps, pps, First(), Sps(0, 128, 48), Later(1, 4)},
         "parameter sets of one id differ - unit 6 - SPS 0"},
        {"sets said two ways that no segment names", {sps, pps, Sps(1, 64, 48), Sps(1, 128, 48), First()}, ""},
        {"a later picture",
         {sps, pps, First(), Later(1, 4), First(9), Later(1, 4)},
         "slice segment begins another picture - unit 6"},
        {"a later segment naming another PPS",
         {sps, pps, Pps(1, 0), First(), Later(1, 4, 1)},
         "slice segment names another parameter set than its picture - unit 6 - PPS 1"},
        {"coding tree blocks of 128",
         {Sps(0, 256, 256, 7), pps, First()},
         "sequence parameter set cannot be read - unit 2 - SPS 0"},
        {"more tile columns than any level allows",
         {Sps(0, 1024, 64), Pps(0, 0, false, tooMany), FirstInTiles()},
         "picture parameter set has more tiles than any level allows - unit 3 - PPS 0 - 21x1"},
        {"tiles wider than the picture",
         {tiled, Pps(0, 0, false, tooWide), FirstInTiles()},
         "picture parameter set's tiles do not fit its picture - unit 3 - PPS 0"},
        {"a PPS before its SPS",
         {pps, sps, First()},
         "picture parameter set names a sequence parameter set not held - unit 2 - PPS 0 - SPS 0"},
        {"a header cut after the address",
         {sps, pps, First(), UnitWriter(19).Put(0, 2).UE(0).Put(1, 4).Put(0, 9).Done()},
         "slice segment header cannot be read - unit 5"},
        {"a header cut short", {sps, pps, {0x26, 0x01}}, "slice segment header cannot be read - unit 4"},
    });
    // Without the parameter sets, as an item's units are read alone, only their bytes and counts are checked.
    Bytes const units = Item({Later(1, 4), First(5)});
    YMemoryBuffer out;
    EXPECT_EQ(Thrown([&] { YHeicItemStream::AppendUnits(units.data(), units.size(), 4, out); }), "");
}

// The check keeps the parameter sets the decoder keeps, by id: an SPS only when the VPS it names is held, a PPS only
// when the SPS it names is held, read with that SPS; a set that comes again with the same bytes leaves the one held
// as it is, one of other bytes replaces it, and the decoder then drops the sets that name it (the SPSs of a VPS, the
// PPSs of an SPS). A slice segment is read with the sets held when it comes. Sets the decoder would drop are refused.
TEST(HeicItemUnits, ParameterSetsAreKeptAsTheDecoderKeepsThem)
{
    // Sets of other bytes that read alike: a VPS and an SPS buffering two pictures.
    Seq twoPictures;
    twoPictures.buffering = 1;
    Seq otherVps;
    otherVps.vpsId = 1;
    Bytes const sps = Sps(Seq{}), pps = Pps(0, 0), otherBytes = Sps(twoPictures);
    Tiles four;
    four.columns = 4;
    // Units behind the VPS (unit 1).
    std::string const dropped = "slice segment names a parameter set not seen - unit 5 - PPS 0";
    ExpectRefusals({
        {"an SPS naming a VPS not held",
         {Sps(otherVps), pps, First()},
         "sequence parameter set names a video parameter set not held - unit 2 - SPS 0 - VPS 1"},
        {"an SPS naming a VPS that came", {Vps(1), Sps(otherVps), pps, First()}, ""},
        {"the VPS again", {sps, pps, Vps(), First()}, ""},
        {"a VPS of other bytes", {sps, pps, Vps(0, 1), First()}, dropped},
        {"a VPS of other bytes, then the SPS and PPS again", {sps, pps, Vps(0, 1), sps, pps, First()}, ""},
        {"another VPS", {sps, pps, Vps(1, 1), First()}, ""},
        {"the SPS again", {sps, pps, sps, First()}, ""},
        {"an SPS of other bytes", {sps, pps, otherBytes, First()}, dropped},
        {"an SPS of other bytes, then the PPS again", {sps, pps, otherBytes, pps, First()}, ""},
        {"an SPS of other bytes between segments",
         {sps, pps, First(), otherBytes, Later(1, 4)},
         "slice segment names a parameter set not seen - unit 6 - PPS 0"},
        // The PPS's four tile columns do not fit the 32 x 48 picture held when it comes.
        {"a PPS read with the SPS held then",
         {Sps(0, 32, 48), Pps(0, 0, false, four), sps, First()},
         "picture parameter set's tiles do not fit its picture - unit 3 - PPS 0"},
        {"a PPS of an SPS not held",
         {Pps(0, 0), sps, First()},
         "picture parameter set names a sequence parameter set not held - unit 2 - PPS 0 - SPS 0"},
        {"a VPS cut short",
         {{32 << 1, 0x01, 0x0C, 0x80}, sps, pps, First()},
         "video parameter set cannot be read - unit 2"},
    });
}

namespace
{
// The first slice segment of a picture of a NAL unit type, of slice_type `sliceType`; of an intra slice of a picture
// that is no IDR, 8 bits of picture order count and then what `sets` writes (its reference sets and all else up to
// slice_qp_delta).
template <class Sets> Bytes PictureFirst(unsigned nal, Sets const& sets, unsigned sliceType = 2)
{
    UnitWriter w(nal);
    w.Put(1, 1);
    if (IsIntraRandomAccess(nal))
        w.Put(0, 1);
    w.UE(0).UE(sliceType);
    if (sliceType == 2)
    {
        if (!IsIdr(nal))
        {
            w.Put(0, 8);
            sets(w);
        }
        w.UE(0);
    }
    return w.Done();
}

// The header's own short-term set among the SPS's `spsSets`, then the long-term entries where the SPS has them.
auto OwnSet(RefSet const& set, std::size_t spsSets, std::vector<unsigned> const& longTerm = {})
{
    return [=](UnitWriter& w) {
        w.Put(0, 1);
        PutSet(w, set, spsSets, true);
        for (unsigned count : longTerm)
            w.UE(count);
    };
}

// One of the SPS's sets chosen by its index, of `bits` bits.
auto SpsSet(unsigned index, unsigned bits)
{
    return [=](UnitWriter& w) { w.Put(1, 1).Put(index, bits); };
}
} // namespace

// An item codes one picture that needs nothing else: a slice that is not intra, or whose reference picture sets name
// a picture (used by it or not) is refused, whether the set is the header's own (coded, or predicted from the SPS's
// as HEVC derives it), one of the SPS's chosen by its index, or long-term entries, on every kind of IRAP picture that
// is no IDR (BLA and CRA). An SPS may declare sets that name pictures as long as no slice chooses them.
TEST(HeicItemUnits, ASliceThatNeedsAnotherPictureIsRefused)
{
    Seq named;
    // Sets naming none; two pictures; none (predicted from set 1, no entry kept); one (predicted from set 2, its one
    // entry used).
    RefSet twoBefore;
    twoBefore.before = 2;
    named.sets = {RefSet{}, twoBefore, Predicted({{false, false}, {false, false}, {false, false}}),
                  Predicted({{true, false}})};
    Seq three = named;
    three.sets.pop_back();
    Seq listing;
    listing.longTerm = true;
    listing.longTermSps = 2;
    Seq longTerm;
    longTerm.longTerm = true;
    Bytes const plain = Sps(Seq{}), pps = Pps(0, 0);
    RefSet notUsed;
    notUsed.before = 2;
    notUsed.used = false;
    RefSet fifteen;
    fifteen.before = 15;
    RefSet both = fifteen;
    both.after = 15;
    // Of a picture that is no IDR (CRA), a later segment whose own set names a picture.
    Bytes const laterNaming =
        UnitWriter(21).Put(0, 2).UE(0).Put(1, 4).UE(2).Put(0, 8).Put(0, 1).UE(1).UE(0).UE(0).Put(1, 1).UE(0).Done();
    ExpectRefusals({
        {"an IDR's intra slice", {plain, pps, First()}, ""},
        {"an IDR under an SPS whose sets name pictures", {Sps(named), pps, First()}, ""},
        {"a P slice",
         {plain, pps, PictureFirst(19, OwnSet({}, 0), 1)},
         "slice segment is not intra - unit 4 - slice type 1"},
        {"a B slice of a BLA",
         {plain, pps, PictureFirst(16, OwnSet({}, 0), 0)},
         "slice segment is not intra - unit 4 - slice type 0"},
        {"a CRA whose own set names none", {plain, pps, PictureFirst(21, OwnSet({}, 0))}, ""},
        {"a CRA whose own set names two pictures not used by it",
         {plain, pps, PictureFirst(21, OwnSet(notUsed, 0))},
         "slice segment names reference pictures - unit 4 - its own short-term set - 2"},
        {"a CRA whose own set names 15 earlier pictures",
         {plain, pps, PictureFirst(21, OwnSet(fifteen, 0))},
         "slice segment names reference pictures - unit 4 - its own short-term set - 15"},
        {"15 earlier and 15 later",
         {plain, pps, PictureFirst(17, OwnSet(both, 0))},
         "slice segment names reference pictures - unit 4 - its own short-term set - 30"},
        {"the SPS's set 0, naming none", {Sps(named), pps, PictureFirst(21, SpsSet(0, 2))}, ""},
        {"the SPS's set 1, naming two",
         {Sps(named), pps, PictureFirst(21, SpsSet(1, 2))},
         "slice segment names reference pictures - unit 4 - short-term set 1 of its SPS - 2"},
        {"the SPS's predicted set 2, naming none", {Sps(named), pps, PictureFirst(18, SpsSet(2, 2))}, ""},
        {"the SPS's predicted set 3, naming one",
         {Sps(named), pps, PictureFirst(21, SpsSet(3, 2))},
         "slice segment names reference pictures - unit 4 - short-term set 3 of its SPS - 1"},
        {"an index past the SPS's sets",
         {Sps(three), pps, PictureFirst(21, SpsSet(3, 2))},
         "slice segment header cannot be read - unit 4"},
        {"its own set predicted from the SPS's set 1, keeping none",
         {Sps(named), pps, PictureFirst(21, OwnSet(Predicted({{false, false}, {false, false}, {false, false}}, 3), 4))},
         ""},
        {"its own set predicted from the SPS's set 1, keeping one as a delta",
         {Sps(named), pps, PictureFirst(21, OwnSet(Predicted({{false, false}, {false, true}, {false, false}}, 3), 4))},
         "slice segment names reference pictures - unit 4 - its own short-term set - 1"},
        {"its own set predicted from past the SPS's sets",
         {Sps(named), pps, PictureFirst(21, OwnSet(Predicted({{false, false}}, 5), 4))},
         "slice segment header cannot be read - unit 4"},
        {"long-term pictures of the SPS's list",
         {Sps(listing), pps, PictureFirst(21, OwnSet({}, 0, {1, 0}))},
         "slice segment names reference pictures - unit 4 - long-term - 1"},
        {"long-term pictures of its own",
         {Sps(longTerm), pps, PictureFirst(16, OwnSet({}, 0, {2}))},
         "slice segment names reference pictures - unit 4 - long-term - 2"},
        {"long-term entries allowed but none", {Sps(listing), pps, PictureFirst(21, OwnSet({}, 0, {0, 0}))}, ""},
        {"a later segment whose own set names a picture",
         {plain, pps, PictureFirst(21, OwnSet({}, 0)), laterNaming},
         "slice segment names reference pictures - unit 5 - its own short-term set - 1"},
    });
}

// FFmpeg decodes the slice segments of a picture that is no IRAP picture with pictures an item does not hold, skips
// those of reserved types, and drops a RASL picture that opens the stream once it read its header: an item takes the
// slice segments of BLA, IDR and CRA pictures (types 16 to 21) alone, and a unit of any other VCL type refuses it,
// ahead of the picture's first segment as behind it. Units of other layers FFmpeg does not read.
TEST(HeicItemUnits, SliceSegmentsOfIrapPicturesAloneAreTaken)
{
    Bytes const sps = Sps(Seq{}), pps = Pps(0, 0);
    std::vector<UnitsCase> cases;
    for (unsigned type = 0; type < 32; ++type)
    {
        bool const taken = type >= 16 && type <= 21;
        std::string const refusal =
            taken
                ? ""
                : "slice segment of a picture that is no IRAP picture - unit 4 - NAL unit type " + std::to_string(type);
        cases.push_back({"first", {sps, pps, PictureFirst(type, OwnSet({}, 0))}, refusal});
        cases.push_back({"ahead of the first",
                         {sps, pps, PictureFirst(type, OwnSet({}, 0)), First()},
                         taken ? "slice segment begins another picture - unit 5" : refusal});
    }
    cases.push_back({"behind the first, a unit of nothing but its type",
                     {sps, pps, First(), {1 << 1, 0x01, 0x80}},
                     "slice segment of a picture that is no IRAP picture - unit 5 - NAL unit type 1"});
    cases.push_back({"of another layer", {sps, pps, UnitWriter(1, 1).Put(1, 1).UE(0).Done(), First()}, ""});
    for (UnitsCase const& c : cases)
    {
        SCOPED_TRACE(c.units[2][0] >> 1);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Refusal(c.units), c.refusal);
    }
}

// A slice segment's header is read as FFmpeg reads it: a code of 32 zeros or more refuses the item, and so do the
// fields FFmpeg refuses, such as a QP beyond 0 to 51 (8 bits).
TEST(HeicItemUnits, ASliceSegmentHeaderIsReadAsFFmpegReadsIt)
{
    using testsupport::GolombForm;
    Bytes const sps = Sps(Seq{}), pps = Pps(0, 0);
    auto const qp = [](std::int32_t delta) {
        Seg s;
        s.qpDelta = delta;
        return Segment(s);
    };
    std::string const unreadable = "slice segment header cannot be read - unit 4";
    std::string const overlong = unreadable + " - Exp-Golomb code of 32 zeros or more";
    ExpectRefusals({
        {"a QP of 51", {sps, pps, qp(25)}, ""},
        {"of 52", {sps, pps, qp(26)}, unreadable},
        {"of 0", {sps, pps, qp(-26)}, ""},
        {"of -1", {sps, pps, qp(-27)}, unreadable},
        {"its PPS id the 63-bit code",
         {sps, pps, UnitWriter(19).Put(2, 2).UE(0, GolombForm::ThirtyOneZeros).UE(2).UE(0).Done()},
         overlong},
        {"its slice type of 40 zeros",
         {sps, pps, UnitWriter(19).Put(2, 2).UE(0).UE(2, GolombForm::FortyZeros).UE(0).Done()},
         overlong},
        {"its QP delta of 25 zeros",
         {sps, pps, UnitWriter(19).Put(2, 2).UE(0).UE(2).UE((1u << 25) - 1).Done()},
         unreadable},
    });
}

// What encoders write passes: 600 slice segments of one picture, 599 of them dependent; a slice a tile over 10 x 11
// tiles; one slice over 20 x 22 tiles, an entry point a tile; parameter sets with extensions FFmpeg reads no further
// than their flags.
TEST(HeicItemUnits, HonestShapesPass)
{
    // 1024 x 1024 in blocks of 16: 4096 blocks, addresses of 12 bits.
    std::vector<int> spread;
    for (int k = 1; k < int(YLimits::MaxItemSliceSegments); ++k)
        spread.push_back(k * 4096 / int(YLimits::MaxItemSliceSegments));
    std::vector<Bytes> dependent = {Sps(0, 1024, 1024), Pps(0, 0, true), First()};
    for (int address : spread)
        dependent.push_back(Later(static_cast<std::uint32_t>(address), 12, 0, 1));
    // 640 x 704 in blocks of 16 (40 x 44 of them, addresses of 11 bits) in 10 x 11 tiles of 4 x 4 blocks, in decoding
    // order.
    Tiles tenByEleven;
    tenByEleven.columns = 10;
    tenByEleven.rows = 11;
    std::vector<Bytes> tiled = {Sps(0, 640, 704), Pps(0, 0, false, tenByEleven), FirstInTiles()};
    for (std::uint32_t tile = 1; tile < 110; ++tile)
        tiled.push_back(LaterInTiles(tile / 10 * 4 * 40 + tile % 10 * 4, 11));
    Tiles mostTiles;
    mostTiles.columns = YLimits::MaxTileColumns;
    mostTiles.rows = YLimits::MaxTileRows;
    Seg across;
    across.entryPoints = int(YLimits::MaxTileColumns * YLimits::MaxTileRows) - 1;
    across.offsetBits = 16;
    Seq extended;
    extended.extensionData = true;
    // The PPS of Pps(0, 0) with no range extension, four others and their data.
    Bytes const extendedPps = UnitWriter(34)
                                  .UE(0)
                                  .UE(0)
                                  .Put(0, 7)
                                  .UE(0)
                                  .UE(0)
                                  .SE(0)
                                  .Put(0, 3)
                                  .SE(0)
                                  .SE(0)
                                  .Put(0, 10)
                                  .UE(0)
                                  .Put(0, 1)
                                  .Put(1, 1)
                                  .Put(0x6F, 8)
                                  .Put(0x2D5, 10)
                                  .Done();
    ExpectRefusals({
        {"600 slice segments", SegmentsOf(1024, 1024, 4, spread), ""},
        {"599 dependent segments", dependent, ""},
        {"a slice a tile over 10 x 11 tiles", tiled, ""},
        {"a slice over 20 x 22 tiles", {Sps(0, 1280, 1408), Pps(0, 0, false, mostTiles), Segment(across)}, ""},
        {"sets with extension data", {Sps(extended), extendedPps, First()}, ""},
    });
}

// A slice segment lists at most as many entry points as HEVC allows its picture: the rows of coding tree blocks less
// one with wavefronts, the tiles less one with tiles, the tile columns times the rows of blocks less one with both;
// each offset of at most 32 bits. A count beyond that is refused before any offset is read.
TEST(HeicItemUnits, EntryPointsStayWithinThePicture)
{
    // 64 x 80 in blocks of 16: 4 x 5 of them, addresses of 5 bits; tiles of 2 x 2.
    Bytes const sps = Sps(0, 64, 80);
    Tiles four;
    four.columns = 2;
    four.rows = 2;
    Pic wavefronts;
    wavefronts.wavefronts = true;
    Pic tiles;
    tiles.tiles = four;
    Pic both = tiles;
    both.wavefronts = true;
    Pic dependent = wavefronts;
    dependent.dependent = true;
    auto const first = [](int entries, unsigned bits = 1) {
        Seg s;
        s.entryPoints = entries;
        s.offsetBits = bits;
        return Segment(s);
    };
    Seg dependentSegment;
    dependentSegment.first = false;
    dependentSegment.address = 4;
    dependentSegment.bits = 5;
    dependentSegment.dependent = 1;
    dependentSegment.entryPoints = 4;
    Seg independent = dependentSegment;
    independent.dependent = 0;
    Bytes const huge = UnitWriter(19).Put(1, 1).Put(0, 1).UE(0).UE(2).UE(0).UE(160000000).UE(0).Done();
    ExpectRefusals({
        {"wavefronts, one a row but the first", {sps, Pps(wavefronts), first(4)}, ""},
        {"wavefronts, one more",
         {sps, Pps(wavefronts), first(5)},
         "slice segment lists too many entry points - unit 4 - 5 - at most 4"},
        {"tiles, one a tile but the first", {sps, Pps(tiles), first(3)}, ""},
        {"tiles, one more",
         {sps, Pps(tiles), first(4)},
         "slice segment lists too many entry points - unit 4 - 4 - at most 3"},
        {"both, one a row of each column but the first", {sps, Pps(both), first(9)}, ""},
        {"both, one more",
         {sps, Pps(both), first(10)},
         "slice segment lists too many entry points - unit 4 - 10 - at most 9"},
        {"offsets of 32 bits", {sps, Pps(wavefronts), first(2, 32)}, ""},
        {"offsets of 33 bits",
         {sps, Pps(wavefronts), first(2, 33)},
         "slice segment entry point offsets too long - unit 4 - 33 bits"},
        {"160 million entry points",
         {sps, Pps(wavefronts), huge},
         "slice segment lists too many entry points - unit 4 - 160000000 - at most 4"},
        {"a dependent segment's, at the bound", {sps, Pps(dependent), first(0), Segment(dependentSegment)}, ""},
        {"a dependent segment's, one more",
         {sps, Pps(dependent), first(0),
          [&] {
              Seg s = dependentSegment;
              s.entryPoints = 5;
              return Segment(s);
          }()},
         "slice segment lists too many entry points - unit 5 - 5 - at most 4"},
        {"an independent later segment's", {sps, Pps(dependent), first(0), Segment(independent)}, ""},
    });
}

// The SEI messages of an item, in its prefix and suffix units alike and of any layer, number at most
// YLimits::MaxItemSeiMessages; each message's type and size are read as HEVC codes them (runs of ff bytes), its size
// in the unit's bytes without emulation prevention, and one that runs past its unit is refused.
TEST(HeicItemUnits, SeiMessagesAreCountedPerItem)
{
    Bytes const sps = Sps(0, 64, 48), pps = Pps(0, 0);
    std::uint32_t const most = YLimits::MaxItemSeiMessages;
    std::vector<Message> const full(most, UserData());
    std::vector<Message> const oneMore(most + 1, UserData());
    Message large;
    large.type = 300;
    large.payload.assign(256, 0x42);
    Message escaped;
    escaped.payload = {0x00, 0x00, 0x01, 0x02};
    Message past = UserData();
    past.size = 19;
    std::vector<Bytes> units = {sps, pps};
    for (std::uint32_t i = 0; i < most; ++i)
        units.push_back(SeiUnit({UserData()}, i % 2 != 0));
    std::vector<Bytes> oneUnitMore = units;
    oneUnitMore.push_back(SeiUnit({UserData()}));
    units.push_back(First());
    oneUnitMore.push_back(First());
    std::string const unitMore =
        "too many SEI messages - unit " + std::to_string(4 + most) + " - at most " + std::to_string(most);
    ExpectRefusals({
        {"two messages", {sps, pps, SeiUnit({UserData(), UserData()}), First()}, ""},
        {"as many as an item may hold in one unit", {sps, pps, SeiUnit(full), First()}, ""},
        {"one more",
         {sps, pps, SeiUnit(oneMore), First()},
         "too many SEI messages - unit 4 - at most " + std::to_string(most)},
        {"a hundred thousand",
         {sps, pps, SeiUnit(std::vector<Message>(100000, UserData())), First()},
         "too many SEI messages - unit 4 - at most " + std::to_string(most)},
        {"one a unit, prefix and suffix, as many as may be", units, ""},
        {"one a unit, one more", oneUnitMore, unitMore},
        {"a suffix after the slice",
         {sps, pps, SeiUnit(full), First(), SeiUnit({UserData()}, true)},
         "too many SEI messages - unit 6 - at most " + std::to_string(most)},
        {"a unit of another layer",
         {sps, pps, SeiUnit(full), SeiUnit({UserData()}, false, 1), First()},
         "too many SEI messages - unit 5 - at most " + std::to_string(most)},
        {"a type and a size of runs of ff", {sps, pps, SeiUnit({large, UserData()}), First()}, ""},
        {"a payload holding an emulation-prevention byte", {sps, pps, SeiUnit({escaped}), First()}, ""},
        {"a size past the unit", {sps, pps, SeiUnit({past}), First()}, "SEI message runs past its unit - unit 4"},
        {"a type without a size",
         {sps, pps, testsupport::EscapeUnit({39 << 1, 0x01, 0x05, 0x80}), First()},
         "SEI message runs past its unit - unit 4"},
        {"a size into the stop bit",
         {sps, pps, testsupport::EscapeUnit({39 << 1, 0x01, 0x05, 0x01, 0x80}), First()},
         "SEI message runs past its unit - unit 4"},
    });
}

// Every picture parameter set the item holds is bounded as if a slice segment named it: its tiles within what any
// level allows and fitting the picture of the sequence set it names, and the tables FFmpeg builds for it (a few per
// coding tree block of that picture) counted against the item's. A set whose sequence set is not there, which FFmpeg
// would drop, is refused.
TEST(HeicItemUnits, EveryPictureParameterSetIsBounded)
{
    // 4096 x 4096 in blocks of 16: 256 x 256 of them.
    Bytes const large = Sps(0, 4096, 4096);
    Tiles tooManyColumns;
    tooManyColumns.columns = YLimits::MaxTileColumns + 1;
    Tiles tooManyRows;
    tooManyRows.rows = YLimits::MaxTileRows + 1;
    Tiles most;
    most.columns = YLimits::MaxTileColumns;
    most.rows = YLimits::MaxTileRows;
    Tiles tooWide;
    tooWide.columns = 2;
    tooWide.widths = {256};
    ExpectRefusals({
        {"an unnamed PPS of as many tiles as a level allows", {large, Pps(0, 0), Pps(1, 0, false, most), First()}, ""},
        {"an unnamed PPS of one tile column more",
         {large, Pps(0, 0), Pps(1, 0, false, tooManyColumns), First()},
         "picture parameter set has more tiles than any level allows - unit 4 - PPS 1 - 21x1"},
        {"an unnamed PPS of one tile row more",
         {large, Pps(0, 0), Pps(1, 0, false, tooManyRows), First()},
         "picture parameter set has more tiles than any level allows - unit 4 - PPS 1 - 1x23"},
        {"an unnamed PPS whose tiles do not fit its picture",
         {large, Pps(0, 0), Pps(1, 0, false, tooWide), First()},
         "picture parameter set's tiles do not fit its picture - unit 4 - PPS 1"},
        {"a PPS naming an SPS not there",
         {large, Pps(0, 0), Pps(1, 5, false, most), First()},
         "picture parameter set names a sequence parameter set not held - unit 4 - PPS 1 - SPS 5"},
    });

    // An unused 11520 x 11520 SPS in blocks of 16 beside a 64 x 64 one, and PPS units naming it, in an item that may
    // code 11520 x 11520: each builds the large picture's tables, YLimits::MaxItemPictureSetTables of them within
    // the item's bound. An item that may code no more than 64 x 64 builds not one.
    std::uint64_t const largest = 11520ull * 11520;
    std::vector<Bytes> unused = {Sps(0, 64, 64), Sps(1, 11520, 11520), Pps(0, 0)};
    YHeicItemStream::ITableWork probe((11520ull + 128) * (11520 + 128));
    std::uint64_t taken = 64 * 64;
    std::size_t refusedAt = 0, within = 0;
    for (unsigned id = 1; id < YLimits::MaxItemPPS; ++id)
    {
        Pic p;
        p.id = id;
        p.spsId = 1;
        p.tiles = most;
        unused.push_back(Pps(p));
        taken += largest;
        if (!refusedAt && taken > probe.Most())
            refusedAt = unused.size();
        within += taken <= probe.Most() ? 1 : 0;
    }
    unused.push_back(First());
    ASSERT_EQ(within, YLimits::MaxItemPictureSetTables);
    YHeicItemStream::ITableWork tables((11520ull + 128) * (11520 + 128));
    EXPECT_EQ(Walk(unused, tables), "picture parameter sets work too much - unit " + std::to_string(refusedAt + 1) +
                                        " - at most " + std::to_string(tables.Most()) + " pixels for the item");
    std::vector<Bytes> eight(unused.begin(), unused.begin() + static_cast<std::ptrdiff_t>(refusedAt - 1));
    eight.push_back(First());
    YHeicItemStream::ITableWork again((11520ull + 128) * (11520 + 128));
    EXPECT_EQ(Walk(eight, again), "");
    YHeicItemStream::ITableWork small((64 + 128) * (64 + 128));
    EXPECT_EQ(Walk(eight, small), "picture parameter sets work too much - unit 5 - at most " +
                                      std::to_string(small.Most()) + " pixels for the item");
}

// What the walk hands the decoder's slice calls: where each slice segment begins among the picture's coding tree
// blocks, in the order the decoder decodes them (tile by tile, each tile row by row), and the picture: its blocks and
// the size the decoder delivers (the conformance window's, in chroma samples, taken off, or none when it does not
// fit). The walk bounds no segment by the blocks it may reach: copies at rising addresses pass it, and the decoder's
// slice call refuses the blocks they decode again; a segment out of order, or one that begins another picture, is
// refused.
TEST(HeicItemUnits, TheWalkListsWhereEachSegmentBegins)
{
    Tiles twoByTwo;
    twoByTwo.columns = 2;
    twoByTwo.rows = 2;
    Seq windowed;
    windowed.width = 64;
    windowed.height = 64;
    windowed.window = {3, 2, 1, 4};
    Seq tooWide = windowed;
    tooWide.window = {16, 16, 0, 0};
    std::vector<int> again;
    for (int k = 0; k < 20; ++k)
        again.insert(again.end(), {-1, 1});
    auto const starts = [](std::uint64_t first, std::uint64_t last, std::uint64_t step) {
        std::vector<std::uint64_t> list;
        for (std::uint64_t at = first; at <= last; at += step)
            list.push_back(at);
        return list;
    };
    struct Case
    {
        char const* name;
        std::vector<Bytes> units;
        std::string refusal;
        std::uint64_t blocks;
        std::vector<std::uint64_t> starts;
        std::uint32_t width, height;
    } const cases[] = {
        {"4032 x 3072 in 48 equal slices", SegmentsOf(4032, 3072, 6, EvenSlices(4032, 3072, 6, 48)), "", 63 * 48,
         starts(0, 63 * 47, 63), 4032, 3072},
        {"8192 x 8192, copies at rising addresses", SegmentsOf(8192, 8192, 6, testsupport::RisingAddresses(1, 599)), "",
         128 * 128, starts(0, 599, 1), 8192, 8192},
        {"64 x 64 in 2 x 2 tiles, a segment a tile",
         {Sps(0, 64, 64), Pps(0, 0, false, twoByTwo), FirstInTiles(), LaterInTiles(2, 4), LaterInTiles(8, 4),
          LaterInTiles(10, 4)},
         "",
         16,
         {0, 4, 8, 12},
         64,
         64},
        {"64 x 64 cropped by its conformance window",
         {Sps(windowed), Pps(0, 0), First(), Later(5, 4)},
         "",
         16,
         {0, 5},
         54,
         54},
        {"a window wider than its picture, dropped", {Sps(tooWide), Pps(0, 0), First()}, "", 16, {0}, 64, 64},
        {"copies at address 0",
         SegmentsOf(64, 64, 4, {0}),
         "slice segment out of order - unit 5 - address 0",
         0,
         {},
         0,
         0},
        {"8192 x 8192, pictures that start again",
         SegmentsOf(8192, 8192, 6, again),
         "slice segment begins another picture - unit 5",
         0,
         {},
         0,
         0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        YHeicItemStream::ITableWork tables(std::uint64_t(YLimits::MaxImageSide) * YLimits::MaxImageSide);
        YHeicItemStream::ICodedPicture picture;
        EXPECT_EQ(Walk(c.units, tables, &picture), c.refusal);
        if (!c.refusal.empty())
            continue;
        EXPECT_EQ(picture.m_Blocks, c.blocks);
        EXPECT_EQ(picture.m_Starts, c.starts);
        EXPECT_EQ(picture.m_Width, c.width);
        EXPECT_EQ(picture.m_Height, c.height);
        // The window cut whole, none of the columns it cuts on the left kept.
        EXPECT_TRUE(picture.Delivers(c.width, c.height));
        EXPECT_FALSE(picture.Delivers(c.width + 2, c.height));
    }
}

// The tables an item's PPSs may build are YLimits::MaxItemPictureSetTables pictures of the largest it may code,
// counted without wrapping.
TEST(HeicItemUnits, TheTablesAnItemMayBuild)
{
    struct Bound
    {
        char const* name;
        std::uint64_t largest;
        std::uint64_t most;
    } const bounds[] = {
        {"nothing", 0, 0},
        {"64 x 48", (64 + 128) * (48 + 128), YLimits::MaxItemPictureSetTables * (64 + 128) * (48 + 128)},
        {"a picture past what the bound counts", UINT64_MAX / 2, UINT64_MAX},
    };
    for (Bound const& b : bounds)
    {
        SCOPED_TRACE(b.name);
        YHeicItemStream::ITableWork tables(b.largest);
        EXPECT_EQ(tables.Most(), b.most);
        EXPECT_TRUE(tables.Take(b.most));
        EXPECT_FALSE(tables.Take(1));
        EXPECT_EQ(tables.Taken(), b.most);
    }
}
