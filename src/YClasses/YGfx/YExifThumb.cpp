// The IFD1 thumbnail of an EXIF block: reading, adding to TIFF data, replacing inside a JPEG file.
#include "YGfx/YExif.h"
#include "YGfx/YExifInternal.h"

#include "YBuffer/YBuffer.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

using namespace YExifInternal;

namespace
{
constexpr std::uint16_t kJPEGCompression = 6;
// The SOI marker and the first byte of the marker that follows it.
constexpr std::uint8_t kJPEGSignature[3] = {0xFF, 0xD8, 0xFF};
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Reading

bool YExif::HasThumb(bool& isJPEG) const
{
    // isJPEG is set only when a compression entry exists, and even if the offset or size entry is
    // then missing. Callers therefore initialise it and read it together with the result.
    // LocateThumb is more lenient: it accepts a missing compression entry in a block from a JPEG
    // file.
    if (m_IFDs.size() < 2)
        return false;
    ITag const* compression = FindInIFD1(YExifDefs::Tag_Compression);
    if (compression != nullptr)
        isJPEG = compression->ValueU16() == kJPEGCompression;
    return compression != nullptr && FindInIFD1(YExifDefs::Tag_JPEG_If_Offset) != nullptr &&
           FindInIFD1(YExifDefs::Tag_JPEG_If_ByteCount) != nullptr;
}

bool YExif::HasThumb() const
{
    bool isJPEG = false;
    return HasThumb(isJPEG) && isJPEG;
}

// This is the recorded byte count as it stands, without the correction GetThumbOffsetCore makes
// for a displaced thumbnail.
std::uint32_t YExif::GetThumbSize() const
{
    ITag const* size = FindInIFD1(YExifDefs::Tag_JPEG_If_ByteCount);
    return size == nullptr ? 0 : size->ValueU32();
}

// Common lookup behind GetThumbInfo and GetThumbOffsetCore; who only names the operation in the
// log. The offset it returns counts from the TIFF header, not from the start of the buffer, and
// neither offset nor size has been compared with the buffer yet. Without a compression entry,
// compression keeps the caller's value, which is why callers start it at 0.
bool YExif::LocateThumb(std::uint64_t& offset, std::uint64_t& size, std::uint16_t& compression, char const* who) const
{
    if (m_pBuffer == nullptr || m_IFDs.size() < 2)
        return false;
    ITag const* tag = FindInIFD1(YExifDefs::Tag_Compression);
    if (tag == nullptr)
    {
        // A block from a JPEG file without the entry is taken as a JPEG thumbnail.
        if (!m_IsJPEG)
            return false;
    }
    else
    {
        compression = tag->ValueU16();
        if (compression != kJPEGCompression)
        {
            YLogLine(LOG_CH_ERROR) << "Exif parser - " << who << " - unsupported compression - only JPEG supported - "
                                   << compression;
            return false;
        }
    }
    ITag const* start = FindInIFD1(YExifDefs::Tag_JPEG_If_Offset);
    if (start == nullptr)
    {
        YLogLine(LOG_CH_ERROR) << "Exif parser - " << who << " - missing thumb start offset tag";
        return false;
    }
    ITag const* length = FindInIFD1(YExifDefs::Tag_JPEG_If_ByteCount);
    if (length == nullptr)
    {
        YLogLine(LOG_CH_ERROR) << "Exif parser - " << who << " - missing thumb size tag";
        return false;
    }
    offset = start->ValueU32();
    size = length->ValueU32();
    return true;
}

bool YExif::GetThumbInfo(std::uint64_t& offset, std::uint64_t& size, std::uint16_t& compression) const
{
    try
    {
        return LocateThumb(offset, size, compression, "GetThumbInfo");
    }
    catch (YException& e)
    {
        LogException(LOG_CH_ERROR, false, e, "GetThumbInfo", Y_SRC_FILE, __LINE__);
        return false;
    }
}

// Finds where the thumbnail really starts. The recorded offset is only a first guess, and the JPEG
// signature is searched from there within a limited window. With the TIFF header at 12, an offset
// of 500 and a size of 3000, the search starts at 512. A signature at 520 gives position 520 and
// size 2992.
bool YExif::GetThumbOffsetCore(std::uint64_t& position, std::uint64_t& size) const
{
    std::uint64_t offset = 0;
    std::uint16_t compression = 0;
    if (!LocateThumb(offset, size, compression, "GetThumb"))
        return false;
    std::uint64_t const expected = m_TIFFOffset + offset;
    // A recorded offset beyond the data is looked for nowhere: the buffer keeps its length.
    bool found = false;
    if (expected <= m_pBuffer->Size())
    {
        m_pBuffer->SeekRead2(expected);
        found = m_pBuffer->Search(kJPEGSignature, sizeof(kJPEGSignature), YLimits::ExifThumbSignatureWindow);
    }
    if (!found)
    {
        YLogLine(LOG_CH_ERROR) << "Exif parser - GetThumb - thumb signature missing";
        return false;
    }
    std::uint64_t const at = m_pBuffer->CurrentOffset();
    if (at != expected)
    {
        std::uint64_t const distance = at - expected;
        // The recorded end is kept, so the bytes skipped in front come off the size. If they use
        // up the whole size, no thumbnail is left.
        YLogLine(LOG_CH_INFO) << L"Exif parser - GetThumb - unproperly aligned exif data - expected at - "
                              << Hex64(expected) << L" - found at - " << Hex64(at);
        if (distance >= size)
            return false;
        size -= distance;
    }
    position = at;
    return size != 0;
}

// Returns the size, with the start handed out through position. Zero means no usable thumbnail,
// and position is then left unchanged.
std::uint64_t YExif::GetThumbOffset(std::uint64_t& position) const
{
    try
    {
        std::uint64_t size = 0;
        std::uint64_t at = 0;
        if (!GetThumbOffsetCore(at, size))
            return 0;
        position = at;
        return size;
    }
    catch (YException& e)
    {
        LogException(LOG_CH_ERROR, false, e, "GetThumbOffset", Y_SRC_FILE, __LINE__);
        return 0;
    }
}

bool YExif::GetThumb(YBuffer& out) const
{
    try
    {
        if (m_pBuffer == nullptr)
            return false;
        std::uint64_t position = 0;
        std::uint64_t const size = GetThumbOffset(position);
        if (size == 0)
            return false;
        m_pBuffer->SeekRead2(position);
        // The search only proved the first bytes to be there. The full size is checked before the
        // copy, so out gets no partial thumbnail.
        RequireBytes(*m_pBuffer, size);
        m_pBuffer->Read(out, size);
        return true;
    }
    catch (YException& e)
    {
        LogException(LOG_CH_ERROR, false, e, "GetThumb", Y_SRC_FILE, __LINE__);
        return false;
    }
}

// Tells whether the thumbnail is the last thing in its APP1 segment, which ReplaceThumb needs
// before it can make the segment longer. It works from the recorded offset, not from a searched
// signature.
bool YExif::IsThumbNextToImage(bool allowZeroPadding) const
{
    try
    {
        if (!m_pJPEGChunk)
            return false;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        std::uint16_t compression = 0;
        if (!GetThumbInfo(offset, size, compression))
            return false;
        // m_Offset is that of the marker, and m_Length counts from behind the marker's two bytes:
        // a segment at 2 with length 5000 ends at 2 + 5000 + 2 = 5004.
        std::uint64_t const segmentEnd = m_pJPEGChunk->m_Offset + m_pJPEGChunk->m_Length + 2;
        std::uint64_t const thumbEnd = m_TIFFOffset + offset + size;
        if (thumbEnd == segmentEnd)
            return true;
        if (!allowZeroPadding || thumbEnd > segmentEnd || thumbEnd > m_pBuffer->Size())
            return false;
        // Only zeros may stand between the thumbnail and the segment end. The first other byte
        // must be exactly at segmentEnd: an earlier one is data that would be overwritten, and a
        // later one means the zeros run on past the segment.
        m_pBuffer->SeekRead2(thumbEnd);
        m_pBuffer->SeekToFirstNonZeroByte();
        return m_pBuffer->CurrentOffset() == segmentEnd;
    }
    catch (YException& e)
    {
        LogException(LOG_CH_ERROR, false, e, "IsThumbNextToImage", Y_SRC_FILE, __LINE__);
        return false;
    }
}

// Zero stands for no answer: no buffer, fewer than two directories, or a field that would end
// outside the buffer.
std::uint32_t YExif::GetIFD1Offset() const
{
    if (m_pBuffer == nullptr || m_IFDs.size() < 2)
        return 0;
    std::uint64_t const at = m_TIFFOffset + 10 + 12 * std::uint64_t(m_IFDs[0].m_Tags.size());
    if (at + 4 > m_pBuffer->Size())
        return 0;
    m_pBuffer->SeekRead2(at);
    return ReadU32(*m_pBuffer, m_Endianness);
}

// ---------------------------------------------------------------------------------------------------------------
// Adding a thumbnail to TIFF data

bool YExif::AddThumb(YBuffer& thumbnail, YBuffer& tiff)
{
    // An empty thumbnail is refused before the data is parsed.
    if (thumbnail.Size() == 0)
        return false;
    tiff.Seek2(0);
    thumbnail.Seek2(0);
    YExif model;
    if (!model.LoadFromTIFF(tiff, false))
        return false;
    // Only a second directory of the chain itself is IFD1.
    bool isJPEG = false;
    if (model.m_ChainIFDCount >= 2 && model.HasThumb(isJPEG))
        return false;
    // The model just parsed from these bytes goes along, as the other overload takes the byte
    // order and the length of the directory chain from it.
    return AddThumb(thumbnail, tiff, model);
}

// Appends a new IFD1 and the thumbnail to the data and points IFD0 at them. No existing byte
// moves, so offsets recorded elsewhere in the block stay valid; an earlier IFD1 remains in the
// data but is no longer linked. The work is done in a memory copy, and tiff is written only after
// the last check, so a refusal leaves its content as it was.
bool YExif::AddThumb(YBuffer& thumbnail, YBuffer& tiff, YExif const& model)
{
    using Entry = std::array<std::uint8_t, 12>;
    YMemTools::IEEndianness const order = model.m_Endianness;
    std::uint64_t const length = tiff.Size();
    std::uint64_t const thumbLength = thumbnail.Size();
    // The model must be that of this data, read from its first byte; offsets of the block are 32-bit.
    if (thumbLength == 0 || model.m_TIFFOffset != 0 || model.m_IFDs.empty() || length < 8 || length > 0xFFFFFFFFull ||
        thumbLength > 0xFFFFFFFFull)
        return false;

    std::vector<std::uint8_t> data(length);
    tiff.Seek2(0);
    tiff.Read(data.data(), length);
    if (GetU16(data.data() + 2, order) != 42)
        return false;

    // IFD0's next-IFD field, found from the data itself.
    std::uint64_t const ifd0 = GetU32(data.data() + 4, order);
    if (ifd0 == 0 || ifd0 + 2 > length)
        return false;
    // A directory is a two-byte count, twelve bytes for each entry and a four-byte link: IFD0 at 8
    // with 11 entries has its link at 8 + 2 + 132 = 142. The sums are 64-bit, so large offsets
    // cannot wrap past the length checks.
    std::uint64_t const nextField0 = ifd0 + 2 + 12 * std::uint64_t(GetU16(data.data() + ifd0, order));
    if (nextField0 + 4 > length)
        return false;
    std::uint64_t const ifd1 = GetU32(data.data() + nextField0, order);

    // Entries of an existing IFD1 are carried over, except for the three that describe the
    // thumbnail, which are made anew below. Leaving the old ones in would give duplicate tags.
    std::vector<Entry> entries;
    if (ifd1 != 0 && model.m_ChainIFDCount >= 2)
    {
        if (ifd1 + 2 > length)
            return false;
        std::uint64_t const count1 = GetU16(data.data() + ifd1, order);
        std::uint64_t const nextField1 = ifd1 + 2 + 12 * count1;
        // A further directory behind IFD1 is not dropped: refuse.
        if (nextField1 + 4 > length || GetU32(data.data() + nextField1, order) != 0)
            return false;
        for (std::uint64_t i = 0; i < count1; ++i)
        {
            Entry e;
            std::memcpy(e.data(), data.data() + ifd1 + 2 + 12 * i, 12);
            std::uint16_t const tag = GetU16(e.data(), order);
            if (tag != YExifDefs::Tag_Compression && tag != YExifDefs::Tag_JPEG_If_Offset &&
                tag != YExifDefs::Tag_JPEG_If_ByteCount)
                entries.push_back(e);
        }
    }

    // The fresh IFD1 goes behind the data, word-aligned, and the thumbnail right behind it.
    std::uint64_t const count = entries.size() + 3;
    // An odd length gets one padding byte. For 1001 bytes and no entries carried over, start is
    // 1002, the three entries with count and link take 2 + 36 + 4 bytes, and the thumbnail begins
    // at 1044.
    std::uint64_t const start = length + (length & 1);
    std::uint64_t const thumbAt = start + 2 + 12 * count + 4;
    std::uint64_t const total = thumbAt + thumbLength;
    if (count > 0xFFFF || start + 2 + 12 * count > YLimits::MaxExifDirectorySpan || total > 0xFFFFFFFFull)
        return false;

    auto makeEntry = [order](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        Entry e{};
        PutU16(e.data(), tag, order);
        PutU16(e.data() + 2, type, order);
        PutU32(e.data() + 4, 1, order);
        // A short fills the first two bytes of the value field in either byte order. Written as a
        // 32-bit number in big-endian data, 6 would become 00 00 00 06 and read back as 0.
        if (type == YExifDefs::IE_Fmt_Short)
            PutU16(e.data() + 8, std::uint16_t(value), order);
        else
            PutU32(e.data() + 8, value, order);
        return e;
    };
    entries.push_back(makeEntry(YExifDefs::Tag_Compression, YExifDefs::IE_Fmt_Short, kJPEGCompression));
    entries.push_back(makeEntry(YExifDefs::Tag_JPEG_If_Offset, YExifDefs::IE_Fmt_Long, std::uint32_t(thumbAt)));
    entries.push_back(makeEntry(YExifDefs::Tag_JPEG_If_ByteCount, YExifDefs::IE_Fmt_Long, std::uint32_t(thumbLength)));
    // TIFF wants the entries of a directory in ascending tag order, and the three new ones were
    // added at the end. The stable sort keeps carried-over entries with equal tags in their old
    // order.
    std::stable_sort(entries.begin(), entries.end(), [order](Entry const& a, Entry const& b) {
        return GetU16(a.data(), order) < GetU16(b.data(), order);
    });

    data.resize(total, 0);
    // Taken after the resize, which may move the storage and would leave an earlier pointer
    // dangling.
    std::uint8_t* p = data.data() + start;
    PutU16(p, std::uint16_t(count), order);
    p += 2;
    for (Entry const& e : entries)
    {
        std::memcpy(p, e.data(), 12);
        p += 12;
    }
    // A zero link ends the chain here; the loop above has left p right behind the last entry.
    PutU32(p, 0, order);
    thumbnail.Seek2(0);
    thumbnail.Read(data.data() + thumbAt, thumbLength);
    PutU32(data.data() + nextField0, std::uint32_t(start), order);

    tiff.Seek2(0);
    // The result is longer than the old data, so writing from the first byte replaces all of it
    // without setting the size.
    tiff.Write(data.data(), total);
    tiff.Seek2(0);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Replacing the thumbnail inside a JPEG file

bool YExif::CanReplaceThumb(std::uint64_t newSize) const
{
    // A segment's 16-bit length also has to count its own field and the header, so a thumbnail of
    // this size can never fit.
    if (m_pBuffer == nullptr || newSize >= 65535)
        return false;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint16_t compression = 0;
    if (!m_pJPEGChunk || !GetThumbInfo(offset, size, compression))
        return false;
    // A thumbnail no larger than the recorded one needs no extra room, wherever it stands.
    if (newSize <= GetThumbSize())
        return true;
    // Room up to the largest TIFF data an APP1 segment carries.
    std::int64_t room = std::int64_t(YLimits::MaxJPEGExifTIFFBytes) - std::int64_t(m_ExifDataSize);
    // A thumbnail at the segment's end gives its own space and the zeros behind it back: a start
    // at 3000 and a segment end at 8000 add 5000 bytes. The sums are signed because the data may
    // already exceed the limit, which makes the room negative.
    if (IsThumbNextToImage(true))
    {
        std::int64_t const segmentEnd = std::int64_t(m_pJPEGChunk->m_Offset + m_pJPEGChunk->m_Length + 2);
        room += segmentEnd - std::int64_t(m_TIFFOffset + offset);
    }
    return std::int64_t(newSize) <= room;
}

// Works directly in the source buffer. A thumbnail that is not longer overwrites the old one in
// place; a longer one has the file rebuilt in memory around it. Both ways start from the recorded
// offset, without a signature search.
bool YExif::ReplaceThumb(YBuffer& thumbnail)
{
    try
    {
        std::uint64_t offset = 0;
        std::uint64_t old = 0;
        std::uint16_t compression = 0;
        if (m_pBuffer == nullptr || !m_pJPEGChunk || !GetThumbInfo(offset, old, compression))
            return false;
        // Index 1 is valid here because GetThumbInfo fails with fewer than two directories.
        ITag* sizeTag = m_IFDs[1].Find(YExifDefs::Tag_JPEG_If_ByteCount);
        if (sizeTag == nullptr)
        {
            YLogLine(LOG_CH_ERROR) << "Replace EXIF thumb - FAILED - missing thumb size tag";
            return false;
        }
        std::uint64_t const newLength = thumbnail.Size();
        std::uint64_t const start = m_TIFFOffset + offset;
        // The old thumbnail must lie in the source.
        if (newLength > 0xFFFFFFFFull || start + old > m_pBuffer->Size())
            return false;

        std::uint8_t keep[4];
        // The entry's raw value is kept so that a failed write can put it back and the model goes
        // on matching the buffer.
        std::memcpy(keep, sizeTag->m_Value, 4);
        if (newLength <= old)
        {
            sizeTag->SetValueU32(std::uint32_t(newLength));
            try
            {
                sizeTag->Write(*m_pBuffer, m_Endianness);
            }
            catch (YException& e)
            {
                std::memcpy(sizeTag->m_Value, keep, 4);
                LogException(LOG_CH_ERROR, false, e, "ReplaceThumb", Y_SRC_FILE, __LINE__);
                return false;
            }
            m_pBuffer->SeekRead2(start);
            m_pBuffer->Write(thumbnail);
            // Zeros fill the rest of the old space, so neither the file nor the segment changes
            // length: 4200 bytes over 5000 leave 800 zeros. IsThumbNextToImage accepts them as
            // padding later.
            if (old > newLength)
                m_pBuffer->WriteFill(0, old - newLength);
            return true;
        }

        if (!IsThumbNextToImage(true))
        {
            YLogLine(LOG_CH_ERROR) << "Replace EXIF thumb - FAILED - misplaced thumbnail";
            return false;
        }
        std::uint64_t const segmentEnd = m_pJPEGChunk->m_Offset + m_pJPEGChunk->m_Length + 2;
        // The segment grows only when its padding is used up. With a start at 3000 and an end at
        // 8004, 4500 new bytes stop at 7500 and keep the end, while 6000 move it to 9000.
        std::uint64_t const newEnd = std::max(start + newLength, segmentEnd);
        // A segment cannot grow beyond what its 16-bit length can say.
        if (segmentEnd > m_pBuffer->Size() || newEnd - (m_pJPEGChunk->m_Offset + 2) > 0xFFFF)
            return false;

        // The new file is put together apart from the source, which is only read until the copy is
        // complete; a failure before SetSize leaves its bytes unchanged.
        YMemoryBuffer copy;
        m_pBuffer->Seek2(0);
        copy.Write(*m_pBuffer, start);
        copy.Write(thumbnail);
        if (start + newLength < segmentEnd)
            copy.WriteFill(0, segmentEnd - start - newLength);
        // Must be taken before the rest of the file is appended, while the copy still ends with
        // the segment. A segment at 2 and a copy of 9000 bytes give 9000 - 4 = 8996.
        std::uint16_t const segmentLength = std::uint16_t(copy.Size() - (m_pJPEGChunk->m_Offset + 2));
        m_pBuffer->SeekRead2(segmentEnd);
        if (m_pBuffer->Size() > segmentEnd)
            copy.Write(*m_pBuffer, m_pBuffer->Size() - segmentEnd);
        if (segmentLength != m_pJPEGChunk->m_Length)
        {
            // JPEG lengths are big-endian, whatever byte order the TIFF data uses.
            std::uint8_t be[2] = {std::uint8_t(segmentLength >> 8), std::uint8_t(segmentLength)};
            copy.Seek2(m_pJPEGChunk->m_Offset + 2);
            copy.Write(be, 2);
        }
        sizeTag->SetValueU32(std::uint32_t(newLength));
        try
        {
            // The bytes ahead of the thumbnail were copied unchanged, so the entry is found in the
            // copy at its old offset.
            sizeTag->Write(copy, m_Endianness);
        }
        catch (YException& e)
        {
            std::memcpy(sizeTag->m_Value, keep, 4);
            LogException(LOG_CH_ERROR, false, e, "ReplaceThumb", Y_SRC_FILE, __LINE__);
            return false;
        }
        m_pBuffer->SetSize(copy.Size());
        m_pBuffer->Seek2(0);
        m_pBuffer->Write(copy);
        return true;
    }
    catch (YException& e)
    {
        LogException(LOG_CH_ERROR, false, e, "ReplaceThumb", Y_SRC_FILE, __LINE__);
        return false;
    }
}
