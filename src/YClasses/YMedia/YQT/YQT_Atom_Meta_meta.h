// The meta box: a full box whose children are the item boxes.
#pragma once

#include "YMedia/YQT/YQT_AtomContainer.h"

class YQT_Atom_Meta_meta : public YQT_AtomExWithChildren
{
public:
    YQT_Atom_Meta_meta();

protected:
    // Links the first iloc child to this box, so that it can find the idat child.
    void DoAfterRead() override;
};
