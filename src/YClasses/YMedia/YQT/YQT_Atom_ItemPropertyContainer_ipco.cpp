/*
 * Fixes the box ID; YQT_AtomWithChildren handles the children.
 */
#include "YMedia/YQT/YQT_Atom_ItemPropertyContainer_ipco.h"

YQT_Atom_ItemPropertyContainer_ipco::YQT_Atom_ItemPropertyContainer_ipco() : YQT_AtomWithChildren("ipco") {}
