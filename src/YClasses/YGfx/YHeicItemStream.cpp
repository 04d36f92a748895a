#include "YGfx/YHeicItemStream.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YHevcSyntax.h"
#include "YLimits.h"
#include "YMedia/YQT/YHEVCDecoderConfig.h"
#include "exceptions/YException.h"

#include <algorithm>
#include <bitset>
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

// The sizes a sequence parameter set's payload gives: the coded picture (false when it cannot be read) and, when
// `shown` comes back set, the picture a decoder delivers: the coded one less its conformance window.
bool ReadSPSSize(unsigned char const* payload, std::uint64_t size, IPictureSize& picture, bool& shown)
{
    shown = false;
    YHevcSyntax::ISequenceFields fields;
    if (!YHevcSyntax::ReadSequence(payload, size, fields))
        return false;
    picture.m_CodedWidth = fields.m_CodedWidth;
    picture.m_CodedHeight = fields.m_CodedHeight;
    // FFmpeg decodes separate colour planes as a picture of luma alone; a depth not read counts as the deepest.
    bool const planes = fields.m_Chroma != 0 && fields.m_SeparatePlanes == 0;
    // Block sizes not read count as the smallest.
    auto const log2 = [](std::uint64_t n) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 63)); };
    picture.m_Format = YHeicCost::IFormat::Hevc(
        planes ? fields.m_Chroma : 0, planes ? std::max(fields.m_BitDepth, fields.m_BitDepthChroma) : fields.m_BitDepth,
        log2(fields.m_CtbLog2), log2(fields.m_MinCbLog2), log2(fields.m_MinTbLog2));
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

// The picture a slice segment decodes into, as its decoder reads it from the item's first slice segment on: FFmpeg
// decodes the item's later segments into that picture, with its parameter sets, or not at all.
struct ISliceView
{
    std::uint32_t m_PpsId = 0;
    std::uint32_t m_SpsId = 0;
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

std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}
} // namespace

YHeicItemStream::ITableWork::ITableWork(std::uint64_t largest)
    : m_Most(SaturatingMul(largest, YLimits::MaxItemPictureSetTables))
{
}

bool YHeicItemStream::ITableWork::Take(std::uint64_t pixels)
{
    if (pixels > m_Most || m_Taken > m_Most - pixels)
        return false;
    m_Taken += pixels;
    return true;
}

// The parameter sets of the stream as the decoder keeps them, by id, where the item's slice segments stand and what its
// SEI units and its sets' tables came to. Every set the decoder reads is read here as far as it reads it, or the item
// is refused: a set it would refuse, or one naming a set it does not hold, is refused here too.
struct YHeicItemStream::IUnitCheck::IWalk
{
    using ISequenceReading = YHevcSyntax::ISequenceReading;
    using IPictureReading = YHevcSyntax::IPictureReading;

    template <class Reading> struct ISet
    {
        // The decoder holds a set of the id now.
        bool m_Held = false;
        bool m_Seen = false;
        // Two sets of the id said different things, which no item needs: a slice segment that names the id is
        // refused.
        bool m_Differs = false;
        Reading m_Reading;
        // The unit of a VPS or an SPS held: one that comes again with the same bytes leaves the decoder's as it is.
        std::vector<unsigned char> m_Bytes;

        bool Same(unsigned char const* unit, std::uint64_t size) const
        {
            return m_Held && m_Bytes.size() == size && std::equal(m_Bytes.begin(), m_Bytes.end(), unit);
        }
        void Keep(Reading const& reading)
        {
            m_Differs = m_Differs || (m_Seen && !(reading == m_Reading));
            m_Seen = true;
            m_Held = true;
            m_Reading = reading;
        }
    };

    explicit IWalk(ITableWork* tables)
        : m_pOwnTables(
              tables ? nullptr
                     : std::make_unique<ITableWork>(std::uint64_t(YLimits::MaxImageSide) * YLimits::MaxImageSide)),
          m_pTables(tables ? tables : m_pOwnTables.get())
    {
    }

    ISet<bool> m_Videos[16];
    ISet<ISequenceReading> m_Sequences[16];
    // Of each sequence set id, the largest picture a usable set of it gave: what the tables of a picture set naming
    // the id are built for.
    std::uint64_t m_Largest[16] = {};
    ISet<IPictureReading> m_Pictures[64];
    bool m_Started = false;
    ISliceView m_View;
    // The picture, with where each segment begins in decoding order.
    ICodedPicture m_Picture;
    std::uint32_t m_SeiMessages = 0;
    std::unique_ptr<ITableWork> m_pOwnTables;
    ITableWork* m_pTables;

    // A unit without the zero bytes it ends in. Every SEI unit's messages are counted; of the rest, FFmpeg drops
    // units whose header it refuses (forbidden bit, temporal id plus one of 0) and those of layers other than the base
    // layer. Of its slice segments, an item holds those of an IRAP picture FFmpeg decodes alone (IsItemSegment).
    void Add(unsigned char const* unit, std::uint64_t size, std::uint32_t number)
    {
        if (size < 2)
            return;
        unsigned const type = (unit[0] >> 1) & 63;
        bool const read = (unit[0] & 0x81) == 0 && (unit[1] & 0xF8) == 0 && (unit[1] & 7) != 0;
        if (type == HEVC_NAL_SEI_PREFIX || type == HEVC_NAL_SEI_SUFFIX)
            Sei(unit, size, number, read && type == HEVC_NAL_SEI_PREFIX);
        if (!read)
            return;
        if (type == HEVC_NAL_VPS)
            Video(unit, size, number);
        else if (type == HEVC_NAL_SPS)
            Sequence(unit, size, number);
        else if (type == HEVC_NAL_PPS)
            Picture(unit, size, number);
        else if (YHevcSyntax::IsItemSegment(type))
            Slice(type, unit, size, number);
        else if (type < 32)
            Y_THROW("slice segment of a picture that is no IRAP picture - " + UnitText(number) + " - NAL unit type " +
                    std::to_string(type));
    }

    // Messages of prefix units FFmpeg reads are read as it reads them.
    void Sei(unsigned char const* unit, std::uint64_t size, std::uint32_t number, bool prefix)
    {
        std::uint32_t count = 0;
        std::uint32_t const most = YLimits::MaxItemSeiMessages - m_SeiMessages;
        if (!YHevcSyntax::CountSeiMessages(unit + 2, size - 2, most, count, prefix))
            Y_THROW((prefix && YHevcSyntax::CountSeiMessages(unit + 2, size - 2, most, count)
                         ? "SEI message cannot be read - "
                         : "SEI message runs past its unit - ") +
                    UnitText(number));
        m_SeiMessages += count;
        if (m_SeiMessages > YLimits::MaxItemSeiMessages)
            Y_THROW("too many SEI messages - " + UnitText(number) + " - at most " +
                    std::to_string(YLimits::MaxItemSeiMessages));
    }

    // Why a set cannot be read: a code FFmpeg reads as no conforming set codes it, or else.
    static std::string Unreadable(char const* what, YHevcSyntax::IBitReader const& bits, std::uint32_t number)
    {
        return std::string(what) + " cannot be read - " + UnitText(number) +
               (bits.Overlong() ? " - Exp-Golomb code of 32 zeros or more" : "");
    }

    // A VPS of other bytes than the one its id holds replaces it, and the decoder drops the SPSs that name the id,
    // and their PPSs.
    void Video(unsigned char const* unit, std::uint64_t size, std::uint32_t number)
    {
        YHevcSyntax::IBitReader bits(unit + 2, size - 2);
        std::uint32_t id = 0;
        if (!YHevcSyntax::ReadVideoSet(bits, id))
            Y_THROW(Unreadable("video parameter set", bits, number));
        ISet<bool>& set = m_Videos[id];
        if (set.Same(unit, size))
            return;
        for (std::uint32_t sps = 0; sps < 16; ++sps)
            if (m_Sequences[sps].m_Held && m_Sequences[sps].m_Reading.m_VpsId == id)
                DropSequence(sps);
        set.m_Bytes.assign(unit, unit + size);
        set.Keep(true);
    }

    // An SPS is kept only when the VPS it names is held; one of other bytes than the one its id holds replaces it, and
    // the decoder drops the PPSs that name the id.
    void Sequence(unsigned char const* unit, std::uint64_t size, std::uint32_t number)
    {
        YHevcSyntax::IBitReader bits(unit + 2, size - 2);
        YHevcSyntax::ISequenceFields fields;
        bool const read = YHevcSyntax::ReadSequence(bits, fields);
        if (!read || !fields.m_Kept)
            Y_THROW(Unreadable("sequence parameter set", bits, number) +
                    (fields.m_IdRead ? " - SPS " + std::to_string(fields.m_Id) : std::string()));
        if (!m_Videos[fields.m_VpsId].m_Held)
            Y_THROW("sequence parameter set names a video parameter set not held - " + UnitText(number) + " - SPS " +
                    std::to_string(fields.m_Id) + " - VPS " + std::to_string(fields.m_VpsId));
        ISequenceReading const reading = YHevcSyntax::SequenceReading(fields, read);
        ISet<ISequenceReading>& set = m_Sequences[fields.m_Id];
        if (set.Same(unit, size))
            return;
        DropSequence(fields.m_Id);
        set.m_Bytes.assign(unit, unit + size);
        set.Keep(reading);
        m_Largest[fields.m_Id] = std::max(m_Largest[fields.m_Id], reading.Pixels());
    }

    void DropSequence(std::uint32_t id)
    {
        m_Sequences[id].m_Held = false;
        for (ISet<IPictureReading>& picture : m_Pictures)
            if (picture.m_Held && picture.m_Reading.m_SpsId == id)
                picture.m_Held = false;
    }

    // A PPS is read with the SPS its id holds then, and replaces the one its id holds. Every picture set is bounded as
    // if a slice segment named it: its tiles within the level's bounds and fitting its sequence set's picture, and the
    // tables FFmpeg builds for it, named or not, counted against the item's.
    void Picture(unsigned char const* unit, std::uint64_t size, std::uint32_t number)
    {
        YHevcSyntax::IBitReader bits(unit + 2, size - 2);
        std::uint32_t id = 0;
        IPictureReading reading;
        if (!YHevcSyntax::ReadPictureIds(bits, id, reading))
            Y_THROW(Unreadable("picture parameter set", bits, number));
        ISet<ISequenceReading> const& sequence = m_Sequences[reading.m_SpsId];
        if (!sequence.m_Held)
            Y_THROW("picture parameter set names a sequence parameter set not held - " + UnitText(number) + " - PPS " +
                    std::to_string(id) + " - SPS " + std::to_string(reading.m_SpsId));
        YHevcSyntax::ReadPictureRest(bits, &sequence.m_Reading, reading);
        if (reading.TooManyTiles())
            Y_THROW("picture parameter set has more tiles than any level allows - " + UnitText(number) + " - PPS " +
                    std::to_string(id) + " - " + std::to_string(reading.m_Columns) + "x" +
                    std::to_string(reading.m_Rows));
        if (reading.m_TilesRead && !YHevcSyntax::TilesFit(sequence.m_Reading, reading))
            Y_THROW("picture parameter set's tiles do not fit its picture - " + UnitText(number) + " - PPS " +
                    std::to_string(id));
        if (!reading.m_Usable)
            Y_THROW(Unreadable("picture parameter set", bits, number) + " - PPS " + std::to_string(id));
        m_Pictures[id].Keep(reading);
        if (m_Largest[reading.m_SpsId] != 0 && !m_pTables->Take(m_Largest[reading.m_SpsId]))
            Y_THROW("picture parameter sets work too much - " + UnitText(number) + " - at most " +
                    std::to_string(m_pTables->Most()) + " pixels for the item");
    }

    // An item codes one picture: a segment that begins another is refused. Each segment's start is kept, in decoding
    // order, for the decoder's own count of the blocks it decodes.
    void Slice(unsigned type, unsigned char const* unit, std::uint64_t size, std::uint32_t number)
    {
        YHevcSyntax::IBitReader bits(unit + 2, size - 2);
        YHevcSyntax::ISliceHeader header;
        if (!YHevcSyntax::ReadSliceFirst(bits, header))
            Y_THROW("slice segment header cannot be read - " + UnitText(number));
        if (m_Started && header.m_First)
            Y_THROW("slice segment begins another picture - " + UnitText(number));
        if (!YHevcSyntax::ReadSliceParameterSet(bits, type, header))
            Y_THROW(Unreadable("slice segment header", bits, number));
        if (!m_Started)
        {
            if (!header.m_First)
                Y_THROW("slice segment does not begin its picture - " + UnitText(number));
            Start(header.m_PpsId, number);
            Rest(type, bits, header, number);
            m_Picture.m_Starts.push_back(0);
            return;
        }
        if (header.m_PpsId != m_View.m_PpsId)
            Y_THROW("slice segment names another parameter set than its picture - " + UnitText(number) + " - PPS " +
                    std::to_string(header.m_PpsId));
        Unchanged(number);
        if (!YHevcSyntax::ReadSliceAddress(bits, m_Pictures[m_View.m_PpsId].m_Reading, m_View.m_AddressBits, header))
            Y_THROW("slice segment header cannot be read - " + UnitText(number));
        if (header.m_Address >= m_View.m_Size)
            Y_THROW("slice segment address past its picture - " + UnitText(number) + " - address " +
                    std::to_string(header.m_Address) + " of " + std::to_string(m_View.m_Size));
        std::uint64_t const scan = m_View.Scan(header.m_Address);
        if (scan <= m_Picture.m_Starts.back())
            Y_THROW("slice segment out of order - " + UnitText(number) + " - address " +
                    std::to_string(header.m_Address));
        Rest(type, bits, header, number);
        m_Picture.m_Starts.push_back(scan);
    }

    // The item's first slice segment: the picture its parameter sets give.
    void Start(std::uint32_t ppsId, std::uint32_t number)
    {
        if (ppsId >= 64 || !m_Pictures[ppsId].m_Held)
            Y_THROW("slice segment names a parameter set not seen - " + UnitText(number) + " - PPS " +
                    std::to_string(ppsId));
        IPictureReading const& picture = m_Pictures[ppsId].m_Reading;
        m_View.m_PpsId = ppsId;
        m_View.m_SpsId = picture.m_SpsId;
        if (!m_Sequences[picture.m_SpsId].m_Held)
            Y_THROW("slice segment names a parameter set not seen - " + UnitText(number) + " - SPS " +
                    std::to_string(picture.m_SpsId));
        Unchanged(number);
        ISequenceReading const& sequence = m_Sequences[picture.m_SpsId].m_Reading;
        if (!picture.m_Usable || !sequence.m_Usable ||
            !YHevcSyntax::TileGrid(sequence, picture, m_View.m_Columns, m_View.m_Rows))
            Y_THROW("slice segment names a parameter set that cannot be used - " + UnitText(number) + " - PPS " +
                    std::to_string(ppsId));
        m_View.m_WidthInCtbs = sequence.m_WidthInCtbs;
        m_View.m_Size = sequence.m_WidthInCtbs * sequence.m_HeightInCtbs;
        m_View.m_AddressBits = YHevcSyntax::CeilLog2(m_View.m_Size);
        m_Picture.m_Blocks = m_View.m_Size;
        m_Picture.m_Width = sequence.m_Width;
        m_Picture.m_Height = sequence.m_Height;
        m_Picture.m_Left = sequence.m_LeftCrop;
        m_Picture.m_Top = sequence.m_TopCrop;
        m_Picture.m_CodedWidth = sequence.m_CodedWidth;
        m_Picture.m_CodedHeight = sequence.m_CodedHeight;
        m_Started = true;
    }

    // The rest of a slice segment's header, read with the picture's sets: an intra slice whose reference sets name no
    // picture (the item holds no other), and entry points within the picture's.
    void Rest(unsigned type, YHevcSyntax::IBitReader& bits, YHevcSyntax::ISliceHeader& header, std::uint32_t number)
    {
        ISequenceReading const& sequence = m_Sequences[m_View.m_SpsId].m_Reading;
        IPictureReading const& picture = m_Pictures[m_View.m_PpsId].m_Reading;
        if (!YHevcSyntax::ReadSliceRest(bits, type, sequence, picture, header))
            Y_THROW(Unreadable("slice segment header", bits, number));
        if (header.m_Type != 2)
            Y_THROW("slice segment is not intra - " + UnitText(number) + " - slice type " +
                    std::to_string(header.m_Type));
        if (header.m_ShortTermNames != 0)
            Y_THROW("slice segment names reference pictures - " + UnitText(number) + " - " +
                    (header.m_SetInHeader ? std::string("its own short-term set")
                                          : "short-term set " + std::to_string(header.m_SetIndex) + " of its SPS") +
                    " - " + std::to_string(header.m_ShortTermNames));
        if (header.m_LongTermNames != 0)
            Y_THROW("slice segment names reference pictures - " + UnitText(number) + " - long-term - " +
                    std::to_string(header.m_LongTermNames));
        std::uint64_t const most = YHevcSyntax::MostEntryPoints(sequence, picture);
        if (header.m_EntryPoints > most)
            Y_THROW("slice segment lists too many entry points - " + UnitText(number) + " - " +
                    std::to_string(header.m_EntryPoints) + " - at most " + std::to_string(most));
        if (header.m_OffsetBits > YLimits::MaxEntryPointOffsetBits)
            Y_THROW("slice segment entry point offsets too long - " + UnitText(number) + " - " +
                    std::to_string(header.m_OffsetBits) + " bits");
    }

    // The parameter sets of the picture are still held and still say what they said.
    void Unchanged(std::uint32_t number) const
    {
        if (m_Pictures[m_View.m_PpsId].m_Differs)
            Y_THROW("parameter sets of one id differ - " + UnitText(number) + " - PPS " +
                    std::to_string(m_View.m_PpsId));
        if (m_Sequences[m_View.m_SpsId].m_Differs)
            Y_THROW("parameter sets of one id differ - " + UnitText(number) + " - SPS " +
                    std::to_string(m_View.m_SpsId));
        if (!m_Pictures[m_View.m_PpsId].m_Held)
            Y_THROW("slice segment names a parameter set not seen - " + UnitText(number) + " - PPS " +
                    std::to_string(m_View.m_PpsId));
    }
};

YHeicItemStream::IUnitCheck::IUnitCheck() : IUnitCheck(true, nullptr) {}

YHeicItemStream::IUnitCheck::IUnitCheck(ITableWork& tables) : IUnitCheck(true, &tables) {}

YHeicItemStream::IUnitCheck::IUnitCheck(bool walk, ITableWork* tables)
    : m_pWalk(walk ? std::make_unique<IWalk>(tables) : nullptr)
{
}

YHeicItemStream::IUnitCheck YHeicItemStream::IUnitCheck::BytesAndCounts()
{
    return IUnitCheck(false, nullptr);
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
    // FFmpeg keeps the zero bytes in front of 00 00 01 E0 as the unit's data, so a unit that ends in zero bytes, or
    // stands in front of a four-byte start code, would be read with them.
    if (unit[0] == 0xE0 && m_Units > 1)
        Y_THROW("NAL unit makes the decoder read the zero bytes in front of it - " + UnitText(m_Units));
    unsigned const kind = KindOf(unit[0]);
    if (++m_Counts[kind] > kUnitKinds[kind].m_Most)
        Y_THROW(std::string("too many NAL units - ") + kUnitKinds[kind].m_Name + " - " + UnitText(m_Units) +
                " - at most " + std::to_string(kUnitKinds[kind].m_Most));
    if (m_pWalk)
        m_pWalk->Add(unit, size, m_Units);
    return size;
}

YHeicItemStream::ICodedPicture const* YHeicItemStream::IUnitCheck::Picture() const
{
    return m_pWalk && m_pWalk->m_Started ? &m_pWalk->m_Picture : nullptr;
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
    YHeicCost::IFormat format;
    return CodedSize(data, size, width, height, format);
}

bool YHeicItemStream::CodedSize(unsigned char const* data, std::uint64_t size, std::uint32_t& width,
                                std::uint32_t& height, YHeicCost::IFormat& format)
{
    IPictureSize picture;
    bool shown = false;
    bool const read = ReadSizes(data, size, picture, shown);
    width = picture.m_CodedWidth;
    height = picture.m_CodedHeight;
    format = picture.m_Format;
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
    bool any = false;
    std::uint64_t pictureSets = 0;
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
        if (type == HEVC_NAL_PPS && layer == 0)
        {
            // Each picture set of another id that FFmpeg keeps holds tables of its own.
            YHevcSyntax::IBitReader bits(data + begin + 2, end - begin - 2);
            std::uint32_t id = 0;
            YHevcSyntax::IPictureReading ids;
            if (YHevcSyntax::ReadPictureIds(bits, id, ids))
                pictureSets |= 1ull << id;
        }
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
        picture.m_Format = any ? YHeicCost::IFormat::Dearer(picture.m_Format, one.m_Format) : one.m_Format;
        any = true;
    }
    if (any)
        picture.m_Format.m_PictureSets =
            static_cast<std::uint8_t>(std::max<std::size_t>(1, std::bitset<64>(pictureSets).count()));
    return true;
}
