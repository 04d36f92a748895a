// An HEVC item reaches its decoder as units a decoder splits alike whatever its version, within as many units of
// each kind as a picture can use: a unit that holds a start code, or one unit too many, refuses the item.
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
} // namespace

// Emulation prevention keeps 00 00 00, 00 00 01 and 00 00 02 out of every conforming unit; a unit that holds one is
// split differently by different decoders, so it is refused, by the copy and in place alike.
TEST(HeicItemUnits, AUnitThatHoldsAStartCodeIsRefused)
{
    struct Case
    {
        char const* name;
        Bytes unit;
        bool refused;
    } const cases[] = {
        {"00 00 01 inside", {0x4E, 0x01, 0x05, 0x00, 0x00, 0x01, 0x80}, true},
        {"00 00 02 inside", {0x4E, 0x01, 0x05, 0x00, 0x00, 0x02, 0x80}, true},
        {"00 00 00 inside", {0x4E, 0x01, 0x05, 0x00, 0x00, 0x00, 0x80}, true},
        {"00 00 01 behind the header", {0x02, 0x01, 0x00, 0x00, 0x01}, true},
        {"00 00 00 in the header", {0x00, 0x00, 0x00, 0x80}, true},
        {"an escaped 00 00 03", {0x4E, 0x01, 0x05, 0x00, 0x00, 0x03, 0x01, 0x80}, false},
        {"00 00 04", {0x4E, 0x01, 0x05, 0x00, 0x00, 0x04, 0x80}, false},
        {"zeros in pairs", {0x4E, 0x01, 0x00, 0x00, 0x80, 0x00, 0x00, 0x80, 0x00}, false},
        {"two zeros at the end", {0x26, 0x01, 0xAF, 0x00, 0x00}, false},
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
        if (!c.refused)
        {
            EXPECT_EQ(copied, "");
            continue;
        }
        EXPECT_NE(copied.find("NAL unit holds a start code - unit 2"), std::string::npos) << copied;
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
