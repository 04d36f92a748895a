// Builders for crafted box bytes, and helpers to read them.
#pragma once

#include "YBuffer/YMemoryBuffer.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace BoxBytes
{
using Bytes = std::vector<std::uint8_t>;

inline Bytes operator+(Bytes a, Bytes const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes U8(unsigned v)
{
    return {static_cast<std::uint8_t>(v)};
}
inline Bytes U16(unsigned v)
{
    return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}
inline Bytes U24(unsigned v)
{
    return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}
inline Bytes U32(std::uint32_t v)
{
    return U16(v >> 16) + U16(v & 0xFFFF);
}
inline Bytes U64(std::uint64_t v)
{
    return U32(static_cast<std::uint32_t>(v >> 32)) + U32(static_cast<std::uint32_t>(v));
}
inline Bytes Text(std::string const& s)
{
    return Bytes(s.begin(), s.end());
}
// A zero-terminated string.
inline Bytes Str(std::string const& s)
{
    return Text(s) + U8(0);
}

// A plain box with a 32-bit size.
inline Bytes Box(std::string const& type, Bytes const& payload)
{
    return U32(static_cast<std::uint32_t>(8 + payload.size())) + Text(type) + payload;
}
// A plain box with the 64-bit size form.
inline Bytes Box64(std::string const& type, Bytes const& payload)
{
    return U32(1) + Text(type) + U64(16 + payload.size()) + payload;
}
// A full box: version, 24-bit flags, payload.
inline Bytes FullBox(std::string const& type, unsigned version, unsigned flags, Bytes const& payload)
{
    return Box(type, U8(version) + U24(flags) + payload);
}
// A box whose size field is given as is.
inline Bytes RawBox(std::uint32_t size, std::string const& type, Bytes const& payload)
{
    return U32(size) + Text(type) + payload;
}

// Crafted bytes behind a read-only memory view, positioned at 0: a reader can neither write nor
// grow it, and its size shows that it never changed.
struct Source
{
    explicit Source(Bytes b) : bytes(std::move(b)), buffer(bytes.data(), bytes.size(), true) {}
    Source(Source const&) = delete;
    Source& operator=(Source const&) = delete;

    Bytes bytes;
    YMemoryBuffer buffer;
};

// The whole content of a buffer; the position is restored.
inline Bytes Content(YBuffer& buffer)
{
    std::uint64_t const position = buffer.CurrentOffset();
    Bytes bytes(static_cast<std::size_t>(buffer.Size()));
    buffer.Seek2(0);
    if (!bytes.empty())
        buffer.Read(bytes.data(), bytes.size());
    buffer.Seek2(position);
    return bytes;
}
} // namespace BoxBytes
