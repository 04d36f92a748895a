/*
 * Allocates and releases pixel rows according to an ownership flag. The stride must be set before
 * Allocate unless a handler is installed; Clear and the destructor delete owned rows and leave
 * borrowed ones to their owner.
 */
#include "YGfx/YPixelBuffer.h"

#include "YLimits.h"
#include "exceptions/YException.h"

#include <string>

YPixelBuffer::YPixelBuffer(bool ownsData) : m_OwnsData(ownsData) {}

YPixelBuffer::~YPixelBuffer()
{
    FreeOwned();
}

void YPixelBuffer::FreeOwned()
{
    if (m_OwnsData && m_Data != nullptr)
        delete[] m_Data;
    if (m_OwnsData)
        m_Data = nullptr;
}

void YPixelBuffer::Allocate()
{
    if (m_OnAllocate)
    {
        m_OwnsData = false;
        m_OnAllocate(*this);
        return;
    }
    // Widened before multiplying, since a 32-bit product could wrap and pass the limit check.
    std::uint64_t const size = static_cast<std::uint64_t>(m_Stride) * m_Height;
    if (m_Width > YLimits::MaxImageSide || m_Height > YLimits::MaxImageSide || size > YLimits::MaxImageBytes)
        Y_THROW("Pixel buffer - FAILED - size out of limits - " + std::to_string(m_Width) + " x " +
                std::to_string(m_Height));
    // Freed only after the check, so a rejected size leaves the old pixels in place.
    FreeOwned();
    m_Data = new unsigned char[size];
    m_OwnsData = true;
    m_Size = size;
}

void YPixelBuffer::Clear()
{
    FreeOwned();
    m_Format = PF_Undefined;
    m_Width = 0;
    m_Height = 0;
    m_Stride = 0;
    m_OwnsData = false;
    m_Data = nullptr;
    m_OnAllocate = nullptr;
}

std::uint32_t YPixelBuffer::GetPixelSize() const
{
    return YPixelFormat::GetPixelFormatSize(m_Format);
}

std::uint32_t YPixelBuffer::CalculateStride() const
{
    // The formula takes the pixel size in bits: 5 pixels of 24 bits give (120 + 31) / 32 = 4
    // words, so 16 bytes.
    return ((m_Width * GetPixelSize() + 31) / 32) * 4;
}
