// libFuzzer target: EXIF blocks read as bare TIFF data, as a JPEG file and as a HEIC Exif item, with every
// reader and writer run over what parsed. No reader may change the length of the buffer it reads.
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"

#include <cstdint>
#include <cstdlib>

namespace
{
void Fill(YMemoryBuffer& buffer, std::uint8_t const* data, std::size_t size)
{
    if (size != 0)
        buffer.Write(data, size);
    buffer.Seek2(0);
}

void Exercise(YExif& exif, YBuffer& source)
{
    std::uint64_t const size = source.Size();
    (void)exif.GetCompanyName();
    (void)exif.GetModelName();
    (void)exif.WidthHeightNeedSwap();
    bool isJPEG = false;
    (void)exif.HasThumb(isJPEG);
    std::uint64_t position = 0;
    (void)exif.GetThumbOffset(position);
    YMemoryBuffer thumb;
    (void)exif.GetThumb(thumb);
    (void)exif.IsThumbNextToImage(true);
    (void)exif.GetIFD1Offset();
    (void)exif.CanReplaceThumb(100);
    for (auto const& ifd : exif.GetIFDs())
        for (auto const& kv : ifd.m_Tags)
        {
            (void)kv.second.ToStr();
            if (kv.second.m_Type == 2)
                (void)exif.ReadStr(kv.second);
        }
    YMemoryBuffer payload;
    try
    {
        (void)exif.GetEXIFData(payload, true);
    }
    catch (...)
    {
    }
    (void)exif.Rotate90CW();
    if (source.Size() != size)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    {
        YMemoryBuffer buffer;
        Fill(buffer, data, size);
        YExif exif;
        if (exif.LoadFromTIFF(buffer, false))
            Exercise(exif, buffer);
    }
    {
        YMemoryBuffer buffer;
        Fill(buffer, data, size);
        YExif exif;
        if (exif.LoadFromJPEG(buffer))
        {
            Exercise(exif, buffer);
            // Thumbnails of either size: in place when it fits, otherwise the block is rebuilt.
            std::uint8_t const small[] = {0xFF, 0xD8, 0xFF, 0xD9};
            std::uint8_t large[600] = {0xFF, 0xD8};
            YMemoryBuffer thumb;
            if (size & 1)
                Fill(thumb, small, sizeof(small));
            else
                Fill(thumb, large, sizeof(large));
            (void)exif.ReplaceThumb(thumb);
        }
        else if (size != buffer.Size())
            std::abort();
    }
    {
        YMemoryBuffer buffer;
        Fill(buffer, data, size);
        YExif exif;
        if (exif.LoadFromHEIC(buffer, true))
            Exercise(exif, *exif.GetBuffer());
    }
    {
        // Adding a thumbnail either refuses and leaves the data, or gives data whose thumbnail reads back.
        YMemoryBuffer tiff, thumb;
        Fill(tiff, data, size);
        std::uint8_t const jpeg[] = {0xFF, 0xD8, 0xFF, 0xD9};
        Fill(thumb, jpeg, sizeof(jpeg));
        if (YExif::AddThumb(thumb, tiff))
        {
            YExif exif;
            if (!exif.LoadFromTIFF(tiff, false) || !exif.HasThumb() || exif.GetThumbSize() != sizeof(jpeg))
                std::abort();
        }
        else if (tiff.Size() != size)
            std::abort();
        YMemoryBuffer jpegIn, out;
        Fill(jpegIn, data, size);
        {
            // The referenced extent lies inside the data, and data cut there still reads.
            YMemoryBuffer whole;
            Fill(whole, data, size);
            std::uint64_t const referenced = YExif::GetReferencedSize(whole);
            if (referenced > size)
                std::abort();
            YExif before;
            if (referenced != 0 && before.LoadFromTIFF(whole, false))
            {
                YMemoryBuffer cut;
                Fill(cut, data, static_cast<std::size_t>(referenced));
                YExif after;
                if (!after.LoadFromTIFF(cut, false))
                    std::abort();
            }
        }
        tiff.SetSize(tiff.Size() > 60000 ? 60000 : tiff.Size());
        (void)YExif::AddEXIFToJPEG(tiff, jpegIn, out, true);
    }
    return 0;
}
