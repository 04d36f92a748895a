/*
 * Parses a table that maps item IDs to byte ranges and copies those ranges out on request.
 * DoReadEx stores the field widths first, then lets each IItemLocation read itself and its extents
 * with them. Construction method 0 takes bytes from the buffer the box was read from; method 1
 * takes them from the idat box, which SetMeta has to supply first. Both ways of asking for an
 * item's data end in IItemLocation::GetExtents, which checks the ranges before bytes are copied.
 */
#include "YMedia/YQT/YQT_Atom_ItemLocation_iloc.h"

#include "YBuffer/YBuffer.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "YMedia/YQT/YQT_Atom_ItemData_idat.h"
#include "YMedia/YQT/YQT_Atom_Meta_meta.h"
#include "YMedia/YQT/YQT_Bounds.h"
#include "YMedia/YQT/YQT_Exception.h"

#include <algorithm>
#include <ostream>

namespace
{
char const* const ItemLocationID = "iloc item location";

// Versions 1 and 2 store a construction method per item and may store an index per extent. In
// other versions the method stays 0, so offsets refer to the file.
bool HasIndexField(std::uint8_t version)
{
    return version == 1 || version == 2;
}
} // namespace

YQT_Atom_ItemLocation_iloc::YQT_Atom_ItemLocation_iloc() : YQT_AtomEx("iloc") {}

void YQT_Atom_ItemLocation_iloc::DoClear()
{
    YQT_AtomEx::DoClear();
    m_OffsetSize = 0;
    m_LengthSize = 0;
    m_BaseOffsetSize = 0;
    m_IndexSize = 0;
    m_Locations.clear();
}

void YQT_Atom_ItemLocation_iloc::DoReadEx(YBuffer& buffer)
{
    // The pointer is kept for later extraction, so the buffer has to outlive the calls that fetch
    // items of method 0.
    m_pSource = &buffer;

    std::uint16_t sizes = 0;
    buffer.ReadTBE(sizes);
    // Four widths in bytes share one 16-bit value, highest four bits first: 0x4480 gives offset 4,
    // length 4, base offset 8 and index 0.
    m_OffsetSize = static_cast<std::uint8_t>((sizes >> 12) & 0xF);
    m_LengthSize = static_cast<std::uint8_t>((sizes >> 8) & 0xF);
    m_BaseOffsetSize = static_cast<std::uint8_t>((sizes >> 4) & 0xF);
    m_IndexSize = static_cast<std::uint8_t>(sizes & 0xF);

    std::uint32_t count = 0;
    if (m_Version > 1)
        buffer.ReadTBE(count);
    else
    {
        std::uint16_t count16 = 0;
        buffer.ReadTBE(count16);
        count = count16;
    }

    // One line for the whole box, not one per entry.
    if (m_Version > 2 && count > 0)
        YLogLine(LOG_CH_ERROR) << "Read item location (iloc) - Unknown version - " << static_cast<unsigned>(m_Version)
                               << " - entries - " << count;

    // Entries are appended one by one while the box has bytes left; a count beyond the box ends the
    // loop once the position has passed the box's end, and the frame reports the overflow.
    for (std::uint32_t i = 0; i < count && BytesToReadLeft(buffer) >= 0; ++i)
    {
        YQT_CHECK_COUNT(i + 1, YLimits::MaxItemsPerFile, "items", buffer.CurrentOffset(), GetID());
        // The entry is appended before it is filled, so an exception in Read leaves a partly read
        // entry at the end of the list.
        m_Locations.emplace_back();
        m_Locations.back().Read(buffer, *this);
    }
}

void YQT_Atom_ItemLocation_iloc::DoWriteEx(YBuffer& buffer)
{
    YQT_THROW("Write not yet implemented", YQT_Error::WriteNotImplemented, buffer.CurrentOffset(), GetID());
}

void YQT_Atom_ItemLocation_iloc::DoDump(std::ostream& os) const
{
    YQT_AtomEx::DoDump(os);
    os << " sizes " << unsigned(m_OffsetSize) << '/' << unsigned(m_LengthSize) << '/' << unsigned(m_BaseOffsetSize)
       << '/' << unsigned(m_IndexSize) << " items " << m_Locations.size() << ':';
    // An item 1 of method 0 with base offset 100 and one extent of 50 bytes at offset 0 prints as
    // "1(m0 b100 0+50)".
    for (IItemLocation const& item : m_Locations)
    {
        os << ' ' << item.m_ItemID << "(m" << item.m_ConstructionMethod << " b" << item.m_BaseOffset;
        for (IDataPart const& part : item.m_Extents)
            os << ' ' << part.m_ExtentOffset << '+' << part.m_ExtentLength;
        os << ')';
    }
}

void YQT_Atom_ItemLocation_iloc::SetMeta(YQT_Atom_Meta_meta const* meta)
{
    m_pMeta = meta;
    // The idat box is looked up once, here, so this must be called again if the meta box's
    // children change. The pointer is borrowed, and the meta box has to outlive its use.
    m_pItemData = meta ? dynamic_cast<YQT_Atom_ItemData_idat const*>(meta->GetChild(std::string("idat"))) : nullptr;
}

YQT_Atom_ItemLocation_iloc::IItemLocation const* YQT_Atom_ItemLocation_iloc::GetItemLocation(unsigned int itemID) const
{
    // With a repeated ID the first entry wins, whereas YQT_Atom_ItemInfo_iinf::GetItem returns the
    // last one.
    for (IItemLocation const& item : m_Locations)
        if (item.m_ItemID == itemID)
            return &item;
    return nullptr;
}

bool YQT_Atom_ItemLocation_iloc::GetData(unsigned int itemID, YBuffer& output) const
{
    IItemLocation const* item = GetItemLocation(itemID);
    if (!item)
        return false;
    // False covers just a missing entry; a bad range or a missing source throws from here.
    item->GetData(output);
    return true;
}

void YQT_Atom_ItemLocation_iloc::IItemLocation::Read(YBuffer& buffer, YQT_Atom_ItemLocation_iloc const& owner)
{
    // Source() later reaches the buffer and the idat box through this pointer, so the owner must
    // stay at the same address while its locations are in use.
    m_pOwner = &owner;
    std::uint8_t const version = owner.GetVersion();
    if (version < 2)
    {
        std::uint16_t id = 0;
        buffer.ReadTBE(id);
        m_ItemID = id;
    }
    else if (version == 2)
        buffer.ReadTBE(m_ItemID);

    if (HasIndexField(version))
    {
        std::uint16_t construction = 0;
        buffer.ReadTBE(construction);
        // The top four bits and the bottom four are kept and the eight between them are dropped:
        // 0x1002 gives reserved 1 and method 2.
        m_ConstructionReserved = static_cast<std::uint16_t>(construction >> 12);
        m_ConstructionMethod = construction & 0xF;
    }

    buffer.ReadTBE(m_DataReferenceIndex);
    // The width is known only at run time, from the box's header fields. A failure is logged and
    // passed on unchanged.
    try
    {
        m_BaseOffset = buffer.ReadUBE(owner.m_BaseOffsetSize);
    }
    catch (YException const&)
    {
        YLogLine(LOG_CH_ERROR) << "Read"
                               << " read base offset - FAILED - ";
        throw;
    }

    std::uint16_t extentCount = 0;
    buffer.ReadTBE(extentCount);

    // The declared extents must fit the bytes left in the box before any is read; extents without
    // any field would cost nothing, so at most one of them is allowed.
    std::uint64_t const extentSize =
        (HasIndexField(version) ? owner.m_IndexSize : 0u) + owner.m_OffsetSize + owner.m_LengthSize;
    if (extentSize == 0 && extentCount > 1)
        throw YQT_Exception("Extent count without extent fields", YQT_Error::ProbablyCorrupted, buffer.CurrentOffset(),
                            owner.GetID(), "Read", Y_SRC_FILE, __LINE__);
    std::int64_t const left = owner.BytesToReadLeft(buffer);
    // The sign is tested first because the cast would turn a negative value into a huge one. The
    // product can't overflow: three widths of at most 15 bytes times 65535 extents is 2949075.
    // With widths of 0, 4 and 4, ten extents need 80 bytes, so 79 left throws.
    if (left < 0 || extentSize * extentCount > static_cast<std::uint64_t>(left))
        throw YQT_Exception("Read more bytes than size", YQT_Error::ReadOverflow, buffer.CurrentOffset(), owner.GetID(),
                            "Read", Y_SRC_FILE, __LINE__);
    // Fitting in the box is not enough; the count must also stay within a fixed limit before the
    // list grows.
    YQT_CHECK_COUNT(extentCount, YLimits::MaxExtentsPerItem, "extents", buffer.CurrentOffset(), owner.GetID());

    for (unsigned i = 0; i < extentCount; ++i)
    {
        m_Extents.emplace_back();
        m_Extents.back().Read(buffer, owner);
    }
    // Puts the extents in index order, which is the order their bytes are joined in. The sort has
    // to be stable: without an index field every index is 0, and the stored order must survive.
    std::stable_sort(m_Extents.begin(), m_Extents.end());
}

void YQT_Atom_ItemLocation_iloc::IDataPart::Read(YBuffer& buffer, YQT_Atom_ItemLocation_iloc const& owner)
{
    // This condition must match the one used for extentSize in IItemLocation::Read, or the size
    // check there would count other bytes than are read here.
    if (HasIndexField(owner.GetVersion()) && owner.m_IndexSize != 0)
    {
        try
        {
            m_ExtentIndex = buffer.ReadUBE(owner.m_IndexSize);
        }
        catch (YException const&)
        {
            YLogLine(LOG_CH_ERROR) << "Read"
                                   << " read data part index - FAILED";
            throw;
        }
    }
    try
    {
        m_ExtentOffset = buffer.ReadUBE(owner.m_OffsetSize);
        m_ExtentLength = buffer.ReadUBE(owner.m_LengthSize);
    }
    catch (YException const&)
    {
        YLogLine(LOG_CH_ERROR) << "Read"
                               << " read data part offset/size - FAILED";
        throw;
    }
}

// Picks the buffer that the item's offsets refer to, and throws where the method has none to
// offer.
YBuffer const& YQT_Atom_ItemLocation_iloc::IItemLocation::Source() const
{
    if (!m_pOwner)
        throw YQT_Exception("No parent set", YQT_Error::SourceBufferNotSet, m_ConstructionMethod, ItemLocationID,
                            "GetData", Y_SRC_FILE, __LINE__);
    if (m_ConstructionMethod >= 2)
        throw YQT_Exception("Only file and idat offsets are supported", YQT_Error::UnsupportedDataLocation,
                            m_ConstructionMethod, ItemLocationID, "GetData", Y_SRC_FILE, __LINE__);
    if (m_ConstructionMethod == 0)
    {
        if (!m_pOwner->m_pSource)
            throw YQT_Exception("Source buffer not set", YQT_Error::SourceBufferNotSet, m_ConstructionMethod,
                                ItemLocationID, "GetData", Y_SRC_FILE, __LINE__);
        return *m_pOwner->m_pSource;
    }
    // Null until SetMeta has been given a meta box with an idat child.
    if (!m_pOwner->m_pItemData)
        throw YQT_Exception("idat atom not set", YQT_Error::SourceBufferNotSet, m_ConstructionMethod, ItemLocationID,
                            "GetData", Y_SRC_FILE, __LINE__);
    return *m_pOwner->m_pItemData->GetData();
}

std::vector<YQT_Atom_ItemLocation_iloc::IExtent> YQT_Atom_ItemLocation_iloc::IItemLocation::GetExtents(
    std::uint64_t fileSize) const
{
    // Every extent is checked against its source before anyone reads it. The item as a whole can be no larger than
    // its source, so overlapping extents cannot multiply what is read.
    YBuffer const& source = Source();
    // For method 0 the limit is the caller's fileSize, not the buffer's own size. Source() still
    // runs first, so the source buffer must be set even then.
    std::uint64_t const sourceSize = m_ConstructionMethod == 0 ? fileSize : source.Size();
    std::vector<IExtent> extents;
    extents.reserve(m_Extents.size());
    std::uint64_t total = 0;
    for (IDataPart const& part : m_Extents)
    {
        std::uint64_t const position = m_BaseOffset + part.m_ExtentOffset;
        std::uint64_t const end = position + part.m_ExtentLength;
        // An unsigned sum that overflows comes out smaller than its first operand, which the first
        // two tests catch. Base 100, offset 20 and length 30 span 120 to 150: accepted for a
        // source of 150 bytes, refused for 149.
        if (position < m_BaseOffset || end < position || end > sourceSize)
            throw YBuffer::IException(E_IOE_ReadOverflow,
                                      "Item extent past the end of its source - item - " + std::to_string(m_ItemID) +
                                          " - source size - " + std::to_string(sourceSize),
                                      position, "GetData", Y_SRC_FILE, __LINE__);
        total += part.m_ExtentLength;
        // In a source of 100 bytes, extents 0 to 60 and 40 to 100 both pass the range check, but
        // together they make 120 bytes and throw.
        if (total > sourceSize)
            throw YQT_Exception("Item data larger than its source", YQT_Error::ProbablyCorrupted, m_ConstructionMethod,
                                ItemLocationID, "GetData", Y_SRC_FILE, __LINE__);
        // Empty extents are checked like the rest but left out, so the result can be shorter than
        // m_Extents or empty.
        if (part.m_ExtentLength != 0)
            extents.push_back({m_ConstructionMethod == 1, position, part.m_ExtentLength});
    }
    return extents;
}

void YQT_Atom_ItemLocation_iloc::IItemLocation::GetData(YBuffer& output) const
{
    // Reading moves the source's position: the source is the buffer the box was read from.
    YBuffer& source = const_cast<YBuffer&>(Source());
    std::vector<IExtent> const extents = GetExtents(source.Size());
    for (IExtent const& extent : extents)
    {
        // Extents need not be adjacent or ascending, so each one needs its own seek. The source's
        // old position is not restored, which matters to a caller that is still parsing it.
        source.SeekRead2(extent.m_Offset);
        source.Read(output, extent.m_Length);
    }
}

bool YQT_Atom_ItemLocation_iloc::GetExtents(unsigned int itemID, std::uint64_t fileSize,
                                            std::vector<IExtent>& extents) const
{
    IItemLocation const* item = GetItemLocation(itemID);
    if (!item)
        return false;
    // Replaces the caller's list rather than adding to it; if the item is missing or the check
    // throws, the list keeps its old content.
    extents = item->GetExtents(fileSize);
    return true;
}
