/*
 * Turns a four-character type into a new, empty box object of the matching class.
 * YQT_AtomContainer::ReadChild gets the single instance, passes the type it found at the buffer
 * position and then lets the returned box read itself. The factory keeps no state between calls,
 * so CreateAtom depends only on its arguments. A new box type needs its include and its own branch
 * here; until then its boxes come out as unknown ones.
 */
#include "YMedia/YQT/YQT_Atom_Factory.h"

#include "YMedia/YQT/YQT_Atom_CleanAperture_clap.h"
#include "YMedia/YQT/YQT_Atom_FileType_ftyp.h"
#include "YMedia/YQT/YQT_Atom_Handler_hdlr.h"
#include "YMedia/YQT/YQT_Atom_HEVCDecoderConfig_hvcC.h"
#include "YMedia/YQT/YQT_Atom_ImageMirror_imir.h"
#include "YMedia/YQT/YQT_Atom_ImagePixelInfo_pixi.h"
#include "YMedia/YQT/YQT_Atom_ImageRelativeLocation_rloc.h"
#include "YMedia/YQT/YQT_Atom_ImageRotation_irot.h"
#include "YMedia/YQT/YQT_Atom_ImageSpatialExtents_ispe.h"
#include "YMedia/YQT/YQT_Atom_ItemData_idat.h"
#include "YMedia/YQT/YQT_Atom_ItemInfoEntry_infe.h"
#include "YMedia/YQT/YQT_Atom_ItemInfo_iinf.h"
#include "YMedia/YQT/YQT_Atom_ItemLocation_iloc.h"
#include "YMedia/YQT/YQT_Atom_ItemProperties_iprp.h"
#include "YMedia/YQT/YQT_Atom_ItemPropertyContainer_ipco.h"
#include "YMedia/YQT/YQT_Atom_ItemPropertyMap_ipma.h"
#include "YMedia/YQT/YQT_Atom_ItemRef_iref.h"
#include "YMedia/YQT/YQT_Atom_Meta_meta.h"
#include "YMedia/YQT/YQT_Atom_PrimaryItem_pitm.h"
#include "YMedia/YQT/YQT_Atom_Unknown.h"

#include <mutex>

// Starts as null before any dynamic initialisation, so Get may be called from other static
// constructors. It is destroyed at program end, and Get must not be used after that.
std::unique_ptr<YQT_Atom_Factory> YQT_Atom_Factory::m_pInstance;

YQT_Atom_Factory* YQT_Atom_Factory::Get()
{
    static std::once_flag once;
    // Threads that arrive during the first call wait until the instance exists. The constructor is
    // private, so std::make_unique could not be used here.
    std::call_once(once, [] { m_pInstance.reset(new YQT_Atom_Factory()); });
    return m_pInstance.get();
}

YQT_Atom* YQT_Atom_Factory::CreateAtom(std::string const& type, bool keepUnknown) const
{
    if (type == "ftyp")
        return new YQT_Atom_FileType_ftyp();
    if (type == "meta")
        return new YQT_Atom_Meta_meta();
    if (type == "hdlr")
        return new YQT_Atom_Handler_hdlr();
    if (type == "iloc")
        return new YQT_Atom_ItemLocation_iloc();
    if (type == "pitm")
        return new YQT_Atom_PrimaryItem_pitm();
    if (type == "infe")
        return new YQT_Atom_ItemInfoEntry_infe();
    if (type == "iinf")
        return new YQT_Atom_ItemInfo_iinf();
    if (type == "iref")
        return new YQT_Atom_ItemRef_iref();
    if (type == "iprp")
        return new YQT_Atom_ItemProperties_iprp();
    if (type == "ipco")
        return new YQT_Atom_ItemPropertyContainer_ipco();
    if (type == "ipma")
        return new YQT_Atom_ItemPropertyMap_ipma();
    if (type == "imir")
        return new YQT_Atom_ImageMirror_imir();
    if (type == "ispe")
        return new YQT_Atom_ImageSpatialExtents_ispe();
    if (type == "irot")
        return new YQT_Atom_ImageRotation_irot();
    if (type == "pixi")
        return new YQT_Atom_ImagePixelInfo_pixi();
    if (type == "rloc")
        return new YQT_Atom_ImageRelativeLocation_rloc();
    // The comparison is case-sensitive: "hvcc" would fall through to the unknown box.
    if (type == "hvcC")
        return new YQT_Atom_HEVCDecoderConfig_hvcC();
    if (type == "idat")
        return new YQT_Atom_ItemData_idat();
    if (type == "clap")
        return new YQT_Atom_CleanAperture_clap();
    // keepUnknown matters only here. ReadChildren passes true, so unlisted boxes nested in a
    // parent keep their payload.
    return new YQT_Atom_Unknown(keepUnknown);
}
