/*
 * Implements a buffer over one contiguous block, with m_Size bytes of data inside m_Capacity bytes
 * of storage and one position, m_Offset, for reading and writing. Write, WriteFill and Seek
 * compute their end with an overflow check, grow the block through Extend when it is too small,
 * and zero gaps left between the old data and the new position. The block is either owned and
 * managed with realloc and free, or attached from the caller, in which case it is read-only and is
 * never freed here. Clear returns the object to the empty, owned, writable state.
 */
#include "YBuffer/YMemoryBuffer.h"

#include "YLogger/YLogger.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace
{
// Also serves as a refused size: Extend throws when asked for exactly this value.
constexpr unsigned long long kMax64 = std::numeric_limits<unsigned long long>::max();

std::string Dec(unsigned long long v)
{
    return std::to_string(v);
}
} // namespace

YMemoryBuffer::YMemoryBuffer()
{
    Init();
}

YMemoryBuffer::YMemoryBuffer(unsigned long long extensionSize)
{
    Init();
    // Must follow Init, which sets the step to 1024.
    m_ExtensionSize = extensionSize;
}

YMemoryBuffer::YMemoryBuffer(void const* pData, unsigned long long count, bool attach)
{
    Init();
    if (attach)
    {
        // The const_cast only fits the member's type; m_bReadOnly makes the writing methods refuse
        // before they touch attached memory. The caller must keep that memory alive while it is
        // attached. Without attach the bytes are copied, and the position ends after them, at
        // count.
        m_pData = static_cast<unsigned char*>(const_cast<void*>(pData));
        m_Capacity = m_Size = pData ? count : 0;
        m_bExternal = m_bReadOnly = true;
    }
    else if (pData != nullptr)
        Write(pData, count);
}

YMemoryBuffer::YMemoryBuffer(YMemoryBuffer const& other) : YBuffer(other)
{
    // The copy grows by its own step, not the source's.
    Init();
    if (other.m_pData && other.m_Size)
        Write(other.m_pData, other.m_Size);
    // Write left the position at the end of the data, so the source's position is set afterwards.
    // The copy owns its bytes even when the source is attached.
    Seek2(other.m_Offset);
}

YMemoryBuffer::YMemoryBuffer(YBuffer const& other) : YBuffer(other)
{
    Init();
    // The const_cast is needed because CopyFrom moves the source's position while reading, then
    // puts it back.
    CopyFrom(const_cast<YBuffer&>(other));
}

YMemoryBuffer::~YMemoryBuffer()
{
    Clear();
}

// Overwrites the pointer without freeing it, so it suits only a buffer that holds no block yet;
// Clear is the call for a used one.
void YMemoryBuffer::Init()
{
    m_pData = nullptr;
    m_Offset = 0;
    m_Capacity = 0;
    m_Size = 0;
    m_ExtensionSize = 1024;
    m_bExternal = false;
    m_bReadOnly = false;
}

void YMemoryBuffer::SetExtensionSize(unsigned long long step)
{
    m_ExtensionSize = step;
}

void YMemoryBuffer::RefuseReadOnly(char const* function) const
{
    throw IException(E_IOE_ReadOnly, "buffer size - " + Dec(m_Size) + " - current offset - " + Dec(m_Offset), m_Offset,
                     function, Y_SRC_FILE, __LINE__);
}

void YMemoryBuffer::ZeroRange(unsigned long long from, unsigned long long to)
{
    // An empty range, or one that ends beyond the capacity, is ignored without an error.
    if (m_pData && from < to && to <= m_Capacity)
        std::memset(m_pData + from, 0, static_cast<std::size_t>(to - from));
}

// ---------------------------------------------------------------------------------------------------------------

YBuffer& YMemoryBuffer::Read(void* pData, unsigned long long count)
{
    Y_ASSERT(pData);
    // Checked without wrap: the offset may lie beyond the size.
    if (m_Offset > m_Size || count > m_Size - m_Offset)
    {
        // Used only in the message, and capped so that an overflowing sum still gives a readable
        // number.
        unsigned long long end;
        if (__builtin_add_overflow(m_Offset, count, &end))
            end = kMax64;
        throw IException(E_IOE_ReadOverflow, "buffer size - " + Dec(m_Size) + " - current offset - " + Dec(end),
                         m_Offset, "Read", Y_SRC_FILE, __LINE__);
    }
    // An empty buffer has a null block, so a zero-length read must not reach memcpy.
    if (count != 0)
        std::memcpy(pData, m_pData + m_Offset, static_cast<std::size_t>(count));
    m_Offset += count;
    return *this;
}

YBuffer& YMemoryBuffer::Read(YBuffer& destination, unsigned long long count)
{
    unsigned long long end;
    if (__builtin_add_overflow(m_Offset, count, &end) || end == kMax64)
        throw IException(E_IOE_ReadOverflow, "Can't read more than 64 bit size data",
                         __builtin_add_overflow(m_Offset, count, &end) ? kMax64 : end, "Read", Y_SRC_FILE, __LINE__);
    if (m_Offset > m_Size || count > m_Size - m_Offset)
        throw IException(E_IOE_ReadOverflow, "buffer size - " + Dec(m_Size) + " - current offset - " + Dec(end),
                         m_Offset, "Read", Y_SRC_FILE, __LINE__);
    if (count == 0)
        return *this;
    if (&destination == this)
    {
        // Writing may move the block: copy the bytes out first.
        std::vector<unsigned char> copy(m_pData + m_Offset, m_pData + end);
        // The position moves first, so the copied bytes land right after those read: with position
        // 2 and count 3, bytes 2 to 4 are written over bytes 5 to 7.
        m_Offset = end;
        destination.Write(copy.data(), count);
        return *this;
    }
    destination.Write(m_pData + m_Offset, count);
    // Moved only after the destination has accepted the bytes, so an exception from its Write
    // leaves this position unchanged.
    m_Offset = end;
    return *this;
}

YBuffer& YMemoryBuffer::Write(void const* pData, unsigned long long count)
{
    if (m_bReadOnly)
        RefuseReadOnly("Write");
    // A null source is ignored whatever the count, but only after the read-only check.
    if (pData == nullptr)
        return *this;
    unsigned long long end;
    if (__builtin_add_overflow(m_Offset, count, &end))
        throw IException(E_IOE_InvalidParameter, "Can't extend more than 64 bit size", m_Offset, "Write", Y_SRC_FILE,
                         __LINE__);
    std::vector<unsigned char> own;
    unsigned char const* src = static_cast<unsigned char const*>(pData);
    // Needed only when the block must grow, since realloc may free the memory that src points
    // into. Without growth, the memmove below copes with overlapping ranges.
    if (m_Capacity < end && m_pData && src >= m_pData && src < m_pData + m_Capacity)
    {
        // The source lies in the block that is about to move.
        own.assign(src, src + count);
        src = own.data();
    }
    if (m_Capacity < end)
        Extend(end, true);
    // The gap between the old end and the write start holds zeros.
    if (m_Offset > m_Size)
        ZeroRange(m_Size, m_Offset);
    if (count != 0)
        std::memmove(m_pData + m_Offset, src, static_cast<std::size_t>(count));
    // With size 4, position 10 and count 3, bytes 4 to 9 become zeros, the data fills 10 to 12,
    // and both position and size end at 13. A write that ends inside the existing data leaves the
    // size alone.
    m_Offset = end;
    if (end >= m_Size)
        m_Size = end;
    return *this;
}

YBuffer& YMemoryBuffer::WriteFill(unsigned char value, unsigned long long count)
{
    if (m_bReadOnly)
        RefuseReadOnly("WriteFill");
    unsigned long long end;
    if (__builtin_add_overflow(m_Offset, count, &end))
        throw IException(E_IOE_InvalidParameter, "Can't extend more than 64 bit size", m_Offset, "WriteFill",
                         Y_SRC_FILE, __LINE__);
    if (m_Capacity < end)
        Extend(end, true);
    // Storage past m_Size can hold old bytes, for example after ClearNoFree, so the gap is zeroed
    // even when nothing was allocated. With count 0 the size still grows to the position.
    if (m_Offset > m_Size)
        ZeroRange(m_Size, m_Offset);
    if (count != 0)
        std::memset(m_pData + m_Offset, value, static_cast<std::size_t>(count));
    m_Offset = end;
    if (end >= m_Size)
        m_Size = end;
    return *this;
}

YBuffer& YMemoryBuffer::Write(YBuffer& source)
{
    return YBuffer::Write(source);
}

YBuffer& YMemoryBuffer::Write(YBuffer& source, unsigned long long count)
{
    return YBuffer::Write(source, count);
}

unsigned long long YMemoryBuffer::CurrentOffset() const
{
    return m_Offset;
}

YBuffer& YMemoryBuffer::Seek(unsigned long long base, unsigned long long offset)
{
    unsigned long long target;
    if (__builtin_add_overflow(base, offset, &target))
        throw IException(E_IOE_InvalidParameter, "Can't extend more than 64 bit size", base, "Seek", Y_SRC_FILE,
                         __LINE__);
    // Within the capacity only the position moves, even past m_Size. With capacity 1024, size 10
    // and step 1024, seeking to 500 leaves the size at 10, while seeking to 2000 raises the
    // capacity to 2048 and the size to 2000.
    if (m_Capacity < target)
    {
        if (m_bReadOnly)
            RefuseReadOnly("Seek");
        unsigned long long const oldSize = m_Size;
        Extend(target, true);
        ZeroRange(oldSize, target);
        m_Size = target;
    }
    m_Offset = target;
    return *this;
}

unsigned long long YMemoryBuffer::Size() const
{
    return m_Size;
}

// Changes the capacity and never raises m_Size; callers that need a larger size set it themselves.
// A false result means that the data was cut and the position had to be pulled back to the new
// end.
bool YMemoryBuffer::Extend(unsigned long long size, bool force)
{
    if (size == kMax64)
        throw IException(E_IOE_InvalidParameter, "Can't extend more than 64 bit size", size, "Extend", Y_SRC_FILE,
                         __LINE__);
    if (m_bExternal)
        RefuseReadOnly("Extend");
    unsigned long long target = size;
    // Small growth is rounded up to a full step to save reallocations. With capacity 1024 and step
    // 1024, a request for 1100 gives 2048, while one for 5000 gives exactly 5000. A step of 0
    // makes every growth exact.
    if (m_Capacity < size && size - m_Capacity < m_ExtensionSize)
    {
        unsigned long long stepped;
        if (!__builtin_add_overflow(m_Capacity, m_ExtensionSize, &stepped) && stepped != kMax64)
            target = stepped;
    }
    // With force the block is also reallocated to shrink it; without force a smaller target keeps
    // the storage.
    if (force || m_Capacity < target)
    {
        if (target != m_Capacity)
        {
            void* p = nullptr;
            // Freed explicitly because the result of realloc with size 0 depends on the
            // implementation. The null p then becomes m_pData.
            if (target == 0)
            {
                std::free(m_pData);
            }
            else if (target <= std::numeric_limits<std::size_t>::max())
                p = std::realloc(m_pData, static_cast<std::size_t>(target));
            // A target too large for size_t also arrives here with p still null. A failed realloc
            // keeps the old block, and no member has changed yet, so the buffer keeps its contents
            // when this throws.
            if (p == nullptr && target != 0)
            {
                YLogLine(LOG_CH_ERROR) << "Extend membuffer - FAILED - old size - " << m_Capacity << " - new size - "
                                       << target;
                throw std::bad_alloc();
            }
            m_pData = static_cast<unsigned char*>(p);
            // The bytes that realloc adds are indeterminate, so they are zeroed here.
            if (target > m_Capacity)
                std::memset(m_pData + m_Capacity, 0, static_cast<std::size_t>(target - m_Capacity));
            m_Capacity = target;
        }
    }
    if (target < m_Size)
    {
        m_Size = target;
        if (m_Offset > m_Size)
        {
            m_Offset = m_Size;
            return false;
        }
    }
    return true;
}

bool YMemoryBuffer::SetSize(unsigned long long size)
{
    return SetSizeEx(size, true);
}

bool YMemoryBuffer::SetSizeEx(unsigned long long size, bool force)
{
    if (m_bReadOnly)
        RefuseReadOnly("SetSizeEx");
    if (size > m_Capacity)
    {
        // The old size is saved so that everything from the old end to the new one is zeroed,
        // including spare storage that was already allocated.
        unsigned long long const oldSize = m_Size;
        Extend(size, false);
        ZeroRange(oldSize, size);
        m_Size = size;
        return true;
    }
    return Extend(size, force);
}

YBuffer& YMemoryBuffer::Clear()
{
    // Attached memory belongs to the caller and is only let go. The extension step survives, and
    // dropping both flags makes the buffer writable again.
    if (m_pData && !m_bExternal)
        std::free(m_pData);
    m_pData = nullptr;
    m_Capacity = m_Offset = m_Size = 0;
    m_bExternal = m_bReadOnly = false;
    return *this;
}

// Keeps the block for reuse, so later writes up to the old capacity need no allocation. The old
// bytes stay in it.
void YMemoryBuffer::ClearNoFree()
{
    m_Offset = 0;
    m_Size = 0;
}

void YMemoryBuffer::Burn(bool clear)
{
    // Returns before the clear flag is looked at, so a read-only buffer stays attached even when
    // clear is true.
    if (m_bReadOnly || m_pData == nullptr)
        return;
    std::memset(m_pData, std::rand() & 0xFF, static_cast<std::size_t>(m_Size));
    if (clear)
        Clear();
}

unsigned char* YMemoryBuffer::GetBytesOwnership()
{
    if (m_bExternal)
        return nullptr;
    unsigned char* p = m_pData;
    // Set to null before Clear, which would otherwise free the block being handed out. The caller
    // releases it with FreeMemoryBufferBytes. Attached memory cannot be given away, so that case
    // answers null and changes nothing.
    m_pData = nullptr;
    Clear();
    return p;
}

void YMemoryBuffer::FreeMemoryBufferBytes(void* pData)
{
    // Matches the realloc in Extend; passing memory from new or another allocator is undefined
    // behaviour.
    std::free(pData);
}

bool YMemoryBuffer::Compare(void const* pData, unsigned long long count)
{
    if (count != m_Size)
        return false;
    // Two empty ranges are equal even when pData is null, so this test comes before the null
    // check.
    if (count == 0)
        return true;
    if (pData == nullptr)
        return false;
    return std::memcmp(m_pData, pData, static_cast<std::size_t>(count)) == 0;
}

YBuffer& YMemoryBuffer::Flush()
{
    return *this;
}

// Expects this buffer to be empty, as it is after Init or Clear in the callers. The source's
// position is saved, restored after the copy, and then taken over here too.
void YMemoryBuffer::CopyFrom(YBuffer& source)
{
    unsigned long long const pos = source.Tell();
    YBuffer::Write(source);
    source.Seek2(pos);
    Seek2(pos);
}

YMemoryBuffer& YMemoryBuffer::operator=(YMemoryBuffer const& other)
{
    // Without this test, Clear would destroy the data that is about to be copied.
    if (&other == this)
        return *this;
    // The destination keeps its own extension step.
    Clear();
    if (other.m_pData && other.m_Size)
        Write(other.m_pData, other.m_Size);
    Seek2(other.m_Offset);
    return *this;
}

YBuffer& YMemoryBuffer::operator=(YBuffer const& other)
{
    if (&other == this)
        return *this;
    // A memory buffer is copied straight from its block, without moving the source's position. The
    // static type of *mem selects the other operator=, so this does not recurse.
    if (YMemoryBuffer const* mem = dynamic_cast<YMemoryBuffer const*>(&other))
        return *this = *mem;
    Clear();
    CopyFrom(const_cast<YBuffer&>(other));
    return *this;
}
