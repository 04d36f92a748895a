/*
 * Handles a box by position and size alone, without interpreting its payload. Whether m_pData
 * exists is the keep-or-skip switch: the constructor sets it, and reading, writing and printing
 * follow it. A skipped box can be located by offset and size but not written back.
 */
#include "YMedia/YQT/YQT_Atom_Unknown.h"

#include "YBuffer/YBuffer.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YMedia/YQT/YQT_Exception.h"

#include <ostream>

YQT_Atom_Unknown::YQT_Atom_Unknown(bool keepData) : YQT_Atom_Unknown("UNKN", keepData) {}

YQT_Atom_Unknown::YQT_Atom_Unknown(std::string const& id, bool keepData) : YQT_Atom(id)
{
    if (keepData)
        m_pData = std::make_unique<YMemoryBuffer>();
}

YQT_Atom_Unknown::~YQT_Atom_Unknown() = default;

void YQT_Atom_Unknown::DoClear()
{
    // Replaced only when present, so clearing drops the bytes but keeps the mode.
    if (m_pData)
        m_pData = std::make_unique<YMemoryBuffer>();
    m_DataOffset = 0;
    m_DataSize = 0;
}

void YQT_Atom_Unknown::DoRead(YBuffer& buffer)
{
    // The frame has checked that the header fits the size and, unless the box is skipped, that the
    // box ends inside the buffer.
    m_DataOffset = buffer.CurrentOffset();
    // Size without the header: start 100, size 40 and payload at 108 leave 32.
    m_DataSize = GetSize() - (m_DataOffset - GetStartOffset());
    if (m_pData)
        buffer.Read(*m_pData, m_DataSize);
    else if (m_EndsPastBuffer)
        buffer.SeekRead2(buffer.Size());
    else
        buffer.SeekRead2(m_DataOffset + m_DataSize);
}

void YQT_Atom_Unknown::DoWrite(YBuffer& buffer)
{
    if (!m_pData)
        YQT_THROW("Write unknown atom", YQT_Error::WriteNotCachedUnknownAtom, buffer.CurrentOffset(), GetID());
    buffer.Write(*m_pData);
}

void YQT_Atom_Unknown::DoDump(std::ostream& os) const
{
    os << " data " << m_DataSize << (m_pData ? " kept" : " skipped");
}
