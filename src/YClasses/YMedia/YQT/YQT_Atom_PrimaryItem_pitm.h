// The primary item box: the ID of the item that is the image.
#pragma once

#include "YMedia/YQT/YQT_AtomEx.h"

class YQT_Atom_PrimaryItem_pitm : public YQT_AtomEx
{
public:
    YQT_Atom_PrimaryItem_pitm();

    std::uint32_t GetItemID() const { return m_ItemID; }

protected:
    void DoClear() override;
    void DoReadEx(YBuffer& buffer) override;
    void DoWriteEx(YBuffer& buffer) override;
    void DoDump(std::ostream& os) const override;

private:
    std::uint32_t m_ItemID = 0;
};
