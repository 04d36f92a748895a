/*
 * Reads and writes the handler type and a zero-terminated name, with the fixed fields around them
 * kept as read.
 */
#include "YMedia/YQT/YQT_Atom_Handler_hdlr.h"

#include "YBuffer/YBuffer.h"

#include <ostream>

YQT_Atom_Handler_hdlr::YQT_Atom_Handler_hdlr() : YQT_AtomEx("hdlr") {}

void YQT_Atom_Handler_hdlr::DoClear()
{
    // This override hides the base version, which resets version and flags.
    YQT_AtomEx::DoClear();
    m_PreDefined = 0;
    m_Type.clear();
    m_Reserved[0] = m_Reserved[1] = m_Reserved[2] = 0;
    m_Name.clear();
}

void YQT_Atom_Handler_hdlr::DoReadEx(YBuffer& buffer)
{
    buffer.ReadTBE(m_PreDefined);
    buffer.ReadStr(m_Type, 4, false);
    for (std::uint32_t& reserved : m_Reserved)
        buffer.ReadTBE(reserved);
    buffer.ReadLine('\0', m_Name);
    // A single byte left after the name is consumed, so it does not count as unread data;
    // DoWriteEx does not write it back. Longer remainders are left alone.
    if (BytesToReadLeft(buffer) == 1)
    {
        std::uint8_t dropped = 0;
        buffer.ReadTBE(dropped);
    }
}

void YQT_Atom_Handler_hdlr::DoWriteEx(YBuffer& buffer)
{
    Y_ASSERT(m_Type.length() == 4);
    buffer.WriteTBE(m_PreDefined);
    buffer.Write(m_Type.data(), 4);
    for (std::uint32_t reserved : m_Reserved)
        buffer.WriteTBE(reserved);
    buffer.Write(m_Name.data(), m_Name.size());
    char const zero = 0;
    buffer.Write(&zero, 1);
}

void YQT_Atom_Handler_hdlr::DoDump(std::ostream& os) const
{
    YQT_AtomEx::DoDump(os);
    os << " handler '" << m_Type << "' name '" << m_Name << "'";
}
