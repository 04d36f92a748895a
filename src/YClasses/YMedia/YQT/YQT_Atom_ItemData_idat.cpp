/*
 * Fixes the box ID and leaves reading and storage to YQT_Atom_Unknown.
 */
#include "YMedia/YQT/YQT_Atom_ItemData_idat.h"

YQT_Atom_ItemData_idat::YQT_Atom_ItemData_idat() : YQT_Atom_Unknown("idat", true) {}
