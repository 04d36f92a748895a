/*
 * Reads, writes and prints item references: each names one source item and the items it points to.
 * The container's DoReadEx builds one reference box per child and tells it at construction how
 * wide its item IDs are, because that depends on the container's version. Reading and writing use
 * the same order: from-ID, 16-bit count, to-IDs. With three targets that is 2 + 2 + 6 = 10 bytes
 * for narrow IDs and 4 + 2 + 12 = 18 for wide ones.
 */
#include "YMedia/YQT/YQT_Atom_ItemRef_iref.h"

#include "YBuffer/YBuffer.h"
#include "YLogger/YLogger.h"
#include "YMedia/YQT/YQT_Bounds.h"
#include "YMedia/YQT/YQT_Exception.h"

#include <ostream>

YQT_Atom_ItemTypeReferences::YQT_Atom_ItemTypeReferences(bool wideIDs) : YQT_Atom("NOTS"), m_WideIDs(wideIDs) {}

void YQT_Atom_ItemTypeReferences::DoClear()
{
    // m_WideIDs is const and outlives a clear, so a cleared box still reads and writes the same ID
    // width.
    m_FromItemID = 0;
    m_ToItemIDs.clear();
}

void YQT_Atom_ItemTypeReferences::DoRead(YBuffer& buffer)
{
    auto readID = [&]() -> std::uint32_t {
        // The type of the variable passed to ReadTBE sets how many bytes are consumed, hence the
        // two separate locals.
        if (m_WideIDs)
        {
            std::uint32_t id = 0;
            buffer.ReadTBE(id);
            return id;
        }
        std::uint16_t id = 0;
        buffer.ReadTBE(id);
        return id;
    };
    m_FromItemID = readID();
    std::uint16_t count = 0;
    buffer.ReadTBE(count);
    // Every ID takes bytes of the box; the list stops growing once the box end has been passed.
    for (unsigned i = 0; i < count && BytesToReadLeft(buffer) >= 0; ++i)
    {
        // Checked before each push with the size the list is about to have, so a list of exactly
        // the bound is accepted.
        YQT_CHECK_COUNT(i + 1, YLimits::MaxGridTiles, "referenced items", buffer.CurrentOffset(), GetID());
        m_ToItemIDs.push_back(readID());
    }
}

void YQT_Atom_ItemTypeReferences::DoWrite(YBuffer& buffer)
{
    if (m_WideIDs)
        buffer.WriteTBE(m_FromItemID);
    else
    {
        // A narrow field would cut 65536 down to 0, so a larger ID is logged and refused instead
        // of being written as another item.
        if (m_FromItemID > 0xFFFF)
        {
            YLogLine(LOG_CH_INFO) << "From item id size - " << m_FromItemID;
            YQT_THROW("From item id size > 16bit", YQT_Error::WriteSizeTooBig, buffer.CurrentOffset(), GetID());
        }
        buffer.WriteTBE(static_cast<std::uint16_t>(m_FromItemID));
    }
    if (m_ToItemIDs.size() > 0xFFFF)
        YQT_THROW("Reference count > 16bit", YQT_Error::WriteSizeTooBig, buffer.CurrentOffset(), GetID());
    buffer.WriteTBE(static_cast<std::uint16_t>(m_ToItemIDs.size()));
    for (std::uint32_t id : m_ToItemIDs)
    {
        if (m_WideIDs)
            buffer.WriteTBE(id);
        else
        {
            if (id > 0xFFFF)
            {
                YLogLine(LOG_CH_INFO) << "Item id size - " << id;
                YQT_THROW("Item id size size > 16bit", YQT_Error::WriteSizeTooBig, buffer.CurrentOffset(), GetID());
            }
            buffer.WriteTBE(static_cast<std::uint16_t>(id));
        }
    }
}

void YQT_Atom_ItemTypeReferences::DoDump(std::ostream& os) const
{
    os << " from " << m_FromItemID << " to " << m_ToItemIDs.size() << ':';
    for (std::uint32_t id : m_ToItemIDs)
        os << ' ' << id;
}

YQT_Atom_ItemRef_iref::YQT_Atom_ItemRef_iref() : YQT_AtomExWithChildren("iref") {}

void YQT_Atom_ItemRef_iref::DoReadEx(YBuffer& buffer)
{
    // Every child is a reference, whatever its type; a child that runs past the end stops the loop
    // and the frame reports the overflow.
    while (BytesToReadLeft(buffer) > 0)
    {
        YQT_CHECK_COUNT(GetChildCount() + 1, YLimits::MaxItemsPerFile, "item references", buffer.CurrentOffset(),
                        GetID());
        // Version 0 uses 16-bit IDs, later versions 32-bit ones.
        auto reference = std::make_unique<YQT_Atom_ItemTypeReferences>(m_Version > 0);
        reference->Read(buffer);
        AppendChild(std::move(reference));
    }
}
