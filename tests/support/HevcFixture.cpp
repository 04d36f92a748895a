/*
 * Runs ffmpeg to code small HEVC pictures, then edits them into the variants tests need. Streams
 * are Annex-B bytes or an item's parts, whose hvcC holds parameter sets and whose data holds
 * length-prefixed units. An edit splits either form into plain units, changes, adds or swaps some,
 * and joins them again; parts come back as a new value. Changes inside a unit run on unescaped
 * bits through the HevcBits helpers, and a slice header can be read only once the record's SPS and
 * PPS have given its context. The stream cache is the one state shared between calls.
 */
#include "HevcFixture.h"

#include "HevcBits.h"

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
using namespace hevcbits;

namespace
{
// Both kinds of set end their rewrite right behind the changed id, so everything after it is
// copied by the caller. A PPS keeps its own id, so slices still find it; only the SPS it names
// changes.
UnitRewrite Renumbering(unsigned spsId, unsigned ppsSpsId)
{
    return [spsId, ppsSpsId](int type, BitReader& in, BitWriter& out) {
        if (type == 33)
        {
            CopySpsHead(in, out);
            // The old id is read and dropped to bring the reader behind it. Old and new codes may
            // differ in length (0 takes one bit, 3 takes five, 00100), which shifts every later
            // bit of the unit.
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
} // namespace

std::vector<unsigned char> MakeHevcStream(HevcOptions const& o, std::string const& x265Params)
{
    // Streams are cached per process: ffmpeg takes a while to start.
    static std::mutex lock;
    static std::map<std::string, std::vector<unsigned char>> cache;
    // The key names every option and parameter that goes into the command below; an option added
    // there has to be added here too, or two different streams would share an entry.
    std::string key = o.source + "|" + o.pixelFormat + "|" + std::to_string(o.width) + "x" + std::to_string(o.height) +
                      "|" + o.filter + "|" + std::to_string(o.frames) + "|" + x265Params;
    // Held while ffmpeg runs, so threads asking for the same stream get one run and the later ones
    // find it cached.
    std::lock_guard<std::mutex> guard(lock);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;

    // The size joins the source's options: "testsrc" becomes "testsrc=size=64x48", while
    // "color=c=red", which has an equals sign already, becomes "color=c=red:size=64x48".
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
    // popen starts a shell, so it succeeds even where ffmpeg is not installed; that and every
    // coding error show only in this exit status, as the error output is discarded.
    if (::pclose(pipe) != 0)
        throw std::runtime_error("ffmpeg failed: " + command);
    if (bytes.empty())
        throw std::runtime_error("ffmpeg wrote nothing: " + command);
    // Reached by complete streams only: a failed run has thrown before this and is tried again at
    // the next call.
    cache[key] = bytes;
    return bytes;
}

Bytes EscapeUnit(Bytes const& raw)
{
    Bytes out;
    int zeros = 0;
    for (unsigned char b : raw)
    {
        // For 00 00 00 01 the third zero finds two before it, so 03 goes in front of it and the
        // result is 00 00 03 00 01.
        if (zeros >= 2 && b <= 3)
        {
            out.push_back(3);
            // The inserted 03 breaks the run, and the byte itself is counted afresh below: six
            // zeros become 00 00 03 00 00 03 00 00.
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
    // npos means that no start code has been met yet; bytes in front of the first one belong to no
    // unit and are dropped.
    std::size_t begin = std::string::npos;
    auto close = [&](std::size_t end) {
        // The search matches the three bytes 00 00 01, so the extra zero of a four-byte start code
        // is still at the end of the unit before it and is cut here. Zeros a unit itself ended in
        // go with it. Two start codes in a row give an empty unit.
        while (end > begin && s[end - 1] == 0)
            --end;
        units.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(begin),
                           s.begin() + static_cast<std::ptrdiff_t>(end));
    };
    // Written as a sum because size() - 3 would wrap around for a stream shorter than three bytes.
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
        if (UnitType(unit) == type)
            return unit;
    throw std::runtime_error("no unit of type " + std::to_string(type));
}

// The tail goes in as it is, without emulation prevention, and start codes come out four bytes
// long whatever they were. Zeros at the tail's end are lost if the result is split by AnnexBUnits
// again.
Bytes WithTail(Bytes const& annexB, unsigned type, Bytes const& tail)
{
    std::vector<Bytes> units = AnnexBUnits(annexB);
    for (Bytes& unit : units)
        if (UnitType(unit) == type)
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
    // This is the index of the byte that counts the arrays, so a record must be at least 31 bytes
    // long.
    std::size_t at = 8 + 22;
    if (c.size() <= at)
        throw std::runtime_error("hvcC ends early");
    std::size_t bytes = parts.data.size();
    bool seen[3] = {false, false, false};
    for (unsigned arrays = c[at++]; arrays > 0; --arrays)
    {
        // The low six bits are the unit type; the bits above it, with the completeness flag, are
        // masked off.
        unsigned const type = at < c.size() ? c[at] & 63u : 0;
        std::uint32_t const count = GetU16(c, at + 1);
        at += 3;
        for (std::uint32_t n = 0; n < count; ++n)
        {
            std::uint32_t const length = GetU16(c, at);
            // Moves on for units that are not counted too, since the next length lies right behind
            // this unit.
            at += 2 + length;
            // Only the first VPS, SPS and PPS count, wherever their arrays lie. With sets of 24,
            // 40 and 7 bytes and 1000 bytes of data the answer is 1000 + 28 + 44 + 11 = 1083.
            if (type >= 32 && type <= 34 && !seen[type - 32])
            {
                seen[type - 32] = true;
                bytes += 4 + length;
            }
        }
    }
    return bytes;
}

// No byte of the unit is zero, so it needs no escaping. With `bytes` 0 it is 4C 01 80, the header
// and trailing bits alone.
Bytes FillerUnit(std::size_t bytes)
{
    // Type 38, layer 0, temporal id 1; then the ff bytes and the trailing bits.
    Bytes unit(bytes + 3, 0xFF);
    unit[0] = 0x4C;
    unit[1] = 0x01;
    unit.back() = 0x80;
    return unit;
}

// lengthSize has to be the one the item's hvcC states, which is not compared here, and the unit's
// size has to fit in it: 255 bytes at most for a length of one byte.
HevcItemParts UnitsInFront(HevcItemParts parts, Bytes const& unit, std::size_t copies, int lengthSize)
{
    Bytes front;
    front.reserve((unit.size() + static_cast<std::size_t>(lengthSize)) * copies + parts.data.size());
    for (std::size_t n = 0; n < copies; ++n)
    {
        // Highest byte first: a unit of 258 bytes behind a 4-byte length starts with 00 00 01 02.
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
    // The 8 bytes of box header are left out because Box makes them anew. Of the 23 bytes taken,
    // the last counts the arrays and starts again from 0.
    Bytes record(c.begin() + 8, c.begin() + 8 + 23);
    record[22] = 0;
    int lastType = -1;
    std::size_t countAt = 0;
    for (Bytes const& unit : units)
    {
        // An empty unit is given type 0 here, since the 64 that UnitType answers would not fit in
        // the six type bits of the array's header.
        int const type = unit.empty() ? 0 : (unit[0] >> 1) & 63;
        // Only neighbours share an array, so the order given is kept: SPS, PPS, SPS makes three
        // arrays.
        if (type != lastType)
        {
            // The top bit marks the array as complete; a PPS array (type 34) starts with A2.
            record.push_back(static_cast<unsigned char>(0x80 | type));
            // Kept as an index, not a pointer, because the record may move as it grows. The count
            // there starts at 0 and is raised in place for each unit of the run.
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

HevcItemParts WithRecordPps(HevcItemParts const& parts, Bytes const& pps)
{
    std::vector<Bytes> sets = RecordUnits(parts);
    // Every PPS of the record is replaced, so a record of several ends up with as many copies of
    // this one. PPS units in the item's data stay.
    for (Bytes& set : sets)
        if (UnitType(set) == 34)
            set = pps;
    return WithRecordUnits(parts, sets);
}

std::vector<Bytes> ItemUnits(HevcItemParts const& parts)
{
    // The record is walked for its length size alone, so the visitor does nothing.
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
        // Compared with what remains, not as p + length, so that a huge length cannot overflow;
        // the check above keeps p within the data. A length of 0 is accepted and gives an empty
        // unit.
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
    // The header's positions count bits of the unescaped unit, so reading and writing must share
    // the same `raw`. Whether a dependent flag is written follows the item's own PPS.
    return WriteSliceSegment(raw, ReadSliceHeader(raw, c), c, c.dependent, start);
}

namespace
{
// A later segment at the address, or the first of another picture where it is negative.
SliceSegmentStart StartAt(int address)
{
    SliceSegmentStart start;
    start.first = address < 0;
    start.address = static_cast<std::uint32_t>(address < 0 ? 0 : address);
    return start;
}
} // namespace

HevcItemParts WithSliceSegmentCopies(HevcItemParts const& parts, std::vector<int> const& addresses)
{
    std::vector<Bytes> units = ItemUnits(parts);
    // A copy, not a reference: the push_back calls below may move the units while this one is
    // still being read.
    Bytes const first = units[FirstSegment(units)];
    for (int address : addresses)
        units.push_back(RewriteSliceSegment(parts, first, StartAt(address)));
    return WithItemUnits(parts, units);
}

Bytes NoDataSegment(HevcItemParts const& parts, SliceSegmentStart const& start, int qp)
{
    SliceContext const c = ReadContext(parts);
    std::vector<Bytes> const units = ItemUnits(parts);
    Bytes const& first = units[FirstSegment(units)];
    Bytes const raw = Unescape(first.data(), first.size());
    Bytes unit = WriteHeaderAlone(raw, ReadSliceHeader(raw, c), c, start, qp);
    // Added behind the finished, already escaped unit: passed through EscapeUnit, these zeros
    // would get 03 bytes among them.
    unit.insert(unit.end(), 8, 0);
    return unit;
}

HevcItemParts WithNoDataSegments(HevcItemParts const& parts, std::vector<int> const& addresses, int qp, bool ownFirst)
{
    std::vector<Bytes> units = ItemUnits(parts);
    std::size_t const at = FirstSegment(units);
    // Replacing the first segment does not disturb the loop below, since NoDataSegment takes its
    // header from the unchanged `parts` each time.
    if (!ownFirst)
        units[at] = NoDataSegment(parts, StartAt(-1), qp);
    for (int address : addresses)
        units.push_back(NoDataSegment(parts, StartAt(address), qp));
    return WithItemUnits(parts, units);
}

std::vector<int> RisingAddresses(int first, int last)
{
    std::vector<int> addresses;
    for (int address = first; address <= last; ++address)
        addresses.push_back(address);
    return addresses;
}

std::vector<int> PicturesStartingAgain(int last, std::size_t count)
{
    std::vector<int> addresses;
    // With `last` 3 and `count` 6 this gives 1, 2, 3, -1, 1, 2. The opening run leaves out address
    // 0 because the item's own first segment is there already, so `last` has to be at least 1.
    while (addresses.size() < count)
        for (int address = addresses.empty() ? 1 : 0; address <= last && addresses.size() < count; ++address)
            addresses.push_back(address == 0 ? -1 : address);
    return addresses;
}

HevcItemParts AllowDependentSegments(HevcItemParts const& parts)
{
    // Taken from the item before its PPS changes, because its slice headers were written under
    // that PPS and must be read with it, even after the sets are rewritten.
    SliceContext const c = ReadContext(parts);
    if (c.dependent)
        return parts;
    HevcItemParts out = RewriteItem(parts, [](int type, BitReader& in, BitWriter& w) {
        // Returning with nothing read or written leaves an SPS's payload as it was, since the rest
        // of it is copied.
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
        // Types from 32 up are parameter sets, SEI and the like, which have no slice header; an
        // empty unit, type 64, is skipped as well.
        if (UnitType(unit) >= 32)
            continue;
        Bytes const raw = Unescape(unit.data(), unit.size());
        SliceHeader const h = ReadSliceHeader(raw, c);
        // A picture's first segment never carries the flag, so its bytes are left alone. A later
        // one is written again at its own address with the flag clear, one bit longer, which is
        // why its byte alignment is made anew.
        if (!h.first)
        {
            SliceSegmentStart start;
            start.address = h.address;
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

namespace
{
// Every SPS with the coded size (kept where 0) and the conformance window (offsets in chroma samples; none where all
// are 0); `check` sees the chroma format first.
HevcItemParts WithSequenceSize(HevcItemParts const& parts, std::uint32_t codedWidth, std::uint32_t codedHeight,
                               ConformanceWindow const& window, std::function<void(std::uint32_t chroma)> const& check)
{
    return RewriteItem(parts, [=](int type, BitReader& in, BitWriter& out) {
        if (type != 33)
            return;
        CopySpsHead(in, out);
        CopyUE(in, out); // sps_seq_parameter_set_id
        std::uint32_t const chroma = CopyUE(in, out);
        // Called before the size is written, so that a caller can refuse a chroma format by
        // throwing.
        check(chroma);
        if (chroma == 3)
            CopyBits(in, out, 1); // separate_colour_plane_flag
        // Both are read even when they are replaced, to bring the reader to the conformance window
        // flag.
        std::uint32_t const width = in.UE(), height = in.UE();
        out.UE(codedWidth != 0 ? codedWidth : width);
        out.UE(codedHeight != 0 ? codedHeight : height);
        // An existing window's four offsets are read and dropped; the new window replaces them and
        // is not added to them.
        if (in.Bit())
            for (int k = 0; k < 4; ++k)
                in.UE();
        bool const cropped = window.left != 0 || window.right != 0 || window.top != 0 || window.bottom != 0;
        out.Bit(cropped ? 1u : 0u);
        if (cropped)
            for (std::uint32_t offset : {window.left, window.right, window.top, window.bottom})
                out.UE(offset);
    });
}
} // namespace

HevcItemParts ResizeParameterSets(HevcItemParts const& parts, std::uint32_t codedWidth, std::uint32_t codedHeight,
                                  std::uint32_t shownWidth, std::uint32_t shownHeight)
{
    // The size comparisons come first because the differences are unsigned and would wrap around
    // if the shown size were the larger.
    if (shownWidth > codedWidth || shownHeight > codedHeight || (codedWidth - shownWidth) % 2 != 0 ||
        (codedHeight - shownHeight) % 2 != 0)
        throw std::runtime_error("a 4:2:0 conformance window crops whole chroma samples");
    bool const cropped = shownWidth != codedWidth || shownHeight != codedHeight;
    // Offsets count chroma samples, two luma samples each in 4:2:0: 1920 x 1088 shown as 1920 x
    // 1080 gives a bottom offset of 8 / 2 = 4.
    ConformanceWindow const window{0, (codedWidth - shownWidth) / 2, 0, (codedHeight - shownHeight) / 2};
    return WithSequenceSize(parts, codedWidth, codedHeight, window, [cropped](std::uint32_t chroma) {
        if (chroma != 1 && cropped)
            throw std::runtime_error("SPS not 4:2:0: no conformance window written");
    });
}

HevcItemParts WithConformanceWindow(HevcItemParts const& parts, ConformanceWindow const& window)
{
    // Sizes of 0 keep the coded size, and the empty check lets every chroma format through, as
    // these offsets are already in chroma samples.
    return WithSequenceSize(parts, 0, 0, window, [](std::uint32_t) {});
}
} // namespace testsupport
