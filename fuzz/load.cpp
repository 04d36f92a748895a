// libFuzzer target for the image loader: facts and EXIF block of any sniffed type, then a full load through the
// sniffing entry.
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YImage.h"
#include "YGfx/YImageTools.h"

#include <cstdint>

namespace
{
// Well-formed images above this size are not decoded by the harness (they are valid, only slow).
constexpr std::uint64_t kDecodePixels = 4u * 1024u * 1024u;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    YMemoryBuffer buffer;
    if (size != 0)
        buffer.Write(data, size);
    buffer.Seek2(0);
    YImageTools::IImageInfo info;
    if (YImageTools::GetImageInfo(buffer, info) && std::uint64_t(info.m_Width) * info.m_Height > kDecodePixels)
        return 0;
    buffer.Seek2(0);
    YMemoryBuffer exif;
    (void)YImageTools::GetEXIFData(buffer, exif);
    buffer.Seek2(0);
    YImage image;
    if (image.LoadFromBuffer(buffer, buffer.Size(), (size & 1) != 0))
    {
        (void)image.GetWidth();
        (void)image.GetHeight();
    }
    return 0;
}
