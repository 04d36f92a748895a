#include "YGfx/YHeicJPEGExport.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YExifBlock.h"
#include "YGfx/YHeic.h"
#include "YGfx/YHeicGrid.h"
#include "YGfx/YImage.h"
#include "YGfx/YJPEG.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "YThreadTools/YBoostMultiExecutor.h"
#include "YTime/YTimer.h"

#include <algorithm>
#include <vector>

bool YHeicJPEGExport::Save(YHeic const& heic, YBuffer& output, unsigned int quality, bool multithread)
{
    YHeic::IImageInfo const* primary = heic.GetPrimaryInfo();
    YTimer timer(true);
    YMemoryBuffer tiff;
    bool const haveExif = heic.GetExifInfo() && heic.GetExif(tiff);
    // With the file's own thumbnail the EXIF block is complete before the picture is encoded.
    YImage thumb;
    if (haveExif && heic.GetThumb(thumb, false, multithread))
        return SaveExifFirst(heic, output, quality, multithread, tiff, thumb, timer);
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

    // Thumbnail: the image reduced.
    YBoostMultiExecutor* pool = multithread ? &heic.Executor() : nullptr;
    image.Resize(thumb, YLimits::ExifThumbSide, YLimits::ExifThumbSide, true, static_cast<YImage::IEResizeMode>(5),
                 pool);
    YMemoryBuffer exif;
    bool const thumbAdded = YExifBlock::AddThumb(tiff, thumb, image, pool, exif);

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

bool YHeicJPEGExport::SaveExifFirst(YHeic const& heic, YBuffer& output, unsigned int quality, bool multithread,
                                    YMemoryBuffer& tiff, YImage& thumb, YTimer const& timer)
{
    // The APP1 segment as the EXIF writer makes it; the encoder takes its payload behind marker and length.
    YMemoryBuffer segment;
    {
        YMemoryBuffer exif;
        YImage spare;
        bool const thumbAdded =
            YExifBlock::AddThumb(tiff, thumb, spare, multithread ? &heic.Executor() : nullptr, exif);
        thumb.Clear();
        if (YMemoryBuffer* block = YExifBlock::Choose(thumbAdded, tiff, exif))
        {
            block->Seek2(0);
            YExif::WriteEXIFToJPG(*block, segment);
        }
        else
            YLogLine(LOG_CH_ERROR) << "Save HEIC as JPEG - FAILED - append thumb to EXIF - size - " << tiff.Size()
                                   << " - " << timer.ToStr();
    }
    std::vector<YJPEG::IMarker> leading;
    if (segment.Size() > 4)
        leading.push_back({0xE1, segment.GetData() + 4, static_cast<unsigned int>(segment.Size() - 4)});

    int const q = quality > 100 ? 100 : static_cast<int>(quality);
    YHeic::IImageInfo const* primary = heic.GetPrimaryInfo();
    YImage image;
    bool streamed = false;
    YHeic::IWhileDecoding encodeRows = [&](YHeic::IRowsReady const& rowsReady) {
        streamed = YJPEG::WriteJPEG(output, q, image.GetData(), image.GetWidth(), image.GetHeight(), image.GetFormat(),
                                    rowsReady, leading);
    };
    bool const asDecoded = primary && !primary->m_HasCrop;
    bool const decoded =
        primary ? heic.GetImage(*primary, image, false, multithread, multithread && asDecoded ? &encodeRows : nullptr)
                : heic.GetImage(image, false, multithread);
    if (!decoded)
    {
        YLogLine(LOG_CH_ERROR) << "Save HEIC as JPEG - FAILED - no image to save - " << timer.ToStr();
        return false;
    }
    if (!streamed &&
        (image.IsEmpty() || !YJPEG::WriteJPEG(output, q, image.GetData(), image.GetWidth(), image.GetHeight(),
                                              image.GetFormat(), YJPEG::IRowsReady(), leading)))
    {
        YLogLine(LOG_CH_ERROR) << "Save HEIC as JPEG - FAILED - convert to JPEG - " << timer.ToStr();
        return false;
    }
    return true;
}
