// A library buffer's bytes in and out, for tests that compare whole buffers.
#pragma once

#include "YBuffer/YMemoryBuffer.h"

#include <cstdint>
#include <vector>

namespace testsupport
{
// Replaces the buffer's content; the position goes back to 0.
inline void Fill(YMemoryBuffer& buffer, std::vector<std::uint8_t> const& data)
{
    buffer.Seek2(0);
    if (!data.empty())
        buffer.Write(data.data(), data.size());
    buffer.SetSize(data.size());
    buffer.Seek2(0);
}

// The buffer's whole content; the position goes back to 0.
inline std::vector<std::uint8_t> BufferBytes(YBuffer& buffer)
{
    std::vector<std::uint8_t> out(buffer.Size());
    buffer.Seek2(0);
    if (!out.empty())
        buffer.Read(out.data(), out.size());
    buffer.Seek2(0);
    return out;
}
} // namespace testsupport
