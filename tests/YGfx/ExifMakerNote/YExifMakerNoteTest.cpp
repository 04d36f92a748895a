// Maker note, Apple content identifier and DNG version of EXIF blocks (hand-built and a phone's).
#include "BufferBytes.h"
#include "ExifBuilder.h"
#include "ExifLoad.h"
#include "LogCapture.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YExifiOSMakerNote.h"
#include "Samples.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace testsupport;

namespace
{
// AppleNote writes each of these as 12 bytes: tag and type in two bytes each, count and field in
// four each. A non-empty inlineBytes takes the place of field, which is then ignored.
struct NoteEntry
{
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t field; // value or offset, in the note's byte order; inline bytes when inlineBytes is set
    std::vector<std::uint8_t> inlineBytes;
};

// An Apple iOS maker note: header, directory, then `tail` at offset `tailAt` (zero-filled in between).
std::vector<std::uint8_t> AppleNote(bool big, std::vector<NoteEntry> const& entries, std::uint16_t count,
                                    std::uint32_t tailAt = 0, std::string const& tail = "", char const* mark = nullptr)
{
    // The signature, its zero and the version bytes 0, 1 come to 12 bytes and are the same in both
    // byte orders. The mark and the entry count bring the header to 16 bytes, so the first entry
    // starts at offset 16.
    std::vector<std::uint8_t> d = {'A', 'p', 'p', 'l', 'e', ' ', 'i', 'O', 'S', 0, 0, 1};
    // A mark passed by the caller replaces only these two letters. The numbers are still written
    // in the order that big asks for, so a note can carry a mark that names no byte order at all.
    char const* m = mark ? mark : (big ? "MM" : "II");
    d.push_back(std::uint8_t(m[0]));
    d.push_back(std::uint8_t(m[1]));
    // The narrowing cast keeps the low byte of each shifted value: 0x0011 becomes 00 11 when big
    // is set and 11 00 otherwise.
    auto put16 = [&](std::uint16_t v) {
        d.push_back(std::uint8_t(big ? v >> 8 : v));
        d.push_back(std::uint8_t(big ? v : v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            d.push_back(std::uint8_t(big ? v >> (8 * (3 - i)) : v >> (8 * i)));
    };
    // The count comes from the caller and not from entries.size(), so a note can claim 40 entries
    // while holding one.
    put16(count);
    for (auto const& e : entries)
    {
        put16(e.tag);
        put16(e.type);
        put32(e.count);
        // Inline bytes keep their order whatever the byte order, are padded with zeros to four and
        // cut after four: 'A', 'B', 0 is stored as 41 42 00 00.
        if (!e.inlineBytes.empty())
        {
            for (int i = 0; i < 4; ++i)
                d.push_back(i < int(e.inlineBytes.size()) ? e.inlineBytes[i] : 0);
        }
        else
            put32(e.field);
    }
    if (!tail.empty())
    {
        // Padding only lengthens the note. If the directory already reached past tailAt, the tail
        // would land later than the offset stored in its entry, so tailAt must be at least 16 + 12
        // * entries: one entry ends at 28, below 0x40, and two end at 40, below 0x100.
        if (d.size() < tailAt)
            d.resize(tailAt, 0);
        d.insert(d.end(), tail.begin(), tail.end());
    }
    return d;
}

// Puts the make and an orientation in the main directory and the given note alone in the Exif
// sub-IFD. The make is a parameter because the content identifier is given out only for some
// makes.
Block Camera(bool big, std::string const& make, Entry note)
{
    Block b(big);
    b.chain = {{Ascii(0x10F, make), Short(0x112, 1)}};
    b.exif = {std::move(note)};
    return b;
}

// With its terminating zero the text takes 38 bytes, which is the count that ContentIDAtAnOffset
// writes in the entry.
std::string const kID = "0123456789ABCDEF0123456789ABCDEF01234"; // 37 characters

// The parameter is the byte order of both block and note: false for II, true for MM.
class MakerNoteOrder : public ::testing::TestWithParam<bool>
{
};
} // namespace

TEST(MakerNoteSample, PhoneNote)
{
    auto tiff = testsupport::SampleExifTIFF("iphone_grid_rot.heic");
    ASSERT_FALSE(tiff.empty());
    YMemoryBuffer buffer;
    buffer.Write(tiff.data(), tiff.size());
    buffer.Seek2(0);
    YExif exif;
    ASSERT_TRUE(exif.LoadFromHEIC(buffer, false));
    // Capturing starts after the load, so the check at the end covers the maker note calls and not
    // the parsing of the block.
    testsupport::LogCapture log;
    ASSERT_TRUE(exif.HasMakerNote());
    YMemoryBuffer note;
    ASSERT_TRUE(exif.GetMakerNote(note));
    // 16 bytes is the bare header, so a larger note has at least the start of a directory.
    ASSERT_GT(note.Size(), 16u);
    note.Seek2(0);

    YExifiOSMakerNote reader;
    ASSERT_TRUE(reader.Load(note));
    auto const& header = reader.GetHeader();
    EXPECT_EQ(header.m_Endianness, YMemTools::IEEndianness(1));
    EXPECT_EQ(header.m_EntryCount, 18u);
    // The two version bytes are copied into a native integer without swapping, since m_Version is
    // expected to hold them as stored, even though the note has a byte order of its own.
    std::uint8_t const versionBytes[2] = {0, 1};
    std::uint16_t version = 0;
    std::memcpy(&version, versionBytes, 2);
    EXPECT_EQ(header.m_Version, version);
    ASSERT_EQ(reader.GetTags().size(), 18u);
    // The note's own version entry: SLONG 9.
    auto const& first = reader.GetTags().at(0x0001);
    // Type 9 is SLONG and the stored value is 9 too, so these two equal numbers check different
    // fields.
    EXPECT_EQ(first.m_Type, 9u);
    EXPECT_EQ(first.ValueU32(), 9u);
    EXPECT_EQ(reader.ReadStr(reader.GetTags().at(0x001A)), "q825s");
    // The sample has no content identifier. Asking for it gives an empty text from both the reader
    // and YExif, and the last check wants neither an error nor a warning for it.
    EXPECT_FALSE(reader.HasContentID());
    EXPECT_EQ(reader.GetContentID(), "");
    EXPECT_EQ(exif.GetAppleContentID(), "");
    EXPECT_FALSE(exif.HasDNGVersion());
    EXPECT_TRUE(exif.GetDNGVersion().IsEmpty());
    EXPECT_TRUE(log.Lines(LOG_CH_ERROR | LOG_CH_WARNING).empty());
}

TEST_P(MakerNoteOrder, ContentIDAtAnOffset)
{
    bool const big = GetParam();
    // A count of 38 does not fit the entry's four bytes, so the field holds an offset, counted
    // from the start of the note and not of the block. The note ends at 0x100 + 38 = 294 bytes.
    auto note = AppleNote(big, {{0x0001, 9, 1, 9, {}}, {0x0011, 2, 38, 0x100, {}}}, 2, 0x100, kID + '\0');
    Block block = Camera(big, "Apple", Undefined(0x927C, note));
    LoadedExif l(block);
    EXPECT_TRUE(l.exif.HasMakerNote());
    testsupport::LogCapture log;
    EXPECT_EQ(l.exif.GetAppleContentID(), kID);
    EXPECT_TRUE(log.Lines().empty());

    YMemoryBuffer copy;
    ASSERT_TRUE(l.exif.GetMakerNote(copy));
    // GetMakerNote hands out the stored bytes unchanged, header and zero padding included.
    EXPECT_EQ(BufferBytes(copy), note);
}

INSTANTIATE_TEST_SUITE_P(Both, MakerNoteOrder, ::testing::Values(false, true));

TEST(MakerNote, ContentIDCases)
{
    struct Case
    {
        char const* what;
        char const* make;
        std::vector<std::uint8_t> note;
        std::string expected;
    };
    // Count 3 fits inline and gives "AB"; count 1 holds just the terminator; count 0 gives nothing
    // although an 'A' sits in the field. Forty entries would need 16 + 480 bytes where 28 exist.
    // The last row puts a big-endian note in a little-endian block, so the note must be read by
    // its own mark; its text needs the explicit length 8, as the literal would otherwise end at
    // its inner zero.
    std::vector<Case> const cases = {
        {"inline text", "Apple", AppleNote(false, {{0x0011, 2, 3, 0, {'A', 'B', 0}}}, 1), "AB"},
        {"count 1", "Apple", AppleNote(false, {{0x0011, 2, 1, 0, {0}}}, 1), ""},
        {"count 0", "Apple", AppleNote(false, {{0x0011, 2, 0, 0, {'A'}}}, 1), ""},
        {"lower-case make", "apple", AppleNote(false, {{0x0011, 2, 3, 0, {'A', 'B', 0}}}, 1), ""},
        {"other make", "Canon", AppleNote(false, {{0x0011, 2, 3, 0, {'A', 'B', 0}}}, 1), ""},
        {"entries past the end", "Apple", AppleNote(false, {{0x0011, 2, 3, 0, {'A', 'B', 0}}}, 40), ""},
        {"bad mark", "Apple", AppleNote(false, {{0x0011, 2, 3, 0, {'A', 'B', 0}}}, 1, 0, "", "XY"), ""},
        {"no id tag", "Apple", AppleNote(false, {{0x0012, 2, 3, 0, {'A', 'B', 0}}}, 1), ""},
        {"text cut at zero", "Apple", AppleNote(true, {{0x0011, 2, 8, 0x40, {}}}, 1, 0x40, std::string("abc\0defg", 8)),
         "abc"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        Block block = Camera(false, c.make, Undefined(0x927C, c.note));
        LoadedExif l(block);
        testsupport::LogCapture log;
        EXPECT_EQ(l.exif.GetAppleContentID(), c.expected);
        // Rejected notes may leave warnings, but none of these cases may log an error.
        EXPECT_TRUE(log.Lines(LOG_CH_ERROR).empty());
    }

    auto signature = AppleNote(false, {{0x0011, 2, 3, 0, {'A', 'B', 0}}}, 1);
    // Make, directory and text are all valid here, so the one changed signature letter alone has
    // to make the reader turn the note down.
    signature[0] = 'a';
    Block block = Camera(false, "Apple", Undefined(0x927C, signature));
    LoadedExif l(block);
    EXPECT_EQ(l.exif.GetAppleContentID(), "");
}

TEST(MakerNote, DuplicateTagsLastWins)
{
    auto note = AppleNote(false, {{0x0011, 2, 3, 0, {'A', 'B', 0}}, {0x0011, 2, 3, 0, {'C', 'D', 0}}}, 2);
    YMemoryBuffer buffer;
    Fill(buffer, note);
    // The capture must exist before Load, because the duplicate is reported while the directory is
    // read. Entries are numbered from 0 in the message, so the second one is entry 1.
    testsupport::LogCapture log;
    YExifiOSMakerNote reader;
    ASSERT_TRUE(reader.Load(buffer));
    EXPECT_EQ(reader.GetContentID(), "CD");
    EXPECT_TRUE(
        log.Contains("iOS maker note - tag already detected - 0x0011 - entries - 2 - entry - 1", LOG_CH_WARNING));
}

TEST(MakerNote, UntrustedOffsetsAndCounts)
{
    // A text whose offset lies beyond the note is passed over; one that starts inside but runs past the end
    // is refused when read.
    auto note = AppleNote(false, {{0x0011, 2, 20, 0xFFFFFFF0u, {}}, {0x0012, 2, 0xFFFFFFFFu, 0x10, {}}}, 2);
    YMemoryBuffer buffer;
    Fill(buffer, note);
    testsupport::LogCapture log;
    YExifiOSMakerNote reader;
    // Load accepts the note, which is 16 + 24 = 40 bytes long, despite both bad entries. The
    // numbers are chosen to wrap in 32 bits: 0xFFFFFFF0 + 20 gives 4 and 0x10 + 0xFFFFFFFF gives
    // 15, both of which would seem to lie inside the note, so bounds cannot rest on a 32-bit sum.
    ASSERT_TRUE(reader.Load(buffer));
    EXPECT_FALSE(reader.HasContentID());
    EXPECT_TRUE(log.Contains("iOS maker note tag - invalid string offset - 0x0011", LOG_CH_WARNING));
    // The entry stays in the tag map although its text is unreadable; the refusal comes from
    // ReadStr, as an empty text and an error.
    EXPECT_EQ(reader.ReadStr(reader.GetTags().at(0x0012)), "");
    EXPECT_TRUE(log.Contains("ReadStr", LOG_CH_ERROR));

    // Headers too short, and a reader that was never loaded.
    for (std::size_t size : {0u, 9u, 15u})
    {
        YMemoryBuffer shortBuffer;
        // Prefixes of a note that loads when whole: nothing, the signature text without its zero,
        // and one byte less than the 16-byte header.
        Fill(shortBuffer, std::vector<std::uint8_t>(note.begin(), note.begin() + size));
        YExifiOSMakerNote r;
        EXPECT_FALSE(r.Load(shortBuffer)) << size;
    }
    YExifiOSMakerNote empty;
    EXPECT_FALSE(empty.HasContentID());
    EXPECT_EQ(empty.GetContentID(), "");
}

TEST(MakerNote, NotAStringWarns)
{
    auto note = AppleNote(true, {{0x0011, 4, 1, 7, {}}}, 1);
    YMemoryBuffer buffer;
    Fill(buffer, note);
    YExifiOSMakerNote reader;
    ASSERT_TRUE(reader.Load(buffer));
    testsupport::LogCapture log;
    // Type 4 is a 32-bit number. HasContentID is still true for it, so a true answer does not
    // promise a text; the type is refused, with a warning, when GetContentID reads it.
    EXPECT_TRUE(reader.HasContentID());
    EXPECT_EQ(reader.GetContentID(), "");
    EXPECT_TRUE(log.Contains("iOS maker note tag - not a string - 0x0011 - off - 0x", LOG_CH_WARNING));
}

TEST(MakerNote, EntryKindAndBounds)
{
    struct Case
    {
        char const* what;
        Entry note;
        bool has;
        char const* log;
    };
    // HasMakerNote goes by the entry's type and does not test whether the data can be reached,
    // hence true for the bad offsets and counts. GetMakerNote has to fail for every row, including
    // the four bytes stored inside the entry. The huge count is stopped as too big, while 0x10000
    // bytes from offset 8 is reported under a different message because it runs past the end.
    Case const cases[] = {
        {"long", Long(0x927C, 12), false, "EXIF tag - not a maker note - 0x927c - off - 0x"},
        {"four bytes inline", Undefined(0x927C, {1, 2, 3, 4}), true, nullptr},
        {"offset beyond", Raw(0x927C, 7, 100, 0xFFFFFF00u), true, "GetMakerNote"},
        {"count beyond", Raw(0x927C, 7, 0x7FFFFFF0u, 8), true, "maker note too big"},
        {"count past end", Raw(0x927C, 7, 0x10000u, 8), true, "GetMakerNote"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        Block block = Camera(false, "Apple", c.note);
        LoadedExif l(block);
        testsupport::LogCapture log;
        EXPECT_EQ(l.exif.HasMakerNote(), c.has);
        YMemoryBuffer out;
        EXPECT_FALSE(l.exif.GetMakerNote(out));
        EXPECT_EQ(out.Size(), 0u);
        // A null log means that the row demands no particular message; it does not demand silence.
        if (c.log != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.log)) << log.Text();
        }
        EXPECT_EQ(l.exif.GetAppleContentID(), "");
    }
}

TEST(DNGVersion, EntryForms)
{
    struct Case
    {
        Entry entry;
        char const* expected;
        bool warns;
    };
    // The members are tag, type, count, values and the size of one value in bytes. Four BYTE
    // values give the version; three give zeros and a warning that names the count; four SHORT
    // values give zeros without that warning.
    Case const cases[] = {
        {Entry{0xC612, 1, 4, {1, 4, 0, 0}, 1}, "1.4.0.0", false},
        {Entry{0xC612, 1, 3, {1, 4, 0}, 1}, "0.0.0.0", true},
        {Entry{0xC612, 3, 4, {1, 4, 0, 0}, 2}, "0.0.0.0", false},
    };
    for (auto const& c : cases)
    {
        Block block(true);
        block.chain = {{Short(0x112, 1), c.entry}};
        LoadedExif l(block);
        testsupport::LogCapture log;
        // True for all three rows: the tag's presence is enough, so callers must look at the
        // version itself to know whether it could be read.
        EXPECT_TRUE(l.exif.HasDNGVersion());
        YVersion const v = l.exif.GetDNGVersion();
        EXPECT_EQ(v.ToStr2(4), c.expected);
        // Comparing with warns also checks that the message is absent where it is not expected.
        EXPECT_EQ(log.Contains("YEXIF - DNG version - incorrect value count - 3", LOG_CH_WARNING), c.warns);
    }
    YExif empty;
    EXPECT_FALSE(empty.HasDNGVersion());
    EXPECT_TRUE(empty.GetDNGVersion().IsEmpty());
}
