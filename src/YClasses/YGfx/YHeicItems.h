// The item graph of a HEIC file: items and their kinds, references, properties and the primary item, read from the
// box tree once; and the reader of the items' bytes.
#pragma once

#include "YGfx/YHeic.h"
#include "YGfx/YHeicCost.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class YHEVCDecoderConfig;
class YHeicSource;
class YQT;
class YQT_Atom_ItemInfo_iinf;
class YQT_Atom_ItemLocation_iloc;
class YQT_Atom_ItemProperties_iprp;

class YHeicItems
{
public:
    using IEItemKind = YHeic::IEItemKind;
    using IImageInfo = YHeic::IImageInfo;
    using IExifInfo = YHeic::IExifInfo;

    YHeicItems();
    ~YHeicItems();

    // The kind of an infe item type.
    static IEItemKind KindOf(std::string const& itemType);

    // Finds the boxes, the primary image, the thumbnail and the Exif item: 1, -1 (brand) or -2 (a box missing),
    // with their lines. Exceptions of the box tree and of item data pass.
    int Read(YQT const& qt);
    bool PopulateImageInfo(std::uint32_t itemID, std::vector<std::uint32_t> const& componentIDs,
                           IImageInfo& info) const;
    bool PopulateExifInfo(std::uint32_t itemID, IExifInfo& info) const;

    IImageInfo const* GetPrimary() const { return m_pPrimary.get(); }
    IImageInfo const* GetThumb() const { return m_pThumb.get(); }
    IExifInfo const* GetExif() const { return m_pExif.get(); }

    // None for an item without an infe entry.
    IEItemKind Kind(std::uint32_t itemID) const;
    // The decoder configuration of the item's first hvcC property; null when it has none.
    YHEVCDecoderConfig const* DecoderConfig(std::uint32_t itemID) const;
    // The item's spatial extents (its last ispe property); 0 x 0 without one.
    void SpatialExtents(std::uint32_t itemID, std::uint32_t& width, std::uint32_t& height) const;
    // What a JPEG item's first bytes tell before it is decoded: its header's size (before its own orientation) and
    // its own EXIF orientation (0: none).
    struct IJpegFront
    {
        bool m_HeaderRead = false;
        std::uint32_t m_Width = 0;
        std::uint32_t m_Height = 0;
        std::uint16_t m_Orientation = 0;

        // Whether its own orientation exchanges width and height.
        bool QuarterTurn() const;
    };
    // Read once per item and once per list of extents (items that name the same bytes share it); the whole item only
    // when its header lies beyond its first bytes, and then only within what is left of one allowance of the file's
    // size: past it, the header counts as unread.
    IJpegFront JpegFront(std::uint32_t itemID) const;
    // What a decode of an item is handed, told from its extents and properties before anything is read: its bytes
    // and, for an HEVC item, the parameter sets written in front of them, and how many copies of them it holds at
    // once. Nothing for an item of another kind or whose extents cannot be read (its decode fails). A broken hvcC's
    // exception passes.
    struct IPacket
    {
        std::uint64_t m_Bytes = 0;
        unsigned m_Copies = 0;
    };
    IPacket Packet(std::uint32_t itemID) const;
    // The size of the picture an HEVC item's decoder delivers, from the parameter sets of its hvcC (the coded size
    // less the conformance window), and the coded size; false when it has none or they cannot be read. A broken
    // hvcC's exception passes.
    bool ParameterSetSizes(std::uint32_t itemID, std::uint32_t& shownWidth, std::uint32_t& shownHeight,
                           std::uint32_t& codedWidth, std::uint32_t& codedHeight,
                           YHeicCost::IFormat* format = nullptr) const;
    // The format an item's decoder holds its picture in: a JPEG item's, an HEVC item's as its hvcC's parameter sets
    // say; the dearest when it has none, they cannot be read or the item is of another kind. A broken hvcC's
    // exception passes.
    YHeicCost::IFormat CodedFormat(std::uint32_t itemID) const;
    // Reader of the items' bytes; null before the location box was found.
    YHeicSource const* Source() const { return m_pSource.get(); }
    bool HasLocation() const { return m_pLocation != nullptr; }

private:
    void ReadReferences(YQT const& qt, std::uint32_t primaryID);
    void DropOversizedThumb();
    // Takes bytes for a whole-item read of a front from the file's allowance; false when not that much is left.
    bool TakeWholeFrontBytes(std::uint64_t bytes) const;
    // A single picture without a declared size takes the size its coded data gives.
    void SizeFromCodedData(IImageInfo& info) const;

    YQT_Atom_ItemInfo_iinf const* m_pItemInfo = nullptr;
    YQT_Atom_ItemLocation_iloc const* m_pLocation = nullptr;
    YQT_Atom_ItemProperties_iprp const* m_pProperties = nullptr;
    std::unique_ptr<YHeicSource> m_pSource;
    std::map<std::uint32_t, IEItemKind> m_Kinds;
    std::unique_ptr<IImageInfo> m_pPrimary;
    std::unique_ptr<IImageInfo> m_pThumb;
    std::unique_ptr<IExifInfo> m_pExif;
    mutable std::mutex m_JpegFrontMutex;
    mutable std::map<std::uint32_t, IJpegFront> m_JpegFronts;
    // By the extents read: for each, whether it lies in the item data box, its offset and its length.
    mutable std::map<std::vector<std::uint64_t>, IJpegFront> m_JpegFrontsByExtents;
    mutable std::uint64_t m_WholeFrontBytesLeft = 0;
};
