// One item information entry: item ID, type and name.
#pragma once

#include "YMedia/YQT/YQT_AtomEx.h"

#include <vector>

// Holds the fields of every layout side by side. The version decides which of them a read fills;
// the others are left as they were.
class YQT_Atom_ItemInfoEntry_infe : public YQT_AtomEx
{
public:
    // The file delivery extension of a version-1 entry.
    class IItemInfoExtension_fled
    {
    public:
        virtual ~IItemInfoExtension_fled() = default;
        virtual void Read(YBuffer& buffer);
        virtual void Write(YBuffer& buffer);

        std::string m_ContentLocation;
        std::string m_ContentMD5;
        std::uint64_t m_ContentLength = 0;
        std::uint64_t m_TransferLength = 0;
        std::vector<std::uint32_t> m_GroupIDs;
    };

    YQT_Atom_ItemInfoEntry_infe();

    std::uint32_t GetItemID() const { return m_ItemID; }
    // Empty after a read of version 0 or 1, which store no item type.
    std::string GetItemType() const { return m_ItemType; }
    std::string const& GetItemName() const { return m_ItemName; }
    std::string const& GetContentType() const { return m_ContentType; }
    std::string const& GetContentEncoding() const { return m_ContentEncoding; }
    std::string const& GetItemUriType() const { return m_ItemUriType; }
    std::string const& GetExtensionType() const { return m_ExtensionType; }
    // Holds default values unless GetExtensionType() is non-empty.
    IItemInfoExtension_fled const& GetExtension() const { return m_Extension; }

protected:
    void DoClear() override;
    void DoReadEx(YBuffer& buffer) override;
    void DoWriteEx(YBuffer& buffer) override;
    void DoDump(std::ostream& os) const override;

private:
    // Kept at 32 bits for every version, although versions 0 to 2 store 16 bits and DoWriteEx
    // refuses a larger ID for them.
    std::uint32_t m_ItemID = 0;
    std::uint16_t m_ProtectionIndex = 0;
    std::string m_ItemName;
    std::string m_ContentType;
    std::string m_ContentEncoding;
    std::string m_ExtensionType;
    IItemInfoExtension_fled m_Extension;
    std::string m_ItemType;
    // Filled just for the item type "uri " in versions 2 and 3.
    std::string m_ItemUriType;
};
