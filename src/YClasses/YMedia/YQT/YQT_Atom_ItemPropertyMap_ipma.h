// The item property association box: for each item ID, its properties as positions in ipco.
#pragma once

#include "YMedia/YQT/YQT_AtomEx.h"

#include <map>
#include <vector>

class YQT_Atom_ItemPropertyMap_ipma : public YQT_AtomEx
{
public:
    struct IItemPropertyContainerIndex
    {
        bool m_Essential = false;
        std::uint32_t m_PropertyIndex = 0;
    };

    YQT_Atom_ItemPropertyMap_ipma();

    std::vector<IItemPropertyContainerIndex> GetPropertyIndexes(unsigned int itemID) const;

protected:
    void DoClear() override;
    void DoReadEx(YBuffer& buffer) override;
    void DoWriteEx(YBuffer& buffer) override;
    void DoDump(std::ostream& os) const override;

private:
    std::map<std::uint32_t, std::vector<IItemPropertyContainerIndex>> m_Associations;
};
