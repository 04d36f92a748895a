// libFuzzer target for the HEIF box reader: reads the tree, then asks it everything the HEIC model asks.
#include "YBuffer/YMemoryBuffer.h"
#include "YMedia/YQT/YQT.h"
#include "YMedia/YQT/YQT_Atom_HEVCDecoderConfig_hvcC.h"
#include "YMedia/YQT/YQT_Atom_ItemInfoEntry_infe.h"
#include "YMedia/YQT/YQT_Atom_ItemInfo_iinf.h"
#include "YMedia/YQT/YQT_Atom_ItemLocation_iloc.h"
#include "YMedia/YQT/YQT_Atom_ItemProperties_iprp.h"
#include "YMedia/YQT/YQT_Atom_ItemRef_iref.h"
#include "YMedia/YQT/YQT_Atom_Meta_meta.h"
#include "exceptions/YException.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace
{
// Takes item ids from iinf and uses each to ask iprp for properties and iloc for data. A cast that
// yields null skips just the queries that need that box; without iinf there are no ids, so only
// the references are read.
void QueryMeta(YQT_Atom_Meta_meta const& meta)
{
    auto const* iinf = dynamic_cast<YQT_Atom_ItemInfo_iinf const*>(meta.GetChild(std::string("iinf")));
    auto const* iloc = dynamic_cast<YQT_Atom_ItemLocation_iloc const*>(meta.GetChild(std::string("iloc")));
    auto const* iprp = dynamic_cast<YQT_Atom_ItemProperties_iprp const*>(meta.GetChild(std::string("iprp")));
    auto const* iref = dynamic_cast<YQT_Atom_ItemRef_iref const*>(meta.GetChild(std::string("iref")));
    if (iref)
        for (std::uint64_t i = 0; i < iref->GetChildCount(); ++i)
            if (auto const* reference = dynamic_cast<YQT_Atom_ItemTypeReferences const*>(iref->GetChild(i)))
                (void)reference->GetComponentsIDs();
    if (!iinf)
        return;
    for (auto const* entry : iinf->GetItems())
    {
        unsigned const id = entry->GetItemID();
        if (iprp)
        {
            // Caught inside the loop, so an item whose properties throw loses only the rest of
            // them: its data is still asked for below, and the next items still get their turn.
            try
            {
                for (auto const& property : iprp->GetItemProperties(id))
                    if (auto const* hvcC = dynamic_cast<YQT_Atom_HEVCDecoderConfig_hvcC const*>(property.second))
                    {
                        // One buffer for the three sets of this property; a throw on the first
                        // skips the other two.
                        YMemoryBuffer stream;
                        hvcC->GetConfig()->GetParameterSet(HEVC_NAL_VPS, stream);
                        hvcC->GetConfig()->GetParameterSet(HEVC_NAL_SPS, stream);
                        hvcC->GetConfig()->GetParameterSet(HEVC_NAL_PPS, stream);
                    }
            }
            catch (YException const&)
            {
            }
        }
        if (iloc)
        {
            try
            {
                YMemoryBuffer data;
                iloc->GetData(id, data);
            }
            catch (YException const&)
            {
            }
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    YMemoryBuffer source(data, size, true);
    // Declared outside the try so that whatever the tree holds after an exception is still dumped
    // and queried.
    YQT root;
    try
    {
        root.Read(source);
    }
    catch (YException const&)
    {
    }
    // The reader never grows the buffer it reads.
    if (source.Size() != size)
        std::abort();

    // Dump stands outside any try, so an exception from it leaves the function and counts as a
    // finding, unlike one from Read.
    std::ostringstream dump;
    root.Dump(dump);
    for (std::uint64_t i = 0; i < root.GetChildCount(); ++i)
        if (auto const* meta = dynamic_cast<YQT_Atom_Meta_meta const*>(root.GetChild(i)))
            QueryMeta(*meta);
    // Checked again because the dump and the item queries have run since; a mismatch that shows up
    // only here comes from them.
    if (source.Size() != size)
        std::abort();
    return 0;
}
