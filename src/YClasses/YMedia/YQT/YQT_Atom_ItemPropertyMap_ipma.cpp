/*
 * Keeps a list of property indexes with essential flags for each item ID, and converts it to and
 * from a packed form. m_Version selects the width of the item ID and bit 0 of m_Flags the width of
 * an association, so both must be set before reading or writing. The indexes are handed out as
 * stored; YQT_Atom_ItemProperties_iprp turns them into boxes.
 */
#include "YMedia/YQT/YQT_Atom_ItemPropertyMap_ipma.h"

#include "YBuffer/YBuffer.h"
#include "YMedia/YQT/YQT_Bounds.h"
#include "YMedia/YQT/YQT_Exception.h"

#include <ostream>

YQT_Atom_ItemPropertyMap_ipma::YQT_Atom_ItemPropertyMap_ipma() : YQT_AtomEx("ipma") {}

void YQT_Atom_ItemPropertyMap_ipma::DoClear()
{
    YQT_AtomEx::DoClear();
    m_Associations.clear();
}

void YQT_Atom_ItemPropertyMap_ipma::DoReadEx(YBuffer& buffer)
{
    std::uint32_t count = 0;
    buffer.ReadTBE(count);
    bool const wideIndex = (m_Flags & 1) != 0;
    // Every entry takes bytes, so the loop ends once the position has passed the box's end; the frame
    // then reports the overflow.
    for (std::uint32_t i = 0; i < count && BytesToReadLeft(buffer) >= 0; ++i)
    {
        YQT_CHECK_COUNT(i + 1, YLimits::MaxItemsPerFile, "items", buffer.CurrentOffset(), GetID());
        std::uint32_t itemID = 0;
        if (m_Version == 0)
        {
            std::uint16_t id = 0;
            buffer.ReadTBE(id);
            itemID = id;
        }
        else
            buffer.ReadTBE(itemID);
        std::uint8_t associations = 0;
        buffer.ReadTBE(associations);
        // Creates the list when the ID is new and otherwise returns the existing one, so a
        // repeated ID extends its item's list. An item with no associations keeps an empty list.
        auto& list = m_Associations[itemID];
        // The sum includes what earlier entries gave the same item, so splitting a list over
        // several entries doesn't raise the limit.
        YQT_CHECK_COUNT(list.size() + associations, YLimits::MaxPropertiesPerItem, "properties", buffer.CurrentOffset(),
                        GetID());
        for (unsigned a = 0; a < associations; ++a)
        {
            IItemPropertyContainerIndex index;
            if (wideIndex)
            {
                std::uint16_t value = 0;
                buffer.ReadTBE(value);
                // The top bit is the flag and the other 15 are the index: 0x8003 is essential
                // property 3.
                index.m_Essential = (value & 0x8000) != 0;
                index.m_PropertyIndex = value & 0x7FFF;
            }
            else
            {
                std::uint8_t value = 0;
                buffer.ReadTBE(value);
                // The same split in one byte: 0x83 is essential property 3, and the index can't
                // exceed 127.
                index.m_Essential = (value & 0x80) != 0;
                index.m_PropertyIndex = value & 0x7F;
            }
            list.push_back(index);
        }
    }
}

void YQT_Atom_ItemPropertyMap_ipma::DoWriteEx(YBuffer& buffer)
{
    // The layout that the reader takes: count, then per item its ID, its association count and the
    // associations in the width that flags bit 0 selects.
    bool const wideIndex = (m_Flags & 1) != 0;
    // Entries that shared an ID were merged on reading, so this count can be lower than the one
    // that was read.
    buffer.WriteTBE(static_cast<std::uint32_t>(m_Associations.size()));
    for (auto const& entry : m_Associations)
    {
        if (m_Version == 0)
        {
            // This and the checks below run while writing, so a throw leaves the count and any
            // earlier entries in the buffer.
            if (entry.first > 0xFFFF)
                YQT_THROW("Item id size expansion from 16bit to 32bit not supported yet",
                          YQT_Error::WriteVarSizeUpgradeNotSupported, buffer.CurrentOffset(), GetID());
            buffer.WriteTBE(static_cast<std::uint16_t>(entry.first));
        }
        else
            buffer.WriteTBE(entry.first);
        if (entry.second.size() > 0xFF)
            YQT_THROW("Association count > 8bit", YQT_Error::WriteSizeTooBig, buffer.CurrentOffset(), GetID());
        buffer.WriteTBE(static_cast<std::uint8_t>(entry.second.size()));
        for (IItemPropertyContainerIndex const& index : entry.second)
        {
            if (wideIndex)
            {
                // A larger index would spill into the flag bit: 0x8001 would read back as
                // essential property 1.
                if (index.m_PropertyIndex > 0x7FFF)
                    YQT_THROW("Property index > 15bit", YQT_Error::WriteSizeTooBig, buffer.CurrentOffset(), GetID());
                buffer.WriteTBE(static_cast<std::uint16_t>((index.m_Essential ? 0x8000 : 0) | index.m_PropertyIndex));
            }
            else
            {
                // Index 200 is 0xC8 and would read back as essential property 72; such an index
                // needs the wide form, which is not switched on here.
                if (index.m_PropertyIndex > 0x7F)
                    YQT_THROW("Property index > 7bit", YQT_Error::WriteSizeTooBig, buffer.CurrentOffset(), GetID());
                buffer.WriteTBE(static_cast<std::uint8_t>((index.m_Essential ? 0x80 : 0) | index.m_PropertyIndex));
            }
        }
    }
}

std::vector<YQT_Atom_ItemPropertyMap_ipma::IItemPropertyContainerIndex> YQT_Atom_ItemPropertyMap_ipma::
    GetPropertyIndexes(unsigned int itemID) const
{
    auto const found = m_Associations.find(itemID);
    // An unknown ID gives the same empty result as an item without associations, so callers can't
    // tell the two apart.
    if (found == m_Associations.end())
        return {};
    return found->second;
}

void YQT_Atom_ItemPropertyMap_ipma::DoDump(std::ostream& os) const
{
    YQT_AtomEx::DoDump(os);
    os << " items " << m_Associations.size() << ':';
    for (auto const& entry : m_Associations)
    {
        os << ' ' << entry.first << '[';
        char const* separator = "";
        for (IItemPropertyContainerIndex const& index : entry.second)
        {
            // Essential properties are marked with "!": item 1 with essential property 3 and plain
            // property 5 prints as "1[!3,5]".
            os << separator << (index.m_Essential ? "!" : "") << index.m_PropertyIndex;
            separator = ",";
        }
        os << ']';
    }
}
