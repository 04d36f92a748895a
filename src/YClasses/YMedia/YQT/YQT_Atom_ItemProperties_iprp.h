// The item properties box: a property container and its association map.
#pragma once

#include "YMedia/YQT/YQT_AtomContainer.h"

#include <utility>
#include <vector>

class YQT_Atom_ItemPropertyContainer_ipco;
class YQT_Atom_ItemPropertyMap_ipma;

class YQT_Atom_ItemProperties_iprp : public YQT_AtomWithChildren
{
public:
    YQT_Atom_ItemProperties_iprp();
    ~YQT_Atom_ItemProperties_iprp() override;

    // The item's properties with their essential flags, in association order.
    std::vector<std::pair<bool, YQT_Atom const*>> GetItemProperties(unsigned int itemID) const;

    YQT_Atom_ItemPropertyContainer_ipco const* GetPropertyContainer() const { return m_pItemProperties; }
    YQT_Atom_ItemPropertyMap_ipma const* GetPropertyMap() const { return m_pItemMap; }

protected:
    void DoClear() override;
    void DoRead(YBuffer& buffer) override;

private:
    YQT_Atom_ItemPropertyContainer_ipco* m_pItemProperties = nullptr;
    YQT_Atom_ItemPropertyMap_ipma* m_pItemMap = nullptr;
};
