// The item data box: an unknown box that always keeps its payload.
#pragma once

#include "YMedia/YQT/YQT_Atom_Unknown.h"

class YQT_Atom_ItemData_idat : public YQT_Atom_Unknown
{
public:
    YQT_Atom_ItemData_idat();

    // The kept payload; position 0 is the first byte after the header. Never null.
    YMemoryBuffer* GetData() const { return m_pData.get(); }
};
