// libFuzzer target for the HEIC model: reads a file and asks for its facts, its Exif and whether it would be decoded,
// without decoding pixels.
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YHeic.h"
#include "YGfx/YImageTools.h"

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto buffer = std::make_unique<YMemoryBuffer>();
    if (size)
        buffer->Write(data, size);
    buffer->Seek2(0);
    YHeic heic;
    if (heic.ReadOwn(std::move(buffer)) != 1)
        return 0;
    YImageTools::IImageInfo facts;
    heic.GetImageInfo(true, true, facts);
    YImageTools::IImageInfo thumbFacts;
    heic.GetThumbInfo(true, true, thumbFacts);
    YMemoryBuffer exif;
    heic.GetExif(exif);
    // What the imaging decoder checks before it takes a file on, and before it offers the thumbnail; nothing is
    // decoded.
    heic.CanDecodeImage(true);
    heic.CanDecodeThumb(true);
    return 0;
}
