/*
 * Reads, writes and prints one item ID whose stored width follows the box version: two bytes in
 * version 0, four in others. In memory it is 32 bits wide, so writing version 0 has to refuse IDs
 * from 65536 up.
 */
#include "YMedia/YQT/YQT_Atom_PrimaryItem_pitm.h"

#include "YBuffer/YBuffer.h"
#include "YMedia/YQT/YQT_Exception.h"

#include <ostream>

YQT_Atom_PrimaryItem_pitm::YQT_Atom_PrimaryItem_pitm() : YQT_AtomEx("pitm") {}

void YQT_Atom_PrimaryItem_pitm::DoClear()
{
    YQT_AtomEx::DoClear();
    m_ItemID = 0;
}

void YQT_Atom_PrimaryItem_pitm::DoReadEx(YBuffer& buffer)
{
    if (m_Version == 0)
    {
        // Read through a 16-bit local, since passing m_ItemID itself would consume four bytes.
        std::uint16_t id = 0;
        buffer.ReadTBE(id);
        m_ItemID = id;
    }
    else
        buffer.ReadTBE(m_ItemID);
}

void YQT_Atom_PrimaryItem_pitm::DoWriteEx(YBuffer& buffer)
{
    if (m_Version == 0)
    {
        // The 16-bit field of version 0 cannot hold a larger ID.
        if (m_ItemID > 0xFFFF)
            YQT_THROW("Item id size expansion from 16bit to 32bit not supported yet",
                      YQT_Error::WriteVarSizeUpgradeNotSupported, buffer.CurrentOffset(), GetID());
        buffer.WriteTBE(static_cast<std::uint16_t>(m_ItemID));
    }
    else
        buffer.WriteTBE(m_ItemID);
}

void YQT_Atom_PrimaryItem_pitm::DoDump(std::ostream& os) const
{
    YQT_AtomEx::DoDump(os);
    os << " item " << m_ItemID;
}
