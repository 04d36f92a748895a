#include "YGfx/YHeicJPEGExport.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YHeic.h"
#include "YGfx/YHeicGrid.h"
#include "YGfx/YImage.h"
#include "YGfx/YJPEG.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "YThreadTools/YBoostMultiExecutor.h"
#include "YTime/YTimer.h"

#include <algorithm>

namespace
{
constexpr std::uint32_t kThumbSide = 320;
} // namespace

bool YHeicJPEGExport::Save(YHeic const& heic, YBuffer& output, unsigned int quality, bool multithread)
{
    YHeic::IImageInfo const* primary = heic.GetPrimaryInfo();
    YTimer timer(true);
    YMemoryBuffer tiff;
    bool const haveExif = heic.GetExifInfo() && heic.GetExif(tiff);
    YImage image;
    // The picture is encoded as decoded when the EXIF block carries the rotation or there is none: then grid
    // rows are encoded while later tiles still decode.
    YMemoryBuffer plain;
    bool streamed = false;
    YHeic::IWhileDecoding encodeRows = [&](YHeic::IRowsReady const& rowsReady) {
        int const q = quality > 100 ? 100 : static_cast<int>(quality);
        streamed = YJPEG::WriteJPEG(plain, q, image.GetData(), image.GetWidth(), image.GetHeight(), image.GetFormat(),
                                    rowsReady);
    };
    bool const asDecoded = primary && !primary->m_HasCrop && (haveExif || primary->m_Rotation == 0);
    bool const decoded =
        primary ? heic.GetImage(*primary, image, false, multithread, multithread && asDecoded ? &encodeRows : nullptr)
                : heic.GetImage(image, false, multithread);
    if (!decoded)
    {
        YLogLine(LOG_CH_ERROR) << "Save HEIC as JPEG - FAILED - no image to save - " << timer.ToStr();
        return false;
    }

    if (!haveExif && streamed)
    {
        plain.Seek2(0);
        output.Write(plain);
        return true;
    }
    if (!haveExif)
    {
        // Without an EXIF block to carry the orientation, the pixels themselves are turned upright.
        if (primary)
            YHeicGrid::Turn(image, primary->m_Rotation);
        return image.SaveToJPEG(output, quality);
    }

    if (!streamed && !image.SaveToJPEG(plain, quality))
    {
        YLogLine(LOG_CH_ERROR) << "Save HEIC as JPEG - FAILED - convert to JPEG - " << timer.ToStr();
        return false;
    }

    // Thumbnail: the file's own, else the image reduced; at most 320 x 320.
    YImage thumb;
    YBoostMultiExecutor* pool = multithread ? &heic.Executor() : nullptr;
    if (!heic.GetThumb(thumb, false, multithread))
        image.Resize(thumb, kThumbSide, kThumbSide, true, static_cast<YImage::IEResizeMode>(5), pool);
    YImage* pThumb = &thumb;
    if (std::max(thumb.GetWidth(), thumb.GetHeight()) > kThumbSide)
    {
        thumb.Resize(image, kThumbSide, kThumbSide, true, static_cast<YImage::IEResizeMode>(5), pool);
        pThumb = &image;
    }

    // The budget is what an APP1 segment holds, counted on the EXIF data as it will be written: the thumbnail
    // and the entries AddThumb adds included.
    YMemoryBuffer exif;
    YMemoryBuffer encoded;
    bool overBudget = false;
    auto const addThumb = [&]() {
        for (unsigned q = 80; q >= 60 && !pThumb->IsEmpty(); q -= 10)
        {
            encoded.ClearNoFree();
            if (!pThumb->SaveToJPEG(encoded, q))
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
    };
    bool thumbAdded = addThumb();
    if (!thumbAdded && (overBudget || tiff.Size() > YLimits::MaxJPEGExifTIFFBytes))
    {
        // Bytes behind everything the directories refer to (a maker's second preview, padding) are read by
        // nothing: they go before the thumbnail or the EXIF block would.
        std::uint64_t const referenced = YExif::GetReferencedSize(tiff);
        if (referenced != 0 && referenced < tiff.Size())
        {
            YLogLine(LOG_CH_NOTE) << "Save HEIC as JPEG - unreferenced EXIF data dropped - "
                                  << tiff.Size() - referenced;
            tiff.SetSize(referenced);
            thumbAdded = addThumb();
        }
    }

    image.Clear();
    unsigned long long const start = output.CurrentOffset();
    unsigned long long const kept = std::max(start, output.Size());
    auto const insert = [&](YMemoryBuffer& block) {
        block.Seek2(0);
        plain.Seek2(0);
        if (YExif::AddEXIFToJPEG(block, plain, output, true))
            return true;
        // Nothing of a failed insertion stays behind.
        output.Seek2(start);
        if (output.Size() > kept)
            output.SetSize(kept);
        return false;
    };
    // With a thumbnail that cannot go in, the EXIF block goes in without it.
    if (!(thumbAdded && insert(exif)) && !insert(tiff))
    {
        YLogLine(LOG_CH_ERROR) << "Save HEIC as JPEG - FAILED - append thumb to EXIF - size - " << tiff.Size() << " - "
                               << timer.ToStr();
        plain.Seek2(0);
        output.Write(plain);
    }
    return true;
}
