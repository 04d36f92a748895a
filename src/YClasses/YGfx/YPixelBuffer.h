// A plain pixel buffer exchanged with the GDI+ bridge: owns its rows or borrows someone else's.
#pragma once

#include "YGfx/EPixelFormat.h"

#include <cstdint>
#include <functional>

struct YPixelBuffer
{
    using IAllocator = std::function<void(YPixelBuffer&)>;

    explicit YPixelBuffer(bool ownsData = false);
    ~YPixelBuffer();
    YPixelBuffer(YPixelBuffer const&) = delete;
    YPixelBuffer& operator=(YPixelBuffer const&) = delete;

    // With an allocation handler the handler provides data, stride and size; otherwise stride x height bytes
    // are allocated here (the stride must be set). Sizes beyond the image caps throw YException.
    void Allocate();
    // Releases owned data and resets every field but the size.
    void Clear();
    std::uint32_t GetPixelSize() const;
    // Row length in bytes padded to a multiple of four.
    std::uint32_t CalculateStride() const;

    EPixelFormat m_Format = PF_Undefined;
    std::uint32_t m_Width = 0;
    std::uint32_t m_Height = 0;
    std::uint32_t m_Stride = 0;
    std::uint64_t m_Size = 0;
    bool m_OwnsData = false;
    unsigned char* m_Data = nullptr;
    IAllocator m_OnAllocate;

private:
    void FreeOwned();
};
