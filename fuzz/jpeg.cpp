// libFuzzer target for the JPEG codec: header probe, full and scaled decodes, lossless transform.
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YJPEG.h"

#include <cstdint>
#include <memory>

namespace
{
// Images the harness decodes at full size; bigger ones that the codec accepts only get scaled decodes.
constexpr std::uint64_t kFullDecodePixels = 4u * 1024u * 1024u;

void Fill(YMemoryBuffer& buffer, std::uint8_t const* data, std::size_t size)
{
    if (size != 0)
        buffer.Write(data, size);
    buffer.Seek2(0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    YMemoryBuffer buffer;
    Fill(buffer, data, size);
    YJPEG::IBasicInfo info;
    if (!YJPEG::GetImageInfo(buffer, info))
        return 0;
    EPixelFormat const formats[] = {PF_24bppBGR, PF_24bppRGB, PF_32bppBGRA, PF_32bppRGBA};
    EPixelFormat const format = formats[size % 4];
    std::uint64_t const pixels = std::uint64_t(info.m_Width) * info.m_Height;
    if (pixels <= kFullDecodePixels)
    {
        unsigned char* out = nullptr;
        unsigned long long width = 0, height = 0;
        buffer.Seek2(0);
        (void)YJPEG::ReadJPEG(buffer, format, out, false, width, height);
        delete[] out;
    }
    // Scaled decodes: small output, but libjpeg's working memory still follows the full size.
    if (pixels <= 8 * kFullDecodePixels)
    {
        unsigned char* out = nullptr;
        unsigned long long width = 0, height = 0;
        buffer.Seek2(0);
        (void)YJPEG::ReadJPEG(buffer, format, 1, 8, false, out, false, width, height);
        delete[] out;
        out = nullptr;
        buffer.Seek2(0);
        (void)YJPEG::ReadJPEG(buffer, format, 1, 1, true, out, false, width, height);
        delete[] out;
    }
    if (pixels <= kFullDecodePixels)
    {
        YMemoryBuffer source, destination;
        Fill(source, data, size);
        (void)YJPEG::Transform(source, destination, YJPEG::IT_Rotate90, (size & 4) != 0);
    }
    return 0;
}
