/*
 * Turns the item tables of a HEIC container into a primary image, an optional thumbnail and an
 * optional Exif item, and then answers questions about single items: packet size, picture sizes,
 * decoder format. Read comes first, because it stores the atom pointers, the byte source and the
 * kind map the other methods work from. Those pointers lead into the YQT passed to Read, so it
 * must outlive this object. References are gathered before an image is populated from its
 * properties, with the coded data as fallback for a missing size. JPEG headers are read on demand
 * through two caches and a byte budget behind one mutex.
 */
#include "YGfx/YHeicItems.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YHeicItemStream.h"
#include "YGfx/YHeicSource.h"
#include "YGfx/YJPEG.h"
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
#include "YMedia/YQT/YHEVCDecoderConfig.h"
#include "exceptions/YException.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace
{
// A null container gives null, so lookups can be chained and checked once at the end. A child of
// another class also gives null and is handled like a missing one.
template <class T> T const* Child(YQT_AtomContainer const* container, char const* type)
{
    return container ? dynamic_cast<T const*>(container->GetChild(std::string(type))) : nullptr;
}

// The item's extents as its source checks them; false without a source, without a location entry or when they lie
// past the file, which the item's decode refuses with its own line.
bool CheckedExtents(YHeicSource const* source, std::uint32_t itemID, std::vector<YHeicSource::IExtent>& extents)
{
    extents.clear();
    try
    {
        return source && source->GetExtents(itemID, extents);
    }
    catch (...)
    {
        // The source may have added some extents before it threw, so a partial list is dropped.
        extents.clear();
        return false;
    }
}

// A JPEG item's front from its extents: its first bytes and, when its header lies beyond them and takeWhole grants
// the item's size, the whole item.
YHeicItems::IJpegFront ReadJpegFront(YHeicSource const& source, std::vector<YHeicSource::IExtent> const& extents,
                                     std::function<bool(std::uint64_t)> const& takeWhole)
{
    // Declared outside the try block, so whatever was filled in before an exception is still
    // returned: if the Exif part throws, the size from the header survives.
    YHeicItems::IJpegFront front;
    try
    {
        YMemoryBuffer data;
        bool whole = false;
        source.AppendFront(extents, YLimits::JpegItemFrontBytes, data, whole);
        // An item without bytes answers the default front: header not read, size 0 x 0.
        if (data.Size() == 0)
            return front;
        data.Seek2(0);
        YJPEG::IBasicInfo header;
        bool read = YJPEG::GetImageInfo(data, header);
        // takeWhole stands last because asking it spends the budget. It is reached only when the
        // header was not found and the buffer does not yet hold the whole item, as a second read
        // would then bring nothing new.
        if (!read && !whole && takeWhole(YHeicSource::TotalLength(extents)))
        {
            // Segments larger than any the front holds stand before the frame header.
            data.Clear();
            // The limit of all one bits lets the complete item through. The buffer was cleared
            // first because AppendFront adds to what is there.
            source.AppendFront(extents, ~std::uint64_t(0), data, whole);
            data.Seek2(0);
            read = YJPEG::GetImageInfo(data, header);
        }
        // A header with a zero side counts as unread, and both sides then become 0, so callers
        // never see half a size.
        front.m_HeaderRead = read && header.m_Width != 0 && header.m_Height != 0;
        front.m_Width = front.m_HeaderRead ? header.m_Width : 0;
        front.m_Height = front.m_HeaderRead ? header.m_Height : 0;
        // The Exif search starts again from the first byte, over whichever bytes are held by now,
        // the front or the whole item. It does not depend on the header, so an orientation can be
        // found even when the size was not.
        data.Seek2(0);
        YExif exif;
        if (exif.LoadFromJPEG(data) && exif.HasOrientation())
            front.m_Orientation = static_cast<std::uint16_t>(exif.GetOrientation());
    }
    catch (...)
    {
        // Reading a file writes no line for an item's data: a front that cannot be read is refused, with its own
        // line, when the item is admitted for decoding.
    }
    return front;
}
} // namespace

YHeicItems::YHeicItems() = default;
YHeicItems::~YHeicItems() = default;

// Compares the four-character type exactly, case included. Other means a listed item of a type not
// handled here; an ID that is not listed at all is None, which Kind answers.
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

// Answers 1 on success, -1 for an unknown brand and -2 for a missing box. A 1 does not promise a
// picture: m_pPrimary stays null when the primary ID has no item info entry, so callers must check
// it.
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
    // Needed before ReadReferences, since grid payloads and JPEG fronts are read through this
    // source while images are populated.
    m_pSource = std::make_unique<YHeicSource>(*m_pLocation);
    // All whole-item reads made in search of a JPEG header share this allowance, so together they
    // cannot exceed the source's size, however many items ask.
    m_WholeFrontBytesLeft = m_pSource->Size();
    // Without a primary item nothing can be chosen.
    if (!pitm)
    {
        YLogLine(LOG_CH_ERROR) << "Read HEIC info - FAILED - missing pitm atom";
        return -2;
    }
    // Every item's kind, once.
    m_Kinds.clear();
    // Must be filled before ReadReferences, whose Exif check looks kinds up here. If an ID is
    // listed twice, the later entry wins.
    for (auto const* entry : m_pItemInfo->GetItems())
        m_Kinds[entry->GetItemID()] = KindOf(entry->GetItemType());

    std::uint32_t const primaryID = pitm->GetItemID();
    ReadReferences(qt, primaryID);
    // Still null when the primary has no dimg reference, as with a single coded picture, or when
    // there is no iref box; it is then populated without tiles.
    if (!m_pPrimary)
    {
        m_pPrimary = std::make_unique<IImageInfo>();
        if (!PopulateImageInfo(primaryID, {}, *m_pPrimary))
            m_pPrimary.reset();
    }
    // Comes last because it compares with the primary's size, which is known only now.
    DropOversizedThumb();
    return 1;
}

// Works in two passes: the loop collects tiles and thumbnail candidates, and images are populated
// only afterwards. A thumbnail may itself be a grid whose dimg comes later in the box than its
// thmb, so populating inside the loop could miss its tiles.
void YHeicItems::ReadReferences(YQT const& qt, std::uint32_t primaryID)
{
    auto const* meta = Child<YQT_Atom_Meta_meta>(&qt, "meta");
    auto const* iref = Child<YQT_Atom_ItemRef_iref>(meta, "iref");
    if (!iref)
        return;
    // Each image's tiles are named by its own dimg; the primary's thumbnail is the first thmb that stands for it.
    std::map<std::uint32_t, std::vector<std::uint32_t>> tiles;
    std::vector<std::uint32_t> thumbs;
    for (std::uint64_t i = 0; i < iref->GetChildCount(); ++i)
    {
        auto const* reference = dynamic_cast<YQT_Atom_ItemTypeReferences const*>(iref->GetChild(i));
        if (!reference)
            continue;
        // The direction differs by type: for dimg the base item is the assembled image and the
        // components are its tiles, while for thmb the base item is the thumbnail and the
        // components are the images it stands for. A second dimg with the same base replaces the
        // first.
        std::string const type = reference->GetID();
        if (type == "dimg")
            tiles[reference->GetBaseItemID()] = reference->GetComponentsIDs();
        else if (type == "thmb")
        {
            // Another image's thumbnail (the second picture of a pair, an original kept beside its edit) is none of
            // the primary's.
            auto const& stands = reference->GetComponentsIDs();
            if (std::find(stands.begin(), stands.end(), primaryID) != stands.end())
                thumbs.push_back(reference->GetBaseItemID());
        }
        else if (type == "cdsc")
        {
            // The first cdsc whose base item is of kind Exif is kept. A description of another
            // kind, such as XMP, is reset below and the search goes on.
            if (m_pExif)
                continue;
            m_pExif = std::make_unique<IExifInfo>();
            if (!PopulateExifInfo(reference->GetBaseItemID(), *m_pExif))
                m_pExif.reset();
        }
        else
            YLogLine(LOG_CH_INFO) << "Read HEIC info - unknown obj type - " << type;
    }
    auto const tilesOf = [&tiles](std::uint32_t itemID) {
        auto const found = tiles.find(itemID);
        return found == tiles.end() ? std::vector<std::uint32_t>() : found->second;
    };
    if (tiles.count(primaryID) != 0)
    {
        m_pPrimary = std::make_unique<IImageInfo>();
        if (!PopulateImageInfo(primaryID, tilesOf(primaryID), *m_pPrimary))
            m_pPrimary.reset();
    }
    // Candidates are tried in file order until one can be populated; if none can, m_pThumb ends
    // null.
    for (std::uint32_t thumbID : thumbs)
    {
        m_pThumb = std::make_unique<IImageInfo>();
        if (PopulateImageInfo(thumbID, tilesOf(thumbID), *m_pThumb))
            break;
        m_pThumb.reset();
    }
}

// One side too many is enough: for a 200x100 picture a 160x120 thumbnail is dropped for its height
// alone. The sizes compared are those before rotation and crop. Without a primary the thumbnail
// goes as well.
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

// Answers false only when the item has no info entry; an unknown codec is logged and the rest is
// still filled in. The order matters: the kind decides where the codec comes from, the properties
// give the size, the coded data fills a missing size, and the crop needs the final size. Reading a
// grid's payload can throw out of here.
bool YHeicItems::PopulateImageInfo(std::uint32_t itemID, std::vector<std::uint32_t> const& componentIDs,
                                   IImageInfo& info) const
{
    info.m_ItemID = itemID;
    info.m_ComponentIDs = componentIDs;
    // Stands until a pixi property replaces it with 8 times its number of channels, so four
    // channels give 32.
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
        {
            IJpegFront const front = JpegFront(itemID);
            info.m_OwnOrientation = front.m_Orientation;
            info.m_OwnQuarterTurn = front.QuarterTurn();
        }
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
        // A grid has no codec of its own, so the first tile's type speaks for all of them. Without
        // tiles, or when the first has no info entry, the codec stays unset.
        if (!info.m_ComponentIDs.empty())
        {
            if (auto const* first = m_pItemInfo->GetItem(info.m_ComponentIDs.front()))
            {
                info.m_Codec = first->GetItemType();
                info.m_CodecKind = KindOf(info.m_Codec);
            }
        }
    }
    // Only remembered inside the loop, because the aperture may be listed before the ispe whose
    // size it is measured against. When a property type occurs twice, the last one counts.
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
    // One zero side is enough to look into the coded data, which then replaces both sides. A grid
    // gains nothing here, since only HEVC and JPEG items are looked into.
    if (info.m_Width == 0 || info.m_Height == 0)
        SizeFromCodedData(info);
    if (clap && clap->IsValid() && info.m_Width != 0 && info.m_Height != 0)
    {
        std::uint32_t left = 0, top = 0, width = 0, height = 0;
        // An aperture as large as the picture cuts nothing and sets no crop, so m_HasCrop means
        // that something is really removed. Comparing width and height is enough, because a
        // full-size rectangle inside the picture can only begin at 0,0.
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

// Writes to info only when both sides were found; otherwise the declared values stay as they were,
// zero included.
void YHeicItems::SizeFromCodedData(IImageInfo& info) const
{
    std::uint32_t width = 0, height = 0;
    if (info.m_Kind == IEItemKind::HEVC)
    {
        // Without readable parameter sets it stays unknown, and is refused when it is to be decoded.
        std::uint32_t codedWidth = 0, codedHeight = 0;
        try
        {
            // Takes the size the decoder delivers, not the coded one: a 1920x1088 coded picture
            // whose conformance window cuts 8 rows gives 1920x1080.
            ParameterSetSizes(info.m_ItemID, width, height, codedWidth, codedHeight);
        }
        catch (YException const&)
        {
            width = height = 0;
        }
    }
    else if (info.m_Kind == IEItemKind::JPEG)
    {
        IJpegFront const front = JpegFront(info.m_ItemID);
        width = front.m_Width;
        height = front.m_Height;
    }
    if (width != 0 && height != 0)
    {
        info.m_Width = width;
        info.m_Height = height;
    }
}

// True when the orientation exchanges width and height: with Exif orientation 6, a stored
// 4000x3000 picture is shown as 3000x4000.
bool YHeicItems::IJpegFront::QuarterTurn() const
{
    return YExif::WidthHeightNeedSwap(static_cast<YExifDefs::IEOrientation>(m_Orientation));
}

// Looks first by item ID, then by extents, so items that share the same bytes are parsed once. The
// mutex is held only around map access and must stay free during ReadJpegFront, which calls back
// into TakeWholeFrontBytes; that locks the same non-recursive mutex and would deadlock. Two
// threads may therefore read the same item at once. The front is returned by value, so it needs no
// lock afterwards.
YHeicItems::IJpegFront YHeicItems::JpegFront(std::uint32_t itemID) const
{
    {
        std::lock_guard<std::mutex> lock(m_JpegFrontMutex);
        auto const found = m_JpegFronts.find(itemID);
        if (found != m_JpegFronts.end())
            return found->second;
    }
    IJpegFront front;
    std::vector<YHeicSource::IExtent> extents;
    if (CheckedExtents(m_pSource.get(), itemID, extents) && !extents.empty())
    {
        std::vector<std::uint64_t> key;
        key.reserve(extents.size() * 3);
        // Three numbers per extent: 500 bytes at offset 1000 of the file become 0, 1000, 500. The
        // leading flag keeps an equal offset inside the item data apart from one in the file.
        for (YHeicSource::IExtent const& extent : extents)
            key.insert(key.end(), {extent.m_InItemData ? 1u : 0u, extent.m_Offset, extent.m_Length});
        bool known = false;
        {
            std::lock_guard<std::mutex> lock(m_JpegFrontMutex);
            auto const found = m_JpegFrontsByExtents.find(key);
            known = found != m_JpegFrontsByExtents.end();
            if (known)
                front = found->second;
        }
        if (!known)
        {
            front =
                ReadJpegFront(*m_pSource, extents, [this](std::uint64_t bytes) { return TakeWholeFrontBytes(bytes); });
            std::lock_guard<std::mutex> lock(m_JpegFrontMutex);
            // emplace leaves an existing entry alone, so if another thread finished first, its
            // front is taken and every caller sees the same answer.
            front = m_JpegFrontsByExtents.emplace(std::move(key), front).first->second;
        }
    }
    std::lock_guard<std::mutex> lock(m_JpegFrontMutex);
    // Also stores the default front of an item whose extents are missing or refused, so the
    // failing lookup is not repeated.
    return m_JpegFronts.emplace(itemID, front).first->second;
}

// Checks and subtracts under one lock, so two threads cannot both spend the same remainder. With
// 10 MB left, two items of 4 MB are granted and a third is refused. A refusal takes nothing, so a
// 2 MB item still passes after it.
bool YHeicItems::TakeWholeFrontBytes(std::uint64_t bytes) const
{
    std::lock_guard<std::mutex> lock(m_JpegFrontMutex);
    if (bytes > m_WholeFrontBytesLeft)
        return false;
    m_WholeFrontBytesLeft -= bytes;
    return true;
}

// Estimates what decoding the item needs: the bytes of its packet and how many copies of them are
// held. The default packet comes back for other kinds, for grids and for extents that fail their
// check. DecoderConfig may throw through this method.
YHeicItems::IPacket YHeicItems::Packet(std::uint32_t itemID) const
{
    IPacket packet;
    IEItemKind const kind = Kind(itemID);
    if (!m_pSource || (kind != IEItemKind::HEVC && kind != IEItemKind::JPEG))
        return packet;
    std::vector<YHeicSource::IExtent> extents;
    if (!CheckedExtents(m_pSource.get(), itemID, extents))
        return packet;
    packet.m_Bytes = YHeicSource::TotalLength(extents);
    if (kind == IEItemKind::JPEG)
    {
        packet.m_Copies = YLimits::JpegItemCopies;
        return packet;
    }
    packet.m_Copies = YLimits::HevcPacketCopies;
    if (YHEVCDecoderConfig const* config = DecoderConfig(itemID))
    {
        YMemoryBuffer sets;
        // The sets are written to a scratch buffer only to be counted, start codes included: sets
        // of 24, 40 and 7 bytes add 71 + 3 * 4 = 83.
        packet.m_Bytes += YHeicItemStream::AppendParameterSets(*config, sets);
        // The field holds the length size less one, so 3 means 4-byte lengths. These can be
        // overwritten in place by the 4-byte start code; shorter ones need a second, converted
        // buffer, hence the other count.
        if (config->m_LengthSizeMinusOne != 3)
            packet.m_Copies = YLimits::ConvertedHevcPacketCopies;
    }
    return packet;
}

// Clears every output first, so a false answer leaves zero sizes and a default format. False means
// no hvcC, sets that cannot be read, or no usable sequence parameter set; an hvcC without a config
// throws instead. format may be null.
bool YHeicItems::ParameterSetSizes(std::uint32_t itemID, std::uint32_t& shownWidth, std::uint32_t& shownHeight,
                                   std::uint32_t& codedWidth, std::uint32_t& codedHeight,
                                   YHeicCost::IFormat* format) const
{
    shownWidth = shownHeight = codedWidth = codedHeight = 0;
    if (format)
        *format = YHeicCost::IFormat();
    YHEVCDecoderConfig const* config = DecoderConfig(itemID);
    if (!config)
        return false;
    YMemoryBuffer sets;
    YHeicItemStream::AppendParameterSets(*config, sets);
    YHeicItemStream::IPictureSize picture;
    if (!YHeicItemStream::PictureSize(sets.GetData(), sets.Size(), picture) || picture.m_Width == 0 ||
        picture.m_Height == 0)
        return false;
    shownWidth = picture.m_Width;
    shownHeight = picture.m_Height;
    codedWidth = picture.m_CodedWidth;
    codedHeight = picture.m_CodedHeight;
    if (format)
        *format = picture.m_Format;
    return true;
}

YHeicCost::IFormat YHeicItems::CodedFormat(std::uint32_t itemID) const
{
    IEItemKind const kind = Kind(itemID);
    if (kind == IEItemKind::JPEG)
        return YHeicCost::IFormat::Jpeg();
    if (kind != IEItemKind::HEVC)
        return YHeicCost::IFormat();
    std::uint32_t shownWidth = 0, shownHeight = 0, codedWidth = 0, codedHeight = 0;
    YHeicCost::IFormat format;
    // The answer can be ignored because a failure leaves format at its default, the same value
    // that grids and other kinds get above. For a grid, ask with the ID of a tile.
    ParameterSetSizes(itemID, shownWidth, shownHeight, codedWidth, codedHeight, &format);
    return format;
}

// Fills in the ID before any check, so the caller has to discard info when this answers false. An
// item that is listed but not of kind Exif is turned down without a log line.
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

// None marks an ID that the item info box does not list, as can happen with a reference to a
// missing item.
YHeicItems::IEItemKind YHeicItems::Kind(std::uint32_t itemID) const
{
    auto const found = m_Kinds.find(itemID);
    return found == m_Kinds.end() ? IEItemKind::None : found->second;
}

// The first hvcC among the item's properties decides. Null means the item has none, which callers
// treat as sizes unknown, while an hvcC without a config throws. The pointer belongs to the atom
// and must not be freed.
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

// Gives the declared size only, without the fallback to coded data that PopulateImageInfo has. It
// stays 0 x 0 without an ispe, and with several the last counts, as there.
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
