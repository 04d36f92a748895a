// HEVC items rewritten bit by bit beyond their slices' starts: pictures that name references, SEI units, entry points,
// parameter sets of other sizes and tiles, and pictures coded in many slices.
#include "HevcFixture.h"

#include "HevcBits.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

namespace testsupport
{
using namespace hevcbits;

namespace
{
// st_ref_pic_set(idx) of num_short_term_ref_pic_sets sets, coded explicitly (each delta one picture from the last).
void WriteReferenceSet(BitWriter& out, ShortTermSet const& set, std::uint32_t idx)
{
    // The flag is coded for sets after the first only. A set in a slice header is numbered behind
    // the SPS's own sets, so there it appears as soon as the SPS declares one.
    if (idx != 0)
        out.Bit(0); // inter_ref_pic_set_prediction_flag
    out.UE(set.before);
    out.UE(set.after);
    // Earlier and later pictures share one loop because both code a delta and a used flag in the
    // same way. With before 2 and after 1 it writes three pairs, meaning order counts -1, -2 and
    // +1 from the current picture.
    for (unsigned k = 0; k < set.before + set.after; ++k)
    {
        out.UE(0); // delta_poc_s0_minus1, delta_poc_s1_minus1
        out.Bit(set.used ? 1u : 0u);
    }
}

// Long-term pictures take picture order counts no short-term set here names (their low bits 16 and on).
constexpr std::uint32_t kFirstLongTermPoc = 16;

// A slice segment of an IDR picture as one of the unit type that names the references (in `now`'s sets).
Bytes WriteReferencingSegment(Bytes const& raw, SliceHeader const& h, SliceContext const& now,
                              PictureReferences const& r)
{
    // A dependent segment takes its slice header from the segment before it, so it has no place
    // for the reference fields.
    if (h.dependent)
        throw std::runtime_error("a dependent slice segment");
    BitReader in(raw, raw.size() * 8);
    BitWriter out;
    std::uint32_t const header = in.Bits(16);
    // The type is the six bits above the layer and temporal ids, and the mask leaves those ids
    // alone. An IDR header 0x2601 (type 19) becomes 0x0201 for type 1.
    out.Bits((header & ~(63u << 9)) | (r.unitType << 9), 16);
    out.Bit(in.Bit()); // first_slice_segment_in_pic_flag
    // no_output_of_prior_pics_flag exists only in random access pictures, so it is read by the old
    // type and written by the new one. It is 0 where the old header had none.
    unsigned const noOutput = IsIntraRandomAccess(h.type) ? in.Bit() : 0;
    if (IsIntraRandomAccess(r.unitType))
        out.Bit(noOutput);
    out.Copy(in, h.typeEnd);
    // An IDR header has none of these fields. They go in exactly at h.typeEnd, between the copied
    // start and the copied rest, in the order the standard parses them.
    if (!IsIdr(r.unitType))
    {
        out.Bits(0, now.pocBits); // slice_pic_order_cnt_lsb
        // A 1 selects one of the SPS's sets; a 0 is followed by a set spelled out here. The index
        // is coded only when there is a choice: 2 bits for three sets, nothing for a single one.
        out.Bit(r.inHeader ? 0u : 1u);
        if (r.inHeader)
            WriteReferenceSet(out, r.header, now.shortTermSets);
        else if (now.shortTermSets > 1)
            out.Bits(r.spsIndex, CeilLog2(now.shortTermSets));
        // This follows the rewritten SPS and not the request, since a decoder expects the count
        // whenever the SPS declares long-term pictures, and must not find one otherwise.
        if (now.longTermPresent)
        {
            if (now.longTermSps > 0)
                out.UE(0); // num_long_term_sps
            out.UE(r.longTerm);
            for (unsigned k = 0; k < r.longTerm; ++k)
            {
                out.Bits(kFirstLongTermPoc + k, now.pocBits); // poc_lsb_lt
                out.Bit(r.longTermUsed ? 1u : 0u);
                out.Bit(0); // delta_poc_msb_present_flag
            }
        }
        if (now.temporalMvp)
            out.Bit(0); // slice_temporal_mvp_enabled_flag
    }
    out.Copy(in, h.end);
    return CloseSliceSegment(out, raw, h);
}

// `count` one bits.
void WriteOnes(BitWriter& out, unsigned count)
{
    for (unsigned k = 0; k < count; ++k)
        out.Bit(1);
}

// A crop expression of the frame number: frame j gives values[j].
std::string FrameTable(std::vector<std::uint32_t> const& values)
{
    // Built from the inside out: the last value is the innermost fallback and also serves all
    // later frames. {0, 32, 64} gives if(eq(n\,0)\,0\,if(eq(n\,1)\,32\,64)). The backslashes keep
    // the filter parser from splitting at the commas. The list must not be empty.
    std::string expression = std::to_string(values.back());
    for (std::size_t j = values.size() - 1; j-- > 0;)
        expression = "if(eq(n\\," + std::to_string(j) + ")\\," + std::to_string(values[j]) + "\\," + expression + ")";
    return expression;
}
} // namespace

// Works in two passes: the SPS is rewritten first to declare the references, then each slice
// segment is rewritten to name them. The order matters because the slice fields' presence and
// widths come from the context read back out of the new SPS.
HevcItemParts WithReferences(HevcItemParts const& parts, PictureReferences const& r)
{
    SliceContext const before = ReadContext(parts);
    // The rewrite below drops the two old fields as a bare zero count and a zero flag. Sets
    // already declared would leave their bits behind in the stream, so such an SPS is refused.
    if (before.shortTermSets != 0 || before.longTermPresent)
        throw std::runtime_error("an SPS that declares references already");
    HevcItemParts const declared = RewriteItem(parts, [&r](int type, BitReader& in, BitWriter& out) {
        if (type != 33)
            return;
        CopySpsHead(in, out);
        SliceContext copied;
        CopySpsToReferenceSets(in, out, copied);
        in.UE(); // num_short_term_ref_pic_sets and long_term_ref_pics_present_flag, both 0
        in.Bit();
        out.UE(static_cast<std::uint32_t>(r.spsSets.size()));
        for (std::size_t k = 0; k < r.spsSets.size(); ++k)
            WriteReferenceSet(out, r.spsSets[k], static_cast<std::uint32_t>(k));
        out.Bit(r.longTerm > 0 ? 1u : 0u);
        if (r.longTerm > 0)
            out.UE(0); // num_long_term_ref_pics_sps
    });
    SliceContext const now = ReadContext(declared);
    std::vector<Bytes> units = ItemUnits(declared);
    for (Bytes& unit : units)
    {
        // Types from 32 on are parameter sets, SEI and other units that carry no slice data.
        if (UnitType(unit) >= 32)
            continue;
        Bytes const raw = Unescape(unit.data(), unit.size());
        // The old header is parsed with the context it was coded under, and the new one is written
        // with the context of the changed SPS. Swapping them would misplace the bits.
        unit = WriteReferencingSegment(raw, ReadSliceHeader(raw, before), now, r);
    }
    return WithItemUnits(declared, units);
}

// Encodes two frames and keeps the parameter sets and the second picture alone, so the item's
// picture predicts from one that is not in it. The long key interval, no scene cuts and no
// B-frames make the second frame a predicted one.
HevcItemParts PredictedPicture(HevcOptions const& options, std::string const& x265Params)
{
    HevcOptions two = options;
    two.frames = 2;
    Bytes const stream = MakeHevcStream(two, "keyint=250:min-keyint=250:scenecut=0:bframes=0" +
                                                 (x265Params.empty() ? "" : ":" + x265Params));
    std::vector<Bytes> kept;
    int pictures = 0;
    for (Bytes const& unit : AnnexBUnits(stream))
    {
        unsigned const type = UnitType(unit);
        // The top bit of the byte behind the two-byte header is first_slice_segment_in_pic_flag.
        // Counting it counts pictures, however many segments each has.
        if (type < 32 && unit.size() > 2 && (unit[2] & 0x80) != 0)
            ++pictures;
        // Parameter sets may be repeated in the stream; the first of each type is kept.
        bool const firstSet =
            type >= 32 && type <= 34 &&
            std::none_of(kept.begin(), kept.end(), [type](Bytes const& k) { return UnitType(k) == type; });
        if (firstSet || (type < 32 && pictures == 2))
            kept.push_back(unit);
    }
    if (pictures != 2)
        throw std::runtime_error("libx265 coded " + std::to_string(pictures) + " pictures");
    return SplitAnnexB(JoinAnnexB(kept));
}

// The six-bit layer id straddles the two header bytes: its top bit ends the first, its low five
// bits begin the second, above a temporal id plus one of 1. Layer 33 in a prefix unit gives 0x4F
// 0x09.
Bytes SeiUnit(std::vector<SeiMessage> const& messages, bool suffix, unsigned layer)
{
    Bytes raw = {static_cast<unsigned char>(((suffix ? 40 : 39) << 1) | (layer >> 5)),
                 static_cast<unsigned char>(((layer & 31) << 3) | 1)};
    auto const put = [&raw](std::size_t value) {
        // SEI types and sizes are coded as one 0xFF for each full 255 and then the remainder,
        // which is written even when it is 0: 300 becomes FF 2D, and 255 becomes FF 00.
        for (; value >= 255; value -= 255)
            raw.push_back(0xFF);
        raw.push_back(static_cast<unsigned char>(value));
    };
    for (SeiMessage const& m : messages)
    {
        put(m.type);
        // A negative size means the payload's real length. Any other is written as given, even
        // where it disagrees with the bytes that follow, so a message can declare too much or too
        // little.
        put(m.size < 0 ? m.payload.size() : static_cast<std::size_t>(m.size));
        raw.insert(raw.end(), m.payload.begin(), m.payload.end());
    }
    raw.push_back(0x80);
    return EscapeUnit(raw);
}

Bytes UserDataSei(std::size_t count)
{
    // Written whole at once: a flood of millions. No byte is zero, so nothing is escaped.
    Bytes unit;
    // Two header bytes and the stop byte, plus 18 a message: type, size and 16 bytes of payload.
    // Two messages take 39 bytes.
    unit.reserve(3 + 18 * count);
    unit.insert(unit.end(), {39 << 1, 0x01});
    for (std::size_t n = 0; n < count; ++n)
    {
        // Type 5 is unregistered user data, and a size of 16 holds its identifier and no data
        // behind it. The bytes run from 0x41 to 0x50.
        unit.insert(unit.end(), {5, 16});
        for (unsigned char k = 0; k < 16; ++k)
            unit.push_back(static_cast<unsigned char>(0x41 + k));
    }
    unit.push_back(0x80);
    return unit;
}

SeiMessage FilmGrain()
{
    BitWriter w;
    w.Bit(0);       // film_grain_characteristics_cancel_flag
    w.Bits(0, 2);   // film_grain_model_id: frequency filtering
    w.Bit(0);       // separate_colour_description_present_flag
    w.Bits(0, 2);   // blending_mode_id: additive
    w.Bits(4, 4);   // log2_scale_factor
    w.Bits(4, 3);   // comp_model_present_flag: luma alone
    w.Bits(0, 8);   // num_intensity_intervals_minus1
    // A 2 means three model values, which must match the three signed codes written below for the
    // single interval.
    w.Bits(2, 3);   // num_model_values_minus1
    w.Bits(0, 8);   // intensity_interval_lower_bound
    w.Bits(255, 8); // intensity_interval_upper_bound
    w.SE(200);      // the grain's strength
    w.SE(8);        // its highest horizontal and vertical frequencies
    w.SE(8);
    w.Bit(1); // film_grain_characteristics_persistence_flag
    SeiMessage m;
    m.type = 19;
    // A payload that does not end on a byte ends in a one and zeros.
    m.payload = w.Size() % 8 == 0 ? Bytes() : w.Close();
    if (m.payload.empty())
        throw std::runtime_error("the grain's payload ends on a byte");
    return m;
}

// Appends pairs of segments behind the item's own units: a bare one that claims to begin a
// picture, and a copy of the first segment moved to the picture's last block.
HevcItemParts WithPictureEnds(HevcItemParts const& parts, std::size_t pairs)
{
    std::vector<Bytes> units = ItemUnits(parts);
    Bytes const first = units[FirstSegment(units)];
    SliceContext const c = ReadContext(parts);
    // The segment's own NAL unit header, then first_slice_segment_in_pic_flag and the stop bit.
    Bytes const start = {first[0], first[1], 0xC0};
    SliceSegmentStart last;
    // Addresses count from 0, so a picture of 12 coding tree blocks ends at address 11.
    last.address = c.ctbs - 1;
    Bytes const end = RewriteSliceSegment(parts, first, last);
    for (std::size_t n = 0; n < pairs; ++n)
    {
        units.push_back(start);
        units.push_back(end);
    }
    return WithItemUnits(parts, units);
}

HevcItemParts WithEntryPoints(HevcItemParts const& parts, std::uint32_t count, int lengthMinus1)
{
    SliceContext const c = ReadContext(parts);
    // The slice header holds an entry point count only when the PPS enables tiles or wavefronts;
    // without either there is no field to replace.
    if (!c.tiles && !c.wavefronts)
        throw std::runtime_error("a PPS without entry points");
    // The standard's longest offset is 32 bits, a lengthMinus1 of 31. One step beyond it is still
    // accepted here, so that a header with an out-of-range length can be written.
    if (lengthMinus1 > 32)
        throw std::runtime_error("entry points longer than 33 bits");
    std::vector<Bytes> units = ItemUnits(parts);
    // A reference into units: assigning to it at the end replaces the segment in the list that
    // goes back into the item.
    Bytes& segment = units[FirstSegment(units)];
    Bytes const raw = Unescape(segment.data(), segment.size());
    SliceHeader const h = ReadSliceHeader(raw, c);
    BitReader in(raw, raw.size() * 8);
    in.Seek(h.independentEnd);
    std::vector<std::uint32_t> own(in.UE());
    // The length field follows only a count above zero. Reading it regardless would consume bits
    // of the next field.
    unsigned const ownLength = own.empty() ? 0 : in.UE() + 1;
    for (std::uint32_t& offset : own)
        offset = in.Bits(ownLength);
    // A negative lengthMinus1 keeps the segment's own length, which is 0 if it had no entry
    // points; offsets cannot then be written, so that case throws below.
    unsigned const length = lengthMinus1 < 0 ? ownLength : static_cast<unsigned>(lengthMinus1) + 1;
    if (count > 0 && length == 0)
        throw std::runtime_error("a segment without entry points of its own");
    BitWriter out;
    in.Seek(0);
    out.Copy(in, h.independentEnd);
    out.UE(count);
    if (count > 0)
        out.UE(length - 1);
    for (std::uint32_t k = 0; k < count; ++k)
    {
        // The segment's own offsets are reused only at their own length. Every offset past them,
        // and every one when a length is given, is all ones, the largest value of that width.
        if (lengthMinus1 < 0 && k < own.size())
            out.Bits(own[k], length);
        else
            WriteOnes(out, length);
    }
    // Skips the old count, length and offsets, so that only the new ones stand in the header.
    in.Seek(h.entryPointsEnd);
    out.Copy(in, h.end);
    segment = CloseSliceSegment(out, raw, h);
    return WithItemUnits(parts, units);
}

Bytes SequenceSet(HevcItemParts const& parts, unsigned id, std::uint32_t width, std::uint32_t height, GolombForm window)
{
    for (Bytes const& unit :
         RecordUnits(RenumberParameterSets(ResizeParameterSets(parts, width, height, width, height), id, id)))
    {
        if (UnitType(unit) != 33)
            continue;
        if (window == GolombForm::Plain)
            return unit;
        return RewriteUnit(unit.data(), unit.size(), [window](int, BitReader& in, BitWriter& out) {
            CopySpsHead(in, out);
            // The id, 4:2:0, the size; then a conformance window of no offsets in place of none.
            CopyUE(in, out, 4);
            // The flag is replaced and any offsets behind it are not skipped, so it must be 0
            // here. The resize above is given the same size twice, coded and shown.
            in.Bit();
            out.Bit(1);
            for (int k = 0; k < 4; ++k)
                out.UE(0, window);
        });
    }
    throw std::runtime_error("no SPS");
}

Bytes TiledPictureSet(HevcItemParts const& parts, unsigned id, unsigned spsId, std::uint32_t columns,
                      std::uint32_t rows, PictureSetCodes const& codes)
{
    for (Bytes const& unit : RecordUnits(parts))
    {
        if (UnitType(unit) != 34)
            continue;
        return RewriteUnit(unit.data(), unit.size(), [&](int, BitReader& in, BitWriter& out) {
            in.UE();
            out.UE(id, codes.id);
            in.UE();
            out.UE(spsId);
            SliceContext copied;
            CopyPpsToTiles(in, out, copied, codes.behindIds);
            std::uint32_t const tiles = in.Bit();
            // codes.wavefronts replaces the flag when it is 0 or more; a negative one keeps what
            // the PPS had.
            std::uint32_t wavefronts = in.Bit();
            if (codes.wavefronts >= 0)
                wavefronts = static_cast<std::uint32_t>(codes.wavefronts);
            if (tiles)
            {
                std::uint32_t const oldColumns = in.UE() + 1, oldRows = in.UE() + 1;
                // Without uniform spacing, all column widths and row heights but the last of each
                // are coded. An old grid of 3 by 2 has 2 + 1 = 3 values to skip.
                if (!in.Bit())
                    for (std::uint32_t k = 0; k + 2 < oldColumns + oldRows; ++k)
                        in.UE();
                in.Bit();
            }
            // A grid of 1 by 1 is written as no tiles at all, since the standard does not allow
            // the tiles flag with a single tile.
            bool const tiled = columns > 1 || rows > 1;
            out.Bit(tiled ? 1u : 0u);
            out.Bit(wavefronts);
            if (tiled)
            {
                out.UE(columns - 1);
                out.UE(rows - 1);
                out.Bit(1); // uniform_spacing_flag
                out.Bit(1); // loop_filter_across_tiles_enabled_flag
            }
        });
    }
    throw std::runtime_error("no PPS");
}

Bytes DecoySegment(HevcItemParts const& parts, unsigned type)
{
    PictureReferences r;
    r.unitType = type;
    std::vector<Bytes> const units = ItemUnits(WithReferences(parts, r));
    return units[FirstSegment(units)];
}

// Each slice is coded as a picture of its own, a band cropped from the source, and the bands'
// slice data is then joined under one set of parameter sets with new addresses in the headers.
// Bands start on rows of coding tree blocks, so each slice begins at the left edge.
SlicedPicture CodedInSlices(HevcOptions const& options, unsigned ctbSize, std::uint32_t slices,
                            std::string const& x265Params, bool acrossSlices)
{
    std::uint32_t const width = static_cast<std::uint32_t>(options.width);
    std::uint32_t const height = static_cast<std::uint32_t>(options.height);
    std::uint32_t const rows = (height + ctbSize - 1) / ctbSize;
    if (slices == 0 || slices > rows)
        throw std::runtime_error("more slices than rows of coding tree blocks");
    SlicedPicture p;
    // Spreads the rows evenly, rounding down: 7 rows in 3 slices begin at 0, 2 and 4. The product
    // is taken in 64 bits so that it cannot overflow.
    for (std::uint32_t k = 0; k < slices; ++k)
        p.firstRows.push_back(static_cast<std::uint32_t>(std::uint64_t(k) * rows / slices));
    std::map<std::uint32_t, std::vector<std::uint32_t>> byHeight;
    for (std::uint32_t k = 0; k < slices; ++k)
    {
        // The last band takes what is left of the height, which need not be a whole number of
        // coding tree blocks.
        std::uint32_t const bandHeight =
            k + 1 < slices ? (p.firstRows[k + 1] - p.firstRows[k]) * ctbSize : height - p.firstRows[k] * ctbSize;
        if (bandHeight % 8 != 0 || bandHeight < ctbSize)
            throw std::runtime_error("a band libx265 would crop or not code");
        p.heights.push_back(bandHeight);
        byHeight[bandHeight].push_back(k);
    }
    std::string const params = "ctu=" + std::to_string(ctbSize) + (x265Params.empty() ? "" : ":" + x265Params);
    p.bands.resize(slices);
    std::vector<Bytes> segments(slices);
    Bytes sei, pps;
    // An encode has a single frame size, so bands of equal height are coded together as the frames
    // of one stream, and each other height needs its own encode.
    for (auto const& [bandHeight, bands] : byHeight)
    {
        std::vector<std::uint32_t> tops;
        for (std::uint32_t k : bands)
            tops.push_back(p.firstRows[k] * ctbSize);
        HevcOptions o = options;
        o.frames = static_cast<int>(bands.size());
        // The loop repeats the source's first frame, and the crop picks a different top for each
        // repeat by its frame number. Three bands need two repeats.
        std::string const crop = "loop=loop=" + std::to_string(bands.size() - 1) +
                                 ":size=1:start=0,crop=w=" + std::to_string(width) +
                                 ":h=" + std::to_string(bandHeight) + ":x=0:y=" + FrameTable(tops);
        o.filter = options.filter.empty() ? crop : options.filter + "," + crop;
        Bytes sets[3];
        std::size_t frame = 0;
        for (Bytes const& unit : AnnexBUnits(MakeHevcStream(o, params)))
        {
            unsigned const type = UnitType(unit);
            if (type >= 32 && type <= 34 && sets[type - 32].empty())
                sets[type - 32] = unit;
            else if (type == 39 && sei.empty())
                sei = unit;
            else if (type < 32)
            {
                // Each band must come out as exactly one unit that begins a picture. A further
                // segment of the same frame has the first-segment bit clear, and would shift the
                // matching of frames to bands.
                if (frame >= bands.size() || (unit[2] & 0x80) == 0)
                    throw std::runtime_error("libx265 coded more than a slice a band");
                std::uint32_t const k = bands[frame++];
                segments[k] = unit;
                p.bands[k] = SplitAnnexB(JoinAnnexB({sets[0], sets[1], sets[2], unit}));
            }
        }
        if (frame != bands.size())
            throw std::runtime_error("libx265 coded fewer bands");
        // The joined picture has one PPS, so slices of all heights must have been coded under
        // identical ones. The SPSs differ by height, and the whole picture's is a resized one.
        if (!pps.empty() && pps != sets[2])
            throw std::runtime_error("bands of different PPSs");
        pps = sets[2];
    }
    // A picture of one slice may filter across slices; the whole picture, as libx265 writes one of many, does not
    // (its PPS says so, and its slice headers then carry no flag of their own), unless asked to.
    HevcItemParts const whole = RewriteItem(ResizeParameterSets(p.bands[0], width, height, width, height),
                                            [acrossSlices](int type, BitReader& in, BitWriter& out) {
                                                if (type != 34)
                                                    return;
                                                CopyUE(in, out, 2);
                                                SliceContext copied;
                                                CopyPpsToTiles(in, out, copied);
                                                std::uint32_t const tiles = CopyBits(in, out, 1);
                                                CopyBits(in, out, 1);
                                                if (tiles)
                                                    throw std::runtime_error("bands coded in tiles");
                                                // pps_loop_filter_across_slices_enabled_flag
                                                if (in.Bit() == 0 && acrossSlices)
                                                    throw std::runtime_error("bands that filter across no slice");
                                                out.Bit(acrossSlices ? 1u : 0u);
                                            });
    SliceContext const c = ReadContext(whole);
    std::uint32_t const widthInCtbs = (width + ctbSize - 1) / ctbSize;
    std::vector<Bytes> units;
    if (!sei.empty())
        units.push_back(sei);
    for (std::uint32_t k = 0; k < slices; ++k)
    {
        // Each header is parsed with its band's parameter sets and rewritten with the whole
        // picture's, because the address field's width depends on the number of blocks in the
        // picture.
        Bytes const raw = Unescape(segments[k].data(), segments[k].size());
        SliceSegmentStart start;
        start.first = k == 0;
        // The address is that of the row's first block: at 64 wide with blocks of 16, row 2 begins
        // at 2 * 4 = 8.
        start.address = p.firstRows[k] * widthInCtbs;
        units.push_back(WriteSliceSegment(raw, ReadSliceHeader(raw, ReadContext(p.bands[k])), c, false, start,
                                          acrossSlices ? AcrossSlices::Set : AcrossSlices::Drop));
    }
    p.whole = WithItemUnits(whole, units);
    return p;
}

GappedPicture SlicesWithAGap()
{
    SlicedPicture const p = CodedInSlices({64, 48, "testsrc", "yuvj420p"}, 16, 3, "", true);
    // 48 rows of pixels in blocks of 16 make three rows of blocks, so each slice is one row of
    // four.
    std::vector<Bytes> units = ItemUnits(p.whole);
    std::size_t const first = FirstSegment(units);
    // The slices are the last units, behind any SEI. The code below relies on the second slice
    // standing right after the first.
    if (units.size() != first + 3)
        throw std::runtime_error("not three slices");
    GappedPicture g;
    g.whole = p.whole;
    g.firstAlone = WithItemUnits(p.whole, std::vector<Bytes>(units.begin(), units.begin() + first + 1));
    // Removing the second slice leaves blocks 4 to 7 uncoded between two slices that are present.
    // This comes after firstAlone is taken from the same list.
    units.erase(units.begin() + static_cast<std::ptrdiff_t>(first + 1));
    g.gapped = WithItemUnits(p.whole, units);
    return g;
}
} // namespace testsupport
