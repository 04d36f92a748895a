/*
 * After reading, gives the iloc child a pointer back to this box; without one nothing happens.
 */
#include "YMedia/YQT/YQT_Atom_Meta_meta.h"

#include "YMedia/YQT/YQT_Atom_ItemLocation_iloc.h"

YQT_Atom_Meta_meta::YQT_Atom_Meta_meta() : YQT_AtomExWithChildren("meta") {}

void YQT_Atom_Meta_meta::DoAfterRead()
{
    if (auto* iloc = dynamic_cast<YQT_Atom_ItemLocation_iloc*>(GetChild(std::string("iloc"))))
        iloc->SetMeta(this);
}
