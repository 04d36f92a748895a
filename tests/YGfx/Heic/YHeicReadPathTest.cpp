// Item bytes read by position, straight into the decoder's packet: the stream conversion, the clean aperture, the
// copies made, and readers on several threads at once.
#include "YGfx/YHeic.h"

#include "HeifWriter.h"
#include "HevcFixture.h"
#include "LogCapture.h"
#include "YBuffer/YFileBuffer.h"
#include "YBuffer/YMemoryBuffer.h"
#include "TempFolder.h"
#include "YGfx/YHeicItemStream.h"
#include "YGfx/YHeicSource.h"
#include "YGfx/YImage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using testsupport::Bytes;
using testsupport::HeifFile;
using testsupport::HeifItem;

namespace
{
// The parameter sets end up in the hvcC property and the slices in the item data. The 4 has to
// match the four-byte unit lengths that ToStartCodes overwrites, since one test below hands it
// this data directly.
testsupport::HevcItemParts Tile(std::string const& source, int width = 64, int height = 48)
{
    return testsupport::SplitAnnexB(testsupport::MakeHevcStream({width, height, source, "yuvj420p"}), 4);
}

// Writing leaves the position behind the last byte, so the buffer is rewound before ownership
// passes to the caller, and from there into ReadOwn.
std::unique_ptr<YMemoryBuffer> Memory(Bytes const& bytes)
{
    auto buffer = std::make_unique<YMemoryBuffer>();
    buffer->Write(bytes.data(), bytes.size());
    buffer->Seek2(0);
    return buffer;
}

Bytes Content(YMemoryBuffer const& buffer)
{
    return Bytes(buffer.GetData(), buffer.GetData() + buffer.Size());
}

// A little-endian TIFF header with one empty directory.
Bytes Tiff()
{
    // Byte order and 42, the directory's offset 8, an entry count of 0 and a next-directory offset
    // of 0: 2 + 2 + 4 + 2 + 4 = 14 bytes. ConcurrentReadersOfOneModel expects GetExif to give back
    // exactly these.
    return {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

// A 2 x 2 grid of 64 x 48 tiles (128 x 96), an Exif item and a 64 x 48 thumbnail.
HeifFile GridWithExifAndThumb()
{
    auto const tile = Tile("testsrc");
    auto const thumb = Tile("color=c=green");
    HeifFile f;
    f.primary = 100;
    std::uint16_t const hv = f.AddProperty(tile.hvcC);
    // One size property serves the four tiles and the thumbnail, as all of them are 64 x 48. The
    // grid declares its own, larger size.
    std::uint16_t const is = f.AddProperty(testsupport::Ispe(64, 48));
    // The order of the ids in dimg is the order of the tiles in the grid, row by row: 1 and 2 on
    // top, 3 and 4 below.
    testsupport::HeifReference dimg{"dimg", 100, {}};
    for (std::uint32_t k = 1; k <= 4; ++k)
    {
        HeifItem t;
        t.id = k;
        t.type = "hvc1";
        t.hidden = true;
        t.data = tile.data;
        t.properties = {hv, is};
        f.items.push_back(t);
        dimg.to.push_back(k);
    }
    HeifItem grid;
    grid.id = 100;
    grid.type = "grid";
    // Two columns of 64 give 128 and two rows of 48 give 96, so the tiles fill the canvas exactly
    // and no tile is cut at an edge.
    grid.data = testsupport::GridPayload(2, 2, 128, 96);
    grid.properties = {f.AddProperty(testsupport::Ispe(128, 96))};
    f.items.push_back(grid);
    HeifItem exif;
    exif.id = 200;
    exif.type = "Exif";
    exif.data = testsupport::ExifPayload(Tiff());
    f.items.push_back(exif);
    HeifItem small;
    small.id = 300;
    small.type = "hvc1";
    small.data = thumb.data;
    // The thumbnail was encoded on its own, so it gets the hvcC of its own stream and not that of
    // the tiles.
    small.properties = {f.AddProperty(thumb.hvcC), is};
    f.items.push_back(small);
    // Each reference runs from the item that describes to the one described: the Exif item 200 and
    // the thumbnail 300 both point at the grid 100, while the grid points at its tiles.
    f.references = {dimg, {"cdsc", 200, {100}}, {"thmb", 300, {100}}};
    return f;
}

// The expected number of copied bytes for one decode of the grid. The thumbnail is hvc1 too, so
// the id below 100 is what keeps item 300 out of the sum.
std::size_t TileBytes(HeifFile const& f)
{
    std::size_t total = 0;
    for (auto const& item : f.items)
        if (item.type == "hvc1" && item.id < 100)
            total += item.data.size();
    return total;
}
} // namespace

// Length-prefixed units to start codes: the first unit and parameter sets get four bytes, the others three.
TEST(HeicItemStream, UnitsBecomeStartCodeUnits)
{
    struct Case
    {
        char const* name;
        Bytes units;
        Bytes stream;
    };
    // The unit type is in bits 1 to 6 of the first header byte: 0x42 >> 1 is 33, a sequence
    // parameter set, which is why it gets four bytes even in second place. 0x26 >> 1 is 19, a
    // slice, and 0x4E >> 1 is 39, an SEI message, so behind another unit a slice gets three.
    Case const cases[] = {
        {"SeiThenSlice", {0, 0, 0, 3, 0x4E, 1, 2, 0, 0, 0, 2, 0x26, 9}, {0, 0, 0, 1, 0x4E, 1, 2, 0, 0, 1, 0x26, 9}},
        {"RepeatedParameterSet",
         {0, 0, 0, 2, 0x26, 9, 0, 0, 0, 2, 0x42, 7},
         {0, 0, 0, 1, 0x26, 9, 0, 0, 0, 1, 0x42, 7}},
        {"HeaderOnlyUnit", {0, 0, 0, 2, 0x26, 9, 0, 0, 0, 1, 0x02}, {0, 0, 0, 1, 0x26, 9, 0, 0, 1, 0x02}},
        {"Empty", {}, {}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        YMemoryBuffer out;
        YHeicItemStream::AppendUnits(c.units.data(), c.units.size(), 4, out);
        EXPECT_EQ(Content(out), c.stream);
        // In place every unit gets four bytes: the same units behind the start codes a decoder reads alike.
        Bytes inPlace = c.units;
        // A four-byte start code takes exactly the room of a four-byte length, so nothing moves
        // and the size stays the same.
        YHeicItemStream::ToStartCodes(inPlace.data(), inPlace.size());
        Bytes expected = c.units;
        for (std::size_t at = 0; at < expected.size();)
        {
            // The length must be read before the next line overwrites it. Its two low bytes are
            // enough for units this short, and the upper bytes are already the zeros of the start
            // code. In SeiThenSlice the position goes 0, 7, 13.
            std::size_t const length = (expected[at + 2] << 8) | expected[at + 3];
            expected[at + 3] = 1;
            at += 4 + length;
        }
        EXPECT_EQ(inPlace, expected);
    }
}

namespace
{
// An SPS unit written bit by bit, emulation-prevention bytes inserted, behind a start code.
struct SpsWriter
{
    std::vector<bool> bits;
    // Writes the highest bit first. The count may exceed 32, as for the long zero fields below;
    // those upper positions become zeros without shifting a 32-bit value too far, which would be
    // undefined.
    void Put(std::uint32_t value, unsigned count)
    {
        for (unsigned i = count; i-- > 0;)
            bits.push_back(i < 32 && ((value >> i) & 1u));
    }
    // Exp-Golomb code: as many zeros as value + 1 has bits after its first, then value + 1 itself.
    // For 3, value + 1 is 4, or 100 in binary, so length is 2 and the bits are 00100; 0 is the
    // single bit 1.
    void UE(std::uint32_t value)
    {
        unsigned length = 0;
        while ((value + 1ull) >> (length + 1))
            ++length;
        Put(0, length);
        Put(value + 1, length + 1);
    }
    // VPS id, sub-layers (each with its profile and level), the general profile and level all zero, then the ids,
    // chroma format 1, the size and a trailing bit.
    static Bytes Unit(std::uint32_t width, std::uint32_t height, unsigned subLayers, std::uint8_t layer = 0)
    {
        SpsWriter w;
        w.Put(0, 4);
        w.Put(subLayers, 3);
        w.Put(1, 1);
        // 88 bits of profile, compatibility and constraint flags, then 8 bits of level.
        w.Put(0, 96);
        for (unsigned i = 0; i < subLayers; ++i)
            w.Put(3, 2); // profile and level present
        // The syntax always has room for eight pairs of flags once there is a sub-layer. With 6
        // sub-layers, 12 bits of flags are followed by 4 bits of padding; without this the size
        // would be read from the wrong bits.
        if (subLayers > 0)
            w.Put(0, 2 * (8 - subLayers));
        for (unsigned i = 0; i < subLayers; ++i)
            w.Put(0, 88 + 8);
        w.UE(0);
        w.UE(1);
        w.UE(width);
        w.UE(height);
        // The set ends right behind the height, so a reader that needs more than the size from it
        // would run out of bits.
        w.Put(1, 1);
        while (w.bits.size() % 8)
            w.bits.push_back(false);
        Bytes rbsp;
        for (std::size_t i = 0; i < w.bits.size(); i += 8)
        {
            unsigned char b = 0;
            for (int k = 0; k < 8; ++k)
                b = static_cast<unsigned char>((b << 1) | w.bits[i + k]);
            rbsp.push_back(b);
        }
        // The two header bytes: type 33 in bits 1 to 6, the six-bit layer id split across both
        // bytes, and the temporal id plus one. Layer 0 gives 0x42 0x01, layer 1 gives 0x42 0x09.
        Bytes unit = {0,
                      0,
                      0,
                      1,
                      static_cast<unsigned char>((33 << 1) | (layer >> 5)),
                      static_cast<unsigned char>(((layer & 31) << 3) | 1)};
        // The zero profile bytes would otherwise break the rule that two zero bytes are never
        // followed by a byte of 3 or less inside a unit. A reader has to drop the inserted bytes
        // again before it counts bits.
        Bytes const escaped = testsupport::EscapeUnit(rbsp);
        unit.insert(unit.end(), escaped.begin(), escaped.end());
        return unit;
    }
};

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (Bytes const& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
} // namespace

// The coded size a decoder allocates for is the largest that the stream's base-layer parameter sets declare.
TEST(HeicItemStream, CodedSizeOfTheParameterSets)
{
    Bytes const small = testsupport::MakeHevcStream({64, 48, "testsrc", "yuvj420p"});
    Bytes const padded = testsupport::MakeHevcStream({100, 60, "testsrc", "yuvj420p"});
    Bytes const large = testsupport::MakeHevcStream({256, 192, "testsrc", "yuvj420p"});
    // The parameter sets of an item are in its hvcC, so this data holds none. That is no error:
    // CodedSize returns true with a size of 0 x 0.
    Bytes sliceOnly = Tile("testsrc").data;
    YHeicItemStream::ToStartCodes(sliceOnly.data(), sliceOnly.size());
    Bytes cut = SpsWriter::Unit(640, 480, 0);
    // Leaves the start code, the unit header and 6 bytes of the set. The general profile and level
    // alone take 12, so the data ends long before the size.
    cut.resize(12);
    struct Case
    {
        char const* name;
        Bytes stream;
        bool read;
        std::uint32_t width, height;
    };
    // Sizes are the coded ones: 100 x 60 is rounded up to blocks of 8, giving 104 x 64. With two
    // sets the larger wins, and a set with a layer id other than 0 does not count, however large.
    // Seven fits the three-bit field but is more sub-layers than the standard allows, so the read
    // fails.
    Case const cases[] = {
        {"encoder's stream", small, true, 64, 48},
        {"coded in whole blocks", padded, true, 104, 64},
        {"two parameter sets", Join({small, large}), true, 256, 192},
        {"written by hand, zeros escaped", SpsWriter::Unit(640, 480, 0), true, 640, 480},
        {"ending in zero bytes, in front of the next start code",
         Join({SpsWriter::Unit(640, 480, 0), Bytes{0, 0, 0}, small}), true, 640, 480},
        {"sub-layers with their profiles", SpsWriter::Unit(4096, 2160, 6), true, 4096, 2160},
        {"a set of another layer", Join({small, SpsWriter::Unit(8192, 8192, 0, 1)}), true, 64, 48},
        {"no parameter set", sliceOnly, true, 0, 0},
        {"cut short", cut, false, 0, 0},
        {"seven sub-layers", SpsWriter::Unit(64, 48, 7), false, 0, 0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starting from 1 shows that the 0 x 0 of a stream without a parameter set is really
        // written by the call.
        std::uint32_t width = 1, height = 1;
        EXPECT_EQ(YHeicItemStream::CodedSize(c.stream.data(), c.stream.size(), width, height), c.read);
        if (c.read)
        {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
        }
    }
}

TEST(HeicItemStream, MalformedUnitsThrowAfterTheCompleteOnes)
{
    struct Case
    {
        char const* name;
        Bytes units;
    };
    // Each case starts with one complete unit of 4 + 2 bytes. Behind it come two bytes, too few
    // for a length; a length of 9 with one byte left; and a length of 0.
    Case const cases[] = {
        {"TwoTrailingBytes", {0, 0, 0, 2, 0x26, 9, 0, 0}},
        {"LengthPastTheEnd", {0, 0, 0, 2, 0x26, 9, 0, 0, 0, 9, 0x26}},
        {"ZeroLength", {0, 0, 0, 2, 0x26, 9, 0, 0, 0, 0, 0x26}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        YMemoryBuffer out;
        EXPECT_ANY_THROW(YHeicItemStream::AppendUnits(c.units.data(), c.units.size(), 4, out));
        // A throw does not undo what was appended before it, so a caller that catches it still
        // holds the units converted so far. The size check keeps the range in the comparison below
        // valid.
        Bytes const appended = Content(out);
        ASSERT_GE(appended.size(), 6u);
        EXPECT_EQ(Bytes(appended.begin(), appended.begin() + 6), (Bytes{0, 0, 0, 1, 0x26, 9}));
        Bytes inPlace = c.units;
        EXPECT_ANY_THROW(YHeicItemStream::ToStartCodes(inPlace.data(), inPlace.size()));
        EXPECT_EQ(Bytes(inPlace.begin(), inPlace.begin() + 6), (Bytes{0, 0, 0, 1, 0x26, 9}));
    }
}

TEST(HeicItemStream, ShortLengthFieldsFollowTheirSize)
{
    // With two-byte lengths the output grows, here from 7 bytes to 10, so such units need a second
    // buffer and cannot be converted in place.
    Bytes const units{0, 2, 0x26, 9, 0, 1, 0x02};
    YMemoryBuffer out;
    YHeicItemStream::AppendUnits(units.data(), units.size(), 2, out);
    EXPECT_EQ(Content(out), (Bytes{0, 0, 0, 1, 0x26, 9, 0, 0, 1, 0x02}));
    EXPECT_ANY_THROW(YHeicItemStream::AppendUnits(units.data(), units.size(), 3, out));
}

// The clean aperture crops the decoded picture; one that does not fit leaves it whole, with a warning.
TEST(HeicReadPath, CleanApertureCropsThePicture)
{
    struct Case
    {
        char const* name;
        // Four fractions, each a numerator and a denominator: width, height, then the horizontal
        // and vertical offset of the aperture's centre from the picture's centre. The offsets are
        // signed, so -8 is stored as its two's complement.
        std::uint32_t fields[8];
        std::uint32_t width;
        std::uint32_t height;
        bool warns;
    };
    // In a 64 x 48 picture, CentredHalf starts at (64 - 32) / 2 = 16 and (48 - 24) / 2 = 12. Moved
    // shifts that to 8 and 18 and still fits, as 18 + 24 = 42. Outside would span columns 8 to 72,
    // past 64. A zero denominator is ignored without a warning.
    Case const cases[] = {
        {"CentredHalf", {32, 1, 24, 1, 0, 1, 0, 1}, 32, 24, false},
        {"Moved", {32, 1, 24, 1, static_cast<std::uint32_t>(-8), 1, 6, 1}, 32, 24, false},
        {"Outside", {64, 1, 48, 1, 8, 1, 0, 1}, 64, 48, true},
        {"ZeroDenominator", {32, 0, 24, 1, 0, 1, 0, 1}, 64, 48, false},
        {"Whole", {64, 1, 48, 1, 0, 1, 0, 1}, 64, 48, false},
    };
    auto const tile = Tile("testsrc");
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes payload;
        for (std::uint32_t field : c.fields)
            testsupport::PutU32(payload, field);
        HeifFile f;
        HeifItem item;
        item.id = 1;
        item.type = "hvc1";
        item.data = tile.data;
        item.properties = {f.AddProperty(tile.hvcC), f.AddProperty(testsupport::Ispe(64, 48)),
                           f.AddProperty(testsupport::Box("clap", payload))};
        f.items.push_back(item);
        // The warning is written while the file is read, so the capture has to start before
        // ReadOwn.
        testsupport::LogCapture capture;
        YHeic heic;
        ASSERT_EQ(heic.ReadOwn(Memory(f.Build())), 1);
        EXPECT_EQ(capture.Contains("Read HEIC info - WARN - clean aperture outside the image - 1"), c.warns);
        // The size reported before decoding must already be the cropped one, and equal to that of
        // the picture decoded below.
        YImageTools::IImageInfo facts;
        ASSERT_TRUE(heic.GetImageInfo(false, false, facts));
        EXPECT_EQ(facts.m_Width, c.width);
        EXPECT_EQ(facts.m_Height, c.height);
        YImage image;
        ASSERT_TRUE(heic.GetImage(image, true, false));
        EXPECT_EQ(image.GetWidth(), c.width);
        EXPECT_EQ(image.GetHeight(), c.height);
    }
}

// Every byte of a tile's item is copied once on its way to the decoder, from memory and from a file alike, and
// both give the same picture.
TEST(HeicReadPath, OneCopyOfTheItemBytesBeforeTheDecoder)
{
    HeifFile const f = GridWithExifAndThumb();
    Bytes const bytes = f.Build();
    YHeic fromMemory;
    ASSERT_EQ(fromMemory.ReadOwn(Memory(bytes)), 1);
    // The declaration order matters: the model is destroyed first, then the open file, then the
    // folder that contains it.
    testsupport::TempFolder folder;
    testsupport::WriteFileBytes(folder.Path("grid.heic"), bytes);
    YFileBuffer file;
    file.OpenForRead(folder.Internal("grid.heic"));
    YHeic fromFile;
    ASSERT_EQ(fromFile.Read(file, false), 1);

    YImage pictures[2];
    YHeic* models[2] = {&fromMemory, &fromFile};
    for (int i = 0; i < 2; ++i)
        for (bool parallel : {false, true})
        {
            SCOPED_TRACE(i);
            SCOPED_TRACE(parallel);
            // The counter belongs to the class and keeps running, so only its difference over one
            // decode means something.
            unsigned long long const before = YHeicSource::CopiedBytes();
            ASSERT_TRUE(models[i]->GetImage(pictures[i], false, parallel));
            // Equality catches a second copy as well as a read of the thumbnail or Exif item.
            // Repeating the decode on the same model must copy the same amount again.
            EXPECT_EQ(YHeicSource::CopiedBytes() - before, TileBytes(f));
        }
    ASSERT_EQ(pictures[0].Size(), pictures[1].Size());
    EXPECT_EQ(std::memcmp(pictures[0].GetData(), pictures[1].GetData(), static_cast<std::size_t>(pictures[0].Size())),
              0);
}

// A grid decodes on the pool while another thread reads the same model's Exif item and thumbnail: no shared read
// position, no model lock on the tiles' way.
TEST(HeicReadPath, ConcurrentReadersOfOneModel)
{
    for (bool fromFile : {false, true})
    {
        SCOPED_TRACE(fromFile);
        Bytes const bytes = GridWithExifAndThumb().Build();
        testsupport::TempFolder folder;
        testsupport::WriteFileBytes(folder.Path("grid.heic"), bytes);
        // Declared before the model so that it outlives it; the model still reads from the file
        // when it decodes.
        YFileBuffer file;
        YHeic heic;
        if (fromFile)
        {
            file.OpenForRead(folder.Internal("grid.heic"));
            ASSERT_EQ(heic.Read(file, false), 1);
        }
        else
            ASSERT_EQ(heic.ReadOwn(Memory(bytes)), 1);
        // Decoded before the reader thread starts, so it is a result without any concurrency to
        // compare against.
        YImage reference;
        ASSERT_TRUE(heic.GetImage(reference, false, false));

        std::atomic<bool> done{false};
        // The thread counts its failures, and the count is checked on the test's own thread after
        // the join.
        std::atomic<int> readerFailures{0};
        std::thread reader([&] {
            Bytes const tiff = Tiff();
            // The condition comes last, so the reader makes at least one pass even if the decodes
            // finish before it gets to run.
            do
            {
                YMemoryBuffer exif;
                YImage thumb;
                if (!heic.GetExif(exif) || Content(exif) != tiff || !heic.GetThumb(thumb, false, false) ||
                    thumb.GetWidth() != 64)
                    ++readerFailures;
            } while (!done);
        });
        for (int round = 0; round < 4; ++round)
        {
            YImage image;
            EXPECT_TRUE(heic.GetImage(image, false, true));
            ASSERT_EQ(image.Size(), reference.Size());
            EXPECT_EQ(std::memcmp(image.GetData(), reference.GetData(), static_cast<std::size_t>(image.Size())), 0);
        }
        // Must come before the join, which would otherwise wait for a loop that never ends.
        done = true;
        reader.join();
        EXPECT_EQ(readerFailures, 0);
    }
}
