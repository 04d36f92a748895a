// DNG version of IFD0 and the maker note of the Exif sub-IFD, with the Apple content identifier.
#include "YGfx/YExif.h"
#include "YGfx/YExifInternal.h"
#include "YGfx/YExifiOSMakerNote.h"

#include "YBuffer/YBuffer.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"

using namespace YExifInternal;

namespace
{
constexpr std::uint16_t kDNGVersion = 0xC612;
constexpr std::uint16_t kMakerNote = 0x927C;
} // namespace

// Tests for presence alone: an entry of another type or count gives true here, while GetDNGVersion
// falls back to its default version.
bool YExif::HasDNGVersion() const
{
    return FindInIFD0(kDNGVersion) != nullptr;
}

YVersion YExif::GetDNGVersion() const
{
    try
    {
        if (m_pBuffer == nullptr || m_IFDs.empty())
            return YVersion(std::string());
        ITag const* tag = FindInIFD0(kDNGVersion);
        if (tag == nullptr || tag->m_Type != YExifDefs::IE_Fmt_Byte)
            return YVersion(std::string());
        if (tag->m_Count != 4)
        {
            YLogLine(LOG_CH_WARNING) << "YEXIF - DNG version - incorrect value count - " << tag->m_Count;
            return YVersion(std::string());
        }
        // Four single bytes fit into the entry's value field, which follows tag, type and count,
        // so it starts 2 + 2 + 4 = 8 bytes into the entry. Byte order plays no part: 01 04 00 00
        // gives the parts 1, 4, 0 and 0.
        m_pBuffer->SeekRead(tag->m_EntryOffset, 8);
        std::uint8_t parts[4];
        m_pBuffer->Read(parts, 4);
        return YVersion(parts[0], parts[1], parts[2], parts[3], 0xFFFFFFFFu);
    }
    catch (YException& e)
    {
        LogException(LOG_CH_ERROR, false, e, "GetDNGVersion", Y_SRC_FILE, __LINE__);
        return YVersion(std::string());
    }
}

// An offset of 0 stands for no Exif sub-IFD, and index 0 belongs to IFD0, so neither is looked up.
// The size test keeps the index inside m_IFDs.
YExif::ITag const* YExif::FindInSubIFD(std::uint16_t tag) const
{
    if (m_SubIFDOffset == 0 || m_SubIFDIndex == 0 || m_SubIFDIndex >= m_IFDs.size())
        return nullptr;
    return m_IFDs[m_SubIFDIndex].Find(tag);
}

// Looks at the entry's type alone. GetMakerNote can still refuse the same entry for its size or
// for a position outside the buffer.
bool YExif::HasMakerNote() const
{
    ITag const* tag = FindInSubIFD(kMakerNote);
    return tag != nullptr && tag->m_Type == YExifDefs::IE_Fmt_Undefined;
}

// The value field holds the note's distance from the TIFF header: with the header at 12 and a
// value of 800, the copy starts at 812. The bytes are handed out raw, and out receives nothing
// until the checks have passed.
bool YExif::GetMakerNote(YBuffer& out) const
{
    try
    {
        if (m_pBuffer == nullptr)
            return false;
        ITag const* tag = FindInSubIFD(kMakerNote);
        if (tag == nullptr)
            return false;
        if (tag->m_Type != YExifDefs::IE_Fmt_Undefined)
        {
            YLogLine(LOG_CH_WARNING) << L"EXIF tag - not a maker note - " << Hex16(tag->m_Tag) << L" - off - "
                                     << Hex64(tag->m_EntryOffset) << YLogger::E_OP_EndLine << L" - data - "
                                     << tag->ToStr();
            return false;
        }
        // Four bytes or less would stand in the value field itself: not read.
        if (tag->m_Count <= 4)
            return false;
        if (tag->m_Count > YLimits::MaxExifMakerNoteBytes)
        {
            YLogLine(LOG_CH_WARNING) << L"EXIF tag - maker note too big - " << tag->m_Count;
            return false;
        }
        // Offset and count are untrusted: the whole note must lie inside the buffer before anything is copied.
        m_pBuffer->SeekRead(m_TIFFOffset, tag->ValueU32());
        RequireBytes(*m_pBuffer, tag->m_Count);
        m_pBuffer->Read(out, tag->m_Count);
        return true;
    }
    catch (YException& e)
    {
        LogException(LOG_CH_ERROR, false, e, "GetMakerNote", Y_SRC_FILE, __LINE__);
        return false;
    }
}

// A foreign company name, a refused note, a note the reader rejects and a missing identifier all
// give the same empty string, so a caller cannot tell them apart.
std::string YExif::GetAppleContentID() const
{
    try
    {
        if (GetCompanyName() != "Apple")
            return std::string();
        YMemoryBuffer note;
        if (!GetMakerNote(note))
            return std::string();
        // Filling the note moved its position; the reader has to start at the first byte.
        note.Seek2(0);
        YExifiOSMakerNote reader;
        if (!reader.Load(note))
            return std::string();
        return reader.HasContentID() ? reader.GetContentID() : std::string();
    }
    catch (...)
    {
        // Unlike GetMakerNote, this handler also stops exceptions that are not a YException.
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return std::string();
    }
}
