// NAL units written bit by bit for the HEVC unit walk alone (no decoder reads them): parameter sets, slice segment
// headers and SEI units of the shapes the walk reads, with what their fields say.
#pragma once

#include "HeifWriter.h"
#include "HevcBits.h"
#include "HevcFixture.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace hevcunits
{
using testsupport::Bytes;
using testsupport::hevcbits::IsIdr;
using testsupport::hevcbits::IsIntraRandomAccess;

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
        m_Bits.Bits(value, count);
        return *this;
    }
    UnitWriter& UE(std::uint32_t value, testsupport::GolombForm form = testsupport::GolombForm::Plain)
    {
        m_Bits.UE(value, form);
        return *this;
    }
    UnitWriter& SE(std::int32_t value)
    {
        m_Bits.SE(value);
        return *this;
    }
    Bytes Done() { return testsupport::EscapeUnit(m_Bits.Close()); }

private:
    testsupport::hevcbits::BitWriter m_Bits;
};

// A short-term reference picture set: coded explicitly, the pictures before and after the current one it names (each
// used by it), or predicted from a set before it (in a slice segment header, deltaIdx sets back; in an SPS, the one
// before), each of that set's entries and one more used (used_by_curr_pic_flag) or kept as a delta (use_delta_flag).
struct RefSet
{
    unsigned before = 0;
    unsigned after = 0;
    bool used = true;
    bool predicted = false;
    unsigned deltaIdx = 1;
    std::vector<std::pair<bool, bool>> entries;
};

inline RefSet Predicted(std::vector<std::pair<bool, bool>> const& entries, unsigned deltaIdx = 1)
{
    RefSet set;
    set.predicted = true;
    set.entries = entries;
    set.deltaIdx = deltaIdx;
    return set;
}

// st_ref_pic_set(index): inter_ref_pic_set_prediction_flag where index is not 0.
inline void PutSet(UnitWriter& w, RefSet const& set, std::size_t index, bool inSlice)
{
    if (index != 0)
        w.Put(set.predicted ? 1 : 0, 1);
    if (set.predicted)
    {
        if (inSlice)
            w.UE(set.deltaIdx - 1);
        w.Put(0, 1).UE(0); // delta_rps_sign_flag, abs_delta_rps_minus1
        for (auto const& entry : set.entries)
        {
            w.Put(entry.first ? 1 : 0, 1);
            if (!entry.first)
                w.Put(entry.second ? 1 : 0, 1);
        }
        return;
    }
    w.UE(set.before).UE(set.after);
    for (unsigned i = 0; i < set.before + set.after; ++i)
        w.UE(0).Put(set.used ? 1 : 0, 1); // delta_poc_minus1, used_by_curr_pic_flag
}

// scaling_list_data(): each list predicted from the default (even matrices) or coded with a DC coefficient for the
// larger sizes and its coefficients (odd ones).
inline void PutScalingLists(UnitWriter& w)
{
    for (unsigned sizeId = 0; sizeId < 4; ++sizeId)
        for (unsigned matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1)
        {
            bool const coded = matrixId % 2 == 1 || sizeId == 3;
            w.Put(coded ? 1 : 0, 1);
            if (!coded)
            {
                w.UE(0);
                continue;
            }
            unsigned const coefficients = sizeId == 0 ? 16 : 64;
            for (unsigned i = 0; i < coefficients + (sizeId > 1 ? 1 : 0); ++i)
                w.UE(i % 3); // signed values coded as their codes
        }
}

// A VPS of one layer and the sub-layers: vps_reserved_three_2bits and vps_reserved_0xffff_16bits as given, the last
// sub-layer buffering `buffering` + 1 pictures, and the timing (with HRD parameters) that `timing` writes.
struct Vid
{
    unsigned id = 0;
    unsigned three = 3;
    unsigned ones = 0xFFFF;
    unsigned subLayers = 0;
    std::uint32_t buffering = 0;
    std::function<void(UnitWriter&)> timing;
};

inline Bytes Vps(Vid const& v)
{
    UnitWriter w(32);
    w.Put(v.id, 4).Put(v.three, 2).Put(0, 6).Put(v.subLayers, 3).Put(1, 1).Put(v.ones, 16);
    w.Put(0, 3).Put(1, 5).Put(0, 32).Put(0, 56); // the general profile and level
    if (v.subLayers > 0)
        w.Put(0, 2 * v.subLayers).Put(0, 2 * (8 - v.subLayers)); // no sub-layer profiles or levels
    w.Put(0, 1).UE(v.buffering).UE(0).UE(0);                     // the last sub-layer's ordering
    w.Put(0, 6).UE(0).Put(v.timing ? 1 : 0, 1);                  // one layer set
    if (v.timing)
        v.timing(w);
    return w.Put(0, 1).Done(); // no extension
}

// The VPS an SPS here names (id 0): one sub-layer buffering `buffering` + 1 pictures, no timing.
inline Bytes Vps(unsigned id = 0, std::uint32_t buffering = 0)
{
    Vid v;
    v.id = id;
    v.buffering = buffering;
    return Vps(v);
}

// An SPS of a 4:2:0 picture in coding tree blocks of 1 << ctbLog2, with 8 bits of picture order count and what its
// slice segment headers depend on.
struct Seq
{
    // general_profile_idc and the profile compatibility flags (flag j the bit 31 - j).
    unsigned profile = 1;
    std::uint32_t compatible = 0;
    bool scalingLists = false;
    unsigned vpsId = 0;
    unsigned id = 0;
    // sps_max_dec_pic_buffering_minus1, which the walk reads past.
    std::uint32_t buffering = 0;
    std::uint32_t width = 64;
    std::uint32_t height = 48;
    // A conformance window (left, right, top, bottom, in chroma samples) where one is set.
    std::vector<std::uint32_t> window;
    unsigned ctbLog2 = 4;
    unsigned layer = 0;
    bool sao = false;
    bool temporalMvp = false;
    std::vector<RefSet> sets;
    // long_term_ref_pics_present_flag and the long-term pictures it lists.
    bool longTerm = false;
    unsigned longTermSps = 0;
    // Writes vui_parameters() where set.
    std::function<void(UnitWriter&)> vui;
    // sps_multilayer_extension_flag and more and their data, none of which FFmpeg reads.
    bool extensionData = false;
};

inline Bytes Sps(Seq const& s)
{
    UnitWriter w(33, s.layer);
    w.Put(s.vpsId, 4).Put(0, 3).Put(1, 1);                                      // VPS id, sub-layers, temporal nesting
    w.Put(0, 3).Put(s.profile, 5).Put(s.compatible, 32).Put(0, 56);             // profile_tier_level
    w.UE(s.id).UE(1).UE(s.width).UE(s.height).Put(s.window.empty() ? 0 : 1, 1); // 4:2:0, the window
    for (std::uint32_t offset : s.window)
        w.UE(offset);
    w.UE(0).UE(0).UE(4).Put(1, 1).UE(s.buffering).UE(0).UE(0); // bit depths, picture order count bits, the ordering
    w.UE(0).UE(s.ctbLog2 - 3).UE(0).UE(1).UE(0).UE(0); // coding blocks of 8, coding tree blocks, transform blocks
    w.Put(s.scalingLists ? 1 : 0, 1);
    if (s.scalingLists)
    {
        w.Put(1, 1);
        PutScalingLists(w);
    }
    w.Put(0, 1).Put(s.sao ? 1 : 0, 1).Put(0, 1); // no AMP, SAO, no PCM
    w.UE(static_cast<std::uint32_t>(s.sets.size()));
    for (std::size_t i = 0; i < s.sets.size(); ++i)
        PutSet(w, s.sets[i], i, false);
    w.Put(s.longTerm ? 1 : 0, 1);
    if (s.longTerm)
    {
        w.UE(s.longTermSps);
        for (unsigned i = 0; i < s.longTermSps; ++i)
            w.Put(0, 8).Put(1, 1);
    }
    w.Put(s.temporalMvp ? 1 : 0, 1).Put(0, 1).Put(s.vui ? 1 : 0, 1); // strong intra smoothing, the VUI
    if (s.vui)
        s.vui(w);
    if (s.extensionData)
        return w.Put(1, 1).Put(0x6F, 8).Put(0x2D5, 10).Done(); // no range extension, four others, their data
    return w.Put(0, 1).Done();                                 // no extensions
}

inline Bytes Sps(unsigned id, std::uint32_t width, std::uint32_t height, unsigned ctbLog2 = 4, unsigned layer = 0)
{
    Seq s;
    s.id = id;
    s.width = width;
    s.height = height;
    s.ctbLog2 = ctbLog2;
    s.layer = layer;
    return Sps(s);
}

// Tiles of a PPS: explicit sizes of all columns and rows but the last, or none for uniform spacing.
struct Tiles
{
    std::uint32_t columns = 1;
    std::uint32_t rows = 1;
    std::vector<std::uint32_t> widths;
    std::vector<std::uint32_t> heights;
};

struct Pic
{
    unsigned id = 0;
    unsigned spsId = 0;
    bool dependent = false;
    Tiles tiles;
    bool wavefronts = false;
    bool loopFilterAcrossSlices = false;
    bool scalingLists = false;
    // pps_range_extension_flag, its chroma QP offset lists (read only under an SPS of the range extensions profile)
    // and transform skip, whose largest block it then gives.
    bool rangeExtension = false;
    bool chromaQpList = false;
    bool transformSkip = false;
};

inline Bytes Pps(Pic const& p)
{
    bool const tiled = p.tiles.columns > 1 || p.tiles.rows > 1;
    UnitWriter w(34);
    w.UE(p.id).UE(p.spsId).Put(p.dependent ? 1 : 0, 1).Put(0, 6).UE(0).UE(0).UE(0);
    w.Put(0, 1).Put(p.transformSkip ? 1 : 0, 1).Put(0, 1).UE(0).UE(0).Put(0, 4);
    w.Put(tiled ? 1 : 0, 1).Put(p.wavefronts ? 1 : 0, 1); // tiles, wavefronts
    if (tiled)
    {
        w.UE(p.tiles.columns - 1).UE(p.tiles.rows - 1).Put(p.tiles.widths.empty() ? 1 : 0, 1);
        for (std::uint32_t size : p.tiles.widths)
            w.UE(size - 1);
        for (std::uint32_t size : p.tiles.heights)
            w.UE(size - 1);
        w.Put(1, 1); // loop filter across tiles
    }
    // Loop filter across slices; no deblocking control; the scaling lists; no list modification; the merge level; no
    // slice header extension; the extensions.
    w.Put(p.loopFilterAcrossSlices ? 1 : 0, 1).Put(0, 1).Put(p.scalingLists ? 1 : 0, 1);
    if (p.scalingLists)
        PutScalingLists(w);
    w.Put(0, 1).UE(0).Put(0, 1).Put(p.rangeExtension ? 1 : 0, 1);
    if (!p.rangeExtension)
        return w.Done();
    w.Put(1, 1).Put(0, 7);
    if (p.transformSkip)
        w.UE(1);
    w.Put(0, 1).Put(p.chromaQpList ? 1 : 0, 1); // no cross-component prediction, the chroma QP offset lists
    if (p.chromaQpList)
        w.UE(0).UE(1).UE(1).UE(2).UE(3).UE(4); // the depth, two pairs of offsets
    return w.UE(0).UE(0).Done();               // the offset scales of sample adaptive offset
}

inline Bytes Pps(unsigned id, unsigned spsId, bool dependent = false, Tiles const& tiles = {})
{
    Pic p;
    p.id = id;
    p.spsId = spsId;
    p.dependent = dependent;
    p.tiles = tiles;
    return Pps(p);
}

// A slice segment of an intra slice: the first of its picture, or a later one at an address of `bits` bits (with a
// dependent flag where the PPS allows one: 0 or 1, -1 without); an independent one's slice_type and slice_qp_delta,
// then, where its PPS has tiles or wavefronts, its entry points (of offsetBits bits each).
struct Seg
{
    unsigned nal = 19; // IDR_W_RADL
    bool first = true;
    std::uint32_t address = 0;
    unsigned bits = 0;
    unsigned ppsId = 0;
    int dependent = -1;
    unsigned layer = 0;
    int entryPoints = -1;
    unsigned offsetBits = 1;
    std::int32_t qpDelta = 0;
};

inline Bytes Segment(Seg const& s)
{
    UnitWriter w(s.nal, s.layer);
    w.Put(s.first ? 1 : 0, 1);
    if (IsIntraRandomAccess(s.nal))
        w.Put(0, 1); // no_output_of_prior_pics_flag
    w.UE(s.ppsId);
    if (!s.first)
    {
        if (s.dependent >= 0)
            w.Put(static_cast<unsigned>(s.dependent), 1);
        w.Put(s.address, s.bits);
    }
    if (s.dependent != 1)
        w.UE(2).SE(s.qpDelta); // slice_type I, slice_qp_delta
    if (s.entryPoints >= 0)
    {
        w.UE(static_cast<std::uint32_t>(s.entryPoints));
        if (s.entryPoints > 0)
        {
            w.UE(s.offsetBits - 1);
            for (int i = 0; i < s.entryPoints; ++i)
                w.Put(0, s.offsetBits);
        }
    }
    return w.Done();
}

inline Bytes First(unsigned ppsId = 0)
{
    Seg s;
    s.ppsId = ppsId;
    return Segment(s);
}

inline Bytes Later(std::uint32_t address, unsigned bits, unsigned ppsId = 0, int dependent = -1, unsigned layer = 0)
{
    Seg s;
    s.first = false;
    s.address = address;
    s.bits = bits;
    s.ppsId = ppsId;
    s.dependent = dependent;
    s.layer = layer;
    return Segment(s);
}

// A later segment of a picture with tiles or wavefronts, which lists no entry points.
inline Bytes LaterInTiles(std::uint32_t address, unsigned bits)
{
    Seg s;
    s.first = false;
    s.address = address;
    s.bits = bits;
    s.entryPoints = 0;
    return Segment(s);
}

inline Bytes FirstInTiles()
{
    Seg s;
    s.entryPoints = 0;
    return Segment(s);
}

// SEI messages as the test tree's SEI units take them (testsupport::SeiUnit).
using Message = testsupport::SeiMessage;
using testsupport::SeiUnit;

// A user-data-unregistered message of 18 bytes: a 16-byte UUID and two more.
inline Message UserData()
{
    Message m;
    m.type = 5;
    m.payload.assign(18, 0x41);
    return m;
}
} // namespace hevcunits
