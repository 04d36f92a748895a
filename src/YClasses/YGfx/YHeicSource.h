// Reads the bytes of a HEIC model's items by position: a view of memory, positional reads of a file. No shared
// position moves, so any number of threads read at once without a lock.
#pragma once

#include "YMedia/YQT/YQT_Atom_ItemLocation_iloc.h"

#include <cstdint>
#include <mutex>
#include <vector>

class YBuffer;
class YGenericFile;

class YHeicSource
{
public:
    using IExtent = YQT_Atom_ItemLocation_iloc::IExtent;

    // Reads from the buffer the location box was read from, which holds the file from its position 0 and stays
    // unchanged while this reader lives.
    explicit YHeicSource(YQT_Atom_ItemLocation_iloc const& location);

    // The item's extents, each checked against its source; false when the item has no location entry.
    bool GetExtents(std::uint32_t itemID, std::vector<IExtent>& extents) const;
    static std::uint64_t TotalLength(std::vector<IExtent> const& extents);
    // Copies the extents' bytes, in order, to dest (TotalLength bytes): the one copy of item data in user space.
    void Read(std::vector<IExtent> const& extents, unsigned char* dest) const;
    // Appends the item's bytes to the output; false when the item has no location entry.
    bool Append(std::uint32_t itemID, YBuffer& output) const;
    // Appends at most the item's first `most` bytes; false when the item has no location entry. Answers in `whole`
    // whether that was all of it.
    bool AppendFront(std::uint32_t itemID, std::uint64_t most, YBuffer& output, bool& whole) const;
    // The same for an item's extents.
    void AppendFront(std::vector<IExtent> extents, std::uint64_t most, YBuffer& output, bool& whole) const;
    // The size of what the items are read from: the file.
    std::uint64_t Size() const { return m_Size; }

    // Bytes of item data copied in user space by all readers of the process, counted for tests and the bench.
    static unsigned long long CopiedBytes();
    static void CountCopy(unsigned long long bytes);

private:
    void ReadExtent(IExtent const& extent, unsigned char* dest) const;

    YBuffer* m_pSource = nullptr;
    YQT_Atom_ItemLocation_iloc const& m_Location;
    std::uint64_t m_Size = 0;
    unsigned char const* m_pView = nullptr;
    YGenericFile const* m_pFile = nullptr;
    // Only a source that offers neither a view nor positional reads is read by seeking, one reader at a time.
    mutable std::mutex m_SeekMutex;
};
