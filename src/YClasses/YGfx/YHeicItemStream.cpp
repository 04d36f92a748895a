#include "YGfx/YHeicItemStream.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YLimits.h"
#include "YMedia/YQT/YHEVCDecoderConfig.h"
#include "exceptions/YException.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using IPictureSize = YHeicItemStream::IPictureSize;

namespace
{
unsigned char const kStartCode[4] = {0, 0, 0, 1};

bool IsParameterSet(unsigned char header)
{
    int const type = (header >> 1) & 63;
    return type >= HEVC_NAL_VPS && type <= HEVC_NAL_PPS;
}

// Where the bytes first hold 00 00 00, 00 00 01 or 00 00 02; size when nowhere. Zero bytes are rare in coded data,
// so they are looked for with memchr.
std::uint64_t StartCodePrefixAt(unsigned char const* data, std::uint64_t size)
{
    if (size < 3)
        return size;
    unsigned char const* const last = data + size - 2; // a prefix begins before it
    unsigned char const* at = data;
    while (at < last)
    {
        at = static_cast<unsigned char const*>(std::memchr(at, 0, static_cast<std::size_t>(last - at)));
        if (!at)
            break;
        if (at[1] != 0)
            at += 2;
        else if (at[2] <= 2)
            return static_cast<std::uint64_t>(at - data);
        else
            at += 3;
    }
    return size;
}

// The kinds of unit an item's stream is counted by, with their bounds.
struct IUnitKind
{
    char const* m_Name;
    std::uint32_t m_Most;
};
IUnitKind const kUnitKinds[] = {{"VPS", YLimits::MaxItemVPS},
                                {"SPS", YLimits::MaxItemSPS},
                                {"PPS", YLimits::MaxItemPPS},
                                {"slice segment", YLimits::MaxItemSliceSegments},
                                {"other", YLimits::MaxItemOtherUnits}};

unsigned KindOf(unsigned char header)
{
    unsigned const type = (header >> 1) & 63;
    if (type < 32)
        return 3;
    return type <= HEVC_NAL_PPS ? type - HEVC_NAL_VPS : 4;
}

std::uint64_t AppendSets(YHEVCDecoderConfig const& config, YBuffer& output, YHeicItemStream::IUnitCheck* units)
{
    std::uint64_t written = 0;
    for (auto type : {HEVC_NAL_VPS, HEVC_NAL_SPS, HEVC_NAL_PPS})
    {
        // The record writes each set behind its own start code.
        YMemoryBuffer set;
        if (config.GetParameterSet(type, set) && set.Size() != 0)
        {
            std::uint64_t const kept = units ? sizeof(kStartCode) + units->Add(set.GetData() + sizeof(kStartCode),
                                                                               set.Size() - sizeof(kStartCode))
                                             : set.Size();
            output.Write(set.GetData(), kept);
            written += kept;
        }
    }
    return written;
}

// Bits of a NAL unit's payload, emulation-prevention bytes dropped as they are read; reads past its end fail.
class IBitReader
{
public:
    IBitReader(unsigned char const* data, std::uint64_t size) : m_pData(data), m_Size(size) {}

    // Up to 32 bits.
    bool Bits(unsigned count, std::uint32_t& value)
    {
        value = 0;
        for (unsigned i = 0; i < count; ++i)
        {
            if (m_Left == 0 && !NextByte())
                return false;
            --m_Left;
            value = (value << 1) | ((m_Byte >> m_Left) & 1u);
        }
        return true;
    }

    // Up to 64 bits.
    bool Bits(unsigned count, std::uint64_t& value)
    {
        std::uint32_t high = 0, low = 0;
        unsigned const lowCount = count < 32 ? count : 32;
        if (!Bits(count - lowCount, high) || !Bits(lowCount, low))
            return false;
        value = (std::uint64_t(high) << lowCount) | low;
        return true;
    }

    bool Skip(unsigned count)
    {
        std::uint32_t ignored = 0;
        for (; count > 24; count -= 24)
            if (!Bits(24, ignored))
                return false;
        return Bits(count, ignored);
    }

    // Exp-Golomb code of an unsigned value (a signed one is read as its code).
    bool UE(std::uint32_t& value)
    {
        unsigned zeros = 0;
        std::uint32_t bit = 0;
        for (;;)
        {
            if (!Bits(1, bit))
                return false;
            if (bit)
                break;
            if (++zeros > 31)
                return false;
        }
        std::uint32_t rest = 0;
        if (!Bits(zeros, rest))
            return false;
        value = static_cast<std::uint32_t>((1ull << zeros) - 1 + rest);
        return true;
    }

    bool SkipUE(unsigned count = 1)
    {
        std::uint32_t ignored = 0;
        for (unsigned i = 0; i < count; ++i)
            if (!UE(ignored))
                return false;
        return true;
    }

private:
    // The next byte of the payload: 03 behind two zero bytes is an emulation-prevention byte.
    bool NextByte()
    {
        if (m_At < m_Size && m_Zeros >= 2 && m_pData[m_At] == 3)
        {
            ++m_At;
            m_Zeros = 0;
        }
        if (m_At >= m_Size)
            return false;
        m_Byte = m_pData[m_At++];
        m_Zeros = m_Byte == 0 ? m_Zeros + 1 : 0;
        m_Left = 8;
        return true;
    }

    unsigned char const* m_pData;
    std::uint64_t m_Size;
    std::uint64_t m_At = 0;
    unsigned m_Zeros = 0;
    unsigned m_Byte = 0;
    unsigned m_Left = 0;
};

// What a sequence parameter set's payload (behind its two-byte header) says, read in order as far as it can be.
struct ISequenceFields
{
    std::uint32_t m_Id = 0;
    std::uint32_t m_SubLayers = 0;
    std::uint32_t m_Chroma = 0;
    std::uint32_t m_SeparatePlanes = 0;
    std::uint32_t m_CodedWidth = 0;
    std::uint32_t m_CodedHeight = 0;
    // The conformance window, in chroma samples, when it was read.
    bool m_WindowRead = false;
    std::uint32_t m_Left = 0, m_Right = 0, m_Top = 0, m_Bottom = 0;
    // log2 of the coding tree block's side; 0 when it was not read.
    std::uint64_t m_CtbLog2 = 0;
    bool m_IdRead = false;
};

// False when the fields up to the coded size cannot be read; the others are read as far as they can be.
bool ReadSequence(unsigned char const* payload, std::uint64_t size, ISequenceFields& fields)
{
    IBitReader bits(payload, size);
    std::uint32_t value = 0, subLayers = 0;
    // VPS id, sub-layers, temporal nesting.
    if (!bits.Bits(4, value) || !bits.Bits(3, subLayers) || !bits.Bits(1, value) || subLayers > 6)
        return false;
    fields.m_SubLayers = subLayers;
    // profile_tier_level: the general profile and level, then what each sub-layer adds.
    if (!bits.Skip(88 + 8))
        return false;
    bool profile[8] = {}, level[8] = {};
    for (std::uint32_t i = 0; i < subLayers; ++i)
    {
        if (!bits.Bits(1, value))
            return false;
        profile[i] = value != 0;
        if (!bits.Bits(1, value))
            return false;
        level[i] = value != 0;
    }
    if (subLayers > 0 && !bits.Skip(2 * (8 - subLayers)))
        return false;
    for (std::uint32_t i = 0; i < subLayers; ++i)
        if ((profile[i] && !bits.Skip(88)) || (level[i] && !bits.Skip(8)))
            return false;
    if (!bits.UE(fields.m_Id) || fields.m_Id > 15)
        return false;
    fields.m_IdRead = true;
    if (!bits.UE(fields.m_Chroma) || fields.m_Chroma > 3)
        return false;
    if (fields.m_Chroma == 3 && !bits.Bits(1, fields.m_SeparatePlanes))
        return false;
    if (!bits.UE(fields.m_CodedWidth) || !bits.UE(fields.m_CodedHeight))
        return false;
    std::uint32_t window = 0;
    if (!bits.Bits(1, window))
        return true;
    if (window != 0 &&
        (!bits.UE(fields.m_Left) || !bits.UE(fields.m_Right) || !bits.UE(fields.m_Top) || !bits.UE(fields.m_Bottom)))
        return true;
    fields.m_WindowRead = true;
    // Bit depths and the picture order count's bits; the sub-layers' orderings (all of them, or the last); the
    // smallest coding block and how many times larger the coding tree block is.
    std::uint32_t allOrderings = 0, smallest = 0, larger = 0;
    if (!bits.SkipUE(3) || !bits.Bits(1, allOrderings) || !bits.SkipUE(3 * (allOrderings ? subLayers + 1 : 1)) ||
        !bits.UE(smallest) || !bits.UE(larger))
        return true;
    fields.m_CtbLog2 = std::uint64_t(smallest) + 3 + larger;
    return true;
}

// The sizes a sequence parameter set's payload gives: the coded picture (false when it cannot be read) and, when
// `shown` comes back set, the picture a decoder delivers: the coded one less its conformance window.
bool ReadSPSSize(unsigned char const* payload, std::uint64_t size, IPictureSize& picture, bool& shown)
{
    shown = false;
    ISequenceFields fields;
    if (!ReadSequence(payload, size, fields))
        return false;
    picture.m_CodedWidth = fields.m_CodedWidth;
    picture.m_CodedHeight = fields.m_CodedHeight;
    if (!fields.m_WindowRead)
        return true;
    // The conformance window counts chroma samples: two luma columns (and rows in 4:2:0) each.
    bool const subsampled = fields.m_SeparatePlanes == 0 && (fields.m_Chroma == 1 || fields.m_Chroma == 2);
    std::uint64_t const across = (std::uint64_t(fields.m_Left) + fields.m_Right) * (subsampled ? 2 : 1);
    std::uint64_t const down = (std::uint64_t(fields.m_Top) + fields.m_Bottom) *
                               (fields.m_SeparatePlanes == 0 && fields.m_Chroma == 1 ? 2 : 1);
    if (across >= picture.m_CodedWidth || down >= picture.m_CodedHeight)
        return true;
    picture.m_Width = static_cast<std::uint32_t>(picture.m_CodedWidth - across);
    picture.m_Height = static_cast<std::uint32_t>(picture.m_CodedHeight - down);
    shown = true;
    return true;
}

// What the slice check reads of a sequence parameter set: the picture's size in coding tree blocks. Not usable when
// it cannot be read that far, or when FFmpeg would refuse it for its size or its coding tree block (16 to 64 pixels
// a side).
struct ISequenceReading
{
    bool m_Usable = false;
    std::uint64_t m_WidthInCtbs = 0;
    std::uint64_t m_HeightInCtbs = 0;

    bool operator==(ISequenceReading const& other) const
    {
        return m_Usable == other.m_Usable && m_WidthInCtbs == other.m_WidthInCtbs &&
               m_HeightInCtbs == other.m_HeightInCtbs;
    }
};

ISequenceReading SequenceReading(ISequenceFields const& fields, bool read)
{
    ISequenceReading reading;
    if (!read || fields.m_CtbLog2 < 4 || fields.m_CtbLog2 > 6 || fields.m_CodedWidth == 0 || fields.m_CodedHeight == 0)
        return reading;
    std::uint64_t const side = 1ull << fields.m_CtbLog2;
    reading.m_WidthInCtbs = (fields.m_CodedWidth + side - 1) / side;
    reading.m_HeightInCtbs = (fields.m_CodedHeight + side - 1) / side;
    reading.m_Usable = true;
    return reading;
}

// What the slice check reads of a picture parameter set: the sequence set it names, whether its slice segments may
// be dependent, and its tiles (one without tiles). Not usable when it cannot be read that far or has more tiles than
// any level allows.
struct IPictureReading
{
    bool m_Usable = false;
    std::uint32_t m_SpsId = 0;
    bool m_Dependent = false;
    std::uint32_t m_Columns = 1;
    std::uint32_t m_Rows = 1;
    // Without uniform spacing, the columns' widths and the rows' heights in coding tree blocks, but the last.
    bool m_Uniform = true;
    std::uint32_t m_Widths[YLimits::MaxTileColumns] = {};
    std::uint32_t m_Heights[YLimits::MaxTileRows] = {};

    bool operator==(IPictureReading const& other) const
    {
        return m_Usable == other.m_Usable && m_SpsId == other.m_SpsId && m_Dependent == other.m_Dependent &&
               m_Columns == other.m_Columns && m_Rows == other.m_Rows && m_Uniform == other.m_Uniform &&
               std::equal(std::begin(m_Widths), std::end(m_Widths), std::begin(other.m_Widths)) &&
               std::equal(std::begin(m_Heights), std::end(m_Heights), std::begin(other.m_Heights));
    }
};

// Reads the tile sizes of all but the last column (or row); false when they cannot be read.
bool ReadTileSizes(IBitReader& bits, std::uint32_t count, std::uint32_t* sizes)
{
    for (std::uint32_t i = 0; i + 1 < count; ++i)
    {
        if (!bits.UE(sizes[i]))
            return false;
        ++sizes[i]; // coded less one, at most 2^32 - 2
    }
    return true;
}

// False when the set's ids cannot be read or lie beyond HEVC's (FFmpeg keeps no such set).
bool ReadPicture(unsigned char const* payload, std::uint64_t size, std::uint32_t& id, IPictureReading& reading)
{
    IBitReader bits(payload, size);
    reading = IPictureReading();
    if (!bits.UE(id) || id >= 64 || !bits.UE(reading.m_SpsId) || reading.m_SpsId >= 16)
        return false;
    std::uint32_t dependent = 0, qpDelta = 0, tiles = 0, columns = 0, rows = 0, uniform = 0;
    // Then: output flag, extra slice header bits, sign hiding, CABAC init; the default reference counts and initial
    // QP; constrained intra, transform skip, the QP delta (and its depth); the chroma QP offsets; their slice flag,
    // weighted prediction twice, transquant bypass; tiles and wavefronts.
    if (!bits.Bits(1, dependent) || !bits.Skip(6) || !bits.SkipUE(3) || !bits.Skip(2) || !bits.Bits(1, qpDelta) ||
        (qpDelta && !bits.SkipUE()) || !bits.SkipUE(2) || !bits.Skip(4) || !bits.Bits(1, tiles) || !bits.Skip(1))
        return true;
    reading.m_Dependent = dependent != 0;
    if (tiles)
    {
        if (!bits.UE(columns) || !bits.UE(rows) || columns >= YLimits::MaxTileColumns || rows >= YLimits::MaxTileRows ||
            !bits.Bits(1, uniform))
            return true;
        reading.m_Columns = columns + 1;
        reading.m_Rows = rows + 1;
        reading.m_Uniform = uniform != 0;
        if (!reading.m_Uniform && (!ReadTileSizes(bits, reading.m_Columns, reading.m_Widths) ||
                                   !ReadTileSizes(bits, reading.m_Rows, reading.m_Heights)))
            return true;
    }
    reading.m_Usable = true;
    return true;
}

// One side's tile boundaries in coding tree blocks (count + 1 of them, from 0 to the side), as FFmpeg sets them;
// false when the sizes do not fit the side.
bool TileBounds(std::uint64_t side, std::uint32_t count, bool uniform, std::uint32_t const* sizes,
                std::vector<std::uint64_t>& bounds)
{
    if (count > side)
        return false;
    bounds.assign(count + 1u, 0);
    for (std::uint32_t i = 1; i < count; ++i)
        bounds[i] = uniform ? i * side / count : bounds[i - 1] + sizes[i - 1];
    if (count > 1 && bounds[count - 1] >= side)
        return false;
    bounds[count] = side;
    return true;
}

// The picture a slice segment decodes into, as its decoder reads it from the item's first slice segment on: FFmpeg
// decodes the item's later segments into that picture, with its parameter sets, or not at all.
struct ISliceView
{
    std::uint32_t m_PpsId = 0;
    std::uint32_t m_SpsId = 0;
    bool m_Dependent = false;
    std::uint64_t m_WidthInCtbs = 0;
    // PicSizeInCtbsY, and the bits of an address, Ceil(Log2(PicSizeInCtbsY)).
    std::uint64_t m_Size = 0;
    unsigned m_AddressBits = 0;
    // Tile boundaries; empty without tiles.
    std::vector<std::uint64_t> m_Columns;
    std::vector<std::uint64_t> m_Rows;

    // Where a segment at the address begins in the order the picture is decoded: tile by tile, each tile row by row.
    std::uint64_t Scan(std::uint64_t address) const
    {
        if (m_Columns.empty())
            return address;
        std::uint64_t const x = address % m_WidthInCtbs, y = address / m_WidthInCtbs;
        std::size_t const column =
            static_cast<std::size_t>(std::upper_bound(m_Columns.begin(), m_Columns.end(), x) - m_Columns.begin()) - 1;
        std::size_t const row =
            static_cast<std::size_t>(std::upper_bound(m_Rows.begin(), m_Rows.end(), y) - m_Rows.begin()) - 1;
        std::uint64_t const width = m_Columns[column + 1] - m_Columns[column];
        std::uint64_t const height = m_Rows[row + 1] - m_Rows[row];
        return m_Rows[row] * m_WidthInCtbs + m_Columns[column] * height + (y - m_Rows[row]) * width +
               (x - m_Columns[column]);
    }
};

std::string UnitText(std::uint32_t number)
{
    return "unit " + std::to_string(number);
}
} // namespace

// The parameter sets of the stream as the decoder keeps them, each id's latest, and where the item's slice segments
// stand.
struct YHeicItemStream::IUnitCheck::ISlices
{
    template <class Reading> struct ISet
    {
        bool m_Seen = false;
        // Two sets of the id said different things: the decoder may keep either (it refuses some sets that are read
        // here), so a slice segment that names the id cannot be read as it reads it.
        bool m_Differs = false;
        Reading m_Reading;

        void Keep(Reading const& reading)
        {
            m_Differs = m_Differs || (m_Seen && !(reading == m_Reading));
            m_Seen = true;
            m_Reading = reading;
        }
    };

    ISet<ISequenceReading> m_Sequences[16];
    ISet<IPictureReading> m_Pictures[64];
    bool m_Started = false;
    ISliceView m_View;
    // Where the segment before stands in its picture, in decoding order, and what the segments after the item's
    // first reach together, in coding tree blocks.
    std::uint64_t m_Previous = 0;
    std::uint64_t m_Reach = 0;

    // A unit the decoder reads, without the zero bytes it ends in: FFmpeg drops units whose header it refuses
    // (forbidden bit, temporal id plus one of 0) and those of layers other than the base layer.
    void Add(unsigned char const* unit, std::uint64_t size, std::uint32_t number)
    {
        if (size < 2 || (unit[0] & 0x81) != 0 || (unit[1] & 0xF8) != 0 || (unit[1] & 7) == 0)
            return;
        unsigned const type = (unit[0] >> 1) & 63;
        if (type == HEVC_NAL_SPS)
        {
            ISequenceFields fields;
            bool const read = ReadSequence(unit + 2, size - 2, fields);
            if (fields.m_IdRead)
                m_Sequences[fields.m_Id].Keep(SequenceReading(fields, read));
        }
        else if (type == HEVC_NAL_PPS)
        {
            std::uint32_t id = 0;
            IPictureReading reading;
            if (ReadPicture(unit + 2, size - 2, id, reading))
                m_Pictures[id].Keep(reading);
        }
        else if (type < 32)
            Slice(type, unit, size, number);
    }

    void Slice(unsigned type, unsigned char const* unit, std::uint64_t size, std::uint32_t number)
    {
        IBitReader bits(unit + 2, size - 2);
        std::uint32_t first = 0, ignored = 0, ppsId = 0;
        if (!bits.Bits(1, first))
            Y_THROW("slice segment header cannot be read - " + UnitText(number));
        // FFmpeg skips the first segment of a later picture once it read that flag.
        if (m_Started && first)
        {
            m_Previous = 0;
            return;
        }
        // no_output_of_prior_pics_flag of an intra random access point, slice_pic_parameter_set_id.
        if ((type >= 16 && type <= 23 && !bits.Bits(1, ignored)) || !bits.UE(ppsId))
            Y_THROW("slice segment header cannot be read - " + UnitText(number));
        if (!m_Started)
        {
            if (!first)
                Y_THROW("slice segment does not begin its picture - " + UnitText(number));
            Start(ppsId, number);
            return;
        }
        if (ppsId != m_View.m_PpsId)
            Y_THROW("slice segment names another parameter set than its picture - " + UnitText(number) + " - PPS " +
                    std::to_string(ppsId));
        Unchanged(number);
        std::uint32_t dependent = 0;
        std::uint64_t address = 0;
        if ((m_View.m_Dependent && !bits.Bits(1, dependent)) || !bits.Bits(m_View.m_AddressBits, address))
            Y_THROW("slice segment header cannot be read - " + UnitText(number));
        if (address >= m_View.m_Size)
            Y_THROW("slice segment address past its picture - " + UnitText(number) + " - address " +
                    std::to_string(address) + " of " + std::to_string(m_View.m_Size));
        std::uint64_t const scan = m_View.Scan(address);
        if (scan <= m_Previous)
            Y_THROW("slice segment out of order - " + UnitText(number) + " - address " + std::to_string(address));
        m_Previous = scan;
        m_Reach += m_View.m_Size - scan;
        if (m_Reach > YLimits::MaxSliceSegmentReach * m_View.m_Size)
            Y_THROW("slice segments reach too far - " + UnitText(number) + " - at most " +
                    std::to_string(YLimits::MaxSliceSegmentReach) + " pictures");
    }

    // The item's first slice segment: the picture its parameter sets give.
    void Start(std::uint32_t ppsId, std::uint32_t number)
    {
        if (ppsId >= 64 || !m_Pictures[ppsId].m_Seen)
            Y_THROW("slice segment names a parameter set not seen - " + UnitText(number) + " - PPS " +
                    std::to_string(ppsId));
        IPictureReading const& picture = m_Pictures[ppsId].m_Reading;
        m_View.m_PpsId = ppsId;
        m_View.m_SpsId = picture.m_SpsId;
        if (!m_Sequences[picture.m_SpsId].m_Seen)
            Y_THROW("slice segment names a parameter set not seen - " + UnitText(number) + " - SPS " +
                    std::to_string(picture.m_SpsId));
        Unchanged(number);
        ISequenceReading const& sequence = m_Sequences[picture.m_SpsId].m_Reading;
        bool const tiled = picture.m_Columns > 1 || picture.m_Rows > 1;
        if (!picture.m_Usable || !sequence.m_Usable ||
            (tiled && (!TileBounds(sequence.m_WidthInCtbs, picture.m_Columns, picture.m_Uniform, picture.m_Widths,
                                   m_View.m_Columns) ||
                       !TileBounds(sequence.m_HeightInCtbs, picture.m_Rows, picture.m_Uniform, picture.m_Heights,
                                   m_View.m_Rows))))
            Y_THROW("slice segment names a parameter set that cannot be used - " + UnitText(number) + " - PPS " +
                    std::to_string(ppsId));
        m_View.m_Dependent = picture.m_Dependent;
        m_View.m_WidthInCtbs = sequence.m_WidthInCtbs;
        m_View.m_Size = sequence.m_WidthInCtbs * sequence.m_HeightInCtbs;
        while (m_View.m_AddressBits < 64 && (1ull << m_View.m_AddressBits) < m_View.m_Size)
            ++m_View.m_AddressBits;
        m_Started = true;
    }

    // The parameter sets of the picture still say what they said.
    void Unchanged(std::uint32_t number) const
    {
        if (m_Pictures[m_View.m_PpsId].m_Differs)
            Y_THROW("parameter sets of one id differ - " + UnitText(number) + " - PPS " +
                    std::to_string(m_View.m_PpsId));
        if (m_Sequences[m_View.m_SpsId].m_Differs)
            Y_THROW("parameter sets of one id differ - " + UnitText(number) + " - SPS " +
                    std::to_string(m_View.m_SpsId));
    }
};

YHeicItemStream::IUnitCheck::IUnitCheck() : IUnitCheck(true) {}

YHeicItemStream::IUnitCheck::IUnitCheck(bool slices) : m_pSlices(slices ? std::make_unique<ISlices>() : nullptr) {}

YHeicItemStream::IUnitCheck YHeicItemStream::IUnitCheck::BytesAndCounts()
{
    return IUnitCheck(false);
}

YHeicItemStream::IUnitCheck::IUnitCheck(IUnitCheck&&) noexcept = default;
YHeicItemStream::IUnitCheck& YHeicItemStream::IUnitCheck::operator=(IUnitCheck&&) noexcept = default;
YHeicItemStream::IUnitCheck::~IUnitCheck() = default;

std::uint64_t YHeicItemStream::IUnitCheck::Add(unsigned char const* unit, std::uint64_t size)
{
    ++m_Units;
    while (size > 0 && unit[size - 1] == 0)
        --size;
    if (size == 0)
        Y_THROW("empty NAL unit - " + UnitText(m_Units));
    std::uint64_t const prefix = StartCodePrefixAt(unit, size);
    if (prefix != size)
        Y_THROW("NAL unit holds a start code - " + UnitText(m_Units) + " - byte " + std::to_string(prefix));
    unsigned const kind = KindOf(unit[0]);
    if (++m_Counts[kind] > kUnitKinds[kind].m_Most)
        Y_THROW(std::string("too many NAL units - ") + kUnitKinds[kind].m_Name + " - " + UnitText(m_Units) +
                " - at most " + std::to_string(kUnitKinds[kind].m_Most));
    if (m_pSlices)
        m_pSlices->Add(unit, size, m_Units);
    return size;
}

std::uint64_t YHeicItemStream::AppendParameterSets(YHEVCDecoderConfig const& config, YBuffer& output)
{
    return AppendSets(config, output, nullptr);
}

std::uint64_t YHeicItemStream::AppendParameterSets(YHEVCDecoderConfig const& config, YBuffer& output, IUnitCheck& units)
{
    return AppendSets(config, output, &units);
}

void YHeicItemStream::AppendUnits(unsigned char const* data, std::uint64_t size, unsigned lengthSize, YBuffer& output)
{
    IUnitCheck units = IUnitCheck::BytesAndCounts();
    AppendUnits(data, size, lengthSize, output, units);
}

void YHeicItemStream::AppendUnits(unsigned char const* data, std::uint64_t size, unsigned lengthSize, YBuffer& output,
                                  IUnitCheck& units)
{
    // assertion text and logged name differ from the code
    if (lengthSize != 1 && lengthSize != 2 && lengthSize != 4)
        throw YException("Assertion FAILED - lengthSize", "GetHEVCItemData", Y_SRC_FILE, __LINE__);
    // The stream is gathered in one growing block and written once: many small units cost no more than a few
    // large ones. What was gathered before a fault is written all the same.
    std::vector<unsigned char> stream;
    stream.reserve(static_cast<std::size_t>(size + size / 4 + 4));
    try
    {
        std::uint64_t at = 0;
        while (at < size)
        {
            if (size - at < lengthSize + 1u)
                throw YBuffer::IException(E_IOE_ReadOverflow, "NAL unit length past the end of the item", at,
                                          "AppendUnits", Y_SRC_FILE, __LINE__);
            bool const first = at == 0;
            std::uint32_t length = 0;
            for (unsigned i = 0; i < lengthSize; ++i)
                length = (length << 8) | data[at++];
            // logged name differs from __func__
            if (length == 0)
                throw YException("Assertion FAILED - length", "GetHEVCItemData", Y_SRC_FILE, __LINE__);
            if (length > size - at)
                throw YBuffer::IException(E_IOE_ReadOverflow,
                                          "NAL unit past the end of the item - " + std::to_string(length), at + 1,
                                          "AppendUnits", Y_SRC_FILE, __LINE__);
            std::uint64_t const kept = units.Add(data + at, length);
            if (first || IsParameterSet(data[at]))
                stream.push_back(0);
            stream.insert(stream.end(), {0, 0, 1});
            stream.insert(stream.end(), data + at, data + at + kept);
            at += length;
        }
    }
    catch (...)
    {
        if (!stream.empty())
            output.Write(stream.data(), stream.size());
        throw;
    }
    if (!stream.empty())
        output.Write(stream.data(), stream.size());
}

void YHeicItemStream::ToStartCodes(unsigned char* data, std::uint64_t size)
{
    IUnitCheck units = IUnitCheck::BytesAndCounts();
    ToStartCodes(data, size, units);
}

void YHeicItemStream::ToStartCodes(unsigned char* data, std::uint64_t size, IUnitCheck& units)
{
    std::uint64_t at = 0;
    while (at < size)
    {
        if (size - at < 5)
            throw YBuffer::IException(E_IOE_ReadOverflow, "NAL unit past the end of the item", at, "ToStartCodes",
                                      Y_SRC_FILE, __LINE__);
        std::uint32_t const length = (std::uint32_t(data[at]) << 24) | (std::uint32_t(data[at + 1]) << 16) |
                                     (std::uint32_t(data[at + 2]) << 8) | data[at + 3];
        // logged name differs from __func__
        if (length == 0)
            throw YException("Assertion FAILED - length", "GetHEVCItemData", Y_SRC_FILE, __LINE__);
        if (length > size - at - 4)
            throw YBuffer::IException(E_IOE_ReadOverflow,
                                      "NAL unit past the end of the item - " + std::to_string(length), at,
                                      "ToStartCodes", Y_SRC_FILE, __LINE__);
        units.Add(data + at + 4, length);
        for (int i = 0; i < 4; ++i)
            data[at + i] = kStartCode[i];
        at += 4 + std::uint64_t(length);
    }
}

bool YHeicItemStream::CodedSize(unsigned char const* data, std::uint64_t size, std::uint32_t& width,
                                std::uint32_t& height)
{
    IPictureSize picture;
    bool shown = false;
    bool const read = ReadSizes(data, size, picture, shown);
    width = picture.m_CodedWidth;
    height = picture.m_CodedHeight;
    return read;
}

bool YHeicItemStream::PictureSize(unsigned char const* data, std::uint64_t size, IPictureSize& picture)
{
    bool shown = false;
    return ReadSizes(data, size, picture, shown) && shown;
}

bool YHeicItemStream::ReadSizes(unsigned char const* data, std::uint64_t size, IPictureSize& picture, bool& shown)
{
    picture = IPictureSize();
    // Every set must tell the delivered size for the stream to tell it.
    shown = true;
    // Units begin behind 00 00 01 and end where the next 00 00 01 begins, with the zero bytes in front of it: the item
    // decoder hands none that holds a start code before the zero bytes it ends in, so every decoder splits its stream
    // alike. The fields read lie at a set's front.
    std::uint64_t i = 0;
    while (i + 3 < size)
    {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
        {
            ++i;
            continue;
        }
        std::uint64_t const begin = i + 3;
        std::uint64_t end = begin;
        while (end + 2 < size && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] == 1))
            ++end;
        if (end + 2 >= size)
            end = size;
        i = end;
        if (end - begin < 2)
            continue;
        unsigned const type = (data[begin] >> 1) & 63;
        unsigned const layer = ((data[begin] & 1u) << 5) | (data[begin + 1] >> 3);
        if (type != HEVC_NAL_SPS || layer != 0)
            continue;
        IPictureSize one;
        bool oneShown = false;
        if (!ReadSPSSize(data + begin + 2, end - begin - 2, one, oneShown))
            return false;
        shown = shown && oneShown;
        picture.m_CodedWidth = std::max(picture.m_CodedWidth, one.m_CodedWidth);
        picture.m_CodedHeight = std::max(picture.m_CodedHeight, one.m_CodedHeight);
        picture.m_Width = std::max(picture.m_Width, one.m_Width);
        picture.m_Height = std::max(picture.m_Height, one.m_Height);
    }
    return true;
}
