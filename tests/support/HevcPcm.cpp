#include "HevcPcm.h"

#include "HevcBits.h"
#include "HevcFixture.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace testsupport
{
using namespace hevcbits;

namespace
{
constexpr std::uint32_t kBlock = 16;

// The sub-range of the less probable symbol of a context in state s when the arithmetic decoder's range is at least
// 448 (qRangeIdx 3): the last column of the CABAC range table.
constexpr std::uint32_t kLpsRange3[64] = {
    240, 227, 216, 205, 195, 185, 175, 166, 158, 150, 142, 135, 128, 122, 116, 110, 104, 99, 94, 89, 85, 80,
    76,  72,  69,  65,  62,  59,  56,  53,  50,  48,  45,  43,  41,  39,  37,  35,  33,  31, 30, 28, 27, 25,
    24,  23,  22,  21,  20,  19,  18,  17,  16,  15,  14,  14,  13,  12,  12,  11,  11,  10, 9,  2};

Bytes Unit(unsigned type, BitWriter& w)
{
    Bytes unit = {static_cast<unsigned char>(type << 1), 1};
    Bytes const& payload = w.Close();
    unit.insert(unit.end(), payload.begin(), payload.end());
    return EscapeUnit(unit);
}

// profile_tier_level() of the Main profile, no sub-layers.
void ProfileTierLevel(BitWriter& w)
{
    w.Bits(0, 3);           // profile space, tier
    w.Bits(1, 5);           // general_profile_idc
    w.Bits(0x60000000, 32); // compatible with profiles 1 and 2
    w.Bits(0x9, 4);         // progressive, frame only
    w.Bits(0, 44);
    w.Bits(120, 8); // level 4
}

Bytes VideoSet()
{
    BitWriter w;
    w.Bits(0, 4);
    w.Bits(3, 2);
    w.Bits(0, 6);
    w.Bits(0, 3);
    w.Bits(1, 1);
    w.Bits(0xFFFF, 16);
    ProfileTierLevel(w);
    w.Bits(1, 1);
    w.UE(0);
    w.UE(0);
    w.UE(0);
    w.Bits(0, 6);
    w.UE(0);
    w.Bits(0, 2); // no timing, no extension
    return Unit(32, w);
}

// 4:2:0, 8 bits, coding and transform blocks of 16 and PCM blocks of 16 of 8-bit samples left unfiltered; no SAO.
Bytes SequenceSet(PcmLayout const& l)
{
    BitWriter w;
    w.Bits(0, 4);
    w.Bits(0, 3);
    w.Bits(1, 1);
    ProfileTierLevel(w);
    w.UE(0);
    w.UE(1);
    w.UE(l.width);
    w.UE(l.height);
    w.Bit(0);
    w.UE(0);
    w.UE(0);
    w.UE(4);
    w.Bit(1);
    w.UE(0);
    w.UE(0);
    w.UE(0);
    w.UE(1); // coding blocks of 16
    w.UE(0); // coding tree blocks of 16
    w.UE(0); // transform blocks of 4
    w.UE(2); // to 16
    w.UE(0);
    w.UE(0);
    w.Bits(0, 3); // scaling lists, AMP, SAO
    w.Bit(1);     // PCM
    w.Bits(7, 4);
    w.Bits(7, 4);
    w.UE(1);      // of 16
    w.UE(0);      // to 16
    w.Bit(1);     // unfiltered
    w.UE(0);      // no short-term sets
    w.Bits(0, 5); // long-term, temporal MVP, strong smoothing, VUI, extensions
    return Unit(33, w);
}

// The PPS allows dependent segments where the layout has one.
bool DependentAllowed(PcmLayout const& l)
{
    return std::any_of(l.segments.begin(), l.segments.end(), [](PcmLayout::Segment const& s) { return s.dependent; });
}

bool Tiled(PcmLayout const& l)
{
    return l.columns.size() > 1 || l.rows.size() > 1;
}

// Deblocking disabled, nothing filtered across slices or tiles.
Bytes PictureSet(PcmLayout const& l)
{
    BitWriter w;
    w.UE(0);
    w.UE(0);
    w.Bit(DependentAllowed(l) ? 1u : 0u);
    w.Bits(0, 6); // output flag, extra bits, sign hiding, CABAC init
    w.UE(0);
    w.UE(0);
    w.SE(0);      // SliceQpY 26
    w.Bits(0, 3); // constrained intra, transform skip, QP deltas
    w.SE(0);
    w.SE(0);
    w.Bits(0, 4); // slice chroma offsets, weighted prediction twice, transquant bypass
    bool const tiled = Tiled(l);
    w.Bit(tiled ? 1u : 0u);
    w.Bit(0); // no wavefronts
    if (tiled)
    {
        w.UE(static_cast<std::uint32_t>(l.columns.size() - 1));
        w.UE(static_cast<std::uint32_t>(l.rows.size() - 1));
        w.Bit(0);
        for (std::size_t i = 0; i + 1 < l.columns.size(); ++i)
            w.UE(l.columns[i] - 1);
        for (std::size_t i = 0; i + 1 < l.rows.size(); ++i)
            w.UE(l.rows[i] - 1);
        w.Bit(0); // nothing filtered across tiles
    }
    w.Bit(0); // nor across slices
    w.Bits(1, 1);
    w.Bits(0, 1);
    w.Bits(1, 1);
    w.Bits(0, 2); // scaling lists, list modification
    w.UE(0);
    w.Bits(0, 2); // header extension, extensions
    return Unit(34, w);
}

// The blocks in tile-scan order, and each block's tile.
struct IScan
{
    std::uint32_t across = 0;
    std::vector<std::uint32_t> toRaster;
    std::vector<std::uint32_t> toScan;
    std::vector<std::uint32_t> tile;
};

IScan Scan(PcmLayout const& l)
{
    IScan s;
    s.across = l.width / kBlock;
    std::uint32_t const down = l.height / kBlock;
    std::vector<std::uint32_t> columns = l.columns.empty() ? std::vector<std::uint32_t>{s.across} : l.columns;
    std::vector<std::uint32_t> rows = l.rows.empty() ? std::vector<std::uint32_t>{down} : l.rows;
    if (std::accumulate(columns.begin(), columns.end(), 0u) != s.across ||
        std::accumulate(rows.begin(), rows.end(), 0u) != down)
        throw std::runtime_error("tiles do not cover the picture");
    s.toScan.resize(std::size_t(s.across) * down);
    std::uint32_t top = 0, tile = 0;
    for (std::uint32_t height : rows)
    {
        std::uint32_t left = 0;
        for (std::uint32_t width : columns)
        {
            for (std::uint32_t y = top; y < top + height; ++y)
                for (std::uint32_t x = left; x < left + width; ++x)
                {
                    s.toScan[std::size_t(y) * s.across + x] = static_cast<std::uint32_t>(s.toRaster.size());
                    s.toRaster.push_back(y * s.across + x);
                    s.tile.push_back(tile);
                }
            left += width;
            ++tile;
        }
        top += height;
    }
    return s;
}

std::uint8_t Luma(std::uint32_t x, std::uint32_t y)
{
    return static_cast<std::uint8_t>(24 + (x * 3 + y * 5 + ((x / kBlock) * 7 + (y / kBlock) * 13) % 41) % 200);
}

std::uint8_t Chroma(std::uint32_t x, std::uint32_t y, std::uint32_t plane)
{
    return static_cast<std::uint8_t>(64 + (x * (plane + 2) + y * (5 - plane)) % 128);
}

// The CABAC data of blocks first to last (tile-scan order) of a segment that begins in context state `state`: each
// block an intra coding unit of 2N x 2N (part_mode, its context's more probable symbol), coded as PCM (pcm_flag, a
// terminating bin), its samples, then end_of_slice_segment_flag. The arithmetic decoder starts afresh at the segment
// and behind every block's samples, so before each block's samples it has read 9 bits: the offset that decodes those
// bins from a range of 510, less the 2 of end_of_slice_segment_flag behind a block. The last 9 bits end the segment,
// their last bit its stop bit.
Bytes SegmentData(IScan const& s, std::uint32_t first, std::uint32_t last, std::uint32_t& state)
{
    BitWriter w;
    auto const align = [&w] { w.Bits(0, static_cast<unsigned>((8 - w.Size() % 8) % 8)); };
    for (std::uint32_t at = first; at <= last; ++at)
    {
        std::uint32_t const range = (at == first ? 510 : 508) - kLpsRange3[state];
        // At least range - 2 for pcm_flag, below range for the more probable part_mode; odd, for the last bit.
        std::uint32_t const offset = (range - 2) | 1u;
        w.Bits(offset, 9);
        align();
        state = std::min<std::uint32_t>(state + 1, 62);
        std::uint32_t const raster = s.toRaster[at];
        std::uint32_t const x0 = raster % s.across * kBlock, y0 = raster / s.across * kBlock;
        for (std::uint32_t y = 0; y < kBlock; ++y)
            for (std::uint32_t x = 0; x < kBlock; ++x)
                w.Bits(Luma(x0 + x, y0 + y), 8);
        for (std::uint32_t plane = 0; plane < 2; ++plane)
            for (std::uint32_t y = 0; y < kBlock / 2; ++y)
                for (std::uint32_t x = 0; x < kBlock / 2; ++x)
                    w.Bits(Chroma(x0 / 2 + x, y0 / 2 + y, plane), 8);
    }
    w.Bits(509, 9); // end_of_slice_segment_flag from a range of 508
    align();
    Bytes data = w.Close();
    data.pop_back(); // Close's own byte of trailing bits: the segment's are its last
    return data;
}

Bytes SliceSegment(PcmLayout const& l, IScan const& s, PcmLayout::Segment const& segment, std::uint32_t last,
                   std::uint32_t& state)
{
    bool const first = segment.address == 0;
    BitWriter w;
    w.Bit(first ? 1u : 0u);
    w.Bit(0); // no_output_of_prior_pics_flag
    w.UE(0);
    if (!first)
    {
        if (DependentAllowed(l))
            w.Bit(segment.dependent ? 1u : 0u);
        w.Bits(segment.address, CeilLog2(s.toRaster.size()));
    }
    if (!segment.dependent)
    {
        w.UE(2); // I
        w.SE(0);
    }
    if (Tiled(l))
        w.UE(0); // no entry points: within one tile
    Bytes unit = {19 << 1, 1};
    Bytes const& header = w.Close();
    unit.insert(unit.end(), header.begin(), header.end());
    std::uint32_t const begin = s.toScan[segment.address];
    // Every block of a new slice, or of a new tile, starts from the contexts' initial states; a dependent segment's
    // from where the segment before left them.
    if (!segment.dependent || begin == 0 || s.tile[begin] != s.tile[begin - 1])
        state = 0;
    Bytes const data = SegmentData(s, begin, last, state);
    unit.insert(unit.end(), data.begin(), data.end());
    return EscapeUnit(unit);
}
} // namespace

Bytes PcmStream(PcmLayout const& layout)
{
    if (layout.width == 0 || layout.height == 0 || layout.width % kBlock != 0 || layout.height % kBlock != 0)
        throw std::runtime_error("a PCM picture is whole blocks of 16");
    IScan const s = Scan(layout);
    std::vector<PcmLayout::Segment> segments = layout.segments;
    if (segments.empty())
        segments.push_back({});
    if (segments[0].address != 0 || segments[0].dependent)
        throw std::runtime_error("the first segment begins the picture");
    std::vector<Bytes> units = {VideoSet(), SequenceSet(layout), PictureSet(layout)};
    std::uint32_t state = 0;
    for (std::size_t k = 0; k < segments.size(); ++k)
    {
        std::uint32_t const begin = s.toScan.at(segments[k].address);
        std::uint32_t const end = k + 1 < segments.size() ? s.toScan.at(segments[k + 1].address)
                                                          : static_cast<std::uint32_t>(s.toRaster.size());
        if (end <= begin || s.tile[begin] != s.tile[end - 1])
            throw std::runtime_error("segments out of order, or across a tile");
        units.push_back(SliceSegment(layout, s, segments[k], end - 1, state));
    }
    return JoinAnnexB(units);
}

HevcItemParts PcmPicture(PcmLayout const& layout)
{
    return SplitAnnexB(PcmStream(layout));
}

PcmLayout PcmSlices(std::uint32_t width, std::uint32_t height, std::vector<std::uint32_t> const& starts, bool dependent)
{
    PcmLayout l;
    l.width = width;
    l.height = height;
    for (std::uint32_t start : starts)
        l.segments.push_back({start, dependent && start != 0});
    return l;
}

PcmLayout PcmTileSlices(std::uint32_t width, std::uint32_t height, std::uint32_t columns, std::uint32_t rows)
{
    PcmLayout l;
    l.width = width;
    l.height = height;
    std::uint32_t const across = width / kBlock, down = height / kBlock;
    for (std::uint32_t i = 0; i < columns; ++i)
        l.columns.push_back((i + 1) * across / columns - i * across / columns);
    for (std::uint32_t j = 0; j < rows; ++j)
        l.rows.push_back((j + 1) * down / rows - j * down / rows);
    std::uint32_t top = 0;
    for (std::uint32_t j = 0; j < rows; ++j)
    {
        std::uint32_t left = 0;
        for (std::uint32_t i = 0; i < columns; ++i)
        {
            l.segments.push_back({top * across + left, false});
            left += l.columns[i];
        }
        top += l.rows[j];
    }
    return l;
}
} // namespace testsupport
