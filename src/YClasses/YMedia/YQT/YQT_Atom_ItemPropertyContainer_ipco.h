// The item property container: its children are the property boxes, addressed from 1.
#pragma once

#include "YMedia/YQT/YQT_AtomContainer.h"

class YQT_Atom_ItemPropertyContainer_ipco : public YQT_AtomWithChildren
{
public:
    YQT_Atom_ItemPropertyContainer_ipco();
};
