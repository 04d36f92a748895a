/*
 * Reads an Apple iOS maker note into a map of directory entries and fetches text values from it on
 * demand. Load checks the header, then files the entries by tag; text too long for its entry stays
 * in the buffer. GetContentID finds its entry in that map and lets ReadStr fetch the text, so a
 * call made before Load gives an empty string. Load and ReadStr both move the buffer's read
 * position.
 */
#include "YGfx/YExifiOSMakerNote.h"
#include "YGfx/YExifInternal.h"

#include "YBuffer/YBuffer.h"
#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"

#include <cstring>

using namespace YExifInternal;

// The fields are consumed in order: 9 signature bytes, 1 skipped, 2 version, 2 byte-order mark and
// 2 for the count, which makes the 16 of m_Size. On success the buffer stands at the first
// directory entry.
bool YExifiOSMakerNote::IHeader::Read(YBuffer& buffer)
{
    m_Offset = buffer.CurrentOffset();
    // The first test catches a sum that wraps past 64 bits, the second a header running over the
    // end: at offset 100 the buffer must hold at least 116 bytes.
    if (m_Offset + m_Size < m_Offset || m_Offset + m_Size > buffer.Size())
        return false;
    std::string signature;
    buffer.ReadStr(signature, m_Signature.size(), false);
    if (signature != m_Signature)
        return false;
    std::uint8_t skipped = 0;
    buffer.Read(&skipped, 1);
    // Stored as it stands, no byte-order conversion.
    std::uint8_t version[2];
    buffer.Read(version, 2);
    std::memcpy(&m_Version, version, 2);
    char mark[2];
    buffer.Read(mark, 2);
    if (mark[0] == 'I' && mark[1] == 'I')
        m_Endianness = YMemTools::IEEndianness(0);
    else if (mark[0] == 'M' && mark[1] == 'M')
        m_Endianness = YMemTools::IEEndianness(1);
    else
        return false;
    // The count comes after the mark because its own byte order depends on it.
    m_EntryCount = ReadU16(buffer, m_Endianness);
    return true;
}

bool YExifiOSMakerNote::Load(YBuffer& buffer)
{
    m_pBuffer = &buffer;
    // A second load starts from scratch: no entries of an earlier note survive.
    m_Header = IHeader();
    m_Tags.clear();
    try
    {
        if (!m_Header.Read(buffer))
            return false;
        std::uint64_t const size = buffer.Size();
        std::uint64_t lastDuplicate = 0;
        unsigned const n = m_Header.m_EntryCount;
        for (std::uint16_t i = 0; i < n; ++i)
        {
            // A TIFF directory entry takes 12 bytes. A directory that is cut short fails the load,
            // but the entries stored so far stay in m_Tags.
            if (buffer.CurrentOffset() + 12 > size)
                return false;
            YExif::ITag entry;
            entry.Read(buffer, m_Header.m_Endianness);
            // Up to 4 bytes of text sit in the entry itself, so only longer text has an offset to
            // check. With the note at 100 and a buffer size of 500, offset 400 is rejected and the
            // entry skipped.
            if (entry.m_Type == YExifDefs::IE_Fmt_Ascii && entry.m_Count > 4 &&
                m_Header.m_Offset + entry.ValueU32() >= size)
            {
                YLogLine(LOG_CH_WARNING) << L"iOS maker note tag - invalid string offset - " << Hex16(entry.m_Tag)
                                         << L" - entries - " << n << L" - entry - " << i << L" - buff off - "
                                         << Hex64(buffer.CurrentOffset()) << L" - off - " << Hex64(entry.m_EntryOffset)
                                         << L" - data - " << entry.ToStr();
                continue;
            }
            auto held = m_Tags.find(entry.m_Tag);
            if (held != m_Tags.end())
            {
                YLogLine(LOG_CH_WARNING) << L"iOS maker note - tag already detected - " << Hex16(entry.m_Tag)
                                         << L" - entries - " << n << L" - entry - " << i << L" - buff off - "
                                         << Hex64(buffer.CurrentOffset()) << L" - off 1 - "
                                         << Hex64(held->second.m_EntryOffset) << L" - data 1 - " << held->second.ToStr()
                                         << L" - off 2 - " << Hex64(entry.m_EntryOffset) << L" - data 2 - "
                                         << entry.ToStr();
                // A repeated tag normally just replaces the earlier entry. Only a duplicate at the
                // same entry offset as the previous duplicate ends the load.
                if (entry.m_EntryOffset == lastDuplicate)
                {
                    YLogLine(LOG_CH_ERROR) << "iOS maker note - read stuck detected - aborting to prevent endless loop";
                    return false;
                }
                lastDuplicate = entry.m_EntryOffset;
            }
            m_Tags[entry.m_Tag] = entry;
        }
        return true;
    }
    catch (YException& e)
    {
        // A read overflow returns false without a log entry; other exceptions caught here are
        // logged first.
        if (!IsReadOverflow(e))
            LogException(LOG_CH_ERROR, false, e, "Load", Y_SRC_FILE, __LINE__);
        return false;
    }
}

bool YExifiOSMakerNote::HasContentID() const
{
    return !m_Tags.empty() && m_Tags.count(kContentIDTag) != 0;
}

std::string YExifiOSMakerNote::GetContentID() const
{
    try
    {
        if (m_pBuffer == nullptr || m_Tags.empty())
            return std::string();
        auto const found = m_Tags.find(kContentIDTag);
        if (found == m_Tags.end())
            return std::string();
        return ReadStr(found->second);
    }
    catch (YException& e)
    {
        LogException(LOG_CH_ERROR, false, e, "GetContentID", Y_SRC_FILE, __LINE__);
        return std::string();
    }
}

std::string YExifiOSMakerNote::ReadStr(YExif::ITag const& entry) const
{
    try
    {
        if (m_pBuffer == nullptr || m_Tags.empty())
            return std::string();
        if (entry.m_Type != YExifDefs::IE_Fmt_Ascii)
        {
            YLogLine(LOG_CH_WARNING) << L"iOS maker note tag - not a string - " << Hex16(entry.m_Tag) << L" - off - "
                                     << Hex64(entry.m_EntryOffset) << YLogger::E_OP_EndLine << L" - data - "
                                     << entry.ToStr();
            return std::string();
        }
        if (entry.m_Count == 0)
            return std::string();
        // The last counted byte, the terminating zero, is left out. A count of 4 gives 3
        // characters taken from the entry; a count of 5 gives 4, read through the offset, which
        // matches the limit in Load.
        std::uint64_t const n = entry.m_Count - 1u;
        if (n == 0)
            return std::string();
        if (n < 4)
            return std::string(reinterpret_cast<char const*>(entry.m_Value), n);
        // Offsets count from the note's first byte; checked, in 64 bits.
        m_pBuffer->SeekRead(m_Header.m_Offset, entry.ValueU32());
        std::string text;
        m_pBuffer->ReadStr(text, n, false);
        return text;
    }
    catch (YException& e)
    {
        LogException(LOG_CH_ERROR, false, e, "ReadStr", Y_SRC_FILE, __LINE__);
        return std::string();
    }
}
