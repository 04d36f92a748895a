#include "HevcFixture.h"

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

Bytes Escape(Bytes const& raw)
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

class BitReader
{
public:
    BitReader(Bytes const& bytes, std::size_t end) : m_Bytes(bytes), m_End(end) {}

    std::size_t At() const { return m_At; }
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
    return Escape(out.Close());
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

std::vector<unsigned char> MakeHevcStream(HevcOptions const& o)
{
    // Streams are cached per process: ffmpeg takes a while to start.
    static std::mutex lock;
    static std::map<std::string, std::vector<unsigned char>> cache;
    std::string key = o.source + "|" + o.pixelFormat + "|" + std::to_string(o.width) + "x" + std::to_string(o.height) +
                      "|" + o.filter + "|" + std::to_string(o.frames);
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
                          (o.frames > 1 ? ":keyint=1:no-open-gop=1" : "") + " -f hevc - 2>/dev/null";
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

HevcItemParts RewriteItem(HevcItemParts const& parts, UnitRewrite const& rewrite)
{
    // hvcC: box header, 22 bytes of configuration (length size in the last), then arrays of 16-bit-length units.
    Bytes const& c = parts.hvcC;
    if (c.size() < 8 + 23)
        throw std::runtime_error("hvcC too short");
    Bytes record(c.begin() + 8, c.begin() + 8 + 23);
    unsigned const lengthSize = (c[8 + 21] & 3u) + 1;
    std::size_t at = 8 + 23;
    for (unsigned array = 0; array < c[8 + 22]; ++array)
    {
        if (at >= c.size())
            throw std::runtime_error("hvcC ends early");
        record.push_back(c[at]);
        std::uint32_t const count = GetU16(c, at + 1);
        PutU16(record, count);
        at += 3;
        for (std::uint32_t k = 0; k < count; ++k)
        {
            std::uint32_t const length = GetU16(c, at);
            if (at + 2 + length > c.size())
                throw std::runtime_error("hvcC ends early");
            Bytes const unit = RewriteUnit(c.data() + at + 2, length, rewrite);
            PutU16(record, static_cast<std::uint32_t>(unit.size()));
            record.insert(record.end(), unit.begin(), unit.end());
            at += 2 + length;
        }
    }
    HevcItemParts out;
    out.hvcC = Box("hvcC", record);
    Bytes const& d = parts.data;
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
        Bytes const unit = RewriteUnit(d.data() + p, length, rewrite);
        for (unsigned k = lengthSize; k-- > 0;)
            out.data.push_back(static_cast<unsigned char>(unit.size() >> (8 * k)));
        out.data.insert(out.data.end(), unit.begin(), unit.end());
        p += length;
    }
    return out;
}
} // namespace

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
