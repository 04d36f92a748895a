// EXIF block model: entries, directories, reading of the IFD chain, tag names, orientation, make and model.
#include "YGfx/YExif.h"
#include "YGfx/YExifInternal.h"

#include "YBuffer/YBuffer.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"

#include <cstring>
#include <set>
#include <sstream>

using namespace YExifInternal;

namespace YExifInternal
{
// Tells data that merely ends too early from other failures. The load methods log an exception
// only when this returns false, so a truncated file gives a quiet false. An exception of another
// type makes the cast null and counts as no overflow.
bool IsReadOverflow(YException const& e)
{
    auto const* io = dynamic_cast<YBuffer::IException const*>(&e);
    return io != nullptr && io->Code() == E_IOE_ReadOverflow;
}

void RequireBytes(YBuffer& buffer, std::uint64_t count)
{
    // Positions the buffer at the end of the range and back: the checked seek throws the buffer's own
    // read-past-the-end exception when the range does not fit, before anything is allocated.
    std::uint64_t const at = buffer.CurrentOffset();
    std::uint64_t const end = at + count;
    // The 64-bit sum can wrap: at = 100 with count = 2^64 - 50 gives end = 50, which would look
    // like a valid position. Since end < at in that case, the seek goes to the largest offset
    // instead and fails as it must.
    buffer.SeekRead2(end < at ? ~std::uint64_t(0) : end);
    // Reached only if the range fits; the caller's next read then starts where it would have
    // without the check.
    buffer.SeekRead2(at);
}

std::uint16_t ReadU16(YBuffer& buffer, YMemTools::IEEndianness order)
{
    std::uint8_t b[2];
    buffer.Read(b, 2);
    return GetU16(b, order);
}

std::uint32_t ReadU32(YBuffer& buffer, YMemTools::IEEndianness order)
{
    std::uint8_t b[4];
    buffer.Read(b, 4);
    return GetU32(b, order);
}

// Order 0 is little-endian, as LoadFromTIFF sets it for "II"; any other value is taken as
// big-endian. The bytes 2A 00 give 42 with order 0, and 00 2A give 42 with order 1.
std::uint16_t GetU16(std::uint8_t const* p, YMemTools::IEEndianness order)
{
    return order == 0 ? std::uint16_t(p[0] | (p[1] << 8)) : std::uint16_t((p[0] << 8) | p[1]);
}

std::uint32_t GetU32(std::uint8_t const* p, YMemTools::IEEndianness order)
{
    // Each byte is widened to 32 unsigned bits before the shift. As a plain int, a top byte of
    // 0x80 or more shifted by 24 would run into the sign bit.
    if (order == 0)
        return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
               (std::uint32_t(p[3]) << 24);
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

void PutU16(std::uint8_t* p, std::uint16_t value, YMemTools::IEEndianness order)
{
    if (order == 0)
    {
        p[0] = std::uint8_t(value);
        p[1] = std::uint8_t(value >> 8);
    }
    else
    {
        p[0] = std::uint8_t(value >> 8);
        p[1] = std::uint8_t(value);
    }
}

void PutU32(std::uint8_t* p, std::uint32_t value, YMemTools::IEEndianness order)
{
    // The shift picks the byte for position i. For 0x11223344, order 0 shifts by 0, 8, 16, 24 and
    // stores 44 33 22 11; the other order shifts by 24, 16, 8, 0 and stores 11 22 33 44.
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(order == 0 ? value >> (8 * i) : value >> (8 * (3 - i)));
}

std::wstring Hex16(std::uint16_t value)
{
    return YStringTools::ToHexWStr(value, false, L"0x");
}

std::wstring Hex32(std::uint32_t value)
{
    return YStringTools::ToHexWStr(value, false, L"0x");
}

std::wstring Hex64(std::uint64_t value)
{
    return YStringTools::ToHexWStr(value, false, L"0x");
}

// How many bytes of the value field an entry's value takes as Read and Write see it.
unsigned ValueBytes(std::uint16_t type, std::uint32_t count)
{
    // Only the type decides; the count has no effect. The one-byte types 1 and 6 give 1, the
    // two-byte types 3 and 8 give 2. The rest give 4, including short text of type 2 or 7, whose
    // whole field is kept.
    switch (type)
    {
    case 1:
    case 6:
        return 1;
    case 3:
    case 8:
        return 2;
    default:
        (void)count;
        return 4;
    }
}
} // namespace YExifInternal

// ---------------------------------------------------------------------------------------------------------------
// ITag

std::uint32_t YExif::ITag::ValueU32() const
{
    // m_Value holds a number in the byte order of the machine, since Read has already decoded it
    // from the file's order. Text of up to 4 bytes is the exception: there the bytes stand as in
    // the file and this number has no meaning. The copy avoids any alignment demand on m_Value.
    std::uint32_t v;
    std::memcpy(&v, m_Value, 4);
    return v;
}

std::uint16_t YExif::ITag::ValueU16() const
{
    return std::uint16_t(ValueU32() & 0xFFFF);
}

void YExif::ITag::SetValueU32(std::uint32_t value)
{
    std::memcpy(m_Value, &value, 4);
}

void YExif::ITag::SetValueU16(std::uint16_t value)
{
    // Going through the 32-bit setter clears the upper two bytes, so ValueU32 and ValueU16 agree
    // afterwards.
    SetValueU32(value);
}

// Decodes one 12-byte directory entry: tag (2 bytes), type (2), count (4) and value field (4). The
// buffer ends up exactly at the next entry, which the loop in ReadTags relies on.
void YExif::ITag::Read(YBuffer& buffer, YMemTools::IEEndianness order)
{
    // Kept so that Write can later patch this same entry in place.
    m_EntryOffset = buffer.CurrentOffset();
    std::uint8_t raw[12];
    buffer.Read(raw, 12);
    m_Tag = GetU16(raw, order);
    m_Type = GetU16(raw + 2, order);
    m_Count = GetU32(raw + 4, order);
    std::uint8_t const* field = raw + 8;
    switch (m_Type)
    {
    case 1:
    case 6:
        SetValueU32(field[0]);
        break;
    case 3:
    case 8:
        // A 16-bit value sits in the first two bytes of the field in either byte order. Big-endian
        // 00 06 00 00 must give 6; read as a 32-bit number it would give 0x60000.
        SetValueU32(GetU16(field, order));
        break;
    case 2:
    case 7:
        // Up to 4 bytes of text or raw data are stored in the field itself. They are copied as
        // they stand, because decoding them as a number could reverse their order. With a larger
        // count the field is an offset from the start of the TIFF header.
        if (m_Count <= 4)
        {
            std::memcpy(m_Value, field, 4);
            break;
        }
        SetValueU32(GetU32(field, order));
        break;
    default:
        // Holds the number itself for the 32-bit types, the raw bits for a float (type 11), and an
        // offset for values wider than the field, such as rationals.
        SetValueU32(GetU32(field, order));
        break;
    }
}

// Overwrites the entry at the position that Read recorded, so the entry must have been read from
// this same buffer. It changes only the 12 bytes of the entry, not data that its offset points to,
// and leaves the buffer just behind the entry.
void YExif::ITag::Write(YBuffer& buffer, YMemTools::IEEndianness order) const
{
    buffer.SeekRead2(m_EntryOffset);
    std::uint8_t head[8];
    PutU16(head, m_Tag, order);
    PutU16(head + 2, m_Type, order);
    PutU32(head + 4, m_Count, order);
    buffer.Write(head, 8);
    std::uint8_t field[4];
    unsigned const n = ValueBytes(m_Type, m_Count);
    // Mirrors the cases in Read: numbers are encoded again in the file's order, while short text
    // goes back byte for byte. The first byte of m_Value is the low one because numbers are held
    // in little-endian machine order.
    if (n == 1)
        field[0] = m_Value[0];
    else if (n == 2)
        PutU16(field, ValueU16(), order);
    else if ((m_Type == 2 || m_Type == 7) && m_Count <= 4)
        std::memcpy(field, m_Value, 4);
    else
        PutU32(field, ValueU32(), order);
    buffer.Write(field, n);
    // The bytes behind a short value keep what the buffer holds there.
    if (n < 4)
        buffer.SeekRead2(buffer.CurrentOffset() + (4 - n));
}

// Builds a line for the log from the entry alone. Offsets are printed and not followed, so it
// needs no buffer and can be used while a directory is still being read.
std::wstring YExif::ITag::ToStr() const
{
    std::wostringstream s;
    s << YStringTools::StrToWStr(YExif::ToStr(YExifDefs::IEExifTag(m_Tag))) << L" - count - " << m_Count << L" - ";
    std::uint32_t const v = ValueU32();
    switch (m_Type)
    {
    case 1:
        s << L"uint8 - " << unsigned(m_Value[0]);
        break;
    case 2:
        s << L"str offset - " << Hex32(v);
        break;
    case 3:
        s << L"uint16 - " << ValueU16();
        break;
    case 4:
        s << L"uint32 - " << v;
        break;
    case 5:
        s << L"uRational - " << Hex32(v);
        break;
    case 6:
        s << L"int8 - " << wchar_t(m_Value[0]);
        break;
    case 8:
        s << L"int16 - " << std::int16_t(ValueU16());
        break;
    case 9:
        s << L"int32 - " << std::int32_t(v);
        break;
    case 10:
        s << L"Rational - " << Hex32(v);
        break;
    case 11: {
        float f;
        // Reinterprets the stored bits as a float without converting the number: 0x3F800000 prints
        // as 1.
        std::memcpy(&f, &v, 4);
        s << L"f32 - " << f;
        break;
    }
    case 12:
        s << L"d32 offset - " << Hex32(v);
        break;
    default:
        s << L"unknown format";
        break;
    }
    return s.str();
}

// ---------------------------------------------------------------------------------------------------------------
// IIFD, IJPEGChunk

YExif::ITag const* YExif::IIFD::Find(std::uint16_t tag) const
{
    // Returns null for a missing tag. The result points into this directory's map, so it must not
    // be used after Reset, which destroys the directories.
    auto it = m_Tags.find(tag);
    return it == m_Tags.end() ? nullptr : &it->second;
}

YExif::ITag* YExif::IIFD::Find(std::uint16_t tag)
{
    // The writable variant lets SetOrientation change the stored entry itself and not a copy.
    auto it = m_Tags.find(tag);
    return it == m_Tags.end() ? nullptr : &it->second;
}

void YExif::IJPEGChunk::Clear()
{
    m_Marker = 0;
    m_Offset = 0;
    m_Length = 0;
    m_DataOffset = 0;
}

// Reads a segment header: 0xFF, marker, length. The length is big-endian in any JPEG, whatever
// byte order the TIFF data inside uses, and it counts its own two bytes. FF E1 00 10 gives marker
// 0xE1 and length 16, with 14 bytes of data starting at m_DataOffset.
bool YExif::IJPEGChunk::Read(YBuffer& buffer)
{
    m_Offset = buffer.CurrentOffset();
    std::uint8_t b[4];
    // The first byte is read alone, so data that is not a segment is rejected after one byte and
    // leaves marker and length unset.
    buffer.Read(b, 1);
    if (b[0] != 0xFF)
        return false;
    buffer.Read(b + 1, 3);
    m_Marker = b[1];
    m_Length = std::uint16_t((b[2] << 8) | b[3]);
    m_DataOffset = buffer.CurrentOffset();
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Model

YExif::YExif() = default;
YExif::~YExif() = default;

// Forgets what was parsed. The copy held in m_pOwnBuffer and the range in m_ExifDataStart and
// m_ExifDataSize are not touched here.
void YExif::Reset()
{
    m_Endianness = YMemTools::IEEndianness(0);
    m_TIFFOffset = 0;
    m_SubIFDOffset = 0;
    m_GPSIFDOffset = 0;
    m_SubIFDIndex = 0;
    m_GPSIFDIndex = 0;
    m_IsJPEG = false;
    // Only the pointer is dropped; the buffer belongs to the caller or to m_pOwnBuffer. While it
    // is null, GetOrientation gives unknown, SetOrientation refuses and the text getters return an
    // empty string.
    m_pBuffer = nullptr;
    m_pJPEGChunk.reset();
    m_IFDs.clear();
    m_ChainIFDCount = 0;
}

void YExif::Close()
{
    Reset();
}

YExif::ITag const* YExif::FindInIFD0(std::uint16_t tag) const
{
    // The first directory of the chain is loaded first and so has index 0. Orientation, make,
    // model and the links to the sub and GPS directories are all looked up there.
    return m_IFDs.empty() ? nullptr : m_IFDs[0].Find(tag);
}

YExif::ITag const* YExif::FindInIFD1(std::uint16_t tag) const
{
    return m_IFDs.size() < 2 ? nullptr : m_IFDs[1].Find(tag);
}

// Expects the buffer at the start of the JPEG and walks its segments to the first APP1 (0xE1). On
// success the buffer stands just behind the 6-byte Exif header, which is where the TIFF data
// begins, and chunk describes the segment. On failure the position is wherever reading stopped.
bool YExif::SeekToJPEGExifOffset(YBuffer& jpeg, IJPEGChunk& chunk)
{
    try
    {
        std::uint8_t soi[2];
        jpeg.Read(soi, 2);
        if (soi[0] != 0xFF || soi[1] != 0xD8)
            return false;
        for (;;)
        {
            IJPEGChunk segment;
            if (!segment.Read(jpeg))
                return false;
            if (segment.m_Marker == 0xE1)
            {
                // The search ends at the first APP1 even if it carries something else, such as
                // XMP; the header check below then returns false and later APP1 segments are not
                // tried.
                chunk = segment;
                break;
            }
            // End of image, quantization table or Huffman table: the leading application segments
            // are over, so the walk does not go on through the picture data.
            if (segment.m_Marker == 0xD9 || segment.m_Marker == 0xDB || segment.m_Marker == 0xC4)
                return false;
            // A length below 2 cannot hold its own length field.
            if (segment.m_Length < 2)
                return false;
            // The length includes its own two bytes, which lie before m_DataOffset, hence the - 2.
            // A segment at offset 2 with length 16 has its data at 6, and the next one starts at 6
            // + 16 - 2 = 20.
            jpeg.SeekRead2(segment.m_DataOffset + segment.m_Length - 2);
        }
        std::uint8_t header[6];
        jpeg.Read(header, 6);
        return std::memcmp(header, kExifHeader, 6) == 0;
    }
    catch (YException& e)
    {
        if (!IsReadOverflow(e))
            LogException(LOG_CH_ERROR, false, e, "SeekToJPEGExifOffset", Y_SRC_FILE, __LINE__);
        return false;
    }
}

// A pure query: it loads nothing and puts the buffer back to where it was, whether or not EXIF
// data is found.
bool YExif::JPEGHasExif(YBuffer& jpeg)
{
    std::uint64_t const start = jpeg.CurrentOffset();
    try
    {
        IJPEGChunk chunk;
        bool const found = SeekToJPEGExifOffset(jpeg, chunk);
        jpeg.Seek2(start);
        return found;
    }
    catch (...)
    {
        // The restoring seek may throw as well. Swallowing that here keeps the function returning
        // false, and the exception that led here is again the current one when it is logged below.
        try
        {
            jpeg.Seek2(start);
        }
        catch (...)
        {
        }
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

bool YExif::LoadFromJPEG(YBuffer& jpeg)
{
    try
    {
        // Cleared before the search, so a JPEG without EXIF data does not leave the results of an
        // earlier load behind.
        Reset();
        auto chunk = std::make_unique<IJPEGChunk>();
        if (!SeekToJPEGExifOffset(jpeg, *chunk))
            return false;
        // Taken before the move, after which chunk is null.
        std::uint16_t const length = chunk->m_Length;
        m_pJPEGChunk = std::move(chunk);
        m_ExifDataStart = jpeg.CurrentOffset();
        // A segment too short for its own header holds no TIFF data.
        m_ExifDataSize = length >= 8 ? length - 8u : 0u;
        m_IsJPEG = true;
        // Passes keep = true, because a Reset inside LoadFromTIFF would wipe the JPEG segment and
        // the m_IsJPEG flag just set.
        return LoadFromTIFF(jpeg, true);
    }
    catch (YException& e)
    {
        if (!IsReadOverflow(e))
            LogException(LOG_CH_ERROR, false, e, "LoadFromJPEG", Y_SRC_FILE, __LINE__);
        return false;
    }
}

// Parses from the current position, which must be the TIFF header, as offsets in the data count
// from there. Directories are stored in the order chain, sub-IFD, GPS. The object keeps a plain
// pointer to the buffer for later text reads and orientation writes, so the buffer must outlive
// that use.
bool YExif::LoadFromTIFF(YBuffer& buffer, bool keep)
{
    try
    {
        if (!keep)
            Reset();
        // With keep set, directories from before stay and new ones are appended. The chain length
        // is recorded only if the list began empty, since only then are the chain's directories
        // the first m_ChainIFDCount elements.
        bool const fresh = m_IFDs.empty();
        m_TIFFOffset = buffer.CurrentOffset();
        std::uint8_t bom[2];
        buffer.Read(bom, 2);
        if (bom[0] == 'I' && bom[1] == 'I')
            m_Endianness = YMemTools::IEEndianness(0);
        else if (bom[0] == 'M' && bom[1] == 'M')
            m_Endianness = YMemTools::IEEndianness(1);
        else
            return false;
        // 42 is the fixed TIFF mark. Read in the order just chosen, it also confirms that order:
        // the wrong one would give 0x2A00.
        if (ReadU16(buffer, m_Endianness) != 42)
            return false;

        std::uint32_t offset = ReadU32(buffer, m_Endianness);
        std::set<std::uint32_t> visited;
        std::uint64_t chain = 0;
        while (offset != 0)
        {
            std::uint64_t const size = buffer.Size();
            std::uint64_t const at = m_TIFFOffset + offset;
            // An offset behind the end stops the chain but does not fail the load. The directories
            // read so far remain, and the sub and GPS directories are still tried.
            if (size < at)
            {
                YLogLine(LOG_CH_INFO) << L"Exif parser - invalid IFD offset - " << Hex32(offset) << L" - buffer size - "
                                      << Hex64(size) << L" - overflow - " << Hex64(at - size) << L" - read at - "
                                      << Hex64(buffer.CurrentOffset() - 4);
                break;
            }
            // A chain that comes back to a directory already read, or grows beyond reason, ends here.
            if (!visited.insert(offset).second || chain >= YLimits::MaxExifChainIFDs)
            {
                YLogLine(LOG_CH_INFO) << L"Exif parser - IFD chain ends - revisited or too long - offset - "
                                      << Hex32(offset) << L" - directories - " << chain;
                break;
            }
            if (!ReadTags(buffer, at))
                return false;
            ++chain;
            if (fresh)
                m_ChainIFDCount = chain;
            // The link to the next directory follows directly after the last entry, where ReadTags
            // has left the buffer, so nothing may move the position in between. A link of 0 ends
            // the chain.
            offset = ReadU32(buffer, m_Endianness);
        }

        // Done after the chain because ReadTags moves the buffer away from the link that the loop
        // needs, and so that these directories come behind those of the chain.
        if (HasSubIFD())
        {
            m_SubIFDOffset = m_TIFFOffset + GetSubIFD();
            // Taken before ReadTags appends, so the size is the index the new directory will get:
            // with two directories loaded, the sub-IFD becomes index 2.
            m_SubIFDIndex = m_IFDs.size();
            if (!ReadTags(buffer, m_SubIFDOffset))
                return false;
        }
        if (HasGPSIFD())
        {
            m_GPSIFDOffset = m_TIFFOffset + GetGPSIFD();
            m_GPSIFDIndex = m_IFDs.size();
            if (!ReadTags(buffer, m_GPSIFDOffset))
                return false;
        }
        // Set last, so after a failed first load the pointer stays null and the getters that check
        // it do not work on partly read directories.
        m_pBuffer = &buffer;
        return true;
    }
    catch (YException& e)
    {
        if (!IsReadOverflow(e))
            LogException(LOG_CH_ERROR, false, e, "LoadFromTIFF", Y_SRC_FILE, __LINE__);
        return false;
    }
}

// Takes everything from the current position to the end as EXIF data; the position must be at the
// TIFF header. With copy set, the data goes into a buffer owned by this object, so later reads and
// writes use that copy and the source need not stay alive.
bool YExif::LoadFromHEIC(YBuffer& buffer, bool copy)
{
    try
    {
        std::uint64_t const at = buffer.CurrentOffset();
        std::uint64_t const size = buffer.Size();
        // Avoids an unsigned wrap to a huge length when the position is behind the end.
        std::uint64_t const length = size > at ? size - at : 0;
        if (!copy)
        {
            m_ExifDataStart = at;
            m_ExifDataSize = length;
            return LoadFromTIFF(buffer, true);
        }
        auto own = std::make_unique<YMemoryBuffer>();
        if (length != 0)
            own->Write(buffer, length);
        // Writing left the position at the end of the copy, while parsing starts from the current
        // position.
        own->Seek2(0);
        // The assignment below destroys the previous copy. If m_pBuffer still refers to it, it
        // must be cleared first, or it would dangle should the new load fail.
        if (m_pBuffer == m_pOwnBuffer.get())
            m_pBuffer = nullptr;
        m_pOwnBuffer = std::move(own);
        // The range is that of the copy, which later reads use.
        m_ExifDataStart = 0;
        m_ExifDataSize = length;
        return LoadFromTIFF(*m_pOwnBuffer, true);
    }
    catch (YException& e)
    {
        if (!IsReadOverflow(e))
            LogException(LOG_CH_ERROR, false, e, "LoadFromHEIC", Y_SRC_FILE, __LINE__);
        return false;
    }
}

// Reads one directory: a 16-bit entry count followed by that many 12-byte entries. The new
// directory is appended before its entries are read, so a failure leaves it in m_IFDs with the
// entries read up to then.
bool YExif::ReadTags(YBuffer& buffer, std::uint64_t offset)
{
    buffer.SeekRead2(offset);
    std::uint16_t const count = ReadU16(buffer, m_Endianness);
    m_IFDs.emplace_back();
    // The reference stays valid because m_IFDs does not grow during the loop.
    IIFD& ifd = m_IFDs.back();
    std::uint64_t lastDuplicate = 0;
    for (std::uint16_t i = 0; i < count; ++i)
    {
        // The limit is measured from the TIFF header and not from this directory, so one that
        // starts too far out fails as well. It bounds the work that a corrupt count, up to 65535,
        // can cause.
        if (buffer.CurrentOffset() > m_TIFFOffset + YLimits::MaxExifDirectorySpan)
        {
            YLogLine(LOG_CH_WARNING)
                << "Read EXIF tags - FAILED - exif data size exceeded - buffer may be corrupted - entries count - "
                << count << " - current offset - " << buffer.CurrentOffset() << " - exif start offset - "
                << m_TIFFOffset;
            return false;
        }
        ITag tag;
        tag.Read(buffer, m_Endianness);
        // More than 4 characters means that the field is an offset. Text that would start at or
        // behind the end is dropped and the rest of the directory is still read. Only the start is
        // checked here; ReadStr checks the length.
        if (tag.m_Type == 2 && tag.m_Count > 4 && m_TIFFOffset + tag.ValueU32() >= buffer.Size())
        {
            YLogLine(LOG_CH_WARNING) << L"EXIF tag invalid string offset - " << Hex16(tag.m_Tag) << L" - entries - "
                                     << count << L" - entry - " << i << L" - buff off - "
                                     << Hex64(buffer.CurrentOffset()) << L" - off - " << Hex64(tag.m_EntryOffset)
                                     << L" - data - " << tag.ToStr();
            continue;
        }
        auto held = ifd.m_Tags.find(tag.m_Tag);
        if (held != ifd.m_Tags.end())
        {
            YLogLine(LOG_CH_WARNING) << L"EXIF tag already detected - " << Hex16(tag.m_Tag) << L" - entries - " << count
                                     << L" - entry - " << i << L" - buff off - " << Hex64(buffer.CurrentOffset())
                                     << L" - off 1 - " << Hex64(held->second.m_EntryOffset) << L" - data 1 - "
                                     << held->second.ToStr() << L" - off 2 - " << Hex64(tag.m_EntryOffset)
                                     << L" - data 2 - " << tag.ToStr();
            // Each entry read moves on by 12 bytes, so two duplicates in a row cannot share an
            // offset unless the buffer has stopped advancing.
            if (tag.m_EntryOffset == lastDuplicate)
            {
                YLogLine(LOG_CH_ERROR) << "EXIF - read stuck detected - aborting to prevent endless loop";
                return false;
            }
            lastDuplicate = tag.m_EntryOffset;
        }
        // For a repeated tag the later entry replaces the earlier one.
        ifd.m_Tags[tag.m_Tag] = tag;
    }
    return true;
}

bool YExif::HasSubIFD() const
{
    return FindInIFD0(YExifDefs::Tag_SubIFDOffset) != nullptr;
}

std::uint32_t YExif::GetSubIFD() const
{
    // The result counts from the TIFF header, so LoadFromTIFF adds m_TIFFOffset to get a buffer
    // position. A missing tag gives 0.
    ITag const* tag = FindInIFD0(YExifDefs::Tag_SubIFDOffset);
    return tag == nullptr ? 0 : tag->ValueU32();
}

bool YExif::HasGPSIFD() const
{
    return FindInIFD0(YExifDefs::Tag_GPSOffset) != nullptr;
}

std::uint32_t YExif::GetGPSIFD() const
{
    ITag const* tag = FindInIFD0(YExifDefs::Tag_GPSOffset);
    return tag == nullptr ? 0 : tag->ValueU32();
}

// ---------------------------------------------------------------------------------------------------------------
// Tag names

std::string YExif::ToStr(YExifDefs::IEExifTag tag)
{
    using namespace YExifDefs;
    switch (tag)
    {
// Makes the case label and the returned text from the same enumerator, so they cannot drift apart.
// A tag added to the enumeration needs a line here, or it gets the text for unknown tags.
#define Y_EXIF_TAG_NAME(name)                                                                                          \
    case name:                                                                                                         \
        return #name;
        Y_EXIF_TAG_NAME(Tag_GPSVersionID)
        Y_EXIF_TAG_NAME(Tag_GPSLatitudeRef)
        Y_EXIF_TAG_NAME(Tag_GPSLatitude)
        Y_EXIF_TAG_NAME(Tag_GPSLongitudeRef)
        Y_EXIF_TAG_NAME(Tag_GPSLongitude)
        Y_EXIF_TAG_NAME(Tag_GPSAltitudeRef)
        Y_EXIF_TAG_NAME(Tag_GPSAltitude)
        Y_EXIF_TAG_NAME(Tag_GPSTimeStamp)
        Y_EXIF_TAG_NAME(Tag_GPSSatellites)
        Y_EXIF_TAG_NAME(Tag_GPSStatus)
        Y_EXIF_TAG_NAME(Tag_GPSMeasureMode)
        Y_EXIF_TAG_NAME(Tag_GPSDOP)
        Y_EXIF_TAG_NAME(Tag_GPSSpeedRef)
        Y_EXIF_TAG_NAME(Tag_GPSSpeed)
        Y_EXIF_TAG_NAME(Tag_GPSTrackRef)
        Y_EXIF_TAG_NAME(Tag_GPSTrack)
        Y_EXIF_TAG_NAME(Tag_GPSImgDirectionRef)
        Y_EXIF_TAG_NAME(Tag_GPSImgDirection)
        Y_EXIF_TAG_NAME(Tag_GPSMapDatum)
        Y_EXIF_TAG_NAME(Tag_GPSDestLatitudeRef)
        Y_EXIF_TAG_NAME(Tag_GPSDestLatitude)
        Y_EXIF_TAG_NAME(Tag_GPSDestLongitudeRef)
        Y_EXIF_TAG_NAME(Tag_GPSDestLongitude)
        Y_EXIF_TAG_NAME(Tag_GPSDestBearingRef)
        Y_EXIF_TAG_NAME(Tag_GPSDestBearing)
        Y_EXIF_TAG_NAME(Tag_GPSDestDistanceRef)
        Y_EXIF_TAG_NAME(Tag_GPSDestDistance)
        Y_EXIF_TAG_NAME(Tag_GPSProcessingMethod)
        Y_EXIF_TAG_NAME(Tag_GPSAreaInformation)
        Y_EXIF_TAG_NAME(Tag_GPSDateStamp)
        Y_EXIF_TAG_NAME(Tag_GPSDifferential)
        Y_EXIF_TAG_NAME(Tag_GPSHPositioningError)
        Y_EXIF_TAG_NAME(Tag_IMAGE_WIDTH)
        Y_EXIF_TAG_NAME(Tag_IMAGE_LENGTH)
        Y_EXIF_TAG_NAME(Tag_BITS_PER_SAMPLE)
        Y_EXIF_TAG_NAME(Tag_Compression)
        Y_EXIF_TAG_NAME(Tag_PHOTOMETRIC_INTERPRETATION)
        Y_EXIF_TAG_NAME(Tag_ImageDescription)
        Y_EXIF_TAG_NAME(Tag_Maker)
        Y_EXIF_TAG_NAME(Tag_Model)
        Y_EXIF_TAG_NAME(Tag_STRIP_OFFSET)
        Y_EXIF_TAG_NAME(Tag_Orientation)
        Y_EXIF_TAG_NAME(Tag_SAMPLES_PER_PIXEL)
        Y_EXIF_TAG_NAME(Tag_ROWS_PER_STRIP)
        Y_EXIF_TAG_NAME(Tag_STRIP_BYTE_COUNTS)
        Y_EXIF_TAG_NAME(Tag_XRes)
        Y_EXIF_TAG_NAME(Tag_YRes)
        Y_EXIF_TAG_NAME(Tag_PLANAR_CONFIGURATION)
        Y_EXIF_TAG_NAME(Tag_ResUnit)
        Y_EXIF_TAG_NAME(Tag_Firmware)
        Y_EXIF_TAG_NAME(Tag_DateTime)
        Y_EXIF_TAG_NAME(Tag_WhitePoint)
        Y_EXIF_TAG_NAME(Tag_Primary_Chroma)
        Y_EXIF_TAG_NAME(Tag_JPEG_If_Offset)
        Y_EXIF_TAG_NAME(Tag_JPEG_If_ByteCount)
        Y_EXIF_TAG_NAME(Tag_YCBCR_Coeffs)
        Y_EXIF_TAG_NAME(Tag_YCBCR_SUB_SAMPLING)
        Y_EXIF_TAG_NAME(Tag_YCBCR_Pos)
        Y_EXIF_TAG_NAME(Tag_RefBW)
        Y_EXIF_TAG_NAME(Tag_Copyright)
        Y_EXIF_TAG_NAME(Tag_SubIFDOffset)
        Y_EXIF_TAG_NAME(Tag_GPSOffset)
        Y_EXIF_TAG_NAME(Tag_DNGVersion)
        Y_EXIF_TAG_NAME(Tag_DNGBackwardVersion)
        Y_EXIF_TAG_NAME(Tag_EXPOSURE_TIME)
        Y_EXIF_TAG_NAME(Tag_F_NUMBER)
        Y_EXIF_TAG_NAME(Tag_EXPOSURE_PROGRAM)
        Y_EXIF_TAG_NAME(Tag_ISO_SPEED_RATING)
        Y_EXIF_TAG_NAME(Tag_EXIF_VERSION)
        Y_EXIF_TAG_NAME(Tag_DATETIME_ORIGINAL)
        Y_EXIF_TAG_NAME(Tag_DATETIME_DIGITIZED)
        Y_EXIF_TAG_NAME(Tag_COMPONENT_CONFIGURATION)
        Y_EXIF_TAG_NAME(Tag_COMPRESSED_BITS_PER_PIXEL)
        Y_EXIF_TAG_NAME(Tag_SHUTTER_SPEED_VALUE)
        Y_EXIF_TAG_NAME(Tag_APERTURE_VALUE)
        Y_EXIF_TAG_NAME(Tag_BRIGHTNESS_VALUE)
        Y_EXIF_TAG_NAME(Tag_EXPOSURE_BIAS_VALUE)
        Y_EXIF_TAG_NAME(Tag_MAX_APERTURE_VALUE)
        Y_EXIF_TAG_NAME(Tag_SUBJECT_DISTANCE)
        Y_EXIF_TAG_NAME(Tag_METERING_MODE)
        Y_EXIF_TAG_NAME(Tag_LIGHT_SOURCE)
        Y_EXIF_TAG_NAME(Tag_FLASH)
        Y_EXIF_TAG_NAME(Tag_FOCAL_LENGTH)
        Y_EXIF_TAG_NAME(Tag_MAKER_NOTE)
        Y_EXIF_TAG_NAME(Tag_USER_COMMENT)
        Y_EXIF_TAG_NAME(Tag_FLASHPIX_VERSION)
        Y_EXIF_TAG_NAME(Tag_COLORSPACE)
        Y_EXIF_TAG_NAME(Tag_EXIF_IMAGE_WIDTH)
        Y_EXIF_TAG_NAME(Tag_EXIF_IMAGE_HEIGHT)
        Y_EXIF_TAG_NAME(Tag_RELATED_SOUND_FILE)
        Y_EXIF_TAG_NAME(Tag_EXIF_INTEROPERABILITY_OFS)
        Y_EXIF_TAG_NAME(Tag_IE_Tag_FlashEnergy)
        Y_EXIF_TAG_NAME(Tag_FOCALPLANE_X_RESOLUTION)
        Y_EXIF_TAG_NAME(Tag_FOCALPLANE_Y_RESOLUTION)
        Y_EXIF_TAG_NAME(Tag_FOCALPLANE_RESOLUTION_UNIT)
        Y_EXIF_TAG_NAME(Tag_EXPOSURE_INDEX)
        Y_EXIF_TAG_NAME(Tag_SENSING_METHOD)
        Y_EXIF_TAG_NAME(Tag_FILESOURCE)
        Y_EXIF_TAG_NAME(Tag_SCENETYPE)
        Y_EXIF_TAG_NAME(Tag_CustomRendered)
        Y_EXIF_TAG_NAME(Tag_ExposureMode)
        Y_EXIF_TAG_NAME(Tag_WhiteBalance)
        Y_EXIF_TAG_NAME(Tag_DigitalZoomRatio)
        Y_EXIF_TAG_NAME(Tag_FocalLengthIn35mmFilm)
        Y_EXIF_TAG_NAME(Tag_Contrast)
        Y_EXIF_TAG_NAME(Tag_Saturation)
        Y_EXIF_TAG_NAME(Tag_Sharpness)
        Y_EXIF_TAG_NAME(Tag_ImageUniqueID)
#undef Y_EXIF_TAG_NAME
    }
    // The number is decimal, so tag 0x1234 without a name gives "Unknown - 4660".
    return "Unknown - " + std::to_string(unsigned(tag));
}

// ---------------------------------------------------------------------------------------------------------------
// Orientation

bool YExif::HasOrientation() const
{
    return FindInIFD0(YExifDefs::Tag_Orientation) != nullptr;
}

YExifDefs::IEOrientation YExif::GetOrientation() const
{
    if (m_pBuffer == nullptr || m_IFDs.empty())
        return YExifDefs::IE_Or_Unknown;
    ITag const* tag = FindInIFD0(YExifDefs::Tag_Orientation);
    if (tag == nullptr)
        return YExifDefs::IE_Or_Unknown;
    std::uint16_t const value = tag->ValueU16();
    // 9 names no orientation but passes, as stored.
    return value <= 9 ? YExifDefs::IEOrientation(value) : YExifDefs::IE_Or_Unknown;
}

// Changes the orientation in memory and in the buffer. It only overwrites an existing entry:
// without the tag it fails, as a new entry would not fit into the directory in place.
bool YExif::SetOrientation(YExifDefs::IEOrientation value)
{
    if (m_pBuffer == nullptr || m_IFDs.empty())
        return false;
    ITag* tag = m_IFDs[0].Find(YExifDefs::Tag_Orientation);
    if (tag == nullptr)
    {
        YLogLine(LOG_CH_USER_ERROR) << "Exif parser - SetOrientation - missing tag";
        return false;
    }
    std::uint8_t old[4];
    // Kept so that a failed write can be undone in memory; otherwise GetOrientation would report a
    // value that was not stored. Bytes already written to the buffer are not rolled back.
    std::memcpy(old, tag->m_Value, 4);
    try
    {
        tag->SetValueU32(std::uint16_t(value));
        tag->Write(*m_pBuffer, m_Endianness);
        return true;
    }
    catch (YException& e)
    {
        std::memcpy(tag->m_Value, old, 4);
        LogException(LOG_CH_ERROR, false, e, "SetOrientation", Y_SRC_FILE, __LINE__);
        return false;
    }
}

// Steps through the four unmirrored values. In the numbers of the table in OrientationToStr the
// cycle is 1, 6, 3, 8 and back to 1. The value tells how the stored pixels lie, so turning the
// shown picture clockwise moves from straight to 90CCW. Mirrored and unknown values return false
// and nothing is written.
bool YExif::Rotate90CW()
{
    switch (GetOrientation())
    {
    case YExifDefs::IE_Or_Straight:
        return SetOrientation(YExifDefs::IE_Or_90CCW);
    case YExifDefs::IE_Or_180:
        return SetOrientation(YExifDefs::IE_Or_90CW);
    case YExifDefs::IE_Or_90CCW:
        return SetOrientation(YExifDefs::IE_Or_180);
    case YExifDefs::IE_Or_90CW:
        return SetOrientation(YExifDefs::IE_Or_Straight);
    default:
        return false;
    }
}

// The same cycle backwards, 1, 8, 3, 6, 1, so it undoes one Rotate90CW.
bool YExif::Rotate90CCW()
{
    switch (GetOrientation())
    {
    case YExifDefs::IE_Or_Straight:
        return SetOrientation(YExifDefs::IE_Or_90CW);
    case YExifDefs::IE_Or_180:
        return SetOrientation(YExifDefs::IE_Or_90CCW);
    case YExifDefs::IE_Or_90CCW:
        return SetOrientation(YExifDefs::IE_Or_Straight);
    case YExifDefs::IE_Or_90CW:
        return SetOrientation(YExifDefs::IE_Or_180);
    default:
        return false;
    }
}

std::wstring YExif::OrientationToStr(YExifDefs::IEOrientation value)
{
    // Indexed by the numeric value, so the order must follow the enumerators.
    static wchar_t const* const names[] = {
        L"YExifDefs::IE_Or_Unknown", L"YExifDefs::IE_Or_Straight",        L"YExifDefs::IE_Or_HorizMirror",
        L"YExifDefs::IE_Or_180",     L"YExifDefs::IE_Or_VerticalMirror",  L"YExifDefs::IE_Or_HorizMirror90CCW",
        L"YExifDefs::IE_Or_90CCW",   L"YExifDefs::IE_Or_HorizMirror90CW", L"YExifDefs::IE_Or_90CW",
    };
    std::wstring text = L"Orientation - (" + std::to_wstring(unsigned(value)) + L") ";
    // 6 gives "Orientation - (6) YExifDefs::IE_Or_90CCW". The value 9, which GetOrientation lets
    // through, is behind the table and gives "Not supported".
    text += unsigned(value) <= 8 ? names[unsigned(value)] : L"Not supported";
    return text;
}

bool YExif::WidthHeightNeedSwap(YExifDefs::IEOrientation value)
{
    // The range covers the four orientations with a quarter turn, 5 to 8 in the table above, where
    // the shown width is the stored height. It relies on their values being consecutive.
    return value >= YExifDefs::IE_Or_HorizMirror90CCW && value <= YExifDefs::IE_Or_90CW;
}

bool YExif::WidthHeightNeedSwap() const
{
    return WidthHeightNeedSwap(GetOrientation());
}

// ---------------------------------------------------------------------------------------------------------------
// Make and model

bool YExif::HasCompanyName() const
{
    return FindInIFD0(YExifDefs::Tag_Maker) != nullptr;
}

bool YExif::HasModelName() const
{
    return FindInIFD0(YExifDefs::Tag_Model) != nullptr;
}

std::string YExif::GetCompanyName() const
{
    // Text longer than the value field is not kept in memory but fetched from the buffer on each
    // call.
    if (m_pBuffer == nullptr)
        return std::string();
    ITag const* tag = FindInIFD0(YExifDefs::Tag_Maker);
    return tag == nullptr ? std::string() : ReadStr(*tag);
}

std::string YExif::GetModelName() const
{
    if (m_pBuffer == nullptr)
        return std::string();
    ITag const* tag = FindInIFD0(YExifDefs::Tag_Model);
    return tag == nullptr ? std::string() : ReadStr(*tag);
}

// Fetches the text of an entry, or an empty string on any failure. Although const, it moves the
// position of the shared buffer when the text lies outside the entry.
std::string YExif::ReadStr(ITag const& entry) const
{
    try
    {
        if (m_pBuffer == nullptr || m_IFDs.empty())
            return std::string();
        if (entry.m_Type != YExifDefs::IE_Fmt_Ascii)
        {
            YLogLine(LOG_CH_WARNING) << L"EXIF tag - not a string - " << Hex16(entry.m_Tag) << L" - off - "
                                     << Hex64(entry.m_EntryOffset) << YLogger::E_OP_EndLine << L" - data - "
                                     << entry.ToStr();
            return std::string();
        }
        // The count includes the closing zero byte, so 1 means empty text, and 0 would wrap in the
        // subtraction below.
        if (entry.m_Count <= 1)
            return std::string();
        std::uint64_t const length = entry.m_Count - 1u;
        // The same limit as in Read, which kept such text in m_Value. A count of 4 with the bytes
        // "Abc" and zero returns the 3 characters "Abc".
        if (entry.m_Count <= 4)
            return std::string(reinterpret_cast<char const*>(entry.m_Value), length);
        m_pBuffer->SeekRead2(m_TIFFOffset + entry.ValueU32());
        // The count comes from the file and can be close to 4 GB. Checking the range first makes a
        // false count throw before any text is read.
        RequireBytes(*m_pBuffer, length);
        std::string text;
        m_pBuffer->ReadStr(text, length, false);
        return text;
    }
    catch (YException& e)
    {
        // Unlike in the load methods, a read past the end is logged here too.
        LogException(LOG_CH_ERROR, false, e, "ReadStr", Y_SRC_FILE, __LINE__);
        return std::string();
    }
}
