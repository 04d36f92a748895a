/*
 * Puts the version byte and the flags in front of the payload, then hands over to DoReadEx or
 * DoWriteEx, so derived boxes handle only their own fields.
 */
#include "YMedia/YQT/YQT_AtomEx.h"

#include "YBuffer/YBuffer.h"
#include "YMedia/YQT/YQT_Exception.h"

#include <ostream>

YQT_AtomEx::YQT_AtomEx(std::string const& id) : YQT_Atom(id) {}

void YQT_AtomEx::DoClear()
{
    m_Version = 0;
    m_Flags = 0;
}

void YQT_AtomEx::DoRead(YBuffer& buffer)
{
    buffer.ReadTBE(m_Version);
    m_Flags = buffer.Read24BE();
    DoReadEx(buffer);
}

void YQT_AtomEx::DoWrite(YBuffer& buffer)
{
    buffer.WriteTBE(m_Version);
    // The field is 32 bits wide but stored in 24, so 0x1000000 is refused.
    if (m_Flags > 0xFFFFFF)
        YQT_THROW("Flags size is over 24bit", YQT_Error::InvalidFlagsSize, buffer.CurrentOffset(), GetID());
    std::uint32_t const flags = m_Flags;
    buffer.WriteBE(&flags, 3);
    DoWriteEx(buffer);
}

void YQT_AtomEx::DoDump(std::ostream& os) const
{
    os << " v" << static_cast<unsigned>(m_Version) << " flags " << m_Flags;
}
