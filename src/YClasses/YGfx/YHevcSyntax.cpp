#include "YGfx/YHevcSyntax.h"

#include <algorithm>
#include <iterator>

using IBitReader = YHevcSyntax::IBitReader;

bool IBitReader::Bits(unsigned count, std::uint32_t& value)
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

bool IBitReader::Bits(unsigned count, std::uint64_t& value)
{
    std::uint32_t high = 0, low = 0;
    unsigned const lowCount = count < 32 ? count : 32;
    if (!Bits(count - lowCount, high) || !Bits(lowCount, low))
        return false;
    value = (std::uint64_t(high) << lowCount) | low;
    return true;
}

bool IBitReader::Skip(std::uint64_t count)
{
    if (count <= m_Left)
    {
        m_Left -= static_cast<unsigned>(count);
        return true;
    }
    count -= m_Left;
    m_Left = 0;
    // Whole bytes as they come, then the bits of the last.
    for (; count >= 8; count -= 8)
    {
        if (!NextByte())
            return false;
        m_Left = 0;
    }
    if (count == 0)
        return true;
    if (!NextByte())
        return false;
    m_Left -= static_cast<unsigned>(count);
    return true;
}

bool IBitReader::UE(std::uint32_t& value)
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

bool IBitReader::SkipUE(unsigned count)
{
    std::uint32_t ignored = 0;
    for (unsigned i = 0; i < count; ++i)
        if (!UE(ignored))
            return false;
    return true;
}

// The next byte of the payload: 03 behind two zero bytes is an emulation-prevention byte.
bool IBitReader::NextByte()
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

unsigned YHevcSyntax::CeilLog2(std::uint64_t count)
{
    unsigned bits = 0;
    while (bits < 64 && (1ull << bits) < count)
        ++bits;
    return bits;
}

namespace
{
// scaling_list_data(): what it says is not needed, only where it ends.
bool SkipScalingLists(IBitReader& bits)
{
    for (unsigned sizeId = 0; sizeId < 4; ++sizeId)
        for (unsigned matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1)
        {
            std::uint32_t predicted = 0;
            if (!bits.Bits(1, predicted))
                return false;
            // Copied from another list (a delta), or coded: a DC coefficient for the larger sizes, then the list.
            if (!predicted)
            {
                if (!bits.SkipUE())
                    return false;
                continue;
            }
            unsigned const coefficients = std::min(64u, 1u << (4 + (sizeId << 1)));
            if ((sizeId > 1 && !bits.SkipUE()) || !bits.SkipUE(coefficients))
                return false;
        }
    return true;
}

// st_ref_pic_set(index) of a sequence set with `count` sets (in a slice segment header, index is count), whose sets
// before it name names[0..index) pictures: how many pictures it names, with inter-set prediction derived as HEVC
// derives it (every entry of the set it is predicted from, and one more, named when used or used as a delta). False
// when it cannot be read or FFmpeg refuses it.
bool ReadShortTermSet(IBitReader& bits, std::uint32_t index, std::uint32_t count, std::uint8_t const* names,
                      bool inSlice, std::uint32_t& named)
{
    std::uint32_t predicted = 0;
    if (index != 0 && !bits.Bits(1, predicted))
        return false;
    if (predicted)
    {
        std::uint32_t reference = index - 1;
        if (inSlice)
        {
            std::uint32_t deltaMinus1 = 0;
            if (!bits.UE(deltaMinus1) || deltaMinus1 >= count)
                return false;
            reference = count - (deltaMinus1 + 1);
        }
        // delta_rps_sign_flag, abs_delta_rps_minus1 (at most 2^15 - 1).
        std::uint32_t absMinus1 = 0;
        if (!bits.Skip(1) || !bits.UE(absMinus1) || absMinus1 > 32767)
            return false;
        std::uint32_t k = 0;
        for (std::uint32_t j = 0; j <= names[reference]; ++j)
        {
            std::uint32_t used = 0, asDelta = 0;
            if (!bits.Bits(1, used) || (!used && !bits.Bits(1, asDelta)))
                return false;
            if (used || asDelta)
                ++k;
        }
        // FFmpeg keeps at most 32 pictures of a set.
        if (k >= 32)
            return false;
        named = k;
        return true;
    }
    std::uint32_t negative = 0, positive = 0;
    if (!bits.UE(negative) || !bits.UE(positive) || negative >= 16 || positive >= 16)
        return false;
    for (std::uint32_t i = 0; i < negative + positive; ++i)
    {
        // delta_poc_sx_minus1 (at most 2^15 - 1), used_by_curr_pic_sx_flag.
        std::uint32_t deltaMinus1 = 0;
        if (!bits.UE(deltaMinus1) || deltaMinus1 > 32767 || !bits.Skip(1))
            return false;
    }
    named = negative + positive;
    return true;
}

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

// Bytes of the payload with its emulation-prevention bytes dropped.
std::uint64_t UnescapedSize(unsigned char const* data, std::uint64_t size)
{
    std::uint64_t bytes = 0;
    unsigned zeros = 0;
    for (std::uint64_t at = 0; at < size; ++at)
    {
        if (zeros >= 2 && data[at] == 3)
        {
            zeros = 0;
            continue;
        }
        ++bytes;
        zeros = data[at] == 0 ? zeros + 1 : 0;
    }
    return bytes;
}
} // namespace

bool YHevcSyntax::ReadSequence(unsigned char const* payload, std::uint64_t size, ISequenceFields& fields)
{
    IBitReader bits(payload, size);
    std::uint32_t value = 0, subLayers = 0;
    // VPS id, sub-layers, temporal nesting.
    if (!bits.Bits(4, value) || !bits.Bits(3, subLayers) || !bits.Bits(1, value) || subLayers > 6)
        return false;
    fields.m_SubLayers = subLayers;
    // profile_tier_level: the general profile (its space and tier, its idc and compatibility flags, 48 more bits) and
    // level, then what each sub-layer adds.
    std::uint32_t profile = 0, compatible = 0;
    if (!bits.Skip(3) || !bits.Bits(5, profile) || !bits.Bits(32, compatible) || !bits.Skip(48 + 8))
        return false;
    for (unsigned i = 1; profile == 0 && i < 32; ++i)
        if ((compatible >> (31 - i)) & 1u)
            profile = i;
    fields.m_Profile = profile;
    bool subProfile[8] = {}, subLevel[8] = {};
    for (std::uint32_t i = 0; i < subLayers; ++i)
    {
        if (!bits.Bits(1, value))
            return false;
        subProfile[i] = value != 0;
        if (!bits.Bits(1, value))
            return false;
        subLevel[i] = value != 0;
    }
    if (subLayers > 0 && !bits.Skip(2 * (8 - subLayers)))
        return false;
    for (std::uint32_t i = 0; i < subLayers; ++i)
        if ((subProfile[i] && !bits.Skip(88)) || (subLevel[i] && !bits.Skip(8)))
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
    std::uint32_t pocMinus4 = 0, allOrderings = 0, smallest = 0, larger = 0;
    if (!bits.SkipUE(2) || !bits.UE(pocMinus4) || !bits.Bits(1, allOrderings) ||
        !bits.SkipUE(3 * (allOrderings ? subLayers + 1 : 1)) || !bits.UE(smallest) || !bits.UE(larger))
        return true;
    fields.m_CtbLog2 = std::uint64_t(smallest) + 3 + larger;
    // FFmpeg takes at most 16 bits of picture order count.
    if (pocMinus4 > 12)
        return true;
    ISliceFields& slices = fields.m_Slices;
    slices.m_PocBits = pocMinus4 + 4;
    // Transform blocks and hierarchy depths; the scaling lists; asymmetric motion, sample adaptive offset and PCM.
    std::uint32_t flag = 0, sao = 0, pcm = 0;
    if (!bits.SkipUE(4) || !bits.Bits(1, flag))
        return true;
    if (flag && (!bits.Bits(1, flag) || (flag && !SkipScalingLists(bits))))
        return true;
    if (!bits.Skip(1) || !bits.Bits(1, sao) || !bits.Bits(1, pcm) ||
        (pcm && (!bits.Skip(8) || !bits.SkipUE(2) || !bits.Skip(1))))
        return true;
    slices.m_Sao = sao != 0;
    // The short-term reference picture sets, each read for how many pictures it names.
    std::uint32_t sets = 0;
    if (!bits.UE(sets) || sets > YLimits::MaxShortTermRefPicSets)
        return true;
    for (std::uint32_t i = 0; i < sets; ++i)
    {
        std::uint32_t named = 0;
        if (!ReadShortTermSet(bits, i, sets, slices.m_SetNames, false, named))
            return true;
        slices.m_SetNames[i] = static_cast<std::uint8_t>(named);
    }
    slices.m_ShortTermSets = sets;
    // The long-term pictures it lists, each a picture order count and a flag.
    std::uint32_t longTerm = 0;
    if (!bits.Bits(1, longTerm))
        return true;
    slices.m_LongTerm = longTerm != 0;
    if (longTerm && (!bits.UE(slices.m_LongTermSps) || slices.m_LongTermSps > YLimits::MaxLongTermRefPicsSps ||
                     !bits.Skip(std::uint64_t(slices.m_PocBits + 1) * slices.m_LongTermSps)))
        return true;
    // Temporal motion vector prediction, strong intra smoothing.
    if (!bits.Bits(1, flag) || !bits.Skip(1))
        return true;
    slices.m_TemporalMvp = flag != 0;
    fields.m_Complete = true;
    return true;
}

bool YHevcSyntax::ISliceFields::operator==(ISliceFields const& other) const
{
    return m_PocBits == other.m_PocBits && m_Sao == other.m_Sao && m_ShortTermSets == other.m_ShortTermSets &&
           std::equal(std::begin(m_SetNames), std::end(m_SetNames), std::begin(other.m_SetNames)) &&
           m_LongTerm == other.m_LongTerm && m_LongTermSps == other.m_LongTermSps &&
           m_TemporalMvp == other.m_TemporalMvp;
}

bool YHevcSyntax::ISequenceReading::operator==(ISequenceReading const& other) const
{
    return m_Usable == other.m_Usable && m_WidthInCtbs == other.m_WidthInCtbs &&
           m_HeightInCtbs == other.m_HeightInCtbs && m_CtbLog2 == other.m_CtbLog2 && m_Profile == other.m_Profile &&
           m_ChromaPlanes == other.m_ChromaPlanes && m_SeparatePlanes == other.m_SeparatePlanes &&
           m_Slices == other.m_Slices;
}

YHevcSyntax::ISequenceReading YHevcSyntax::SequenceReading(ISequenceFields const& fields, bool read)
{
    ISequenceReading reading;
    if (!read || !fields.m_Complete || fields.m_CtbLog2 < 4 || fields.m_CtbLog2 > 6 || fields.m_CodedWidth == 0 ||
        fields.m_CodedHeight == 0)
        return reading;
    reading.m_CtbLog2 = static_cast<unsigned>(fields.m_CtbLog2);
    std::uint64_t const side = 1ull << reading.m_CtbLog2;
    reading.m_WidthInCtbs = (fields.m_CodedWidth + side - 1) / side;
    reading.m_HeightInCtbs = (fields.m_CodedHeight + side - 1) / side;
    reading.m_Profile = fields.m_Profile;
    reading.m_SeparatePlanes = fields.m_SeparatePlanes != 0;
    reading.m_ChromaPlanes = fields.m_Chroma != 0 && !reading.m_SeparatePlanes;
    reading.m_Slices = fields.m_Slices;
    reading.m_Usable = true;
    return reading;
}

bool YHevcSyntax::IPictureReading::operator==(IPictureReading const& other) const
{
    return m_Usable == other.m_Usable && m_SpsId == other.m_SpsId && m_Dependent == other.m_Dependent &&
           m_OutputFlag == other.m_OutputFlag && m_ExtraBits == other.m_ExtraBits &&
           m_SliceChromaQp == other.m_SliceChromaQp && m_ChromaQpList == other.m_ChromaQpList &&
           m_DeblockingOverride == other.m_DeblockingOverride && m_DeblockingDisabled == other.m_DeblockingDisabled &&
           m_LoopFilterAcrossSlices == other.m_LoopFilterAcrossSlices && m_TilesEnabled == other.m_TilesEnabled &&
           m_Wavefronts == other.m_Wavefronts && m_HeaderExtension == other.m_HeaderExtension &&
           m_TilesRead == other.m_TilesRead && m_Columns == other.m_Columns && m_Rows == other.m_Rows &&
           m_Uniform == other.m_Uniform &&
           std::equal(std::begin(m_Widths), std::end(m_Widths), std::begin(other.m_Widths)) &&
           std::equal(std::begin(m_Heights), std::end(m_Heights), std::begin(other.m_Heights));
}

bool YHevcSyntax::ReadPictureIds(IBitReader& bits, std::uint32_t& id, IPictureReading& reading)
{
    return bits.UE(id) && id < 64 && bits.UE(reading.m_SpsId) && reading.m_SpsId < 16;
}

void YHevcSyntax::ReadPictureRest(IBitReader& bits, ISequenceReading const* sequence, IPictureReading& reading)
{
    std::uint32_t dependent = 0, output = 0, extra = 0, transformSkip = 0, qpDelta = 0, sliceChromaQp = 0, tiles = 0,
                  wavefronts = 0;
    // Then: the output flag and the extra slice header bits, sign hiding, CABAC init; the default reference counts and
    // initial QP; constrained intra, transform skip, the QP delta (and its depth); the chroma QP offsets and their
    // slice flag, weighted prediction twice, transquant bypass; tiles and wavefronts.
    if (!bits.Bits(1, dependent) || !bits.Bits(1, output) || !bits.Bits(3, extra) || !bits.Skip(2) || !bits.SkipUE(3) ||
        !bits.Skip(1) || !bits.Bits(1, transformSkip) || !bits.Bits(1, qpDelta) || (qpDelta && !bits.SkipUE()) ||
        !bits.SkipUE(2) || !bits.Bits(1, sliceChromaQp) || !bits.Skip(3) || !bits.Bits(1, tiles) ||
        !bits.Bits(1, wavefronts))
        return;
    reading.m_Dependent = dependent != 0;
    reading.m_OutputFlag = output != 0;
    reading.m_ExtraBits = extra;
    reading.m_SliceChromaQp = sliceChromaQp != 0;
    reading.m_TilesEnabled = tiles != 0;
    reading.m_Wavefronts = wavefronts != 0;
    if (tiles)
    {
        std::uint32_t columns = 0, rows = 0, uniform = 0;
        if (!bits.UE(columns) || !bits.UE(rows))
            return;
        reading.m_Columns = columns + 1;
        reading.m_Rows = rows + 1;
        if (reading.TooManyTiles() || !bits.Bits(1, uniform))
            return;
        reading.m_Uniform = uniform != 0;
        if (!reading.m_Uniform && (!ReadTileSizes(bits, reading.m_Columns, reading.m_Widths) ||
                                   !ReadTileSizes(bits, reading.m_Rows, reading.m_Heights)))
            return;
        // loop_filter_across_tiles_enabled_flag
        if (!bits.Skip(1))
            return;
    }
    reading.m_TilesRead = true;
    // Loop filter across slices; the deblocking control (its override, the filter disabled or its two offsets).
    std::uint32_t acrossSlices = 0, control = 0, override = 0, disabled = 0;
    if (!bits.Bits(1, acrossSlices) || !bits.Bits(1, control))
        return;
    if (control && (!bits.Bits(1, override) || !bits.Bits(1, disabled) || (!disabled && !bits.SkipUE(2))))
        return;
    reading.m_LoopFilterAcrossSlices = acrossSlices != 0;
    reading.m_DeblockingOverride = control && override;
    reading.m_DeblockingDisabled = control && disabled;
    // The scaling lists; list modification, the parallel merge level; the slice header extension; the extensions.
    std::uint32_t flag = 0, headerExtension = 0, extensions = 0, range = 0;
    if (!bits.Bits(1, flag) || (flag && !SkipScalingLists(bits)) || !bits.Skip(1) || !bits.SkipUE() ||
        !bits.Bits(1, headerExtension) || !bits.Bits(1, extensions))
        return;
    reading.m_HeaderExtension = headerExtension != 0;
    // FFmpeg keeps no picture set whose sequence set it does not hold, and reads the range extension of a set
    // whose sequence set is of the range extensions profile (4) only.
    if (!sequence || !sequence->m_Usable)
        return;
    if (extensions && (!bits.Bits(1, range) || !bits.Skip(7)))
        return;
    if (range && sequence->m_Profile == 4)
    {
        // The transform skip's largest block, cross-component prediction; the chroma QP offset lists (the depth, up
        // to 6 pairs of offsets); the offset scales of sample adaptive offset.
        std::uint32_t lists = 0, lengthMinus1 = 0;
        if ((transformSkip && !bits.SkipUE()) || !bits.Skip(1) || !bits.Bits(1, lists))
            return;
        if (lists &&
            (!bits.SkipUE() || !bits.UE(lengthMinus1) || lengthMinus1 > 5 || !bits.SkipUE(2 * (lengthMinus1 + 1))))
            return;
        if (!bits.SkipUE(2))
            return;
        reading.m_ChromaQpList = lists != 0;
    }
    reading.m_Usable = true;
}

bool YHevcSyntax::TileGrid(ISequenceReading const& sequence, IPictureReading const& picture,
                           std::vector<std::uint64_t>& columns, std::vector<std::uint64_t>& rows)
{
    columns.clear();
    rows.clear();
    if (!picture.Tiled())
        return true;
    return picture.m_TilesRead && !picture.TooManyTiles() &&
           TileBounds(sequence.m_WidthInCtbs, picture.m_Columns, picture.m_Uniform, picture.m_Widths, columns) &&
           TileBounds(sequence.m_HeightInCtbs, picture.m_Rows, picture.m_Uniform, picture.m_Heights, rows);
}

bool YHevcSyntax::TilesFit(ISequenceReading const& sequence, IPictureReading const& picture)
{
    std::vector<std::uint64_t> columns, rows;
    return TileGrid(sequence, picture, columns, rows);
}

std::uint64_t YHevcSyntax::MostEntryPoints(ISequenceReading const& sequence, IPictureReading const& picture)
{
    std::uint64_t const rows = picture.m_Wavefronts     ? sequence.m_HeightInCtbs
                               : picture.m_TilesEnabled ? picture.m_Rows
                                                        : 1;
    std::uint64_t const columns = picture.m_TilesEnabled ? picture.m_Columns : 1;
    return columns * rows - 1;
}

bool YHevcSyntax::ReadSliceFirst(IBitReader& bits, ISliceHeader& header)
{
    std::uint32_t first = 0;
    if (!bits.Bits(1, first))
        return false;
    header.m_First = first != 0;
    return true;
}

bool YHevcSyntax::ReadSliceParameterSet(IBitReader& bits, unsigned type, ISliceHeader& header)
{
    return (!IsIrap(type) || bits.Skip(1)) && bits.UE(header.m_PpsId);
}

bool YHevcSyntax::ReadSliceAddress(IBitReader& bits, IPictureReading const& picture, unsigned addressBits,
                                   ISliceHeader& header)
{
    std::uint32_t dependent = 0;
    if ((picture.m_Dependent && !bits.Bits(1, dependent)) || !bits.Bits(addressBits, header.m_Address))
        return false;
    header.m_Dependent = dependent != 0;
    return true;
}

bool YHevcSyntax::ReadSliceRest(IBitReader& bits, unsigned type, ISequenceReading const& sequence,
                                IPictureReading const& picture, ISliceHeader& header)
{
    ISliceFields const& slices = sequence.m_Slices;
    if (!header.m_Dependent)
    {
        if (!bits.Skip(picture.m_ExtraBits) || !bits.UE(header.m_Type))
            return false;
        if (header.m_Type != 2)
            return true;
        // pic_output_flag, colour_plane_id.
        if ((picture.m_OutputFlag && !bits.Skip(1)) || (sequence.m_SeparatePlanes && !bits.Skip(2)))
            return false;
        if (!IsIdr(type))
        {
            // The picture order count, then the short-term set: the header's own, or one of the sequence set's
            // chosen by its index.
            std::uint32_t chosen = 0;
            if (!bits.Skip(slices.m_PocBits) || !bits.Bits(1, chosen))
                return false;
            if (!chosen)
            {
                header.m_SetInHeader = true;
                if (!ReadShortTermSet(bits, slices.m_ShortTermSets, slices.m_ShortTermSets, slices.m_SetNames, true,
                                      header.m_ShortTermNames))
                    return false;
            }
            else
            {
                if (slices.m_ShortTermSets == 0 || !bits.Bits(CeilLog2(slices.m_ShortTermSets), header.m_SetIndex) ||
                    header.m_SetIndex >= slices.m_ShortTermSets)
                    return false;
                header.m_ShortTermNames = slices.m_SetNames[header.m_SetIndex];
            }
            if (header.m_ShortTermNames != 0)
                return true;
            // The long-term entries: of the sequence set's list, and of the header's own.
            if (slices.m_LongTerm)
            {
                std::uint32_t listed = 0, own = 0;
                if ((slices.m_LongTermSps > 0 && !bits.UE(listed)) || !bits.UE(own))
                    return false;
                header.m_LongTermNames = std::uint64_t(listed) + own;
                if (header.m_LongTermNames != 0)
                    return true;
            }
            // slice_temporal_mvp_enabled_flag
            if (slices.m_TemporalMvp && !bits.Skip(1))
                return false;
        }
        std::uint32_t saoLuma = 0, saoChroma = 0;
        if (slices.m_Sao && (!bits.Bits(1, saoLuma) || (sequence.m_ChromaPlanes && !bits.Bits(1, saoChroma))))
            return false;
        // slice_qp_delta, the slice's chroma QP offsets, cu_chroma_qp_offset_enabled_flag.
        if (!bits.SkipUE() || (picture.m_SliceChromaQp && !bits.SkipUE(2)) || (picture.m_ChromaQpList && !bits.Skip(1)))
            return false;
        // The deblocking filter overridden: disabled, or its two offsets.
        bool disabled = picture.m_DeblockingDisabled;
        std::uint32_t flag = 0;
        if (picture.m_DeblockingOverride)
        {
            if (!bits.Bits(1, flag))
                return false;
            if (flag)
            {
                if (!bits.Bits(1, flag) || (!flag && !bits.SkipUE(2)))
                    return false;
                disabled = flag != 0;
            }
        }
        // slice_loop_filter_across_slices_enabled_flag
        if (picture.m_LoopFilterAcrossSlices && (saoLuma || saoChroma || !disabled) && !bits.Skip(1))
            return false;
    }
    if (picture.m_TilesEnabled || picture.m_Wavefronts)
    {
        std::uint32_t count = 0, lengthMinus1 = 0;
        if (!bits.UE(count))
            return false;
        header.m_EntryPoints = count;
        if (count > 0)
        {
            if (!bits.UE(lengthMinus1))
                return false;
            header.m_OffsetBits = lengthMinus1 + 1;
            if (count > MostEntryPoints(sequence, picture) || header.m_OffsetBits > YLimits::MaxEntryPointOffsetBits)
                return true;
            if (!bits.Skip(std::uint64_t(count) * header.m_OffsetBits))
                return false;
        }
    }
    if (picture.m_HeaderExtension)
    {
        std::uint32_t length = 0;
        if (!bits.UE(length) || std::uint64_t(length) * 8 > bits.MostBitsLeft() ||
            !bits.Skip(std::uint64_t(length) * 8))
            return false;
    }
    return true;
}

bool YHevcSyntax::CountSeiMessages(unsigned char const* payload, std::uint64_t size, std::uint32_t most,
                                   std::uint32_t& count)
{
    count = 0;
    std::uint64_t const unescaped = UnescapedSize(payload, size);
    // The last byte holds the stop bit: the messages lie before it.
    std::uint64_t const data = unescaped > 0 ? unescaped - 1 : 0;
    IBitReader bits(payload, size);
    std::uint64_t at = 0;
    while (at < data && count <= most)
    {
        // The payload type and then its size: each a run of ff bytes and the byte that ends it.
        for (int field = 0; field < 2; ++field)
        {
            std::uint64_t value = 0;
            std::uint32_t byte = 0xFF;
            while (byte == 0xFF)
            {
                if (at >= data || !bits.Bits(8, byte))
                    return false;
                ++at;
                value += byte;
            }
            if (field == 1)
            {
                if (value > data - at || !bits.Skip(value * 8))
                    return false;
                at += value;
            }
        }
        ++count;
    }
    return true;
}
