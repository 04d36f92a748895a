/*
 * Copies the bytes of HEIC items out of their source in one of three ways, picked once at
 * construction: a memory view, positional file reads, or seek and read under a mutex. An item ID
 * is first turned into extents checked against the source's size, and the extents are then copied
 * back to back. Extents kept in the item data box bypass that choice. The append calls cut the
 * extent list to a byte limit before copying, and the copies add to one process-wide counter.
 */
#include "YGfx/YHeicSource.h"

#include "YBuffer/YGenFileBuffer.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YFile/YGenericFile.h"
#include "YMedia/YQT/YQT_Atom_ItemData_idat.h"
#include "exceptions/YException.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace
{
std::atomic<unsigned long long> g_CopiedBytes{0};
}

YHeicSource::YHeicSource(YQT_Atom_ItemLocation_iloc const& location)
    : m_pSource(location.GetSource()), m_Location(location)
{
    // With no source the size stays 0, and extents are checked against that.
    if (!m_pSource)
        return;
    m_Size = m_pSource->Size();
    if (auto const* memory = dynamic_cast<YMemoryBuffer const*>(m_pSource))
        m_pView = memory->GetData();
    else if (auto const* buffer = dynamic_cast<YGenFileBuffer const*>(m_pSource))
    {
        // Only a file that reads by position is read so; an empty read tells.
        YGenericFile const* file = buffer->GetGenericFile();
        if (file && file->ReadAt(0, nullptr, 0))
            m_pFile = file;
    }
}

bool YHeicSource::GetExtents(std::uint32_t itemID, std::vector<IExtent>& extents) const
{
    return m_Location.GetExtents(itemID, m_Size, extents);
}

std::uint64_t YHeicSource::TotalLength(std::vector<IExtent> const& extents)
{
    // Checked extents of one item never add up to more than their source.
    std::uint64_t total = 0;
    for (IExtent const& extent : extents)
        total += extent.m_Length;
    return total;
}

void YHeicSource::Read(std::vector<IExtent> const& extents, unsigned char* dest) const
{
    // dest advances by each extent's length, so extents scattered over the file come out
    // contiguous, in list order.
    for (IExtent const& extent : extents)
    {
        ReadExtent(extent, dest);
        dest += extent.m_Length;
    }
}

void YHeicSource::ReadExtent(IExtent const& extent, unsigned char* dest) const
{
    // Counted before the copy, so an extent whose read then throws is counted too.
    CountCopy(extent.m_Length);
    if (extent.m_InItemData)
    {
        // The idat payload is kept in memory by its box.
        YMemoryBuffer const* data = m_Location.GetItemData() ? m_Location.GetItemData()->GetData() : nullptr;
        if (!data || extent.m_Offset + extent.m_Length > data->Size())
            throw YBuffer::IException(E_IOE_ReadOverflow, "Item extent past the end of the item data", extent.m_Offset,
                                      "Read", Y_SRC_FILE, __LINE__);
        std::memcpy(dest, data->GetData() + extent.m_Offset, static_cast<std::size_t>(extent.m_Length));
        return;
    }
    if (m_pView)
    {
        std::memcpy(dest, m_pView + extent.m_Offset, static_cast<std::size_t>(extent.m_Length));
        return;
    }
    if (m_pFile)
    {
        std::uint64_t done = 0;
        while (done < extent.m_Length)
        {
            std::uint64_t const left = extent.m_Length - done;
            // ReadAt gets at most INT_MAX bytes a call: an extent of 5368709120 bytes takes two
            // calls of 2147483647 and one of 1073741826.
            unsigned int const piece = static_cast<unsigned int>(
                left < std::numeric_limits<int>::max() ? left : std::numeric_limits<int>::max());
            if (!m_pFile->ReadAt(extent.m_Offset + done, dest + done, piece))
                throw YBuffer::IException(E_IOE_ReadOverflow,
                                          "Item extent could not be read - " + std::to_string(piece) + " bytes",
                                          extent.m_Offset + done, "Read", Y_SRC_FILE, __LINE__);
            done += piece;
        }
        return;
    }
    // The lock spans both calls, since another reader's seek between them would move the position
    // this read starts from.
    std::lock_guard<std::mutex> guard(m_SeekMutex);
    m_pSource->SeekRead2(extent.m_Offset);
    m_pSource->Read(dest, extent.m_Length);
}

bool YHeicSource::Append(std::uint32_t itemID, YBuffer& output) const
{
    bool whole = false;
    return AppendFront(itemID, ~std::uint64_t(0), output, whole);
}

bool YHeicSource::AppendFront(std::uint32_t itemID, std::uint64_t most, YBuffer& output, bool& whole) const
{
    std::vector<IExtent> extents;
    // On this return `whole` keeps the caller's value.
    if (!GetExtents(itemID, extents))
        return false;
    AppendFront(std::move(extents), most, output, whole);
    return true;
}

void YHeicSource::AppendFront(std::vector<IExtent> extents, std::uint64_t most, YBuffer& output, bool& whole) const
{
    // Taken before the loop below shortens the extents.
    whole = TotalLength(extents) <= most;
    std::uint64_t left = most;
    for (std::size_t i = 0; i < extents.size(); ++i)
    {
        // With lengths 100, 50, 30 and most 120, the first leaves 20, the second is cut to 20 and
        // the third is dropped.
        if (extents[i].m_Length >= left)
        {
            extents[i].m_Length = left;
            extents.resize(i + 1);
            break;
        }
        left -= extents[i].m_Length;
    }
    std::uint64_t const total = TotalLength(extents);
    if (auto* memory = dynamic_cast<YMemoryBuffer*>(&output))
    {
        // Straight into the output's own memory.
        unsigned long long const at = memory->CurrentOffset();
        // The offset is taken before the fill moves it, and GetData is called after, as growing
        // may relocate the memory.
        memory->WriteFill(0, total);
        if (total != 0)
            Read(extents, memory->GetData() + at);
        return;
    }
    // Gathered first, so a read that throws leaves this output unwritten.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(total));
    Read(extents, bytes.data());
    output.Write(bytes.data(), total);
}

unsigned long long YHeicSource::CopiedBytes()
{
    return g_CopiedBytes.load();
}

void YHeicSource::CountCopy(unsigned long long bytes)
{
    g_CopiedBytes += bytes;
}
