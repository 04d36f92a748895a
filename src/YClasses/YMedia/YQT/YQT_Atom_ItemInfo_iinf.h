// The item information box: a counted list of item information entries.
#pragma once

#include "YMedia/YQT/YQT_AtomContainer.h"

#include <map>
#include <vector>

class YQT_Atom_ItemInfoEntry_infe;

class YQT_Atom_ItemInfo_iinf : public YQT_AtomExWithChildren
{
public:
    YQT_Atom_ItemInfo_iinf();

    // The entry registered under the item ID (the last one read with that ID), or null.
    YQT_Atom_ItemInfoEntry_infe const* GetItem(unsigned int itemID) const;
    // The registered entries in ascending order of item ID, one per ID.
    std::vector<YQT_Atom_ItemInfoEntry_infe const*> GetItems() const;

protected:
    void DoClear() override;
    void DoReadEx(YBuffer& buffer) override;
    void DoWriteEx(YBuffer& buffer) override;

private:
    std::map<std::uint32_t, YQT_Atom_ItemInfoEntry_infe*> m_ItemsByID;
};
