#include "YGfx/YExifBlock.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YImage.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "YThreadTools/YBoostMultiExecutor.h"

#include <algorithm>

namespace
{
// GDI+ high-quality bicubic.
constexpr auto kThumbResize = static_cast<YImage::IEResizeMode>(5);

// The thumbnail at falling qualities until the TIFF data with it fits an APP1 segment; the budget is counted on
// the EXIF data as it will be written, the entries AddThumb adds included.
bool TryQualities(YMemoryBuffer& tiff, YImage const& thumb, YMemoryBuffer& exif, bool& overBudget)
{
    YMemoryBuffer encoded;
    for (unsigned q = YLimits::ExifThumbQualityFirst; q >= YLimits::ExifThumbQualityLast && !thumb.IsEmpty();
         q -= YLimits::ExifThumbQualityStep)
    {
        encoded.ClearNoFree();
        if (!thumb.SaveToJPEG(encoded, q))
            return false;
        exif.ClearNoFree();
        tiff.Seek2(0);
        exif.Write(tiff);
        exif.Seek2(0);
        encoded.Seek2(0);
        if (!YExif::AddThumb(encoded, exif))
            return false;
        if (exif.Size() <= YLimits::MaxJPEGExifTIFFBytes)
            return true;
        overBudget = true;
    }
    return false;
}
} // namespace

bool YExifBlock::AddThumb(YMemoryBuffer& tiff, YImage& thumb, YImage& spare, YBoostMultiExecutor* pool,
                          YMemoryBuffer& exif)
{
    YImage* pThumb = &thumb;
    if (std::max(thumb.GetWidth(), thumb.GetHeight()) > YLimits::ExifThumbSide)
    {
        thumb.Resize(spare, YLimits::ExifThumbSide, YLimits::ExifThumbSide, true, kThumbResize, pool);
        pThumb = &spare;
    }

    bool overBudget = false;
    bool added = TryQualities(tiff, *pThumb, exif, overBudget);
    if (!added && (overBudget || tiff.Size() > YLimits::MaxJPEGExifTIFFBytes))
    {
        // Bytes behind everything the directories refer to (a maker's second preview, padding) are read by
        // nothing: they go before the thumbnail or the EXIF block would.
        std::uint64_t const referenced = YExif::GetReferencedSize(tiff);
        if (referenced != 0 && referenced < tiff.Size())
        {
            YLogLine(LOG_CH_NOTE) << "Save HEIC as JPEG - unreferenced EXIF data dropped - "
                                  << tiff.Size() - referenced;
            tiff.SetSize(referenced);
            added = TryQualities(tiff, *pThumb, exif, overBudget);
        }
    }
    return added;
}

YMemoryBuffer* YExifBlock::Choose(bool thumbAdded, YMemoryBuffer& tiff, YMemoryBuffer& exif)
{
    if (thumbAdded)
        return &exif;
    return tiff.Size() <= YLimits::MaxJPEGExifTIFFBytes ? &tiff : nullptr;
}

bool YExifBlock::GoesIn(YMemoryBuffer& tiff)
{
    bool fits = tiff.Size() <= YLimits::MaxJPEGExifTIFFBytes;
    if (!fits)
    {
        std::uint64_t const referenced = YExif::GetReferencedSize(tiff);
        fits = referenced != 0 && referenced <= YLimits::MaxJPEGExifTIFFBytes;
    }
    tiff.Seek2(0);
    return fits;
}
