#include "HevcFixture.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace testsupport
{
namespace
{
// A NAL unit without its emulation prevention bytes (00 00 03 -> 00 00), and back.
Bytes Unescape(unsigned char const* data, std::size_t size)
{
    Bytes out;
    int zeros = 0;
    for (std::size_t i = 0; i < size; ++i)
    {
        if (zeros >= 2 && data[i] == 3)
        {
            zeros = 0;
            continue;
        }
        zeros = data[i] == 0 ? zeros + 1 : 0;
        out.push_back(data[i]);
    }
    return out;
}

class BitReader
{
public:
    BitReader(Bytes const& bytes, std::size_t end) : m_Bytes(bytes), m_End(end) {}

    std::size_t At() const { return m_At; }
    void Seek(std::size_t at) { m_At = at; }
    unsigned Bit()
    {
        if (m_At >= m_End)
            throw std::runtime_error("parameter set ends early");
        unsigned const bit = (m_Bytes[m_At / 8] >> (7 - m_At % 8)) & 1u;
        ++m_At;
        return bit;
    }
    std::uint32_t Bits(unsigned count)
    {
        std::uint32_t value = 0;
        while (count--)
            value = (value << 1) | Bit();
        return value;
    }
    std::uint32_t UE()
    {
        unsigned zeros = 0;
        while (Bit() == 0)
            if (++zeros > 31)
                throw std::runtime_error("bad Exp-Golomb code");
        return static_cast<std::uint32_t>((1ull << zeros) - 1 + Bits(zeros));
    }

private:
    Bytes const& m_Bytes;
    std::size_t m_End;
    std::size_t m_At = 0;
};

class BitWriter
{
public:
    void Bit(unsigned bit)
    {
        if (m_Used % 8 == 0)
            m_Bytes.push_back(0);
        if (bit)
            m_Bytes.back() = static_cast<unsigned char>(m_Bytes.back() | (0x80u >> (m_Used % 8)));
        ++m_Used;
    }
    void Bits(std::uint32_t value, unsigned count)
    {
        while (count--)
            Bit((value >> count) & 1u);
    }
    void UE(std::uint32_t value)
    {
        std::uint64_t const code = std::uint64_t(value) + 1;
        unsigned length = 0;
        while ((code >> length) > 1)
            ++length;
        Bits(0, length);
        for (unsigned k = length + 1; k-- > 0;)
            Bit(static_cast<unsigned>((code >> k) & 1u));
    }
    // rbsp_trailing_bits: a one, then zeros to the byte's end.
    Bytes const& Close()
    {
        Bit(1);
        while (m_Used % 8 != 0)
            Bit(0);
        return m_Bytes;
    }

private:
    Bytes m_Bytes;
    std::size_t m_Used = 0;
};

// Rewrites the payload of an SPS or PPS: reads from `in` and writes to `out` up to some point; the rest is copied.
using UnitRewrite = std::function<void(int type, BitReader& in, BitWriter& out)>;

// One NAL unit (header included), rewritten when it is an SPS or a PPS: unescaped, rewritten bit by bit, closed with
// fresh RBSP trailing bits and escaped again.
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
    if (end <= 2)
        throw std::runtime_error("parameter set without payload");
    unsigned char const last = raw[end - 1];
    unsigned trailing = 0;
    while (((last >> trailing) & 1u) == 0)
        ++trailing;
    BitReader in(raw, end * 8 - trailing - 1);
    BitWriter out;
    out.Bits(in.Bits(16), 16); // NAL unit header
    rewrite(type, in, out);
    for (std::size_t n = in.At(); n < end * 8 - trailing - 1; ++n)
        out.Bit(in.Bit());
    return EscapeUnit(out.Close());
}

// Copies an SPS up to its sps_seq_parameter_set_id, which is left to read.
void CopySpsHead(BitReader& in, BitWriter& out)
{
    std::uint32_t const head = in.Bits(8); // vps id u(4), max_sub_layers_minus1 u(3), nesting u(1)
    if (((head >> 1) & 7u) != 0)
        throw std::runtime_error("SPS with sub-layers");
    out.Bits(head, 8);
    for (int k = 0; k < 12; ++k) // profile_tier_level without sub-layers
        out.Bits(in.Bits(8), 8);
}

UnitRewrite Renumbering(unsigned spsId, unsigned ppsSpsId)
{
    return [spsId, ppsSpsId](int type, BitReader& in, BitWriter& out) {
        if (type == 33)
        {
            CopySpsHead(in, out);
            in.UE();
            out.UE(spsId);
        }
        else
        {
            out.UE(in.UE()); // pps_pic_parameter_set_id
            in.UE();
            out.UE(ppsSpsId);
        }
    };
}

std::uint32_t GetU16(Bytes const& b, std::size_t at)
{
    if (at + 2 > b.size())
        throw std::runtime_error("hvcC ends early");
    return (std::uint32_t(b[at]) << 8) | b[at + 1];
}
} // namespace

std::vector<unsigned char> MakeHevcStream(HevcOptions const& o, std::string const& x265Params)
{
    // Streams are cached per process: ffmpeg takes a while to start.
    static std::mutex lock;
    static std::map<std::string, std::vector<unsigned char>> cache;
    std::string key = o.source + "|" + o.pixelFormat + "|" + std::to_string(o.width) + "x" + std::to_string(o.height) +
                      "|" + o.filter + "|" + std::to_string(o.frames) + "|" + x265Params;
    std::lock_guard<std::mutex> guard(lock);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;

    std::string source = o.source + (o.source.find('=') == std::string::npos ? "=" : ":") +
                         "size=" + std::to_string(o.width) + "x" + std::to_string(o.height) +
                         (o.filter.empty() ? "" : "," + o.filter);
    // The stream comes back on ffmpeg's standard output.
    std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i '" + source + "' -frames:v " +
                          std::to_string(o.frames) + " -pix_fmt " + o.pixelFormat +
                          " -c:v libx265 -x265-params log-level=error" +
                          (o.frames > 1 ? ":keyint=1:no-open-gop=1" : "") +
                          (x265Params.empty() ? "" : ":" + x265Params) + " -f hevc - 2>/dev/null";
    std::vector<unsigned char> bytes;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot start ffmpeg: " + command);
    unsigned char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    if (::pclose(pipe) != 0)
        throw std::runtime_error("ffmpeg failed: " + command);
    if (bytes.empty())
        throw std::runtime_error("ffmpeg wrote nothing: " + command);
    cache[key] = bytes;
    return bytes;
}

Bytes EscapeUnit(Bytes const& raw)
{
    Bytes out;
    int zeros = 0;
    for (unsigned char b : raw)
    {
        if (zeros >= 2 && b <= 3)
        {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

std::vector<Bytes> AnnexBUnits(Bytes const& s)
{
    std::vector<Bytes> units;
    std::size_t begin = std::string::npos;
    auto close = [&](std::size_t end) {
        while (end > begin && s[end - 1] == 0)
            --end;
        units.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(begin),
                           s.begin() + static_cast<std::ptrdiff_t>(end));
    };
    for (std::size_t i = 0; i + 3 <= s.size();)
    {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1)
        {
            ++i;
            continue;
        }
        if (begin != std::string::npos)
            close(i);
        i += 3;
        begin = i;
    }
    if (begin != std::string::npos)
        close(s.size());
    return units;
}

Bytes JoinAnnexB(std::vector<Bytes> const& units)
{
    Bytes out;
    for (Bytes const& unit : units)
    {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

Bytes FirstUnitOfType(Bytes const& annexB, unsigned type)
{
    for (Bytes const& unit : AnnexBUnits(annexB))
        if (!unit.empty() && ((unit[0] >> 1) & 63u) == type)
            return unit;
    throw std::runtime_error("no unit of type " + std::to_string(type));
}

Bytes WithTail(Bytes const& annexB, unsigned type, Bytes const& tail)
{
    std::vector<Bytes> units = AnnexBUnits(annexB);
    for (Bytes& unit : units)
        if (!unit.empty() && ((unit[0] >> 1) & 63u) == type)
            unit.insert(unit.end(), tail.begin(), tail.end());
    return JoinAnnexB(units);
}

Bytes AccessUnitDelimiter()
{
    // Type 35, layer 0, temporal id 1; pic_type 2 (I, P or B slices) and the trailing bits.
    return {0x46, 0x01, 0x50};
}

std::size_t PacketBytes(HevcItemParts const& parts)
{
    // The box header and the record's 22 fixed bytes, then the arrays.
    Bytes const& c = parts.hvcC;
    std::size_t at = 8 + 22;
    if (c.size() <= at)
        throw std::runtime_error("hvcC ends early");
    std::size_t bytes = parts.data.size();
    bool seen[3] = {false, false, false};
    for (unsigned arrays = c[at++]; arrays > 0; --arrays)
    {
        unsigned const type = at < c.size() ? c[at] & 63u : 0;
        std::uint32_t const count = GetU16(c, at + 1);
        at += 3;
        for (std::uint32_t n = 0; n < count; ++n)
        {
            std::uint32_t const length = GetU16(c, at);
            at += 2 + length;
            if (type >= 32 && type <= 34 && !seen[type - 32])
            {
                seen[type - 32] = true;
                bytes += 4 + length;
            }
        }
    }
    return bytes;
}

Bytes FillerUnit(std::size_t bytes)
{
    // Type 38, layer 0, temporal id 1; then the ff bytes and the trailing bits.
    Bytes unit(bytes + 3, 0xFF);
    unit[0] = 0x4C;
    unit[1] = 0x01;
    unit.back() = 0x80;
    return unit;
}

HevcItemParts UnitsInFront(HevcItemParts parts, Bytes const& unit, std::size_t copies, int lengthSize)
{
    Bytes front;
    front.reserve((unit.size() + static_cast<std::size_t>(lengthSize)) * copies + parts.data.size());
    for (std::size_t n = 0; n < copies; ++n)
    {
        for (int k = lengthSize - 1; k >= 0; --k)
            front.push_back(static_cast<unsigned char>(unit.size() >> (8 * k)));
        front.insert(front.end(), unit.begin(), unit.end());
    }
    front.insert(front.end(), parts.data.begin(), parts.data.end());
    parts.data = std::move(front);
    return parts;
}

HevcItemParts CodedPicture(int width, int height, std::string const& source, int lengthSize)
{
    return SplitAnnexB(MakeHevcStream({width, height, source, "yuvj420p"}), lengthSize);
}

HevcItemParts CodedPicture(HevcOptions const& options, std::string const& x265Params, int lengthSize)
{
    return SplitAnnexB(MakeHevcStream(options, x265Params), lengthSize);
}

namespace
{
Bytes RewriteAnnexB(Bytes const& s, UnitRewrite const& rewrite)
{
    // Units lie between 00 00 01 start codes; zeros before a start code belong to it.
    Bytes out;
    std::size_t i = 0, begin = std::string::npos;
    auto flush = [&](std::size_t end) {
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

// The units of an hvcC record (box header, 22 bytes of configuration with the length size in the last, then arrays
// of 16-bit-length units), each as `visit` is handed it with the array's type byte.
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

HevcItemParts RewriteItem(HevcItemParts const& parts, UnitRewrite const& rewrite)
{
    std::vector<Bytes> sets = RecordUnits(parts), units = ItemUnits(parts);
    for (Bytes& set : sets)
        set = RewriteUnit(set.data(), set.size(), rewrite);
    for (Bytes& unit : units)
        unit = RewriteUnit(unit.data(), unit.size(), rewrite);
    return WithItemUnits(WithRecordUnits(parts, sets), units);
}

// What reading a slice segment's header takes from its picture's parameter sets (the record's first SPS and PPS).
struct SliceContext
{
    unsigned chromaArrayType = 1;
    bool separatePlanes = false;
    bool sao = false;
    std::uint32_t ctbs = 0; // PicSizeInCtbsY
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

    unsigned AddressBits() const
    {
        unsigned bits = 0;
        while ((1ull << bits) < ctbs)
            ++bits;
        return bits;
    }
};

void ReadSequence(Bytes const& raw, SliceContext& c)
{
    BitReader in(raw, raw.size() * 8);
    in.Bits(16);
    if (((in.Bits(8) >> 1) & 7u) != 0)
        throw std::runtime_error("SPS with sub-layers");
    for (int k = 0; k < 12; ++k) // profile_tier_level without sub-layers
        in.Bits(8);
    in.UE();
    unsigned const chroma = in.UE();
    c.separatePlanes = chroma == 3 && in.Bit() != 0;
    c.chromaArrayType = c.separatePlanes ? 0 : chroma;
    std::uint32_t const width = in.UE(), height = in.UE();
    if (in.Bit())
        for (int k = 0; k < 4; ++k)
            in.UE();
    for (int k = 0; k < 3; ++k) // bit depths, picture order count bits
        in.UE();
    in.Bit();
    for (int k = 0; k < 3; ++k) // the one sub-layer's ordering
        in.UE();
    unsigned const ctbLog2 = in.UE() + 3 + in.UE();
    for (int k = 0; k < 4; ++k) // transform block sizes and depths
        in.UE();
    if (in.Bit() && in.Bit())
        throw std::runtime_error("SPS with scaling lists");
    in.Bit(); // amp
    c.sao = in.Bit() != 0;
    std::uint32_t const side = 1u << ctbLog2;
    c.ctbs = ((width + side - 1) / side) * ((height + side - 1) / side);
}

void ReadPicture(Bytes const& raw, SliceContext& c)
{
    BitReader in(raw, raw.size() * 8);
    in.Bits(16);
    in.UE();
    in.UE();
    c.dependent = in.Bit() != 0;
    c.outputFlag = in.Bit() != 0;
    c.extraBits = in.Bits(3);
    in.Bits(2); // sign hiding, CABAC init
    for (int k = 0; k < 3; ++k)
        in.UE();
    in.Bits(2);
    if (in.Bit())
        in.UE();
    in.UE();
    in.UE();
    c.chromaQpOffsets = in.Bit() != 0;
    in.Bits(3);
    c.tiles = in.Bit() != 0;
    c.wavefronts = in.Bit() != 0;
    if (c.tiles)
    {
        std::uint32_t const columns = in.UE(), rows = in.UE();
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
    if (in.Bit())
        throw std::runtime_error("PPS with extensions");
}

SliceContext ReadContext(HevcItemParts const& parts)
{
    SliceContext c;
    bool sps = false, pps = false;
    ForEachRecordUnit(parts.hvcC, [&](unsigned char, Bytes const& unit) {
        int const type = unit.size() < 2 ? -1 : (unit[0] >> 1) & 63;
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

// A slice segment header as read: its start, and where (in bits of the unescaped unit) the fields of an independent
// segment, and those every segment carries (entry points, extension), end; the slice data's first byte.
struct SliceHeader
{
    unsigned type = 0;
    bool first = false;
    unsigned noOutput = 0;
    std::uint32_t ppsId = 0;
    bool dependent = false;
    std::size_t independentBegin = 0;
    std::size_t independentEnd = 0;
    std::size_t end = 0;
    std::size_t dataByte = 0;
};

bool IsIntraRandomAccess(unsigned type)
{
    return type >= 16 && type <= 23;
}

SliceHeader ReadSliceHeader(Bytes const& raw, SliceContext const& c)
{
    SliceHeader h;
    BitReader in(raw, raw.size() * 8);
    h.type = (in.Bits(16) >> 9) & 63;
    h.first = in.Bit() != 0;
    if (IsIntraRandomAccess(h.type))
        h.noOutput = in.Bit();
    h.ppsId = in.UE();
    if (!h.first)
    {
        h.dependent = c.dependent && in.Bit() != 0;
        in.Bits(c.AddressBits());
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
        if (h.type != 19 && h.type != 20)
            throw std::runtime_error("not an IDR's slice");
        bool luma = false, chroma = false;
        if (c.sao)
        {
            luma = in.Bit() != 0;
            chroma = c.chromaArrayType != 0 && in.Bit() != 0;
        }
        in.UE(); // slice_qp_delta
        if (c.chromaQpOffsets)
        {
            in.UE();
            in.UE();
        }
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
        if (c.loopFilterAcrossSlices && (luma || chroma || !disabled))
            in.Bit();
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

Bytes WriteSliceSegment(Bytes const& raw, SliceHeader const& h, SliceContext const& c, bool dependentAllowed,
                        SliceSegmentStart const& start)
{
    bool const dependent = !start.first && dependentAllowed && start.dependent;
    if (h.dependent && !dependent)
        throw std::runtime_error("a dependent segment lacks the fields of an independent one");
    BitReader in(raw, raw.size() * 8);
    BitWriter out;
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
    in.Seek(dependent ? h.independentEnd : h.independentBegin);
    while (in.At() < h.end)
        out.Bit(in.Bit());
    Bytes unit = out.Close();
    unit.insert(unit.end(), raw.begin() + static_cast<std::ptrdiff_t>(h.dataByte), raw.end());
    return EscapeUnit(unit);
}
} // namespace

std::vector<Bytes> RecordUnits(HevcItemParts const& parts)
{
    std::vector<Bytes> units;
    ForEachRecordUnit(parts.hvcC, [&](unsigned char, Bytes const& unit) { units.push_back(unit); });
    return units;
}

HevcItemParts WithRecordUnits(HevcItemParts parts, std::vector<Bytes> const& units)
{
    // The record's configuration is kept; each run of units of one type is an array, complete.
    Bytes const& c = parts.hvcC;
    ForEachRecordUnit(c, [](unsigned char, Bytes const&) {});
    Bytes record(c.begin() + 8, c.begin() + 8 + 23);
    record[22] = 0;
    int lastType = -1;
    std::size_t countAt = 0;
    for (Bytes const& unit : units)
    {
        int const type = unit.empty() ? 0 : (unit[0] >> 1) & 63;
        if (type != lastType)
        {
            record.push_back(static_cast<unsigned char>(0x80 | type));
            countAt = record.size();
            PutU16(record, 0);
            ++record[22];
            lastType = type;
        }
        std::uint32_t const count = GetU16(record, countAt) + 1;
        record[countAt] = static_cast<unsigned char>(count >> 8);
        record[countAt + 1] = static_cast<unsigned char>(count);
        PutU16(record, static_cast<std::uint32_t>(unit.size()));
        record.insert(record.end(), unit.begin(), unit.end());
    }
    parts.hvcC = Box("hvcC", record);
    return parts;
}

std::vector<Bytes> ItemUnits(HevcItemParts const& parts)
{
    unsigned const lengthSize = ForEachRecordUnit(parts.hvcC, [](unsigned char, Bytes const&) {});
    Bytes const& d = parts.data;
    std::vector<Bytes> units;
    for (std::size_t p = 0; p < d.size();)
    {
        if (p + lengthSize > d.size())
            throw std::runtime_error("unit length past the item's end");
        std::uint32_t length = 0;
        for (unsigned k = 0; k < lengthSize; ++k)
            length = (length << 8) | d[p + k];
        p += lengthSize;
        if (length > d.size() - p)
            throw std::runtime_error("unit past the item's end");
        units.emplace_back(d.begin() + static_cast<std::ptrdiff_t>(p),
                           d.begin() + static_cast<std::ptrdiff_t>(p + length));
        p += length;
    }
    return units;
}

HevcItemParts WithItemUnits(HevcItemParts parts, std::vector<Bytes> const& units)
{
    unsigned const lengthSize = ForEachRecordUnit(parts.hvcC, [](unsigned char, Bytes const&) {});
    parts.data.clear();
    for (Bytes const& unit : units)
    {
        for (unsigned k = lengthSize; k-- > 0;)
            parts.data.push_back(static_cast<unsigned char>(unit.size() >> (8 * k)));
        parts.data.insert(parts.data.end(), unit.begin(), unit.end());
    }
    return parts;
}

Bytes RewriteSliceSegment(HevcItemParts const& parts, Bytes const& segment, SliceSegmentStart const& start)
{
    SliceContext const c = ReadContext(parts);
    Bytes const raw = Unescape(segment.data(), segment.size());
    return WriteSliceSegment(raw, ReadSliceHeader(raw, c), c, c.dependent, start);
}

HevcItemParts WithSliceSegmentCopies(HevcItemParts const& parts, std::vector<int> const& addresses)
{
    std::vector<Bytes> units = ItemUnits(parts);
    auto const segment =
        std::find_if(units.begin(), units.end(), [](Bytes const& unit) { return ((unit[0] >> 1) & 63) < 32; });
    if (segment == units.end())
        throw std::runtime_error("no slice segment");
    Bytes const first = *segment;
    for (int address : addresses)
    {
        SliceSegmentStart start;
        start.first = address < 0;
        start.address = static_cast<std::uint32_t>(address < 0 ? 0 : address);
        units.push_back(RewriteSliceSegment(parts, first, start));
    }
    return WithItemUnits(parts, units);
}

HevcItemParts AllowDependentSegments(HevcItemParts const& parts)
{
    SliceContext const c = ReadContext(parts);
    if (c.dependent)
        return parts;
    HevcItemParts out = RewriteItem(parts, [](int type, BitReader& in, BitWriter& w) {
        if (type != 34)
            return;
        w.UE(in.UE()); // pps_pic_parameter_set_id
        w.UE(in.UE()); // pps_seq_parameter_set_id
        in.Bit();
        w.Bit(1); // dependent_slice_segments_enabled_flag
    });
    std::vector<Bytes> units = ItemUnits(out);
    for (Bytes& unit : units)
    {
        if (unit.empty() || ((unit[0] >> 1) & 63) >= 32)
            continue;
        Bytes const raw = Unescape(unit.data(), unit.size());
        SliceHeader const h = ReadSliceHeader(raw, c);
        if (!h.first)
        {
            BitReader in(raw, raw.size() * 8);
            in.Seek(h.independentBegin - c.AddressBits());
            SliceSegmentStart start;
            start.address = in.Bits(c.AddressBits());
            unit = WriteSliceSegment(raw, h, c, true, start);
        }
    }
    return WithItemUnits(out, units);
}

Bytes RenumberParameterSets(Bytes const& annexB, unsigned spsId, unsigned ppsSpsId)
{
    return RewriteAnnexB(annexB, Renumbering(spsId, ppsSpsId));
}

HevcItemParts RenumberParameterSets(HevcItemParts const& parts, unsigned spsId, unsigned ppsSpsId)
{
    return RewriteItem(parts, Renumbering(spsId, ppsSpsId));
}

HevcItemParts ResizeParameterSets(HevcItemParts const& parts, std::uint32_t codedWidth, std::uint32_t codedHeight,
                                  std::uint32_t shownWidth, std::uint32_t shownHeight)
{
    if (shownWidth > codedWidth || shownHeight > codedHeight || (codedWidth - shownWidth) % 2 != 0 ||
        (codedHeight - shownHeight) % 2 != 0)
        throw std::runtime_error("a 4:2:0 conformance window crops whole chroma samples");
    return RewriteItem(parts, [=](int type, BitReader& in, BitWriter& out) {
        if (type != 33)
            return;
        CopySpsHead(in, out);
        out.UE(in.UE()); // sps_seq_parameter_set_id
        std::uint32_t const chroma = in.UE();
        if (chroma != 1)
            throw std::runtime_error("SPS not 4:2:0");
        out.UE(chroma);
        in.UE();
        in.UE();
        out.UE(codedWidth);
        out.UE(codedHeight);
        if (in.Bit())
            for (int k = 0; k < 4; ++k)
                in.UE();
        bool const window = shownWidth != codedWidth || shownHeight != codedHeight;
        out.Bit(window ? 1u : 0u);
        if (window)
        {
            // Offsets in chroma samples: left, right, top, bottom.
            out.UE(0);
            out.UE((codedWidth - shownWidth) / 2);
            out.UE(0);
            out.UE((codedHeight - shownHeight) / 2);
        }
    });
}
} // namespace testsupport
