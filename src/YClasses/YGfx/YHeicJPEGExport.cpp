#include "YGfx/YHeicJPEGExport.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YExifBlock.h"
#include "YGfx/YHeic.h"
#include "YGfx/YImage.h"
#include "YGfx/YJPEG.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "YThreadTools/YBoostMultiExecutor.h"
#include "YTime/YTimer.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
// The picture encoded with the given segments ahead of it; with rowsReady, rows as they become final.
bool Encode(YBuffer& output, unsigned int quality, YImage const& image, YJPEG::IRowsReady const& rowsReady,
            std::vector<YJPEG::IMarker> const& leading)
{
    int const q = quality > 100 ? 100 : static_cast<int>(quality);
    return YJPEG::WriteJPEG(output, q, image.GetData(), image.GetWidth(), image.GetHeight(), image.GetFormat(),
                            rowsReady, leading);
}

// The picture reduced to the EXIF thumbnail's size; a picture within that size is its own thumbnail.
void ReduceForThumb(YImage const& image, YImage& thumb, YBoostMultiExecutor* pool)
{
    if (image.GetWidth() <= YLimits::ExifThumbSide && image.GetHeight() <= YLimits::ExifThumbSide)
    {
        thumb.CopyFrom(image);
        return;
    }
    image.Resize(thumb, YLimits::ExifThumbSide, YLimits::ExifThumbSide, true, static_cast<YImage::IEResizeMode>(5),
                 pool);
}

// The orientation entry of the EXIF block the JPEG will carry: false when the block does not go in or holds none.
bool OrientationEntry(YMemoryBuffer& tiff, YExifDefs::IEOrientation& value)
{
    if (!YExifBlock::GoesIn(tiff))
        return false;
    YExif exif;
    bool const parsed = exif.LoadFromHEIC(tiff, true);
    tiff.Seek2(0);
    if (!parsed || !exif.HasOrientation())
        return false;
    value = exif.GetOrientation();
    return true;
}

// The orientation entry that turns a picture as its irot (anticlockwise degrees) does.
YExifDefs::IEOrientation OrientationOfTurn(std::uint32_t rotation)
{
    switch (rotation)
    {
    case 90:
        return YExifDefs::IE_Or_90CW;
    case 180:
        return YExifDefs::IE_Or_180;
    case 270:
        return YExifDefs::IE_Or_90CCW;
    default:
        return YExifDefs::IE_Or_Straight;
    }
}

// Whether the entry states a mirror (2, 4, 5, 7), which irot alone never gives.
bool IsMirrored(YExifDefs::IEOrientation entry)
{
    return entry == YExifDefs::IE_Or_HorizMirror || entry == YExifDefs::IE_Or_VerticalMirror ||
           entry == YExifDefs::IE_Or_HorizMirror90CCW || entry == YExifDefs::IE_Or_HorizMirror90CW;
}

// Writes 1 into the block's orientation entry, in place.
void MarkUpright(YMemoryBuffer& tiff)
{
    YExif exif;
    if (exif.LoadFromHEIC(tiff, false))
        exif.SetOrientation(YExifDefs::IE_Or_Straight);
    tiff.Seek2(0);
}

// The APP1 segment with the file's own thumbnail, made at the first asking. A single-item thumbnail decodes on
// the calling thread; a grid thumbnail's tiles go to the pool.
class IThumbSegment
{
public:
    IThumbSegment(YHeic const& heic, YMemoryBuffer& tiff, bool wanted, bool multithread, bool turned,
                  YTimer const& timer)
        : m_Heic(heic), m_Tiff(tiff), m_Tried(!wanted), m_Multithread(multithread), m_Turned(turned), m_Timer(timer)
    {
    }

    // Whether the thumbnail item decoded (the segment then leads the picture's encoding).
    bool Make(YBoostMultiExecutor* pool)
    {
        if (m_Tried)
            return m_Decoded;
        m_Tried = true;
        YImage thumb;
        // What the thumbnail holds is charged beside whatever of the picture is held meanwhile.
        YHeic::ICharge held;
        m_Decoded = m_Heic.GetThumb(thumb, m_Turned, m_Multithread, &held);
        if (!m_Decoded)
            return false;
        YMemoryBuffer exif;
        YImage spare;
        bool const thumbAdded = YExifBlock::AddThumb(m_Tiff, thumb, spare, pool, exif);
        if (YMemoryBuffer* block = YExifBlock::Choose(thumbAdded, m_Tiff, exif))
        {
            block->Seek2(0);
            YExif::WriteEXIFToJPG(*block, m_Segment);
        }
        else
            YLogLine(LOG_CH_ERROR) << "Save HEIC as JPEG - FAILED - append thumb to EXIF - size - " << m_Tiff.Size()
                                   << " - " << m_Timer.ToStr();
        // The encoder takes the payload behind marker and length.
        if (m_Segment.Size() > 4)
            m_Leading.push_back({0xE1, m_Segment.GetData() + 4, static_cast<unsigned int>(m_Segment.Size() - 4)});
        return true;
    }

    std::vector<YJPEG::IMarker> const& Leading() const { return m_Leading; }

private:
    YHeic const& m_Heic;
    YMemoryBuffer& m_Tiff;
    bool m_Tried;
    bool m_Decoded = false;
    bool const m_Multithread;
    bool const m_Turned;
    YTimer const& m_Timer;
    YMemoryBuffer m_Segment;
    std::vector<YJPEG::IMarker> m_Leading;
};
} // namespace

bool YHeicJPEGExport::Save(YHeic const& heic, YBuffer& output, unsigned int quality, bool multithread)
{
    YHeic::IImageInfo const* primary = heic.GetPrimaryInfo();
    YTimer timer(true);
    YMemoryBuffer tiff;
    bool const haveExif = heic.GetExifInfo() && heic.GetExif(tiff);
    auto const pool = [&]() { return multithread ? &heic.Executor() : nullptr; };
    // Pixels are written as stored when the EXIF block tells viewers how to turn them as irot turns them, or states
    // a mirror (the model applies none: the entry is kept whatever irot says). Without an orientation entry that
    // does (no Exif item, no entry in it, a block too large to go in, or an entry that says another turn) they are
    // turned upright here, and so is the thumbnail; an entry that said otherwise then says 1.
    YExifDefs::IEOrientation entry = YExifDefs::IE_Or_Unknown;
    bool const hasEntry = haveExif && OrientationEntry(tiff, entry);
    bool const turned = primary && primary->m_Rotation != 0 &&
                        !(hasEntry && (IsMirrored(entry) || entry == OrientationOfTurn(primary->m_Rotation)));
    if (turned && hasEntry)
        MarkUpright(tiff);
    // With the file's own thumbnail the EXIF block is complete before the picture is encoded.
    IThumbSegment segment(heic, tiff, haveExif && heic.GetThumbnailInfo(), multithread, turned, timer);
    // The picture is encoded as decoded when it is not turned: then grid rows are encoded while later tiles still
    // decode.
    bool const asDecoded = primary && !primary->m_HasCrop && !turned;
    bool const streams = multithread && asDecoded && primary->m_Kind == YHeic::IEItemKind::Grid;
    if (!streams)
        segment.Make(pool());
    YImage image;
    // The picture's bytes stay charged to the model while the thumbnail decodes beside it.
    YHeic::ICharge held;
    YImage thumb;
    bool reduced = false;
    YMemoryBuffer plain;
    bool streamed = false;
    std::exception_ptr thumbFailure;
    YHeic::IWhileDecoding const encodeRows = [&](YHeic::IRowsReady const& rowsReady) {
        // The pool decodes the first tiles meanwhile, and the encoder would wait for their rows anyway.
        bool exifFirst = false;
        try
        {
            exifFirst = segment.Make(nullptr);
        }
        catch (...)
        {
            // It leaves the export, not the decoding.
            thumbFailure = std::current_exception();
            return;
        }
        // Without the file's own thumbnail, the picture is reduced for one as soon as its last rows are in, while
        // the encoder still works through them.
        struct IJoin
        {
            std::thread m_Thread;
            ~IJoin()
            {
                if (m_Thread.joinable())
                    m_Thread.join();
            }
        } reducer;
        if (haveExif && !exifFirst)
        {
            try
            {
                reducer.m_Thread = std::thread([&] {
                    if (!rowsReady(image.GetHeight()))
                        return;
                    ReduceForThumb(image, thumb, pool());
                    reduced = true;
                });
            }
            catch (std::system_error const&)
            {
                // Reduced afterwards.
            }
        }
        streamed = Encode(exifFirst ? output : plain, quality, image, rowsReady, segment.Leading());
    };
    // A turned grid is turned while its tiles are copied in, without a second canvas.
    bool const decoded = primary ? heic.GetImage(*primary, image, turned, multithread,
                                                 multithread && asDecoded ? &encodeRows : nullptr, &held, false)
                                 : heic.GetImage(image, false, multithread, &held);
    if (thumbFailure)
        std::rethrow_exception(thumbFailure);
    // The thumbnail is decoded whatever the picture gives, so its own lines stay.
    bool const exifFirst = segment.Make(pool());
    if (!decoded)
    {
        YLogLine(LOG_CH_ERROR) << "Save HEIC as JPEG - FAILED - no image to save - " << timer.ToStr();
        return false;
    }
    if (exifFirst)
    {
        // The segment is written while encoding, straight into the output.
        if (!streamed && (image.IsEmpty() || !Encode(output, quality, image, YJPEG::IRowsReady(), segment.Leading())))
        {
            YLogLine(LOG_CH_ERROR) << "Save HEIC as JPEG - FAILED - convert to JPEG - " << timer.ToStr();
            return false;
        }
        return true;
    }

    if (!haveExif && streamed)
    {
        plain.Seek2(0);
        output.Write(plain);
        return true;
    }
    if (!haveExif)
        return image.SaveToJPEG(output, quality);

    if (!streamed && !image.SaveToJPEG(plain, quality))
    {
        YLogLine(LOG_CH_ERROR) << "Save HEIC as JPEG - FAILED - convert to JPEG - " << timer.ToStr();
        return false;
    }

    // Thumbnail: the image reduced.
    if (!reduced)
        ReduceForThumb(image, thumb, pool());
    YMemoryBuffer exif;
    bool const thumbAdded = YExifBlock::AddThumb(tiff, thumb, image, pool(), exif);

    image.Clear();
    held.Release();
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
