// The JPEG export of a file with its own thumbnail: the EXIF block is made first and written as the APP1 segment
// while the picture is encoded into the output, with the same bytes as inserting it afterwards would give.
#include "YGfx/YHeic.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YExifBlock.h"
#include "YGfx/YImage.h"
#include "YGfx/YJPEG.h"
#include "YLogger/YLogger.h"
#include "YTime/YTimer.h"

#include <vector>

bool YHeic::SaveToJPEGExifFirst(YBuffer& output, unsigned int quality, bool multithread, YMemoryBuffer& tiff,
                                YImage& thumb, YTimer const& timer) const
{
    // The APP1 segment as the EXIF writer makes it; the encoder takes its payload behind marker and length.
    YMemoryBuffer segment;
    {
        YMemoryBuffer exif;
        YImage spare;
        bool const thumbAdded = YExifBlock::AddThumb(tiff, thumb, spare, multithread ? &Executor() : nullptr, exif);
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
    YImage image;
    bool streamed = false;
    IWhileDecoding encodeRows = [&](IRowsReady const& rowsReady) {
        streamed = YJPEG::WriteJPEG(output, q, image.GetData(), image.GetWidth(), image.GetHeight(), image.GetFormat(),
                                    rowsReady, leading);
    };
    bool const asDecoded = m_pImageInfo && !m_pImageInfo->m_HasCrop;
    bool const decoded = m_pImageInfo ? GetImage(*m_pImageInfo, image, false, multithread,
                                                 multithread && asDecoded ? &encodeRows : nullptr)
                                      : GetImage(image, false, multithread);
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
