// Small known bitmaps for the image tests: pixel i carries the label byte in each of its bytes.
#pragma once

#include "YGfx/YImage.h"

#include <string>

namespace testsupport
{
// Exposes the protected state the loaders normally set (EXIF record, keep flag).
class ImageProbe : public YImage
{
public:
    void AttachExif(std::string const& device)
    {
        delete m_ExifData;
        m_ExifData = new IExifData();
        m_ExifData->m_DeviceName = device;
        m_ExifData->m_Orientation = YExifDefs::IE_Or_90CCW;
    }
    bool& KeepExif() { return m_KeepEXIF; }
    bool& BypassJpeg() { return m_BypassJPEG; }
    std::uint64_t RawAllocated() const { return m_AllocatedSize; }
};

// Builds a labelled image: `labels` holds one character per pixel, row-major.
inline void Fill(YImage& image, EPixelFormat format, std::uint32_t w, std::uint32_t h, std::string const& labels)
{
    image.SetFormat(format);
    image.SetDimensions(w, h);
    image.AllocateMemory();
    std::uint32_t const bpp = image.GetBytesPerPixel();
    for (std::size_t i = 0; i < labels.size(); ++i)
        for (std::uint32_t k = 0; k < bpp; ++k)
            image.GetData()[i * bpp + k] = static_cast<unsigned char>(labels[i]);
}

// The labels of an image, row-major, rows separated by '/'.
inline std::string Labels(YImage const& image)
{
    std::string out;
    std::uint32_t const bpp = image.GetBytesPerPixel();
    for (std::uint32_t y = 0; y < image.GetHeight(); ++y)
    {
        if (y != 0)
            out += '/';
        for (std::uint32_t x = 0; x < image.GetWidth(); ++x)
            out += static_cast<char>(image.GetData()[(static_cast<std::size_t>(y) * image.GetWidth() + x) * bpp]);
    }
    return out;
}
} // namespace testsupport
