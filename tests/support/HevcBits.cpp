/*
 * Parses and rewrites HEVC units bit by bit, so that a stream or item can be given altered
 * parameter sets and slice headers. Units are unescaped first, and fields then pass from a
 * BitReader to a BitWriter, which adds the stop bit before the result is escaped again.
 * ReadContext gathers from the hvcC the SPS and PPS values that decide which slice header fields
 * exist, and ReadSliceHeader needs that context to record bit positions. WriteSliceSegment and
 * WriteHeaderAlone use those positions to copy spans of the old header around the replaced fields.
 * Syntax the parsers do not follow ends in std::runtime_error.
 */
#include "HevcBits.h"

#include <stdexcept>
#include <string>

namespace testsupport
{
namespace hevcbits
{
// Drops the emulation prevention bytes: 00 00 03 01 becomes 00 00 01. Bit positions elsewhere
// count in this unescaped form, so they do not index the escaped unit.
Bytes Unescape(unsigned char const* data, std::size_t size)
{
    Bytes out;
    out.reserve(size);
    int zeros = 0;
    for (std::size_t i = 0; i < size; ++i)
    {
        if (zeros >= 2 && data[i] == 3)
        {
            // The count restarts after a dropped 3, so that in 00 00 03 00 00 03 both threes go.
            zeros = 0;
            continue;
        }
        zeros = data[i] == 0 ? zeros + 1 : 0;
        out.push_back(data[i]);
    }
    return out;
}

// Reads from the highest bit of a byte to the lowest and throws at m_End, so a truncated unit
// cannot yield invented bits.
unsigned BitReader::Bit()
{
    if (m_At >= m_End)
        throw std::runtime_error("unit ends early");
    unsigned const bit = (m_Bytes[m_At / 8] >> (7 - m_At % 8)) & 1u;
    ++m_At;
    return bit;
}

std::uint32_t BitReader::Bits(unsigned count)
{
    std::uint32_t value = 0;
    while (count--)
        value = (value << 1) | Bit();
    return value;
}

// Counts the leading zeros, consuming the one that ends them, then reads as many more bits. For
// 00101 there are two zeros and the rest is 01, which gives 4 - 1 + 1 = 4. More than 31 zeros
// would not fit the 32-bit result and throw.
std::uint32_t BitReader::UE()
{
    unsigned zeros = 0;
    while (Bit() == 0)
        if (++zeros > 31)
            throw std::runtime_error("bad Exp-Golomb code");
    return static_cast<std::uint32_t>((1ull << zeros) - 1 + Bits(zeros));
}

void BitWriter::Bit(unsigned bit)
{
    // A new zero byte is opened only when the previous one is full, so just the one bits need
    // setting.
    if (m_Used % 8 == 0)
        m_Bytes.push_back(0);
    if (bit)
        m_Bytes.back() = static_cast<unsigned char>(m_Bytes.back() | (0x80u >> (m_Used % 8)));
    ++m_Used;
}

void BitWriter::Bits(std::uint64_t value, unsigned count)
{
    // The count may exceed the width of value: the places from 64 up are written as zeros, since
    // shifting by that much would be undefined.
    while (count--)
        Bit(count < 64 && ((value >> count) & 1u) != 0);
}

// Writes value + 1 in binary behind one zero fewer than its digits: 4 gives 5, or 101, hence
// 00101. The 64-bit sum keeps the largest value from wrapping to zero.
void BitWriter::UE(std::uint32_t value)
{
    std::uint64_t const code = std::uint64_t(value) + 1;
    unsigned length = 0;
    while ((code >> length) > 1)
        ++length;
    Bits(0, length);
    for (unsigned k = length + 1; k-- > 0;)
        Bit(static_cast<unsigned>((code >> k) & 1u));
}

// The two special forms write codes of fixed width whatever the value. ThirtyOneZeros can be read
// back as the value only from 2^31 - 1 to 2^32 - 2, where value + 1 fills the 32 bits. FortyZeros
// has more leading zeros than BitReader::UE accepts, which throws on it.
void BitWriter::UE(std::uint32_t value, GolombForm form)
{
    if (form == GolombForm::ThirtyOneZeros)
    {
        Bits(0, 31);
        Bits(std::uint64_t(value) + 1, 32);
    }
    else if (form == GolombForm::FortyZeros)
    {
        Bits(0, 40);
        Bit(1);
        Bits(value, 40);
    }
    else
        UE(value);
}

// Maps signed values to the unsigned codes 0, 1, -1, 2, -2 as 0, 1, 2, 3, 4. The 64-bit arithmetic
// keeps doubling from overflowing.
void BitWriter::SE(std::int32_t value)
{
    UE(value > 0 ? static_cast<std::uint32_t>(2 * std::int64_t(value) - 1)
                 : static_cast<std::uint32_t>(-2 * std::int64_t(value)));
}

// `end` is a bit position in the reader, not a count; if the reader is already there or beyond,
// nothing is copied.
void BitWriter::Copy(BitReader& in, std::size_t end)
{
    while (in.At() < end)
        Bit(in.Bit());
}

// Appends the stop bit and zeros up to the byte's end. Call it once, after the last field: a
// second call would append another byte. The reference points into the writer.
Bytes const& BitWriter::Close()
{
    Bit(1);
    while (m_Used % 8 != 0)
        Bit(0);
    return m_Bytes;
}

std::uint32_t CopyBits(BitReader& in, BitWriter& out, unsigned count)
{
    std::uint32_t const value = in.Bits(count);
    out.Bits(value, count);
    return value;
}

// Copies `count` codes in a row and returns the last one, so a caller that needs the value copies
// that field singly.
std::uint32_t CopyUE(BitReader& in, BitWriter& out, unsigned count)
{
    std::uint32_t value = 0;
    for (unsigned k = 0; k < count; ++k)
    {
        value = in.UE();
        out.UE(value);
    }
    return value;
}

// Only SPS (33) and PPS (34) units reach the callback; others, and units too short for a header,
// come back unchanged. The callback starts just after the two header bytes and may stop anywhere,
// because the rest of the payload is copied after it.
Bytes RewriteUnit(unsigned char const* data, std::size_t size, UnitRewrite const& rewrite)
{
    int const type = size < 2 ? -1 : (data[0] >> 1) & 63;
    if (type != 33 && type != 34)
        return Bytes(data, data + size);
    Bytes const raw = Unescape(data, size);
    // The payload's bits end at the stop bit, the last one bit of the unit.
    std::size_t end = raw.size();
    while (end > 0 && raw[end - 1] == 0)
        --end;
    // Two bytes or fewer leave nothing beyond the unit header.
    if (end <= 2)
        throw std::runtime_error("parameter set without payload");
    unsigned char const last = raw[end - 1];
    unsigned trailing = 0;
    while (((last >> trailing) & 1u) == 0)
        ++trailing;
    // Leaves out the stop bit and the zeros below it, since Close writes new ones. A last byte of
    // 0x90 has four trailing zeros, so its top three bits are still payload.
    BitReader in(raw, end * 8 - trailing - 1);
    BitWriter out;
    out.Bits(in.Bits(16), 16); // NAL unit header
    rewrite(type, in, out);
    out.Copy(in, in.End());
    return EscapeUnit(out.Close());
}

// Start codes, and bytes before the first one, are copied as they are; a stream without a start
// code comes back unchanged.
Bytes RewriteAnnexB(Bytes const& s, UnitRewrite const& rewrite)
{
    // Units lie between 00 00 01 start codes; zeros before a start code belong to it.
    Bytes out;
    std::size_t i = 0, begin = std::string::npos;
    auto flush = [&](std::size_t end) {
        // In 00 00 00 01 the match begins at the second zero, so the first one still seems to
        // belong to the unit before. It is trimmed here, and the returned end lets the caller copy
        // it along with the start code.
        while (end > begin && s[end - 1] == 0)
            --end;
        Bytes const unit = RewriteUnit(s.data() + begin, end - begin, rewrite);
        out.insert(out.end(), unit.begin(), unit.end());
        return end;
    };
    std::size_t copied = 0;
    while (i + 3 <= s.size())
    {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1)
        {
            if (begin != std::string::npos)
                copied = flush(i);
            out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(copied),
                       s.begin() + static_cast<std::ptrdiff_t>(i + 3));
            i += 3;
            begin = copied = i;
        }
        else
            ++i;
    }
    if (begin != std::string::npos)
        copied = flush(s.size());
    out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(copied), s.end());
    return out;
}

// Rewrites parameter sets both in the hvcC and among the item's own units, so that the two places
// stay consistent.
HevcItemParts RewriteItem(HevcItemParts const& parts, UnitRewrite const& rewrite)
{
    std::vector<Bytes> sets = RecordUnits(parts), units = ItemUnits(parts);
    for (Bytes& set : sets)
        set = RewriteUnit(set.data(), set.size(), rewrite);
    for (Bytes& unit : units)
        unit = RewriteUnit(unit.data(), unit.size(), rewrite);
    return WithItemUnits(WithRecordUnits(parts, sets), units);
}

// Expects the reader just after the unit header. Sub-layers would add flags and levels of variable
// extent after the twelve bytes, so they are refused.
void CopySpsHead(BitReader& in, BitWriter& out)
{
    std::uint32_t const head = in.Bits(8); // vps id u(4), max_sub_layers_minus1 u(3), nesting u(1)
    if (((head >> 1) & 7u) != 0)
        throw std::runtime_error("SPS with sub-layers");
    out.Bits(head, 8);
    for (int k = 0; k < 12; ++k) // profile_tier_level without sub-layers
        out.Bits(in.Bits(8), 8);
}

// Continues after CopySpsHead and stops before the number of short-term reference picture sets,
// filling the context on the way.
void CopySpsToReferenceSets(BitReader& in, BitWriter& out, SliceContext& c)
{
    CopyUE(in, out); // sps_seq_parameter_set_id
    std::uint32_t const chroma = CopyUE(in, out);
    // The flag is coded only for chroma format 3. With separate planes each is coded like
    // monochrome, hence a chromaArrayType of 0.
    c.separatePlanes = chroma == 3 && CopyBits(in, out, 1) != 0;
    c.chromaArrayType = c.separatePlanes ? 0 : chroma;
    std::uint32_t const width = CopyUE(in, out);
    std::uint32_t const height = CopyUE(in, out);
    if (CopyBits(in, out, 1)) // the conformance window
        CopyUE(in, out, 4);
    CopyUE(in, out, 2); // bit depths
    c.pocBits = CopyUE(in, out) + 4;
    CopyBits(in, out, 1); // without sub-layers, one ordering either way
    CopyUE(in, out, 3);
    unsigned const minLog2 = CopyUE(in, out) + 3;
    unsigned const ctbLog2 = minLog2 + CopyUE(in, out);
    CopyUE(in, out, 4); // transform block sizes and depths
    // The second flag is read only if the first is set. Scaling lists that are enabled but not
    // spelled out therefore pass; only explicit ones throw.
    if (CopyBits(in, out, 1) && CopyBits(in, out, 1))
        throw std::runtime_error("SPS with scaling lists");
    CopyBits(in, out, 1); // amp
    c.sao = CopyBits(in, out, 1) != 0;
    if (CopyBits(in, out, 1)) // pcm
    {
        CopyBits(in, out, 8);
        CopyUE(in, out, 2);
        CopyBits(in, out, 1);
    }
    std::uint32_t const side = 1u << ctbLog2;
    // Partial blocks at the right and bottom edges count as whole: 1920 x 1080 with a side of 64
    // gives 30 x 17 = 510.
    c.ctbs = ((width + side - 1) / side) * ((height + side - 1) / side);
}

// Expects the reader after the two parameter set ids and stops before the tiles flag. `references`
// sets the code form of the first default reference count alone; the value stays the same.
void CopyPpsToTiles(BitReader& in, BitWriter& out, SliceContext& c, GolombForm references)
{
    c.dependent = CopyBits(in, out, 1) != 0;
    c.outputFlag = CopyBits(in, out, 1) != 0;
    c.extraBits = CopyBits(in, out, 3);
    // Sign hiding, CABAC init; the default reference counts and initial QP; constrained intra, transform skip, the QP
    // delta (and its depth); the chroma QP offsets.
    CopyBits(in, out, 2);
    out.UE(in.UE(), references);
    CopyUE(in, out);
    std::uint32_t const initQp = CopyUE(in, out);
    // Decodes the signed code by hand, as an offset from 26: code 5 means +3 and gives 29, code 6
    // means -3 and gives 23. WriteHeaderAlone needs the result to work out a QP delta.
    c.initQp = 26 + (initQp % 2 != 0 ? static_cast<int>((initQp + 1) / 2) : -static_cast<int>(initQp / 2));
    CopyBits(in, out, 2);
    if (CopyBits(in, out, 1))
        CopyUE(in, out);
    CopyUE(in, out, 2);
    c.chromaQpOffsets = CopyBits(in, out, 1) != 0;
    CopyBits(in, out, 3); // weighted prediction twice, transquant bypass
}

std::uint32_t GetU16(Bytes const& b, std::size_t at)
{
    if (at + 2 > b.size())
        throw std::runtime_error("hvcC ends early");
    return (std::uint32_t(b[at]) << 8) | b[at + 1];
}

// Walks a whole hvcC box: 8 bytes of box header, 23 fixed bytes, then the arrays, whose number is
// the last fixed byte. Lengths are checked before a unit is copied out. arrayType is the raw byte,
// including its completeness bit, so compare it with care or use the unit's own type. Returns the
// size of the item's length prefixes, 1 to 4.
unsigned ForEachRecordUnit(Bytes const& c, std::function<void(unsigned char arrayType, Bytes const& unit)> const& visit)
{
    if (c.size() < 8 + 23)
        throw std::runtime_error("hvcC too short");
    std::size_t at = 8 + 23;
    for (unsigned array = 0; array < c[8 + 22]; ++array)
    {
        if (at >= c.size())
            throw std::runtime_error("hvcC ends early");
        unsigned char const type = c[at];
        std::uint32_t const count = GetU16(c, at + 1);
        at += 3;
        for (std::uint32_t k = 0; k < count; ++k)
        {
            std::uint32_t const length = GetU16(c, at);
            if (at + 2 + length > c.size())
                throw std::runtime_error("hvcC ends early");
            visit(type, Bytes(c.begin() + static_cast<std::ptrdiff_t>(at + 2),
                              c.begin() + static_cast<std::ptrdiff_t>(at + 2 + length)));
            at += 2 + length;
        }
    }
    return (c[8 + 21] & 3u) + 1;
}

// Types below 32 are slice segments; parameter sets and SEI messages lie above and are skipped.
std::size_t FirstSegment(std::vector<Bytes> const& units)
{
    for (std::size_t k = 0; k < units.size(); ++k)
        if (UnitType(units[k]) < 32)
            return k;
    throw std::runtime_error("no slice segment");
}

// Gives 0 for both 0 and 1, and 9 for 510, since 2^8 = 256 is too small and 2^9 = 512 is enough.
unsigned CeilLog2(std::uint64_t value)
{
    unsigned bits = 0;
    while ((1ull << bits) < value)
        ++bits;
    return bits;
}

// The width of slice_segment_address. A picture of a single block has an address of no bits.
unsigned SliceContext::AddressBits() const
{
    return CeilLog2(ctbs);
}

namespace
{
// st_ref_pic_set(idx) coded explicitly; std::runtime_error for one predicted from another.
void SkipReferenceSet(BitReader& in, std::uint32_t idx)
{
    if (idx != 0 && in.Bit())
        throw std::runtime_error("predicted reference picture set");
    // Adds the counts of negative and positive pictures. The order in which the two calls run does
    // not matter, as only the sum is used.
    std::uint32_t const pictures = in.UE() + in.UE();
    for (std::uint32_t k = 0; k < pictures; ++k)
    {
        in.UE();
        in.Bit();
    }
}
} // namespace

// Takes an unescaped SPS. The copy functions serve as parsers here, their output going to a writer
// that is thrown away. Reading stops at the temporal motion vector flag, so what follows it in the
// SPS is not examined.
void ReadSequence(Bytes const& raw, SliceContext& c)
{
    BitReader in(raw, raw.size() * 8);
    BitWriter ignored;
    in.Bits(16);
    CopySpsHead(in, ignored);
    CopySpsToReferenceSets(in, ignored, c);
    c.shortTermSets = in.UE();
    for (std::uint32_t k = 0; k < c.shortTermSets; ++k)
        SkipReferenceSet(in, k);
    c.longTermPresent = in.Bit() != 0;
    if (c.longTermPresent)
    {
        c.longTermSps = in.UE();
        // Each entry is a picture order count of pocBits bits and a one-bit flag.
        for (std::uint32_t k = 0; k < c.longTermSps; ++k)
            in.Bits(c.pocBits + 1);
    }
    c.temporalMvp = in.Bit() != 0;
}

// Takes an unescaped PPS and needs nothing from the SPS, so the two may come in either order.
void ReadPicture(Bytes const& raw, SliceContext& c)
{
    BitReader in(raw, raw.size() * 8);
    BitWriter ignored;
    in.Bits(16);
    in.UE();
    in.UE();
    CopyPpsToTiles(in, ignored, c);
    c.tiles = in.Bit() != 0;
    c.wavefronts = in.Bit() != 0;
    if (c.tiles)
    {
        std::uint32_t const columns = in.UE(), rows = in.UE();
        // Both counts are coded minus one, and the last column and row have no size of their own.
        // A 3 x 2 layout is coded as 2 and 1 and lists 2 + 1 = 3 sizes; a uniform layout lists
        // none.
        if (!in.Bit())
            for (std::uint32_t k = 0; k < columns + rows; ++k)
                in.UE();
        in.Bit();
    }
    c.loopFilterAcrossSlices = in.Bit() != 0;
    if (in.Bit())
    {
        c.deblockingOverride = in.Bit() != 0;
        c.deblockingDisabled = in.Bit() != 0;
        if (!c.deblockingDisabled)
        {
            in.UE();
            in.UE();
        }
    }
    if (in.Bit())
        throw std::runtime_error("PPS with scaling lists");
    in.Bit();
    in.UE();
    c.headerExtension = in.Bit() != 0;
    // Extensions can add fields to the slice header that ReadSliceHeader does not parse.
    if (in.Bit())
        throw std::runtime_error("PPS with extensions");
}

// Takes the first SPS and the first PPS in the hvcC and ignores later ones; ids are not compared.
// Parameter sets within the item's data are not consulted.
SliceContext ReadContext(HevcItemParts const& parts)
{
    SliceContext c;
    bool sps = false, pps = false;
    ForEachRecordUnit(parts.hvcC, [&](unsigned char, Bytes const& unit) {
        unsigned const type = UnitType(unit);
        if (type == 33 && !sps)
            ReadSequence(Unescape(unit.data(), unit.size()), c);
        else if (type == 34 && !pps)
            ReadPicture(Unescape(unit.data(), unit.size()), c);
        sps = sps || type == 33;
        pps = pps || type == 34;
    });
    if (!sps || !pps)
        throw std::runtime_error("hvcC without SPS or PPS");
    return c;
}

// Units in this range carry the extra no_output_of_prior_pics flag, which has to be read and
// written for them alone.
bool IsIntraRandomAccess(unsigned type)
{
    return type >= 16 && type <= 23;
}

bool IsIdr(unsigned type)
{
    return type == 19 || type == 20;
}

// Takes the unescaped unit and a context from the parameter sets it uses. Positions in the result
// are bits from the start of the unit, header included, except dataByte, which is a byte index. A
// dependent segment lacks the block between independentBegin and independentEnd, so those two
// coincide.
SliceHeader ReadSliceHeader(Bytes const& raw, SliceContext const& c)
{
    SliceHeader h;
    BitReader in(raw, raw.size() * 8);
    // The type is the six bits after the top one of the 16-bit header: 0x2801 >> 9 is 20.
    h.type = (in.Bits(16) >> 9) & 63;
    h.first = in.Bit() != 0;
    if (IsIntraRandomAccess(h.type))
        h.noOutput = in.Bit();
    h.ppsId = in.UE();
    if (!h.first)
    {
        h.dependent = c.dependent && in.Bit() != 0;
        h.address = in.Bits(c.AddressBits());
    }
    h.independentBegin = in.At();
    if (!h.dependent)
    {
        in.Bits(c.extraBits);
        if (in.UE() != 2)
            throw std::runtime_error("not an intra slice");
        if (c.outputFlag)
            in.Bit();
        if (c.separatePlanes)
            in.Bits(2);
        h.typeEnd = in.At();
        // Slices of other pictures have order count and reference set fields at this point, which
        // are not parsed.
        if (!IsIdr(h.type))
            throw std::runtime_error("not an IDR's slice");
        bool luma = false, chroma = false;
        if (c.sao)
        {
            luma = in.Bit() != 0;
            chroma = c.chromaArrayType != 0 && in.Bit() != 0;
        }
        h.qpDelta = in.At();
        in.UE(); // slice_qp_delta, a signed code as long
        h.qpDeltaEnd = in.At();
        if (c.chromaQpOffsets)
        {
            in.UE();
            in.UE();
        }
        // The PPS setting holds unless the slice overrides it, and the result decides whether the
        // next flag is present.
        bool disabled = c.deblockingDisabled;
        if (c.deblockingOverride && in.Bit())
        {
            disabled = in.Bit() != 0;
            if (!disabled)
            {
                in.UE();
                in.UE();
            }
        }
        // The flag is coded only if some in-loop filter is active in this slice, so a wrong value
        // of any operand would shift the fields behind it.
        if (c.loopFilterAcrossSlices && (luma || chroma || !disabled))
        {
            h.acrossSlices = in.At();
            in.Bit();
        }
    }
    h.independentEnd = in.At();
    if (c.tiles || c.wavefronts)
    {
        std::uint32_t const offsets = in.UE();
        if (offsets > 0)
        {
            unsigned const length = in.UE() + 1;
            for (std::uint32_t k = 0; k < offsets; ++k)
                in.Bits(length);
        }
    }
    h.entryPointsEnd = in.At();
    if (c.headerExtension)
        for (std::uint32_t k = in.UE(); k > 0; --k)
            in.Bits(8);
    h.end = in.At();
    // byte_alignment(): a one, then zeros to the byte's end.
    if (in.Bit() != 1)
        throw std::runtime_error("slice header not aligned");
    while (in.At() % 8 != 0)
        if (in.Bit() != 0)
            throw std::runtime_error("slice header not aligned");
    h.dataByte = in.At() / 8;
    return h;
}

// The closing one and zeros double as byte_alignment(), so the slice data can be appended as whole
// bytes even if the header changed length. Escaping comes last because a new header can create or
// remove byte patterns that need it.
Bytes CloseSliceSegment(BitWriter& out, Bytes const& raw, SliceHeader const& h)
{
    Bytes unit = out.Close();
    unit.insert(unit.end(), raw.begin() + static_cast<std::ptrdiff_t>(h.dataByte), raw.end());
    return EscapeUnit(unit);
}

namespace
{
// The unit's header and the segment's start as `start` says, through slice_segment_address.
void WriteStart(BitReader& in, BitWriter& out, SliceHeader const& h, SliceContext const& c, bool dependentAllowed,
                SliceSegmentStart const& start, bool dependent)
{
    out.Bits(in.Bits(16), 16);
    out.Bit(start.first ? 1u : 0u);
    if (IsIntraRandomAccess(h.type))
        out.Bit(h.noOutput);
    out.UE(h.ppsId);
    if (!start.first)
    {
        if (dependentAllowed)
            out.Bit(dependent ? 1u : 0u);
        out.Bits(start.address, c.AddressBits());
    }
}
} // namespace

// Copies a segment under a new start, keeping its slice data. `dependentAllowed` must match the
// PPS that the written unit refers to, because it decides whether the dependent flag is coded. An
// independent segment can become dependent by leaving out its own fields; the reverse throws, as
// there is nothing to fill them from.
Bytes WriteSliceSegment(Bytes const& raw, SliceHeader const& h, SliceContext const& c, bool dependentAllowed,
                        SliceSegmentStart const& start, AcrossSlices across)
{
    bool const dependent = !start.first && dependentAllowed && start.dependent;
    if (h.dependent && !dependent)
        throw std::runtime_error("a dependent segment lacks the fields of an independent one");
    BitReader in(raw, raw.size() * 8);
    BitWriter out;
    WriteStart(in, out, h, c, dependentAllowed, start, dependent);
    in.Seek(dependent ? h.independentEnd : h.independentBegin);
    // The flag is touched only if it lies in the span still to be copied; a segment written as
    // dependent has already skipped it. Set writes a one in its place, and a value other than Keep
    // or Set drops the bit.
    if (across != AcrossSlices::Keep && h.acrossSlices > in.At())
    {
        out.Copy(in, h.acrossSlices);
        in.Bit();
        if (across == AcrossSlices::Set)
            out.Bit(1);
    }
    out.Copy(in, h.end);
    return CloseSliceSegment(out, raw, h);
}

// Writes an independent segment's header with another QP and no slice data; start.dependent is
// ignored. The QP is coded as a difference from the PPS: 30 with an initQp of 26 is written as
// SE(4), which is UE(7).
Bytes WriteHeaderAlone(Bytes const& raw, SliceHeader const& h, SliceContext const& c, SliceSegmentStart const& start,
                       int qp)
{
    if (h.dependent || h.qpDeltaEnd == 0)
        throw std::runtime_error("a dependent segment has no QP of its own");
    BitReader in(raw, raw.size() * 8);
    BitWriter out;
    WriteStart(in, out, h, c, c.dependent, start, false);
    in.Seek(h.independentBegin);
    out.Copy(in, h.qpDelta);
    out.SE(qp - c.initQp);
    in.Seek(h.qpDeltaEnd);
    out.Copy(in, h.end);
    // byte_alignment() ends the unit: nothing of the slice data follows.
    return EscapeUnit(out.Close());
}
} // namespace hevcbits
} // namespace testsupport
