#include "YGfx/YHeicItems.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YHeicSource.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "YMedia/YQT/YQT.h"
#include "YMedia/YQT/YQT_Atom_CleanAperture_clap.h"
#include "YMedia/YQT/YQT_Atom_FileType_ftyp.h"
#include "YMedia/YQT/YQT_Atom_HEVCDecoderConfig_hvcC.h"
#include "YMedia/YQT/YQT_Atom_ImagePixelInfo_pixi.h"
#include "YMedia/YQT/YQT_Atom_ImageRotation_irot.h"
#include "YMedia/YQT/YQT_Atom_ImageSpatialExtents_ispe.h"
#include "YMedia/YQT/YQT_Atom_ItemInfoEntry_infe.h"
#include "YMedia/YQT/YQT_Atom_ItemInfo_iinf.h"
#include "YMedia/YQT/YQT_Atom_ItemLocation_iloc.h"
#include "YMedia/YQT/YQT_Atom_ItemProperties_iprp.h"
#include "YMedia/YQT/YQT_Atom_ItemRef_iref.h"
#include "YMedia/YQT/YQT_Atom_Meta_meta.h"
#include "YMedia/YQT/YQT_Atom_PrimaryItem_pitm.h"
#include "exceptions/YException.h"

#include <algorithm>

namespace
{
template <class T> T const* Child(YQT_AtomContainer const* container, char const* type)
{
    return container ? dynamic_cast<T const*>(container->GetChild(std::string(type))) : nullptr;
}
} // namespace

YHeicItems::YHeicItems() = default;
YHeicItems::~YHeicItems() = default;

YHeicItems::IEItemKind YHeicItems::KindOf(std::string const& itemType)
{
    if (itemType == "hvc1")
        return IEItemKind::HEVC;
    if (itemType == "jpeg")
        return IEItemKind::JPEG;
    if (itemType == "grid")
        return IEItemKind::Grid;
    if (itemType == "Exif")
        return IEItemKind::Exif;
    return IEItemKind::Other;
}

int YHeicItems::Read(YQT const& qt)
{
    auto const* ftyp = Child<YQT_Atom_FileType_ftyp>(&qt, "ftyp");
    if (!ftyp)
    {
        YLogLine(LOG_CH_ERROR) << "Read HEIC info - FAILED - missing ftyp atom";
        return -2;
    }
    std::string const brand = ftyp->GetType();
    if (brand != "heic" && brand != "mif1")
    {
        YLogLine(LOG_CH_ERROR) << "Read HEIC info - FAILED - unknown type - " << brand;
        return -1;
    }
    auto const* meta = Child<YQT_Atom_Meta_meta>(&qt, "meta");
    if (!meta)
    {
        YLogLine(LOG_CH_ERROR) << "Read HEIC info - FAILED - missing meta atom";
        return -2;
    }
    auto const* pitm = Child<YQT_Atom_PrimaryItem_pitm>(meta, "pitm");
    m_pItemInfo = Child<YQT_Atom_ItemInfo_iinf>(meta, "iinf");
    if (!m_pItemInfo)
    {
        YLogLine(LOG_CH_ERROR) << "Read HEIC info - FAILED - missing iinf atom";
        return -2;
    }
    m_pProperties = Child<YQT_Atom_ItemProperties_iprp>(meta, "iprp");
    if (!m_pProperties)
    {
        YLogLine(LOG_CH_ERROR) << "Read HEIC info - FAILED - missing iprp atom";
        return -2;
    }
    m_pLocation = Child<YQT_Atom_ItemLocation_iloc>(meta, "iloc");
    if (!m_pLocation)
    {
        YLogLine(LOG_CH_ERROR) << "Read HEIC info - FAILED - missing iloc atom";
        return -2;
    }
    m_pSource = std::make_unique<YHeicSource>(*m_pLocation);
    // Without a primary item nothing can be chosen.
    if (!pitm)
    {
        YLogLine(LOG_CH_ERROR) << "Read HEIC info - FAILED - missing pitm atom";
        return -2;
    }
    // Every item's kind, once.
    m_Kinds.clear();
    for (auto const* entry : m_pItemInfo->GetItems())
        m_Kinds[entry->GetItemID()] = KindOf(entry->GetItemType());

    std::uint32_t const primaryID = pitm->GetItemID();
    ReadReferences(qt, primaryID);
    if (!m_pPrimary)
    {
        m_pPrimary = std::make_unique<IImageInfo>();
        if (!PopulateImageInfo(primaryID, {}, *m_pPrimary))
            m_pPrimary.reset();
    }
    DropOversizedThumb();
    return 1;
}

void YHeicItems::ReadReferences(YQT const& qt, std::uint32_t primaryID)
{
    auto const* meta = Child<YQT_Atom_Meta_meta>(&qt, "meta");
    auto const* iref = Child<YQT_Atom_ItemRef_iref>(meta, "iref");
    if (!iref)
        return;
    for (std::uint64_t i = 0; i < iref->GetChildCount(); ++i)
    {
        auto const* reference = dynamic_cast<YQT_Atom_ItemTypeReferences const*>(iref->GetChild(i));
        if (!reference)
            continue;
        std::string const type = reference->GetID();
        if (type == "dimg")
        {
            if (reference->GetBaseItemID() != primaryID)
                continue;
            m_pPrimary = std::make_unique<IImageInfo>();
            if (!PopulateImageInfo(reference->GetBaseItemID(), reference->GetComponentsIDs(), *m_pPrimary))
                m_pPrimary.reset();
        }
        else if (type == "thmb")
        {
            // The primary image's own thumbnail: the first that stands for it. Another image's (the second picture
            // of a pair, an original kept beside its edit) is none of its.
            auto const& stands = reference->GetComponentsIDs();
            if (m_pThumb || std::find(stands.begin(), stands.end(), primaryID) == stands.end())
                continue;
            m_pThumb = std::make_unique<IImageInfo>();
            if (!PopulateImageInfo(reference->GetBaseItemID(), stands, *m_pThumb))
                m_pThumb.reset();
        }
        else if (type == "cdsc")
        {
            if (m_pExif)
                continue;
            m_pExif = std::make_unique<IExifInfo>();
            if (!PopulateExifInfo(reference->GetBaseItemID(), *m_pExif))
                m_pExif.reset();
        }
        else
            YLogLine(LOG_CH_INFO) << "Read HEIC info - unknown obj type - " << type;
    }
}

void YHeicItems::DropOversizedThumb()
{
    // A thumbnail larger than its picture, or than any thumbnail need be, is no thumbnail.
    if (!m_pThumb)
        return;
    IImageInfo const& thumb = *m_pThumb;
    bool const tooLarge = thumb.m_Width > YLimits::MaxThumbnailSide || thumb.m_Height > YLimits::MaxThumbnailSide ||
                          !m_pPrimary || thumb.m_Width > m_pPrimary->m_Width || thumb.m_Height > m_pPrimary->m_Height;
    if (tooLarge)
    {
        YLogLine(LOG_CH_INFO) << "Read HEIC info - thumbnail ignored - too large - " << thumb.m_Width << "x"
                              << thumb.m_Height;
        m_pThumb.reset();
    }
}

bool YHeicItems::PopulateImageInfo(std::uint32_t itemID, std::vector<std::uint32_t> const& componentIDs,
                                   IImageInfo& info) const
{
    info.m_ItemID = itemID;
    info.m_ComponentIDs = componentIDs;
    info.m_BitCount = 24;
    auto const* entry = m_pItemInfo->GetItem(itemID);
    if (!entry)
    {
        YLogLine(LOG_CH_ERROR) << "Read HEIC info - FAILED - missing item info - " << itemID;
        return false;
    }
    info.m_Format = entry->GetItemType();
    info.m_Kind = KindOf(info.m_Format);
    if (info.m_Kind != IEItemKind::JPEG && info.m_Kind != IEItemKind::HEVC && info.m_Kind != IEItemKind::Grid)
        YLogLine(LOG_CH_WARNING) << "Read HEIC info - unknown codec type - " << info.m_Format;
    if (info.m_Kind != IEItemKind::Grid)
    {
        info.m_Codec = info.m_Format;
        info.m_CodecKind = info.m_Kind;
        if (info.m_Kind == IEItemKind::JPEG)
            info.m_OwnQuarterTurn = TurnsByQuarter(itemID);
    }
    else
    {
        // The payload of an item without a location is empty, and its read fails.
        YMemoryBuffer payload;
        if (m_pSource)
            m_pSource->Append(itemID, payload);
        info.m_pGrid = std::make_unique<YHeic::IImageGrid>();
        payload.Seek2(0);
        info.m_pGrid->Read(payload);
        if (!info.m_ComponentIDs.empty())
        {
            if (auto const* first = m_pItemInfo->GetItem(info.m_ComponentIDs.front()))
            {
                info.m_Codec = first->GetItemType();
                info.m_CodecKind = KindOf(info.m_Codec);
            }
        }
    }
    YQT_Atom_CleanAperture_clap const* clap = nullptr;
    for (auto const& property : m_pProperties->GetItemProperties(itemID))
    {
        YQT_Atom const* box = property.second;
        if (auto const* ispe = dynamic_cast<YQT_Atom_ImageSpatialExtents_ispe const*>(box))
        {
            info.m_Width = ispe->GetWidth();
            info.m_Height = ispe->GetHeight();
        }
        else if (auto const* irot = dynamic_cast<YQT_Atom_ImageRotation_irot const*>(box))
            info.m_Rotation = irot->GetAngle();
        else if (auto const* aperture = dynamic_cast<YQT_Atom_CleanAperture_clap const*>(box))
            clap = aperture;
        else if (auto const* pixi = dynamic_cast<YQT_Atom_ImagePixelInfo_pixi const*>(box))
            info.m_BitCount = static_cast<std::uint8_t>(8 * pixi->GetPerChannelBitCount().size());
    }
    if (clap && clap->IsValid() && info.m_Width != 0 && info.m_Height != 0)
    {
        std::uint32_t left = 0, top = 0, width = 0, height = 0;
        if (!clap->GetRect(info.m_Width, info.m_Height, left, top, width, height))
            YLogLine(LOG_CH_WARNING) << "Read HEIC info - WARN - clean aperture outside the image - " << info.m_ItemID;
        else if (width != info.m_Width || height != info.m_Height)
        {
            info.m_HasCrop = true;
            info.m_CropLeft = left;
            info.m_CropTop = top;
            info.m_CropWidth = width;
            info.m_CropHeight = height;
        }
    }
    return true;
}

bool YHeicItems::TurnsByQuarter(std::uint32_t itemID) const
{
    // The JPEG loader applies the data's own orientation; an item it cannot read here has none.
    if (!m_pSource)
        return false;
    try
    {
        YMemoryBuffer data;
        if (!m_pSource->Append(itemID, data) || data.Size() == 0)
            return false;
        data.Seek2(0);
        YExif exif;
        return exif.LoadFromJPEG(data) && exif.HasOrientation() && exif.WidthHeightNeedSwap();
    }
    catch (YException const&)
    {
        return false;
    }
}

bool YHeicItems::PopulateExifInfo(std::uint32_t itemID, IExifInfo& info) const
{
    info.m_ItemID = itemID;
    if (!m_pItemInfo->GetItem(itemID))
    {
        YLogLine(LOG_CH_WARNING) << "Read HEIC Exif info - FAILED - missing item info - " << info.m_ItemID;
        return false;
    }
    return Kind(itemID) == IEItemKind::Exif;
}

YHeicItems::IEItemKind YHeicItems::Kind(std::uint32_t itemID) const
{
    auto const found = m_Kinds.find(itemID);
    return found == m_Kinds.end() ? IEItemKind::None : found->second;
}

YHEVCDecoderConfig const* YHeicItems::DecoderConfig(std::uint32_t itemID) const
{
    for (auto const& property : m_pProperties->GetItemProperties(itemID))
    {
        if (auto const* hvcC = dynamic_cast<YQT_Atom_HEVCDecoderConfig_hvcC const*>(property.second))
        {
            // assertion text and logged name differ from the code
            if (!hvcC->GetConfig())
                throw YException("Assertion FAILED - pConfig", "DecodeImageItem", Y_SRC_FILE, __LINE__);
            return hvcC->GetConfig();
        }
    }
    return nullptr;
}

void YHeicItems::SpatialExtents(std::uint32_t itemID, std::uint32_t& width, std::uint32_t& height) const
{
    width = height = 0;
    for (auto const& property : m_pProperties->GetItemProperties(itemID))
    {
        if (auto const* ispe = dynamic_cast<YQT_Atom_ImageSpatialExtents_ispe const*>(property.second))
        {
            width = ispe->GetWidth();
            height = ispe->GetHeight();
        }
    }
}
