/*
 * Gives streams default behaviour by reducing the 64-bit and TBytes calls to the 32-bit and
 * raw-pointer ones. The two Seek overloads forward to each other, so a derived class has to
 * override at least one of them, or a call would recurse without end. Size and position are both
 * obtained through Seek.
 */
#include "vcl/TStream.h"

#include <limits>

TStream::~TStream() = default;

std::int64_t TStream::GetSize()
{
    // Measuring moves the stream to its end, so the old position is saved first and restored
    // afterwards.
    std::int64_t pos = Seek(std::int64_t(0), soCurrent);
    std::int64_t size = Seek(std::int64_t(0), soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::SetSize(std::int32_t) {}

void TStream::SetSize(std::int64_t newSize)
{
    // The 32-bit overload does nothing by default, so a resize takes effect only where it is
    // overridden. Sizes outside its range are dropped silently.
    if (newSize >= std::numeric_limits<std::int32_t>::min() && newSize <= std::numeric_limits<std::int32_t>::max())
        SetSize(static_cast<std::int32_t>(newSize));
}

std::int32_t TStream::Seek(std::int32_t offset, std::uint16_t origin)
{
    return static_cast<std::int32_t>(Seek(static_cast<std::int64_t>(offset), static_cast<TSeekOrigin>(origin)));
}

std::int64_t TStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    // An offset that does not fit 32 bits fails with -1 and is not truncated to a wrong position.
    if (offset < std::numeric_limits<std::int32_t>::min() || offset > std::numeric_limits<std::int32_t>::max())
        return -1;
    return Seek(static_cast<std::int32_t>(offset), static_cast<std::uint16_t>(origin));
}

std::int32_t TStream::Read(TBytes& buffer, std::int32_t offset, std::int32_t count)
{
    // Subtracting the offset avoids an overflowing sum. With 10 bytes, offset 4 and count 7, 7
    // exceeds the 6 left and nothing is read.
    if (offset < 0 || count <= 0 || static_cast<std::size_t>(offset) > buffer.size() ||
        static_cast<std::size_t>(count) > buffer.size() - static_cast<std::size_t>(offset))
        return 0;
    return Read(buffer.data() + offset, count);
}

std::int32_t TStream::Write(TBytes const& buffer, std::int32_t offset, std::int32_t count)
{
    if (offset < 0 || count <= 0 || static_cast<std::size_t>(offset) > buffer.size() ||
        static_cast<std::size_t>(count) > buffer.size() - static_cast<std::size_t>(offset))
        return 0;
    return Write(buffer.data() + offset, count);
}

std::int64_t TStream::Read64(TBytes& buffer, std::int64_t offset, std::int64_t count)
{
    std::int64_t done = 0;
    while (done < count)
    {
        std::int64_t chunk = count - done;
        if (chunk > std::numeric_limits<std::int32_t>::max())
            chunk = std::numeric_limits<std::int32_t>::max();
        // The overload called below takes a 32-bit offset, so the transfer stops here with the
        // bytes done so far.
        if (offset + done > std::numeric_limits<std::int32_t>::max())
            break;
        std::int32_t got = Read(buffer, static_cast<std::int32_t>(offset + done), static_cast<std::int32_t>(chunk));
        // A short read only continues the loop; zero or a negative result ends it, and the caller
        // sees just the total.
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

std::int64_t TStream::Write64(TBytes const& buffer, std::int64_t offset, std::int64_t count)
{
    std::int64_t done = 0;
    while (done < count)
    {
        std::int64_t chunk = count - done;
        if (chunk > std::numeric_limits<std::int32_t>::max())
            chunk = std::numeric_limits<std::int32_t>::max();
        if (offset + done > std::numeric_limits<std::int32_t>::max())
            break;
        std::int32_t put = Write(buffer, static_cast<std::int32_t>(offset + done), static_cast<std::int32_t>(chunk));
        // As in Read64, an error after partial progress shows only as a total smaller than count.
        if (put <= 0)
            break;
        done += put;
    }
    return done;
}

std::int64_t TStream::GetPosition()
{
    return Seek(std::int64_t(0), soCurrent);
}

void TStream::SetPosition(std::int64_t position)
{
    Seek(position, soBeginning);
}
