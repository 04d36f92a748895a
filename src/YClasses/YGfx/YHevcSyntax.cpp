#include "YGfx/YHevcSyntax.h"

#include <algorithm>
#include <iterator>

using IBitReader = YHevcSyntax::IBitReader;

IBitReader::IBitReader(unsigned char const* data, std::uint64_t size) : m_pData(data), m_Size(size)
{
    // The payload's bits end at its stop bit: the lowest one bit of its last byte that is not zero, once the zero
    // bytes it ends in are dropped and, with them, those of an emulation-prevention byte at its end.
    std::uint64_t end = size;
    for (;;)
    {
        while (end > 0 && data[end - 1] == 0)
            --end;
        if (end < 3 || data[end - 1] != 3 || data[end - 2] != 0 || data[end - 3] != 0)
            break;
        end -= 3;
    }
    m_End = end;
    if (end == 0)
        return;
    unsigned const last = data[end - 1];
    m_LastFloor = 1;
    while (((last >> (m_LastFloor - 1)) & 1u) == 0)
        ++m_LastFloor;
}

bool IBitReader::Bits(unsigned count, std::uint32_t& value)
{
    value = 0;
    for (unsigned i = 0; i < count; ++i)
    {
        while (m_Left == m_Floor)
            if (!NextByte())
                return false;
        if (m_Budget == 0)
            return false;
        --m_Budget;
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
    // What is left of the byte at hand, then whole bytes as they come.
    while (count > 0)
    {
        while (m_Left == m_Floor)
            if (!NextByte())
                return false;
        unsigned const take = static_cast<unsigned>(std::min<std::uint64_t>(count, m_Left - m_Floor));
        if (m_Budget < take)
            return false;
        m_Budget -= take;
        m_Left -= take;
        count -= take;
    }
    return true;
}

bool IBitReader::Peek(unsigned count, std::uint32_t& value) const
{
    IBitReader ahead = *this;
    return ahead.Bits(count, value);
}

bool IBitReader::CodeZeros(unsigned most, unsigned& zeros)
{
    zeros = 0;
    std::uint32_t bit = 0;
    for (;;)
    {
        if (!Bits(1, bit))
            return false;
        if (bit)
            return true;
        if (++zeros > most)
            return false;
    }
}

bool IBitReader::UE(std::uint32_t& value)
{
    unsigned zeros = 0;
    std::uint32_t rest = 0;
    if (!CodeZeros(31, zeros))
    {
        m_Overlong = m_Overlong || zeros > 31;
        return false;
    }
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

bool IBitReader::ShortUE(std::uint32_t& value)
{
    unsigned zeros = 0;
    std::uint32_t rest = 0;
    if (!CodeZeros(12, zeros) || !Bits(zeros, rest))
        return false;
    value = (1u << zeros) - 1 + rest;
    return true;
}

namespace
{
// se(v) of the code's value: 1, -1, 2, -2... for 1, 2, 3, 4...
std::int32_t Signed(std::uint32_t code)
{
    return code % 2 != 0 ? static_cast<std::int32_t>(code / 2 + 1) : -static_cast<std::int32_t>(code / 2);
}
} // namespace

bool IBitReader::SE(std::int32_t& value)
{
    // Up to 24 zeros the code lies within the 25 bits its cache holds, as it does for get_se_golomb.
    unsigned zeros = 0;
    std::uint32_t rest = 0;
    if (!CodeZeros(24, zeros) || !Bits(zeros, rest))
        return false;
    value = Signed((1u << zeros) - 1 + rest);
    return true;
}

bool IBitReader::LongSE(std::int32_t& value)
{
    std::uint32_t code = 0;
    if (!UE(code))
        return false;
    value = Signed(code);
    return true;
}

std::uint64_t IBitReader::BitsLeft() const
{
    std::uint64_t bits = m_Left - m_Floor;
    unsigned zeros = m_Zeros;
    for (std::uint64_t at = m_At; at < m_End; ++at)
    {
        if (zeros >= 2 && m_pData[at] == 3)
        {
            zeros = 0;
            continue;
        }
        zeros = m_pData[at] == 0 ? zeros + 1 : 0;
        bits += at + 1 == m_End ? 8 - m_LastFloor : 8;
    }
    return std::min(bits, m_Budget);
}

// The next byte of the payload: 03 behind two zero bytes is an emulation-prevention byte.
bool IBitReader::NextByte()
{
    if (m_At < m_Size && m_Zeros >= 2 && m_pData[m_At] == 3)
    {
        ++m_At;
        m_Zeros = 0;
    }
    if (m_At >= m_End)
        return false;
    m_Byte = m_pData[m_At++];
    m_Zeros = m_Byte == 0 ? m_Zeros + 1 : 0;
    m_Left = 8;
    m_Floor = m_At == m_End ? m_LastFloor : 0;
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
// scaling_list_data(): what it says is not needed, only where it ends and what FFmpeg refuses of it.
bool ReadScalingLists(IBitReader& bits)
{
    for (unsigned sizeId = 0; sizeId < 4; ++sizeId)
        for (unsigned matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1)
        {
            std::uint32_t predicted = 0;
            if (!bits.Bits(1, predicted))
                return false;
            // Copied from a list before it (a delta back, in steps of 3 for the largest size), or coded: a DC
            // coefficient for the larger sizes (-7 to 247 from 8), then the list.
            if (!predicted)
            {
                std::uint32_t delta = 0;
                if (!bits.UE(delta) || std::uint64_t(delta) * (sizeId == 3 ? 3 : 1) > matrixId)
                    return false;
                continue;
            }
            std::int32_t value = 0;
            if (sizeId > 1 && (!bits.SE(value) || value < -7 || value > 247))
                return false;
            unsigned const coefficients = std::min(64u, 1u << (4 + (sizeId << 1)));
            for (unsigned i = 0; i < coefficients; ++i)
                if (!bits.SE(value))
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

// profile_tier_level() of a set with sub-layers beyond the first: the general profile (its space and tier, its idc
// and compatibility flags, 48 more bits) and level, then what each sub-layer adds. The profile: general_profile_idc,
// or when 0 the first its compatibility flags name.
bool ReadProfileTierLevel(IBitReader& bits, std::uint32_t subLayers, std::uint32_t& profile)
{
    std::uint32_t compatible = 0, value = 0;
    if (!bits.Skip(3) || !bits.Bits(5, profile) || !bits.Bits(32, compatible) || !bits.Skip(48 + 8))
        return false;
    for (unsigned i = 1; profile == 0 && i < 32; ++i)
        if ((compatible >> (31 - i)) & 1u)
            profile = i;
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
    return true;
}

// hrd_parameters() as FFmpeg reads them, for `layers` sub-layers; false also for a CPB count FFmpeg refuses (1 to
// 32), where it would read on from the middle.
bool ReadHrd(IBitReader& bits, bool common, std::uint32_t layers)
{
    std::uint32_t nal = 0, vcl = 0, subPicture = 0;
    if (common)
    {
        // Its NAL and VCL parameters; with either, sub-picture parameters (the tick divisor and three lengths), the
        // bit rate and CPB size scales (and the sub-picture one), three lengths more.
        if (!bits.Bits(1, nal) || !bits.Bits(1, vcl))
            return false;
        if ((nal || vcl) && (!bits.Bits(1, subPicture) || (subPicture && !bits.Skip(19)) ||
                             !bits.Skip(subPicture ? 12 : 8) || !bits.Skip(15)))
            return false;
    }
    for (std::uint32_t i = 0; i < layers; ++i)
    {
        // A fixed picture rate (in general or within the sequence) and its duration, or low delay; the CPBs.
        std::uint32_t fixed = 0, lowDelay = 0, cpbsMinus1 = 0;
        if (!bits.Bits(1, fixed) || (!fixed && !bits.Bits(1, fixed)) ||
            (fixed ? !bits.SkipUE() : !bits.Bits(1, lowDelay)))
            return false;
        if (!lowDelay && (!bits.UE(cpbsMinus1) || cpbsMinus1 > 31))
            return false;
        // Each CPB of the NAL and the VCL parameters: its bit rate and size (and their sub-picture ones), CBR.
        for (std::uint32_t k = 0; k < (nal + vcl) * (cpbsMinus1 + 1); ++k)
            if (!bits.SkipUE(subPicture ? 4 : 2) || !bits.Skip(1))
                return false;
    }
    return true;
}

// How one pass over a VUI from its default display window on ends.
enum class IVuiPass
{
    Done,
    Retry,
    Refused
};

// vui_parameters() from default_display_window_flag on, or in the older syntax FFmpeg retries (`older`), from the
// timing on where that flag would be. Running out of bits, FFmpeg reads on past the end and retries; a code of 32
// zeros or more, and anything cut short in the older syntax, refuse the set.
IVuiPass VuiPass(IBitReader& bits, std::uint32_t layers, bool older)
{
    auto const failed = [&bits, older] { return older || bits.Overlong() ? IVuiPass::Refused : IVuiPass::Retry; };
    std::uint32_t flag = 0, value = 0;
    if (!older)
    {
        // A window flag of one before 20 zeros FFmpeg takes for no window, the one being the timing's flag.
        bool const taken = bits.BitsLeft() >= 68 && bits.Peek(21, value) && value == 0x100000;
        if (!taken && (!bits.Bits(1, flag) || (flag && !bits.SkipUE(4))))
            return failed();
    }
    // The timing: two 32-bit counts, the picture order count's ticks, the HRD.
    if (!bits.Bits(1, flag))
        return failed();
    if (flag)
    {
        if (!older && bits.BitsLeft() < 66)
            return IVuiPass::Retry;
        std::uint32_t proportional = 0, hrd = 0;
        if (!bits.Skip(64) || !bits.Bits(1, proportional) || (proportional && !bits.SkipUE()) || !bits.Bits(1, hrd))
            return failed();
        if (hrd && !ReadHrd(bits, true, layers))
            return IVuiPass::Refused;
    }
    // The bitstream restriction: three flags and five codes.
    if (!bits.Bits(1, flag))
        return failed();
    if (flag)
    {
        if (!older && bits.BitsLeft() < 8)
            return IVuiPass::Retry;
        if (!bits.Skip(3) || !bits.SkipUE(5))
            return failed();
    }
    return !older && bits.BitsLeft() < 1 ? IVuiPass::Retry : IVuiPass::Done;
}

// vui_parameters() as FFmpeg reads it, once again in its older syntax where it retries.
bool ReadVui(IBitReader& bits, std::uint32_t layers)
{
    // The sample aspect ratio (an index, 255: its own two values), overscan, the video signal type and its colours,
    // the chroma sample locations; neutral chroma, field sequence, frame field info.
    std::uint32_t flag = 0, value = 0;
    if (!bits.Bits(1, flag) || (flag && (!bits.Bits(8, value) || (value == 255 && !bits.Skip(32)))) ||
        !bits.Bits(1, flag) || (flag && !bits.Skip(1)) || !bits.Bits(1, flag) ||
        (flag && (!bits.Skip(4) || !bits.Bits(1, flag) || (flag && !bits.Skip(24)))) || !bits.Bits(1, flag) ||
        (flag && !bits.SkipUE(2)) || !bits.Skip(3))
        return false;
    IBitReader const retry = bits;
    IVuiPass const pass = VuiPass(bits, layers, false);
    if (pass != IVuiPass::Retry)
        return pass == IVuiPass::Done;
    bits = retry;
    return VuiPass(bits, layers, true) == IVuiPass::Done;
}

// What av_image_check_size takes: a picture of (8 width + 1024) x (height + 128) below 2^31 - 1.
bool ImageSizeTaken(std::uint32_t width, std::uint32_t height)
{
    std::uint64_t const stride = 8ull * width + 1024;
    return width != 0 && height != 0 && stride < INT32_MAX && stride * (height + 128ull) < INT32_MAX;
}

// The sequence set from its conformance window on, as FFmpeg reads it; true when FFmpeg keeps it.
bool ReadSequenceRest(IBitReader& bits, YHevcSyntax::ISequenceFields& fields)
{
    std::uint32_t window = 0;
    if (!bits.Bits(1, window))
        return false;
    if (window != 0 &&
        (!bits.UE(fields.m_Left) || !bits.UE(fields.m_Right) || !bits.UE(fields.m_Top) || !bits.UE(fields.m_Bottom)))
        return false;
    fields.m_WindowRead = true;
    // Bit depths: FFmpeg decodes 8, 9, 10 and 12 bits, chroma as deep as luma (the chroma depth within HEVC's
    // bound without chroma). The picture order count's bits: it takes up to 16.
    std::uint32_t luma = 0, chroma = 0, pocMinus4 = 0;
    bool const chromaPlanes = fields.m_Chroma != 0 && fields.m_SeparatePlanes == 0;
    if (!bits.UE(luma) || !bits.UE(chroma) || luma > 4 || luma == 3 || chroma > 8 || (chromaPlanes && chroma != luma) ||
        !bits.UE(pocMinus4) || pocMinus4 > 12)
        return false;
    fields.m_BitDepth = luma + 8;
    fields.m_BitDepthChroma = chroma + 8;
    // The sub-layers' orderings (all of them, or the last): FFmpeg buffers and reorders up to 16 pictures.
    std::uint32_t all = 0;
    if (!bits.Bits(1, all))
        return false;
    for (std::uint32_t i = all ? 0 : fields.m_SubLayers; i <= fields.m_SubLayers; ++i)
    {
        std::uint32_t buffering = 0, reorder = 0;
        if (!bits.UE(buffering) || buffering > 15 || !bits.UE(reorder) || reorder > 15 || !bits.SkipUE())
            return false;
    }
    // The smallest coding block and how many times larger the coding tree block is; the smallest transform block,
    // the largest, and the hierarchy depths.
    std::uint32_t smallest = 0, larger = 0, transform = 0, transformLarger = 0, inter = 0, intra = 0;
    if (!bits.UE(smallest) || !bits.UE(larger) || !bits.UE(transform) || !bits.UE(transformLarger) || !bits.UE(inter) ||
        !bits.UE(intra))
        return false;
    std::uint64_t const minCb = std::uint64_t(smallest) + 3, minTb = std::uint64_t(transform) + 2;
    fields.m_CtbLog2 = minCb + larger;
    fields.m_MinCbLog2 = minCb;
    fields.m_MinTbLog2 = minTb;
    fields.m_CtbLog2Diff = larger;
    YHevcSyntax::ISliceFields& slices = fields.m_Slices;
    slices.m_PocBits = pocMinus4 + 4;
    // The scaling lists; asymmetric motion, sample adaptive offset and PCM (no deeper than the picture).
    std::uint32_t flag = 0, sao = 0, pcm = 0, pcmLuma = 0, pcmChroma = 0;
    if (!bits.Bits(1, flag) || (flag && (!bits.Bits(1, flag) || (flag && !ReadScalingLists(bits)))) || !bits.Skip(1) ||
        !bits.Bits(1, sao) || !bits.Bits(1, pcm))
        return false;
    if (pcm && (!bits.Bits(4, pcmLuma) || !bits.Bits(4, pcmChroma) || !bits.SkipUE(2) || !bits.Skip(1) ||
                std::max(pcmLuma, pcmChroma) + 1 > fields.m_BitDepth))
        return false;
    slices.m_Sao = sao != 0;
    // The short-term reference picture sets, each read for how many pictures it names.
    std::uint32_t sets = 0;
    if (!bits.UE(sets) || sets > YLimits::MaxShortTermRefPicSets)
        return false;
    for (std::uint32_t i = 0; i < sets; ++i)
    {
        std::uint32_t named = 0;
        if (!ReadShortTermSet(bits, i, sets, slices.m_SetNames, false, named))
            return false;
        slices.m_SetNames[i] = static_cast<std::uint8_t>(named);
    }
    slices.m_ShortTermSets = sets;
    // The long-term pictures it lists, each a picture order count and a flag.
    std::uint32_t longTerm = 0;
    if (!bits.Bits(1, longTerm))
        return false;
    slices.m_LongTerm = longTerm != 0;
    if (longTerm && (!bits.UE(slices.m_LongTermSps) || slices.m_LongTermSps > YLimits::MaxLongTermRefPicsSps ||
                     !bits.Skip(std::uint64_t(slices.m_PocBits + 1) * slices.m_LongTermSps)))
        return false;
    // Temporal motion vector prediction, strong intra smoothing.
    if (!bits.Bits(1, flag) || !bits.Skip(1))
        return false;
    slices.m_TemporalMvp = flag != 0;
    fields.m_Complete = true;
    // The VUI; the extensions, of which FFmpeg reads the range extension's nine flags and nothing further.
    std::uint32_t range = 0;
    if (!bits.Bits(1, flag) || (flag && !ReadVui(bits, fields.m_SubLayers + 1)) || !bits.Bits(1, flag) ||
        (flag && (!bits.Bits(1, range) || !bits.Skip(7) || (range && !bits.Skip(9)))))
        return false;
    // What FFmpeg checks of it then: a picture it allocates, coding tree blocks of 16 to 64 pixels a side, a picture
    // of whole coding blocks, transform blocks within them and hierarchies within the coding tree block.
    std::uint64_t const ctb = fields.m_CtbLog2, mask = (1ull << std::min<std::uint64_t>(minCb, 32)) - 1;
    return ImageSizeTaken(fields.m_CodedWidth, fields.m_CodedHeight) && smallest <= 27 && larger <= 30 &&
           transformLarger <= 30 && ctb >= 4 && ctb <= 6 && minTb < minCb && (fields.m_CodedWidth & mask) == 0 &&
           (fields.m_CodedHeight & mask) == 0 && inter <= ctb - minTb && intra <= ctb - minTb &&
           minTb + transformLarger <= std::min<std::uint64_t>(ctb, 5);
}
} // namespace

bool YHevcSyntax::ReadVideoSet(IBitReader& bits, std::uint32_t& id)
{
    // Its id; vps_reserved_three_2bits (FFmpeg takes 3 alone), the layers, the sub-layers (it takes up to 7),
    // temporal nesting, vps_reserved_0xffff_16bits (it takes ffff alone); profile_tier_level.
    std::uint32_t three = 0, subLayers = 0, ones = 0, profile = 0;
    if (!bits.Bits(4, id) || !bits.Bits(2, three) || !bits.Skip(6) || !bits.Bits(3, subLayers) || !bits.Skip(1) ||
        !bits.Bits(16, ones) || three != 3 || ones != 0xFFFF || subLayers > 6 ||
        !ReadProfileTierLevel(bits, subLayers, profile))
        return false;
    // The sub-layers' orderings (all of them, or the last), each buffering 1 to 16 pictures.
    std::uint32_t all = 0;
    if (!bits.Bits(1, all))
        return false;
    for (std::uint32_t i = all ? 0 : subLayers; i <= subLayers; ++i)
    {
        std::uint32_t buffering = 0;
        if (!bits.UE(buffering) || buffering > 15 || !bits.SkipUE(2))
            return false;
    }
    // The largest layer id and the layer sets (up to 1024), each a flag a layer but the first set.
    std::uint32_t layerId = 0, setsMinus1 = 0;
    if (!bits.Bits(6, layerId) || !bits.UE(setsMinus1) || setsMinus1 > 1023 ||
        !bits.Skip(std::uint64_t(setsMinus1) * (layerId + 1)))
        return false;
    // The timing: two 32-bit counts, the picture order count's ticks, HRD parameters (no more than the layer sets),
    // each of a layer set, the first with the common information and the others where they say so.
    std::uint32_t timing = 0;
    if (!bits.Bits(1, timing))
        return false;
    if (timing)
    {
        std::uint32_t proportional = 0, hrds = 0;
        if (!bits.Skip(64) || !bits.Bits(1, proportional) || (proportional && !bits.SkipUE()) || !bits.UE(hrds) ||
            hrds > setsMinus1 + 1)
            return false;
        for (std::uint32_t i = 0; i < hrds; ++i)
        {
            std::uint32_t common = 1;
            if (!bits.SkipUE() || (i > 0 && !bits.Bits(1, common)) || !ReadHrd(bits, common != 0, subLayers + 1))
                return false;
        }
    }
    // vps_extension_flag: FFmpeg reads nothing further.
    return bits.Skip(1);
}

bool YHevcSyntax::ReadSequence(unsigned char const* payload, std::uint64_t size, ISequenceFields& fields)
{
    IBitReader bits(payload, size);
    return ReadSequence(bits, fields);
}

bool YHevcSyntax::ReadSequence(IBitReader& bits, ISequenceFields& fields)
{
    // VPS id, sub-layers (FFmpeg takes up to 7), temporal nesting; profile_tier_level.
    std::uint32_t subLayers = 0;
    if (!bits.Bits(4, fields.m_VpsId) || !bits.Bits(3, subLayers) || !bits.Skip(1) || subLayers > 6 ||
        !ReadProfileTierLevel(bits, subLayers, fields.m_Profile))
        return false;
    fields.m_SubLayers = subLayers;
    if (!bits.UE(fields.m_Id) || fields.m_Id > 15)
        return false;
    fields.m_IdRead = true;
    if (!bits.UE(fields.m_Chroma) || fields.m_Chroma > 3)
        return false;
    if (fields.m_Chroma == 3 && !bits.Bits(1, fields.m_SeparatePlanes))
        return false;
    if (!bits.UE(fields.m_CodedWidth) || !bits.UE(fields.m_CodedHeight))
        return false;
    fields.m_Kept = ReadSequenceRest(bits, fields);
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
    return m_Usable == other.m_Usable && m_VpsId == other.m_VpsId && m_WidthInCtbs == other.m_WidthInCtbs &&
           m_HeightInCtbs == other.m_HeightInCtbs && m_CtbLog2 == other.m_CtbLog2 && m_Profile == other.m_Profile &&
           m_ChromaPlanes == other.m_ChromaPlanes && m_SeparatePlanes == other.m_SeparatePlanes &&
           m_BitDepth == other.m_BitDepth && m_BitDepthChroma == other.m_BitDepthChroma &&
           m_CtbLog2Diff == other.m_CtbLog2Diff && m_Slices == other.m_Slices && m_Width == other.m_Width &&
           m_Height == other.m_Height && m_LeftCrop == other.m_LeftCrop && m_TopCrop == other.m_TopCrop;
}

YHevcSyntax::ISequenceReading YHevcSyntax::SequenceReading(ISequenceFields const& fields, bool read)
{
    ISequenceReading reading;
    if (!read || !fields.m_Kept)
        return reading;
    reading.m_VpsId = fields.m_VpsId;
    reading.m_CtbLog2 = static_cast<unsigned>(fields.m_CtbLog2);
    std::uint64_t const side = 1ull << reading.m_CtbLog2;
    reading.m_WidthInCtbs = (fields.m_CodedWidth + side - 1) / side;
    reading.m_HeightInCtbs = (fields.m_CodedHeight + side - 1) / side;
    reading.m_Profile = fields.m_Profile;
    reading.m_SeparatePlanes = fields.m_SeparatePlanes != 0;
    reading.m_ChromaPlanes = fields.m_Chroma != 0 && !reading.m_SeparatePlanes;
    reading.m_BitDepth = fields.m_BitDepth;
    reading.m_BitDepthChroma = fields.m_BitDepthChroma;
    reading.m_CtbLog2Diff = fields.m_CtbLog2Diff;
    reading.m_Slices = fields.m_Slices;
    // The conformance window counts chroma samples, in FFmpeg's unsigned 32-bit arithmetic; a window that does not
    // fit the picture is dropped.
    static std::uint32_t const across[] = {1, 2, 2, 1}, down[] = {1, 2, 1, 1};
    std::uint32_t const chroma = fields.m_SeparatePlanes != 0 ? 0 : fields.m_Chroma;
    std::uint32_t const left = fields.m_Left * across[chroma], right = fields.m_Right * across[chroma];
    std::uint32_t const top = fields.m_Top * down[chroma], bottom = fields.m_Bottom * down[chroma];
    std::uint32_t const most = INT32_MAX;
    bool const fits = left < most - right && top < most - bottom && left + right < fields.m_CodedWidth &&
                      top + bottom < fields.m_CodedHeight;
    reading.m_Width = fits ? fields.m_CodedWidth - left - right : fields.m_CodedWidth;
    reading.m_Height = fits ? fields.m_CodedHeight - top - bottom : fields.m_CodedHeight;
    reading.m_LeftCrop = fits ? left : 0;
    reading.m_TopCrop = fits ? top : 0;
    reading.m_CodedWidth = fields.m_CodedWidth;
    reading.m_CodedHeight = fields.m_CodedHeight;
    reading.m_Usable = true;
    return reading;
}

bool YHevcSyntax::IPictureReading::operator==(IPictureReading const& other) const
{
    return m_Usable == other.m_Usable && m_SpsId == other.m_SpsId && m_Dependent == other.m_Dependent &&
           m_OutputFlag == other.m_OutputFlag && m_ExtraBits == other.m_ExtraBits && m_InitQp == other.m_InitQp &&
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

namespace
{
// A signed value read with get_se_golomb, within [low, high].
bool SignedWithin(IBitReader& bits, std::int32_t low, std::int32_t high)
{
    std::int32_t value = 0;
    return bits.SE(value) && value >= low && value <= high;
}
} // namespace

void YHevcSyntax::ReadPictureRest(IBitReader& bits, ISequenceReading const* sequence, IPictureReading& reading)
{
    // FFmpeg keeps no picture set whose sequence set it does not hold, and reads it with that set.
    if (!sequence || !sequence->m_Usable)
        return;
    ISequenceReading const& s = *sequence;
    std::uint32_t dependent = 0, output = 0, extra = 0, transformSkip = 0, qpDelta = 0, depth = 0, sliceChromaQp = 0,
                  tiles = 0, wavefronts = 0;
    // The output flag and the extra slice header bits, sign hiding, CABAC init; the default reference counts and the
    // initial QP; constrained intra, transform skip, the QP delta (its depth within the coding tree block); the
    // chroma QP offsets (-12 to 12) and their slice flag, weighted prediction twice, transquant bypass; tiles and
    // wavefronts.
    if (!bits.Bits(1, dependent) || !bits.Bits(1, output) || !bits.Bits(3, extra) || !bits.Skip(2) || !bits.SkipUE(2) ||
        !bits.SE(reading.m_InitQp) || !bits.Skip(1) || !bits.Bits(1, transformSkip) || !bits.Bits(1, qpDelta) ||
        (qpDelta && !bits.UE(depth)) || depth > s.m_CtbLog2Diff || !SignedWithin(bits, -12, 12) ||
        !SignedWithin(bits, -12, 12) || !bits.Bits(1, sliceChromaQp) || !bits.Skip(3) || !bits.Bits(1, tiles) ||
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
        // The counts as get_ue_golomb reads them.
        std::uint32_t columns = 0, rows = 0, uniform = 0;
        if (!bits.ShortUE(columns) || !bits.ShortUE(rows))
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
    if (!TilesFit(s, reading))
        return;
    // Loop filter across slices; the deblocking control (its override, the filter disabled or its two offsets, -6
    // to 6).
    std::uint32_t acrossSlices = 0, control = 0, override = 0, disabled = 0;
    if (!bits.Bits(1, acrossSlices) || !bits.Bits(1, control))
        return;
    if (control && (!bits.Bits(1, override) || !bits.Bits(1, disabled) ||
                    (!disabled && (!SignedWithin(bits, -6, 6) || !SignedWithin(bits, -6, 6)))))
        return;
    reading.m_LoopFilterAcrossSlices = acrossSlices != 0;
    reading.m_DeblockingOverride = control && override;
    reading.m_DeblockingDisabled = control && disabled;
    // The scaling lists; list modification, the parallel merge level (within the coding tree block); the slice header
    // extension; the extensions, of which FFmpeg reads the range extension of a set whose sequence set is of the
    // range extensions profile (4) only.
    std::uint32_t flag = 0, merge = 0, headerExtension = 0, extensions = 0, range = 0;
    if (!bits.Bits(1, flag) || (flag && !ReadScalingLists(bits)) || !bits.Skip(1) || !bits.UE(merge) ||
        merge > s.m_CtbLog2 || !bits.Bits(1, headerExtension) || !bits.Bits(1, extensions) ||
        (extensions && (!bits.Bits(1, range) || !bits.Skip(7))))
        return;
    reading.m_HeaderExtension = headerExtension != 0;
    if (range && s.m_Profile == 4)
    {
        // The transform skip's largest block, cross-component prediction; the chroma QP offset lists (the depth, up
        // to 6 pairs of offsets); the offset scales of sample adaptive offset, within the bit depths beyond 10.
        std::uint32_t lists = 0, lengthMinus1 = 0, luma = 0, chroma = 0;
        std::int32_t offset = 0;
        if ((transformSkip && !bits.SkipUE()) || !bits.Skip(1) || !bits.Bits(1, lists))
            return;
        if (lists && (!bits.SkipUE() || !bits.UE(lengthMinus1) || lengthMinus1 > 5))
            return;
        for (std::uint32_t i = 0; lists && i < 2 * (lengthMinus1 + 1); ++i)
            if (!bits.LongSE(offset))
                return;
        if (!bits.UE(luma) || std::uint64_t(luma) + 10 > std::max(s.m_BitDepth, 10u) || !bits.UE(chroma) ||
            std::uint64_t(chroma) + 10 > std::max(s.m_BitDepthChroma, 10u))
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
        // slice_qp_delta (the slice's QP from -6 x (bit depth - 8) to 51), the slice's chroma QP offsets (-12 to 12),
        // cu_chroma_qp_offset_enabled_flag.
        std::int32_t qpDelta = 0;
        if (!bits.SE(qpDelta))
            return false;
        std::int64_t const qp = 26 + std::int64_t(picture.m_InitQp) + qpDelta;
        if (qp > 51 || qp < -6 * (std::int64_t(sequence.m_BitDepth) - 8) ||
            (picture.m_SliceChromaQp && (!SignedWithin(bits, -12, 12) || !SignedWithin(bits, -12, 12))) ||
            (picture.m_ChromaQpList && !bits.Skip(1)))
            return false;
        // The deblocking filter overridden: disabled, or its two offsets (-6 to 6).
        bool disabled = picture.m_DeblockingDisabled;
        std::uint32_t flag = 0;
        if (picture.m_DeblockingOverride)
        {
            if (!bits.Bits(1, flag))
                return false;
            if (flag)
            {
                if (!bits.Bits(1, flag) || (!flag && (!SignedWithin(bits, -6, 6) || !SignedWithin(bits, -6, 6))))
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
        if (!bits.UE(length) || std::uint64_t(length) * 8 > bits.BitsLeft() || !bits.Skip(std::uint64_t(length) * 8))
            return false;
    }
    return true;
}

namespace
{
// The payload of a prefix SEI message of the type, `bytes` long, as FFmpeg reads those it reads bit by bit with
// Exp-Golomb codes; false when it cannot be read within the payload or FFmpeg refuses it.
bool ReadSeiPayload(IBitReader bits, std::uint64_t type, std::uint64_t bytes)
{
    bits.Limit(bytes * 8);
    std::uint32_t flag = 0, value = 0;
    switch (type)
    {
    case 19: {
        // film_grain_characteristics(): cancelled, or the model and the colour description; the blending and the
        // scale; the components present, each with its intervals (of bounds and up to 6 values each).
        if (!bits.Bits(1, flag))
            return false;
        if (flag)
            return true;
        std::uint32_t present = 0;
        if (!bits.Skip(2) || !bits.Bits(1, flag) || (flag && !bits.Skip(31)) || !bits.Skip(6) || !bits.Bits(3, present))
            return false;
        for (int c = 2; c >= 0; --c)
        {
            std::uint32_t intervals = 0, values = 0;
            if (((present >> c) & 1u) == 0)
                continue;
            if (!bits.Bits(8, intervals) || !bits.Bits(3, values) || values + 1 > 6)
                return false;
            std::int32_t model = 0;
            for (std::uint32_t i = 0; i <= intervals; ++i)
            {
                if (!bits.Skip(16))
                    return false;
                for (std::uint32_t j = 0; j <= values; ++j)
                    if (!bits.LongSE(model))
                        return false;
            }
        }
        return bits.Skip(1);
    }
    case 45:
        // frame_packing_arrangement(): its id; cancelled, or the arrangement and what FFmpeg reads of it.
        return bits.UE(value) && bits.Bits(1, flag) && (flag || bits.Skip(18));
    case 129:
        // active_parameter_sets(): the VPS, two flags, the SPS ids less one (up to 15) and the first of them.
        return bits.Skip(6) && bits.UE(value) && value <= 15 && bits.UE(value) && value <= 15;
    default:
        return true;
    }
}
} // namespace

bool YHevcSyntax::CountSeiMessages(unsigned char const* payload, std::uint64_t size, std::uint32_t most,
                                   std::uint32_t& count, bool prefix)
{
    count = 0;
    IBitReader bits(payload, size);
    // The messages lie before the byte that holds the stop bit.
    std::uint64_t const data = bits.BitsLeft() / 8;
    std::uint64_t at = 0;
    while (at < data && count <= most)
    {
        // The payload type and then its size: each a run of ff bytes and the byte that ends it.
        std::uint64_t fields[2] = {0, 0};
        for (std::uint64_t& value : fields)
        {
            std::uint32_t byte = 0xFF;
            while (byte == 0xFF)
            {
                if (at >= data || !bits.Bits(8, byte))
                    return false;
                ++at;
                value += byte;
            }
        }
        if (fields[1] > data - at || (prefix && !ReadSeiPayload(bits, fields[0], fields[1])) ||
            !bits.Skip(fields[1] * 8))
            return false;
        at += fields[1];
        ++count;
    }
    return true;
}
