/*
 * Builds the archive in two strings: local headers and payloads go straight to the output, while
 * the central directory grows beside it and is appended once all entries are done. The false
 * values a spec asks for go into the central records; the local CRC and sizes stay zero. Each
 * entry's local offset is remembered so that a later one can point at the same data.
 */
#include "ZipBytes.h"

#include <zlib.h>

#include <stdexcept>

namespace testsupport
{
namespace
{
// Zip fields are little-endian; the wider writers build on this one, low half first.
void Put16(std::string& out, std::uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void Put64(std::string& out, std::uint64_t v)
{
    Put32(out, static_cast<std::uint32_t>(v));
    Put32(out, static_cast<std::uint32_t>(v >> 32));
}

std::string RawDeflate(std::string const& data)
{
    z_stream s{};
    // Negative window bits give raw deflate, without the zlib header and trailer, as zip method 8
    // requires.
    if (deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Room for the worst case, since the single Z_FINISH call below must complete the stream.
    std::string out(deflateBound(&s, data.size()) + 16, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(&out[0]);
    s.avail_out = static_cast<uInt>(out.size());
    int const ret = deflate(&s, Z_FINISH);
    deflateEnd(&s);
    if (ret != Z_STREAM_END)
        throw std::runtime_error("deflate");
    out.resize(s.total_out);
    return out;
}

// DOS time counts seconds in steps of two, so 5 stands for 10.
constexpr std::uint32_t DosTime = (12u << 11) | (30u << 5) | 5u;            // 12:30:10
constexpr std::uint32_t DosDate = ((2021u - 1980u) << 9) | (8u << 5) | 18u; // 2021-08-18
constexpr std::uint32_t DescriptorFlag = 0x0008;                            // local sizes and CRC are not used
} // namespace

std::string BuildZip(std::vector<ZipEntrySpec> const& entries)
{
    std::string out;
    std::string central;
    std::vector<std::uint32_t> offsets;
    for (ZipEntrySpec const& e : entries)
    {
        std::string const payload = e.Deflate ? RawDeflate(e.Data) : e.Data;
        // The CRC covers the uncompressed content, whichever method stores it.
        std::uint32_t crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<Bytef const*>(e.Data.data()), static_cast<uInt>(e.Data.size())));
        if (e.FlipCrc)
            crc ^= 0x5A5A5A5Au;
        std::uint64_t const size = e.OverrideSize ? e.DeclaredSize : e.Data.size();
        // 0xFFFFFFFF is itself the marker for "see the zip64 field", so a size of exactly that
        // value needs the extra field too.
        bool const zip64 = size >= 0xFFFFFFFFull;
        std::uint32_t const method = e.Deflate ? 8 : 0;
        std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        // No local header or payload is written for a sharing entry. Its own offset is not yet in
        // the list, so naming itself or a later entry makes at() throw std::out_of_range.
        if (e.ShareDataOf >= 0)
            offset = offsets.at(static_cast<std::size_t>(e.ShareDataOf));
        else
        {
            Put32(out, 0x04034b50);
            Put16(out, zip64 ? 45 : 20);
            Put16(out, DescriptorFlag);
            Put16(out, method);
            Put16(out, DosTime);
            Put16(out, DosDate);
            Put32(out, 0);
            Put32(out, 0);
            Put32(out, 0);
            Put16(out, static_cast<std::uint32_t>(e.Name.size()));
            Put16(out, 0);
            out += e.Name;
            out += payload;
        }
        // Sharing entries are recorded too, which keeps indexes equal to entry positions.
        offsets.push_back(offset);

        std::string extra;
        if (zip64)
        {
            // Only the uncompressed size moves here, hence a length of 8; the compressed size and
            // the offset keep their 32-bit fields.
            Put16(extra, 0x0001);
            Put16(extra, 8);
            Put64(extra, size);
        }
        Put32(central, 0x02014b50);
        Put16(central, e.VersionMadeBy);
        Put16(central, zip64 ? 45 : 20);
        Put16(central, DescriptorFlag);
        Put16(central, method);
        Put16(central, DosTime);
        Put16(central, DosDate);
        Put32(central, crc);
        // The compressed size stays true even when the uncompressed one is overridden.
        Put32(central, static_cast<std::uint32_t>(payload.size()));
        Put32(central, zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size));
        Put16(central, static_cast<std::uint32_t>(e.Name.size()));
        Put16(central, static_cast<std::uint32_t>(extra.size()));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, e.ExternalAttributes);
        Put32(central, offset);
        central += e.Name;
        central += extra;
    }
    // Must be taken before the directory is appended, as the end record needs its start.
    std::uint32_t const centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<std::uint32_t>(entries.size()));
    Put16(out, static_cast<std::uint32_t>(entries.size()));
    Put32(out, static_cast<std::uint32_t>(central.size()));
    Put32(out, centralOffset);
    Put16(out, 0);
    return out;
}
} // namespace testsupport
