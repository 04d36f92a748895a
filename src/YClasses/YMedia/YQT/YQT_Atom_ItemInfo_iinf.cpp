/*
 * Reads a counted list of child boxes and indexes the item entries among them by item ID. The
 * index holds plain pointers to boxes in the child list, so both are cleared together. Lookups use
 * the index, while writing follows the child list, so children of other types and entries with a
 * repeated ID are written as well.
 */
#include "YMedia/YQT/YQT_Atom_ItemInfo_iinf.h"

#include "YBuffer/YBuffer.h"
#include "YMedia/YQT/YQT_Atom_ItemInfoEntry_infe.h"
#include "YMedia/YQT/YQT_Bounds.h"
#include "YMedia/YQT/YQT_Exception.h"

YQT_Atom_ItemInfo_iinf::YQT_Atom_ItemInfo_iinf() : YQT_AtomExWithChildren("iinf") {}

void YQT_Atom_ItemInfo_iinf::DoClear()
{
    YQT_AtomExWithChildren::DoClear();
    m_ItemsByID.clear();
}

void YQT_Atom_ItemInfo_iinf::DoReadEx(YBuffer& buffer)
{
    std::uint32_t count = 0;
    if (m_Version == 0)
    {
        std::uint16_t count16 = 0;
        buffer.ReadTBE(count16);
        count = count16;
    }
    else
        buffer.ReadTBE(count);

    // Every entry is a box of at least a header, so the loop ends once the position has passed the
    // box's end; the frame then reports the overflow.
    for (std::uint32_t i = 0; i < count && BytesToReadLeft(buffer) >= 0; ++i)
    {
        // Checked per entry rather than on the declared count, so a large count in a short box is
        // reported as an overflow and not as too many items.
        YQT_CHECK_COUNT(i + 1, YLimits::MaxItemsPerFile, "items", buffer.CurrentOffset(), GetID());
        std::string const type = YQT_Atom::ReadAtomID(buffer);
        YQT_Atom* child = ReadChild(buffer, true);
        // A child of another type uses up one of the counted places and stays in the child list,
        // but can't be found by ID.
        if (type == "infe")
            if (auto* entry = dynamic_cast<YQT_Atom_ItemInfoEntry_infe*>(child))
                m_ItemsByID[entry->GetItemID()] = entry;
    }
}

void YQT_Atom_ItemInfo_iinf::DoWriteEx(YBuffer& buffer)
{
    std::uint64_t const count = GetChildCount();
    if (m_Version == 0)
    {
        // 65536 children would be stored as 0 in the 16-bit field, so this throws before the count
        // is written.
        if (count > 0xFFFF)
            YQT_THROW("Entry count size expansion from 16bit to 32bit not supported yet",
                      YQT_Error::WriteVarSizeUpgradeNotSupported, buffer.CurrentOffset(), "iinf");
        buffer.WriteTBE(static_cast<std::uint16_t>(count));
    }
    else
        buffer.WriteTBE(static_cast<std::uint32_t>(count));
    WriteChildren(buffer);
}

YQT_Atom_ItemInfoEntry_infe const* YQT_Atom_ItemInfo_iinf::GetItem(unsigned int itemID) const
{
    auto const found = m_ItemsByID.find(itemID);
    return found == m_ItemsByID.end() ? nullptr : found->second;
}

std::vector<YQT_Atom_ItemInfoEntry_infe const*> YQT_Atom_ItemInfo_iinf::GetItems() const
{
    std::vector<YQT_Atom_ItemInfoEntry_infe const*> items;
    items.reserve(m_ItemsByID.size());
    for (auto const& entry : m_ItemsByID)
        items.push_back(entry.second);
    return items;
}
