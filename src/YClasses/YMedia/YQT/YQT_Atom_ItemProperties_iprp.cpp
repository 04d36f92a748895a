/*
 * Finds an item's properties by joining two child boxes: ipma lists property indexes per item, and
 * ipco holds the properties those indexes point to. DoRead caches a pointer to each, and
 * GetItemProperties needs both, so it must follow a read that found them.
 */
#include "YMedia/YQT/YQT_Atom_ItemProperties_iprp.h"

#include "YMedia/YQT/YQT_Atom_ItemPropertyContainer_ipco.h"
#include "YMedia/YQT/YQT_Atom_ItemPropertyMap_ipma.h"
#include "YMedia/YQT/YQT_Exception.h"

YQT_Atom_ItemProperties_iprp::YQT_Atom_ItemProperties_iprp() : YQT_AtomWithChildren("iprp") {}

YQT_Atom_ItemProperties_iprp::~YQT_Atom_ItemProperties_iprp()
{
    // A base destructor can't reach this override through a virtual call, so the class clears
    // itself while it is still whole.
    DoClear();
}

void YQT_Atom_ItemProperties_iprp::DoClear()
{
    YQT_AtomWithChildren::DoClear();
    m_pItemProperties = nullptr;
    m_pItemMap = nullptr;
}

void YQT_Atom_ItemProperties_iprp::DoRead(YBuffer& buffer)
{
    // The children are matched after all have been read, so their order doesn't matter; of two
    // with the same ID, the later one is used.
    YQT_AtomWithChildren::DoRead(buffer);
    for (std::uint64_t i = 0; i < GetChildCount(); ++i)
    {
        YQT_Atom* child = GetChild(i);
        std::string const id = child->GetID();
        if (id == "ipco")
            m_pItemProperties = dynamic_cast<YQT_Atom_ItemPropertyContainer_ipco*>(child);
        else if (id == "ipma")
            m_pItemMap = dynamic_cast<YQT_Atom_ItemPropertyMap_ipma*>(child);
    }
}

std::vector<std::pair<bool, YQT_Atom const*>> YQT_Atom_ItemProperties_iprp::GetItemProperties(unsigned int itemID) const
{
    Y_ASSERT(m_pItemMap);
    Y_ASSERT(m_pItemProperties);

    auto const indexes = m_pItemMap->GetPropertyIndexes(itemID);
    std::uint64_t const count = m_pItemProperties->GetChildCount();
    std::vector<std::pair<bool, YQT_Atom const*>> properties;
    for (auto const& index : indexes)
    {
        // Index 0 associates no property.
        if (index.m_PropertyIndex == 0)
            continue;
        // Stored indexes count from 1: with three properties, index 3 becomes position 2, while
        // index 4 becomes position 3 and throws.
        std::uint32_t const position = index.m_PropertyIndex - 1u;
        if (position >= count)
            YQT_THROW("Property map indexes unexisting property", YQT_Error::InvalidChildIndex, position, GetID());
        properties.emplace_back(
            index.m_Essential,
            static_cast<YQT_AtomContainer const*>(m_pItemProperties)->GetChild(std::uint64_t(position)));
    }
    return properties;
}
