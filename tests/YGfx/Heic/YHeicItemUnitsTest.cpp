// An HEVC item reaches its decoder as units a decoder splits alike whatever its version, within as many units of
// each kind as a picture can use, and as slice segments that partition one picture: a unit that holds a start code
// (but for the zero bytes it ends in, which are dropped), one unit too many, or slice segments that would decode the
// picture again and again refuse the item.
#include "YGfx/YHeicItemStream.h"

#include "BufferBytes.h"
#include "HeifWriter.h"
#include "HevcFixture.h"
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

// In a picture of 12 blocks, three pictures, each from its first segment through addresses 1 to 11 (66 blocks): the
// second goes beyond 10 pictures (120 blocks) at address 7, 122 blocks.
std::vector<int> PicturesStartingAgain()
{
    std::vector<int> again;
    for (int picture = 0; picture < 3; ++picture)
    {
        if (picture > 0)
            again.push_back(-1);
        for (int address = 1; address < 12; ++address)
            again.push_back(address);
    }
    return again;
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

// Units written bit by bit for the check alone (no decoder reads them): the header, the fields in order, then the
// stop bit; zero bytes escaped.
class UnitWriter
{
public:
    explicit UnitWriter(unsigned type, unsigned layer = 0)
    {
        Put((type << 1) | (layer >> 5), 8);
        Put(((layer & 31u) << 3) | 1u, 8);
    }
    UnitWriter& Put(std::uint64_t value, unsigned count)
    {
        while (count-- > 0)
            m_Bits.push_back(count < 64 && ((value >> count) & 1u) != 0);
        return *this;
    }
    UnitWriter& UE(std::uint32_t value)
    {
        unsigned length = 0;
        while ((value + 1ull) >> (length + 1))
            ++length;
        return Put(0, length).Put(value + 1ull, length + 1);
    }
    Bytes Done()
    {
        Put(1, 1);
        while (m_Bits.size() % 8 != 0)
            m_Bits.push_back(false);
        Bytes raw;
        for (std::size_t i = 0; i < m_Bits.size(); i += 8)
        {
            unsigned char b = 0;
            for (std::size_t k = 0; k < 8; ++k)
                b = static_cast<unsigned char>((b << 1) | (m_Bits[i + k] ? 1 : 0));
            raw.push_back(b);
        }
        return testsupport::EscapeUnit(raw);
    }

private:
    std::vector<bool> m_Bits;
};

// An SPS of a 4:2:0 picture in coding tree blocks of 1 << ctbLog2, up to the fields the check reads.
Bytes Sps(unsigned id, std::uint32_t width, std::uint32_t height, unsigned ctbLog2 = 4, unsigned layer = 0)
{
    return UnitWriter(33, layer)
        .Put(0, 4) // VPS id
        .Put(0, 3) // sub-layers
        .Put(1, 1)
        .Put(0, 96) // profile_tier_level
        .UE(id)
        .UE(1)
        .UE(width)
        .UE(height)
        .Put(0, 1) // no conformance window
        .UE(0)
        .UE(0)
        .UE(4)
        .Put(1, 1)
        .UE(0)
        .UE(0)
        .UE(0) // bit depths, picture order count bits, the sub-layer's ordering
        .UE(0)
        .UE(ctbLog2 - 3) // coding blocks of 8, coding tree blocks
        .Done();
}

// Tiles of a PPS: explicit sizes of all columns and rows but the last, or none for uniform spacing.
struct Tiles
{
    std::uint32_t columns = 1;
    std::uint32_t rows = 1;
    std::vector<std::uint32_t> widths;
    std::vector<std::uint32_t> heights;
};

Bytes Pps(unsigned id, unsigned spsId, bool dependent = false, Tiles const& tiles = {})
{
    bool const tiled = tiles.columns > 1 || tiles.rows > 1;
    UnitWriter w(34);
    w.UE(id).UE(spsId).Put(dependent ? 1 : 0, 1).Put(0, 6).UE(0).UE(0).UE(0).Put(0, 3).UE(0).UE(0).Put(0, 4);
    w.Put(tiled ? 1 : 0, 1).Put(0, 1); // tiles, wavefronts
    if (tiled)
    {
        w.UE(tiles.columns - 1).UE(tiles.rows - 1).Put(tiles.widths.empty() ? 1 : 0, 1);
        for (std::uint32_t size : tiles.widths)
            w.UE(size - 1);
        for (std::uint32_t size : tiles.heights)
            w.UE(size - 1);
    }
    return w.Done();
}

// An IDR's slice segment header, as far as the check reads it: the first of its picture, or a later one at an
// address of `bits` bits (with a dependent flag where the PPS allows one: 0 or 1, -1 without).
Bytes First(unsigned ppsId = 0)
{
    return UnitWriter(19).Put(1, 1).Put(0, 1).UE(ppsId).Done();
}

Bytes Later(std::uint32_t address, unsigned bits, unsigned ppsId = 0, int dependent = -1, unsigned layer = 0)
{
    UnitWriter w(19, layer);
    w.Put(0, 1).Put(0, 1).UE(ppsId);
    if (dependent >= 0)
        w.Put(static_cast<unsigned>(dependent), 1);
    return w.Put(address, bits).Done();
}

// What the whole check throws for the units, each behind a 4-byte length, copied and in place.
std::string Refusal(std::vector<Bytes> const& units)
{
    std::string thrown[2];
    for (int inPlace : {0, 1})
    {
        YHeicItemStream::IUnitCheck check;
        YMemoryBuffer out;
        Bytes data = Item(units);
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
        {"a second picture", WithSliceSegmentCopies(Blocks16(), {-1}), nullptr},
        {"599 copies of the slice segment at address 0",
         WithSliceSegmentCopies(Blocks16(), std::vector<int>(YLimits::MaxItemSliceSegments - 1, 0)),
         "slice segment out of order - unit 6 - address 0"},
        {"pictures that start again", WithSliceSegmentCopies(Blocks16(), PicturesStartingAgain()),
         "slice segments reach too far - unit 24 - at most 10 pictures"},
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
// its own end or the picture's: the segments must follow each other through one picture (a segment that is the
// first of a picture again starts another, which the decoder skips), and together reach no further than
// YLimits::MaxSliceSegmentReach pictures. The encoder's own segments pass.
TEST(HeicItemUnits, AnEncodersSliceSegmentsPassCopiesThatDecodeThePictureAgainAreRefused)
{
    HevcItemParts const one = Blocks16();
    // 256 x 256 in blocks of 16: 256 of them; the segments at addresses 1 to 10 reach 2505 blocks, one more 2750,
    // beyond 10 pictures (2560).
    HevcItemParts const larger = testsupport::CodedPicture({256, 256, "testsrc", "yuvj420p"}, "ctu=16");
    std::vector<int> rising(20);
    for (int k = 0; k < 20; ++k)
        rising[static_cast<std::size_t>(k)] = k + 1;
    struct Case
    {
        char const* name;
        HevcItemParts parts;
        std::string refusal; // empty: passes
    } const cases[] = {
        {"one slice segment", one, ""},
        {"the encoder's two slice segments", Blocks16(":slices=2"), ""},
        {"the second segment made dependent", DependentSecond(), ""},
        {"a second picture", WithSliceSegmentCopies(one, {4, -1, 4}), ""},
        // The units: VPS, SPS, PPS, then the item's SEI and slice segment, then the copies from unit 6 on.
        {"a copy at address 0", WithSliceSegmentCopies(one, {0}), "slice segment out of order - unit 6 - address 0"},
        {"copies at addresses that fall", WithSliceSegmentCopies(one, {3, 2}),
         "slice segment out of order - unit 7 - address 2"},
        {"a copy past the picture", WithSliceSegmentCopies(one, {12}),
         "slice segment address past its picture - unit 6 - address 12 of 12"},
        {"copies at rising addresses", WithSliceSegmentCopies(larger, rising),
         "slice segments reach too far - unit 16 - at most 10 pictures"},
        {"pictures that start again", WithSliceSegmentCopies(one, PicturesStartingAgain()),
         "slice segments reach too far - unit 24 - at most 10 pictures"},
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

// The check keeps each parameter set id's latest set and reads a slice segment with the sets the item's first
// segment named, as the decoder does: in decoding order, tile by tile; units the decoder drops (of other layers) are
// not read; sets the decoder may keep either of are refused.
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
    struct Case
    {
        char const* name;
        std::vector<Bytes> units;
        std::string refusal; // empty: passes
    } const cases[] = {
        {"one picture in raster order", {sps, pps, First(), Later(1, 4), Later(5, 4), Later(11, 4)}, ""},
        {"the address of the segment before",
         {sps, pps, First(), Later(3, 4), Later(3, 4)},
         "slice segment out of order - unit 5 - address 3"},
        {"the last address and one past it",
         {sps, pps, First(), Later(11, 4), Later(12, 4)},
         "slice segment address past its picture - unit 5 - address 12 of 12"},
        {"tiles in decoding order", {tiled, Pps(0, 0, false, two), First(), Later(4, 3), Later(2, 3), Later(6, 3)}, ""},
        {"tiles in raster order",
         {tiled, Pps(0, 0, false, two), First(), Later(2, 3), Later(4, 3)},
         "slice segment out of order - unit 5 - address 4"},
        {"tiles of explicit widths", {tiled, Pps(0, 0, false, narrowFirst), First(), Later(4, 3), Later(1, 3)}, ""},
        {"a dependent segment", {sps, Pps(0, 0, true), First(), Later(4, 4, 0, 1), Later(8, 4, 0, 0)}, ""},
        {"the first segment not the first",
         {sps, pps, Later(1, 4)},
         "slice segment does not begin its picture - unit 3"},
        {"a PPS not seen", {sps, pps, First(5)}, "slice segment names a parameter set not seen - unit 3 - PPS 5"},
        {"an SPS not seen", {sps, Pps(0, 3), First()}, "slice segment names a parameter set not seen - unit 3 - SPS 3"},
        {"an SPS of another layer",
         {Sps(0, 64, 48, 4, 1), pps, First()},
         "slice segment names a parameter set not seen - unit 3 - SPS 0"},
        {"a segment of another layer", {sps, pps, First(), Later(0, 4, 0, -1, 1)}, ""},
        {"a PPS repeated as it was", {sps, pps, pps, First(), Later(1, 4)}, ""},
        {"a PPS said two ways",
         {sps, pps, Pps(0, 0, true), First()},
         "parameter sets of one id differ - unit 4 - PPS 0"},
        {"an SPS said two ways after the first segment",
         {sps, pps, First(), Sps(0, 128, 48), Later(1, 4)},
         "parameter sets of one id differ - unit 5 - SPS 0"},
        {"sets said two ways that no segment names", {sps, pps, Sps(1, 64, 48), Sps(1, 128, 48), First()}, ""},
        {"a later picture naming a PPS not seen", {sps, pps, First(), Later(1, 4), First(9), Later(1, 4)}, ""},
        {"a later segment naming another PPS",
         {sps, pps, Pps(1, 0), First(), Later(1, 4, 1)},
         "slice segment names another parameter set than its picture - unit 5 - PPS 1"},
        {"coding tree blocks of 128",
         {Sps(0, 256, 256, 7), pps, First()},
         "slice segment names a parameter set that cannot be used - unit 3 - PPS 0"},
        {"more tile columns than any level allows",
         {Sps(0, 1024, 64), Pps(0, 0, false, tooMany), First()},
         "slice segment names a parameter set that cannot be used - unit 3 - PPS 0"},
        {"tiles wider than the picture",
         {tiled, Pps(0, 0, false, tooWide), First()},
         "slice segment names a parameter set that cannot be used - unit 3 - PPS 0"},
        {"a header cut short", {sps, pps, {0x26, 0x01}}, "slice segment header cannot be read - unit 3"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Refusal(c.units), c.refusal);
    }
    // Without the parameter sets, as an item's units are read alone, only their bytes and counts are checked.
    Bytes const units = Item({Later(1, 4), First(5)});
    YMemoryBuffer out;
    EXPECT_EQ(Thrown([&] { YHeicItemStream::AppendUnits(units.data(), units.size(), 4, out); }), "");
}
