/*
 * Walks a classic TIFF block twice over: first the chain of directories from the offset at byte 4,
 * then the Exif and GPS directories that IFD0 points to. One lambda handles each directory and
 * shares the byte order, the problem list, the furthest end and the set of visited offsets with
 * the others. Problems are collected rather than thrown, and only a bad header ends the check at
 * once, leaving extent unwritten.
 */
#include "TiffCheck.h"

#include <algorithm>
#include <set>

namespace testsupport
{
std::vector<std::string> CheckTIFFOffsets(std::vector<std::uint8_t> const& d, std::uint64_t* extent)
{
    // The eight header bytes count as used, so the extent is never below 8.
    std::uint64_t end = 8;
    std::vector<std::string> problems;
    if (d.size() < 8 || !((d[0] == 'I' && d[1] == 'I') || (d[0] == 'M' && d[1] == 'M')))
        return {"no TIFF header"};
    bool const big = d[0] == 'M';
    // Neither reader checks bounds: the caller must have made sure that the bytes at the offset
    // exist.
    auto u16 = [&](std::uint64_t at) -> std::uint32_t {
        return big ? (d[at] << 8) | d[at + 1] : d[at] | (d[at + 1] << 8);
    };
    auto u32 = [&](std::uint64_t at) -> std::uint32_t {
        return big ? (std::uint32_t(d[at]) << 24) | (d[at + 1] << 16) | (d[at + 2] << 8) | d[at + 3]
                   : d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (std::uint32_t(d[at + 3]) << 24);
    };
    // Bytes per value, indexed by TIFF field type: type 3 (SHORT) takes 2, type 5 (RATIONAL) takes
    // 8.
    static unsigned const sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    std::set<std::uint32_t> seen;
    // Answers the next offset; pointers of IFD0 and the thumbnail entries are collected.
    auto walk = [&](std::uint32_t at, std::string const& name, std::uint32_t& exif, std::uint32_t& gps,
                    std::uint32_t& thumb, std::uint32_t& thumbLength) -> std::uint32_t {
        // Answering 0 for a repeated offset also ends the chain, so a directory that links back to
        // itself cannot loop forever.
        if (!seen.insert(at).second)
        {
            problems.push_back(name + " visited twice");
            return 0;
        }
        if (at + 2ull > d.size())
        {
            problems.push_back(name + " outside the data");
            return 0;
        }
        std::uint32_t const n = u16(at);
        // A directory is a 2-byte count, 12 bytes per entry and a 4-byte next offset: 3 entries
        // take 42 bytes. The ull operands keep the sum in 64 bits, where a large offset cannot
        // wrap.
        if (at + 2ull + 12ull * n + 4 > d.size())
        {
            problems.push_back(name + " entries outside the data");
            return 0;
        }
        end = std::max<std::uint64_t>(end, at + 2ull + 12ull * n + 4);
        std::uint32_t last = 0;
        for (std::uint32_t i = 0; i < n; ++i)
        {
            std::uint64_t const e = at + 2 + 12ull * i;
            std::uint32_t const tag = u16(e), type = u16(e + 2), count = u32(e + 4), field = u32(e + 8);
            if (i > 0 && tag < last)
                problems.push_back(name + " entries not in ascending order");
            last = tag;
            // Types above 12 count as 0 bytes, so their values are neither checked nor added to
            // the extent.
            std::uint64_t const bytes = type < 13 ? std::uint64_t(sizes[type]) * count : 0;
            // Up to 4 bytes sit in the entry itself; beyond that the field is an offset. Two
            // SHORTs stay inline, three (6 bytes) do not.
            if (bytes > 4 && field + bytes > d.size())
                problems.push_back(name + " value of tag " + std::to_string(tag) + " outside the data");
            if (bytes > 4)
                end = std::max<std::uint64_t>(end, field + bytes);
            if (tag == 0x8769)
                exif = field;
            if (tag == 0x8825)
                gps = field;
            if (tag == 0x201)
                thumb = field;
            if (tag == 0x202)
                thumbLength = field;
        }
        return u32(at + 2 + 12ull * n);
    };
    std::uint32_t exif = 0, gps = 0, unused = 0, unusedLength = 0;
    std::uint32_t next = u32(4);
    for (int index = 0; next != 0; ++index)
    {
        std::uint32_t thumb = 0, thumbLength = 0;
        // Only IFD0 may set the Exif and GPS pointers; those of later directories land in unused.
        next = walk(next, "IFD" + std::to_string(index), index == 0 ? exif : unused, index == 0 ? gps : unused, thumb,
                    thumbLength);
        if (thumb != 0 && (thumb + 3ull > d.size() || d[thumb] != 0xFF || d[thumb + 1] != 0xD8 ||
                           thumb + std::uint64_t(thumbLength) > d.size()))
            problems.push_back("thumbnail outside the data or without its signature");
        if (thumb != 0)
            end = std::max<std::uint64_t>(end, std::uint64_t(thumb) + thumbLength);
    }
    if (exif != 0)
        walk(exif, "Exif IFD", unused, unused, unused, unusedLength);
    if (gps != 0)
        walk(gps, "GPS IFD", unused, unused, unused, unusedLength);
    if (extent != nullptr)
        *extent = end;
    return problems;
}
} // namespace testsupport
