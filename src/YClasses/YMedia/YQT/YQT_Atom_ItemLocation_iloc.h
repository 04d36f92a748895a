// The item location box: where each item's bytes lie, and their extraction.
#pragma once

#include "YMedia/YQT/YQT_AtomEx.h"

#include <vector>

class YQT_Atom_Meta_meta;
class YQT_Atom_ItemData_idat;

class YQT_Atom_ItemLocation_iloc : public YQT_AtomEx
{
public:
    struct IDataPart
    {
        std::uint64_t m_ExtentIndex = 0;
        std::uint64_t m_ExtentOffset = 0;
        std::uint64_t m_ExtentLength = 0;

        void Read(YBuffer& buffer, YQT_Atom_ItemLocation_iloc const& owner);
        bool operator<(IDataPart const& other) const { return m_ExtentIndex < other.m_ExtentIndex; }
    };

    // One stretch of an item's bytes: its place in the file the box was read from (construction method 0) or in
    // the payload of the meta box's idat (method 1).
    struct IExtent
    {
        bool m_InItemData = false;
        std::uint64_t m_Offset = 0;
        std::uint64_t m_Length = 0;
    };

    struct IItemLocation
    {
        YQT_Atom_ItemLocation_iloc const* m_pOwner = nullptr;
        std::uint32_t m_ItemID = 0;
        std::uint16_t m_ConstructionReserved = 0;
        std::uint32_t m_ConstructionMethod = 0;
        std::uint16_t m_DataReferenceIndex = 0;
        std::uint64_t m_BaseOffset = 0;
        std::vector<IDataPart> m_Extents;

        void Read(YBuffer& buffer, YQT_Atom_ItemLocation_iloc const& owner);
        // Appends the item's bytes at the output's position. Every extent is checked against its source
        // before anything is read; a failure throws and leaves source and output as they were.
        void GetData(YBuffer& output) const;
        // The item's extents in order, each checked against its source (for method 0 a file of fileSize bytes);
        // throws as GetData does.
        std::vector<IExtent> GetExtents(std::uint64_t fileSize) const;

    private:
        YBuffer const& Source() const;
    };

    YQT_Atom_ItemLocation_iloc();

    void SetMeta(YQT_Atom_Meta_meta const* meta);
    IItemLocation const* GetItemLocation(unsigned int itemID) const;
    // Appends the item's bytes to the output; false when the item has no location entry.
    bool GetData(unsigned int itemID, YBuffer& output) const;
    // The item's extents, checked against their source; false when the item has no location entry.
    bool GetExtents(unsigned int itemID, std::uint64_t fileSize, std::vector<IExtent>& extents) const;
    // The buffer the box was read from, where extents of method 0 lie; null before a read.
    YBuffer* GetSource() const { return m_pSource; }
    // Where extents of method 1 lie; null without an idat box.
    YQT_Atom_ItemData_idat const* GetItemData() const { return m_pItemData; }

    std::vector<IItemLocation> const& GetLocations() const { return m_Locations; }
    std::uint8_t GetOffsetSize() const { return m_OffsetSize; }
    std::uint8_t GetLengthSize() const { return m_LengthSize; }
    std::uint8_t GetBaseOffsetSize() const { return m_BaseOffsetSize; }
    std::uint8_t GetIndexSize() const { return m_IndexSize; }

protected:
    void DoClear() override;
    void DoReadEx(YBuffer& buffer) override;
    void DoWriteEx(YBuffer& buffer) override;
    void DoDump(std::ostream& os) const override;

private:
    std::uint8_t m_OffsetSize = 0;
    std::uint8_t m_LengthSize = 0;
    std::uint8_t m_BaseOffsetSize = 0;
    std::uint8_t m_IndexSize = 0;
    YBuffer* m_pSource = nullptr;
    YQT_Atom_Meta_meta const* m_pMeta = nullptr;
    YQT_Atom_ItemData_idat const* m_pItemData = nullptr;
    std::vector<IItemLocation> m_Locations;
};
