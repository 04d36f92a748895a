// The HEVC fixture's own reading and writing of units bit by bit: emulation prevention, Exp-Golomb codes, the hvcC
// record's units, and the fields of parameter sets and slice segment headers that the fixture's rewrites need. Only
// the fixture's sources and the unit walk tests' own unit writer include it.
#pragma once

#include "HevcFixture.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace testsupport
{
namespace hevcbits
{
// A NAL unit without its emulation prevention bytes (00 00 03 -> 00 00).
Bytes Unescape(unsigned char const* data, std::size_t size);

class BitReader
{
public:
    BitReader(Bytes const& bytes, std::size_t end) : m_Bytes(bytes), m_End(end) {}

    std::size_t At() const { return m_At; }
    std::size_t End() const { return m_End; }
    void Seek(std::size_t at) { m_At = at; }
    unsigned Bit();
    std::uint32_t Bits(unsigned count);
    std::uint32_t UE();

private:
    Bytes const& m_Bytes;
    std::size_t m_End;
    std::size_t m_At = 0;
};

class BitWriter
{
public:
    void Bit(unsigned bit);
    // The low `count` bits of the value, zeros beyond its 64.
    void Bits(std::uint64_t value, unsigned count);
    void UE(std::uint32_t value);
    void UE(std::uint32_t value, GolombForm form);
    // A signed Exp-Golomb code.
    void SE(std::int32_t value);
    // The bits of `in` from where it stands to `end`.
    void Copy(BitReader& in, std::size_t end);
    // rbsp_trailing_bits: a one, then zeros to the byte's end.
    Bytes const& Close();
    std::size_t Size() const { return m_Used; }

private:
    Bytes m_Bytes;
    std::size_t m_Used = 0;
};

// Field copies from a reader to a writer; each answers the (last) value copied.
std::uint32_t CopyBits(BitReader& in, BitWriter& out, unsigned count);
std::uint32_t CopyUE(BitReader& in, BitWriter& out, unsigned count = 1);

// Rewrites the payload of an SPS or a PPS: reads from `in` and writes to `out` up to some point; the rest is copied.
using UnitRewrite = std::function<void(int type, BitReader& in, BitWriter& out)>;

// One NAL unit (header included), rewritten when it is an SPS or a PPS: unescaped, rewritten bit by bit, closed with
// fresh RBSP trailing bits and escaped again.
Bytes RewriteUnit(unsigned char const* data, std::size_t size, UnitRewrite const& rewrite);
// The same of every SPS and PPS of an Annex-B stream, and of an item (its hvcC's sets and its data's units).
Bytes RewriteAnnexB(Bytes const& annexB, UnitRewrite const& rewrite);
HevcItemParts RewriteItem(HevcItemParts const& parts, UnitRewrite const& rewrite);

// What reading a slice segment's header takes from its picture's parameter sets (the record's first SPS and PPS).
struct SliceContext
{
    unsigned chromaArrayType = 1;
    bool separatePlanes = false;
    unsigned pocBits = 0;
    bool sao = false;
    std::uint32_t ctbs = 0; // PicSizeInCtbsY
    std::uint32_t shortTermSets = 0;
    bool longTermPresent = false;
    std::uint32_t longTermSps = 0;
    bool temporalMvp = false;
    bool dependent = false;
    bool outputFlag = false;
    unsigned extraBits = 0;
    bool chromaQpOffsets = false;
    bool deblockingOverride = false;
    bool deblockingDisabled = false;
    bool loopFilterAcrossSlices = false;
    bool tiles = false;
    bool wavefronts = false;
    bool headerExtension = false;
    // SliceQpY of a slice whose slice_qp_delta is 0: 26 + init_qp_minus26.
    int initQp = 26;

    unsigned AddressBits() const;
};

// Copies an SPS up to its sps_seq_parameter_set_id, which is left to read; std::runtime_error for sub-layers.
void CopySpsHead(BitReader& in, BitWriter& out);
// Copies an SPS from its sps_seq_parameter_set_id up to its num_short_term_ref_pic_sets, which is left to read, and
// notes in `c` what of it a slice segment header is read with. std::runtime_error for scaling lists.
void CopySpsToReferenceSets(BitReader& in, BitWriter& out, SliceContext& c);
// Copies a PPS from behind its pps_seq_parameter_set_id up to its tiles_enabled_flag, which is left to read, and notes
// in `c` what of it a slice segment header is read with; num_ref_idx_l0_default_active_minus1 is written in the form.
void CopyPpsToTiles(BitReader& in, BitWriter& out, SliceContext& c, GolombForm references = GolombForm::Plain);

std::uint32_t GetU16(Bytes const& b, std::size_t at);

// The units of an hvcC record (box header, 22 bytes of configuration with the length size in the last, then arrays
// of 16-bit-length units), each as `visit` is handed it with the array's type byte; answers the length size.
unsigned ForEachRecordUnit(Bytes const& hvcC,
                           std::function<void(unsigned char arrayType, Bytes const& unit)> const& visit);

inline unsigned UnitType(Bytes const& unit)
{
    return unit.empty() ? 64u : (unit[0] >> 1) & 63u;
}

// Where the first slice segment lies among the units; std::runtime_error when none does.
std::size_t FirstSegment(std::vector<Bytes> const& units);

// The fewest bits that count `value` values.
unsigned CeilLog2(std::uint64_t value);

void ReadSequence(Bytes const& raw, SliceContext& c);
void ReadPicture(Bytes const& raw, SliceContext& c);
// The context of the record's first SPS and PPS.
SliceContext ReadContext(HevcItemParts const& parts);

// A slice segment header as read: its start, and where (in bits of the unescaped unit) the fields of an independent
// segment, and those every segment carries (entry points, extension), end; the slice data's first byte.
struct SliceHeader
{
    unsigned type = 0;
    bool first = false;
    unsigned noOutput = 0;
    std::uint32_t ppsId = 0;
    bool dependent = false;
    std::uint32_t address = 0;
    std::size_t independentBegin = 0;
    // Behind slice_type (and pic_output_flag, colour_plane_id): where a picture other than an IDR names references.
    std::size_t typeEnd = 0;
    // Where slice_loop_filter_across_slices_enabled_flag lies; 0 where the header has none.
    std::size_t acrossSlices = 0;
    // Where slice_qp_delta lies, and where it ends; 0 in a dependent segment.
    std::size_t qpDelta = 0;
    std::size_t qpDeltaEnd = 0;
    std::size_t independentEnd = 0;
    // The entry points: where their count begins, and where they end.
    std::size_t entryPointsEnd = 0;
    std::size_t end = 0;
    std::size_t dataByte = 0;
};

bool IsIntraRandomAccess(unsigned type);
bool IsIdr(unsigned type);

// Reads what libx265 writes for one picture (an IDR's intra slices, without scaling lists or extensions);
// std::runtime_error otherwise.
SliceHeader ReadSliceHeader(Bytes const& raw, SliceContext const& c);

// The segment whose header `out` holds, of the unescaped `raw` read as `h`: the header closed with its byte alignment,
// then raw's slice data; escaped.
Bytes CloseSliceSegment(BitWriter& out, Bytes const& raw, SliceHeader const& h);

// What becomes of a header's slice_loop_filter_across_slices_enabled_flag.
enum class AcrossSlices
{
    Keep,
    Drop,
    Set
};
// The unescaped segment with its header begun as `start` says (its address in c's bits), the rest kept (but
// slice_loop_filter_across_slices_enabled_flag, dropped or set as `across` says), then the slice data; escaped.
Bytes WriteSliceSegment(Bytes const& raw, SliceHeader const& h, SliceContext const& c, bool dependentAllowed,
                        SliceSegmentStart const& start, AcrossSlices across = AcrossSlices::Keep);
// The independent segment's header alone, begun as `start` says (an independent segment), its slice QP `qp`, closed
// by its byte alignment: a segment of no slice data; escaped.
Bytes WriteHeaderAlone(Bytes const& raw, SliceHeader const& h, SliceContext const& c, SliceSegmentStart const& start,
                       int qp);
} // namespace hevcbits
} // namespace testsupport
