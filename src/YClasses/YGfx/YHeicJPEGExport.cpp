#include "YGfx/YHeicJPEGExport.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YExifBlock.h"
#include "YGfx/YHeic.h"
#include "YGfx/YHeicCost.h"
#include "YGfx/YHeicRoom.h"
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

// Whether the picture is turned here as its irot says. Pixels are written as stored when the EXIF block tells
// viewers how to turn them as irot turns them, or states a mirror (the model applies none: the entry is kept whatever
// irot says). Without an orientation entry that does (no Exif item, no entry in it, a block too large to go in, or an
// entry that says another turn) they are turned upright, and so is the thumbnail; an entry that said otherwise then
// says 1.
bool ChooseTurn(YHeic::IImageInfo const* primary, bool haveExif, YMemoryBuffer& tiff)
{
    YExifDefs::IEOrientation entry = YExifDefs::IE_Or_Unknown;
    bool const hasEntry = haveExif && OrientationEntry(tiff, entry);
    bool const turned = primary && primary->m_Rotation != 0 &&
                        !(hasEntry && (IsMirrored(entry) || entry == OrientationOfTurn(primary->m_Rotation)));
    if (turned && hasEntry)
        MarkUpright(tiff);
    return turned;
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

// One export, step by step: the turn, the picture, the thumbnail, the EXIF block, the write.
class YHeicJPEGExport::IRun
{
public:
    IRun(YHeic const& heic, YBuffer& output, unsigned int quality, bool multithread)
        : m_Heic(heic), m_pPrimary(heic.GetPrimaryInfo()), m_Output(output), m_Quality(quality),
          m_Multithread(multithread), m_HaveExif(heic.GetExifInfo() && heic.GetExif(m_Tiff)),
          m_Turned(ChooseTurn(m_pPrimary, m_HaveExif, m_Tiff)),
          m_Segment(heic, m_Tiff, m_HaveExif && heic.GetThumbnailInfo(), multithread, m_Turned, m_Timer)
    {
    }

    bool Save();

private:
    bool DecodePicture();
    void EncodeWhileDecoding(YHeic::IRowsReady const& rowsReady);
    bool WriteWithSegment();
    bool WriteWithoutExif();
    bool MakeExifBlock(YMemoryBuffer& exif);
    void WriteWithExif(bool thumbAdded, YMemoryBuffer& exif);
    YBoostMultiExecutor* Pool() const { return m_Multithread ? m_Heic.Pool() : nullptr; }

    // Declared in the order they are made: the block and the turn are chosen before the segment is set up.
    YHeic const& m_Heic;
    YHeic::IImageInfo const* const m_pPrimary;
    YTimer const m_Timer{true};
    YBuffer& m_Output;
    unsigned int const m_Quality;
    bool const m_Multithread;
    YMemoryBuffer m_Tiff;
    bool const m_HaveExif;
    bool const m_Turned;
    IThumbSegment m_Segment;
    // The picture's bytes stay charged to the model while the thumbnail decodes beside it; declared before the
    // picture, so the picture is freed before its charge and its room are given back.
    YHeic::ICharge m_Held;
    YImage m_Image;
    YImage m_Thumb;
    bool m_Reduced = false;
    YMemoryBuffer m_Plain;
    bool m_Streamed = false;
    std::exception_ptr m_ThumbFailure;
};

bool YHeicJPEGExport::IRun::Save()
{
    bool const decoded = DecodePicture();
    // The thumbnail is decoded whatever the picture gives, so its own lines stay.
    bool const exifFirst = m_Segment.Make(Pool());
    if (!decoded)
    {
        YLogLine(LOG_CH_ERROR) << "Save HEIC as JPEG - FAILED - no image to save - " << m_Timer.ToStr();
        return false;
    }
    if (exifFirst)
        return WriteWithSegment();
    if (!m_HaveExif)
        return WriteWithoutExif();
    if (!m_Streamed && !m_Image.SaveToJPEG(m_Plain, m_Quality))
    {
        YLogLine(LOG_CH_ERROR) << "Save HEIC as JPEG - FAILED - convert to JPEG - " << m_Timer.ToStr();
        return false;
    }
    YMemoryBuffer exif;
    bool const thumbAdded = MakeExifBlock(exif);
    WriteWithExif(thumbAdded, exif);
    return true;
}

// The picture, turned as chosen. Unless its grid rows are encoded while later tiles still decode, the file's own
// thumbnail is decoded first, so that the EXIF block is complete before the picture is encoded.
bool YHeicJPEGExport::IRun::DecodePicture()
{
    // The picture is encoded as decoded when it is neither turned nor cropped.
    bool const asDecoded = m_pPrimary && !m_pPrimary->m_HasCrop && !m_Turned;
    bool const streams = m_Multithread && asDecoded && m_pPrimary->m_Kind == YHeic::IEItemKind::Grid;
    if (!streams)
        m_Segment.Make(Pool());
    YHeic::IWhileDecoding const encodeRows = [this](YHeic::IRowsReady const& rowsReady) {
        EncodeWhileDecoding(rowsReady);
    };
    // A turned grid is turned while its tiles are copied in, without a second canvas.
    bool const decoded = m_pPrimary
                             ? m_Heic.GetImage(*m_pPrimary, m_Image, m_Turned, m_Multithread,
                                               m_Multithread && asDecoded ? &encodeRows : nullptr, &m_Held, false)
                             : m_Heic.GetImage(m_Image, false, m_Multithread, &m_Held);
    if (m_ThumbFailure)
        std::rethrow_exception(m_ThumbFailure);
    return decoded;
}

// Work of the calling thread while grid tiles decode: the EXIF block with the file's own thumbnail, then the
// picture's rows encoded as they become final.
void YHeicJPEGExport::IRun::EncodeWhileDecoding(YHeic::IRowsReady const& rowsReady)
{
    // The pool decodes the first tiles meanwhile, and the encoder would wait for their rows anyway.
    bool exifFirst = false;
    try
    {
        exifFirst = m_Segment.Make(nullptr);
    }
    catch (...)
    {
        // It leaves the export, not the decoding.
        m_ThumbFailure = std::current_exception();
        return;
    }
    // Without the file's own thumbnail, the picture is reduced for one as soon as its last rows are in, while the
    // encoder still works through them: on a thread of its own, when a limit leaves room for one (its stack and, unless
    // it takes one an ended thread left, its allocator heap, mapped at its first allocation before the room is
    // measured again).
    struct IJoin
    {
        std::thread m_Thread;
        ~IJoin()
        {
            if (m_Thread.joinable())
                m_Thread.join();
        }
    } reducer;
    if (m_HaveExif && !exifFirst)
    {
        YHeicRoom::IThreads ask;
        ask.m_Again = YHeicCost::Mul(m_Image.Size(), 2);
        YHeicRoom::StartThreads(ask, [&](std::size_t count, bool) {
            if (count == 0)
                return;
            try
            {
                reducer.m_Thread = YThreadTools::StartAllocated([this, &rowsReady] {
                    if (!rowsReady(m_Image.GetHeight()))
                        return;
                    ReduceForThumb(m_Image, m_Thumb, Pool());
                    m_Reduced = true;
                });
            }
            catch (std::system_error const&)
            {
                // Reduced afterwards.
            }
        });
    }
    m_Streamed = Encode(exifFirst ? m_Output : m_Plain, m_Quality, m_Image, rowsReady, m_Segment.Leading());
}

// With the file's own thumbnail: the segment is written while encoding, straight into the output.
bool YHeicJPEGExport::IRun::WriteWithSegment()
{
    if (!m_Streamed &&
        (m_Image.IsEmpty() || !Encode(m_Output, m_Quality, m_Image, YJPEG::IRowsReady(), m_Segment.Leading())))
    {
        YLogLine(LOG_CH_ERROR) << "Save HEIC as JPEG - FAILED - convert to JPEG - " << m_Timer.ToStr();
        return false;
    }
    return true;
}

// Without an Exif item: the picture alone.
bool YHeicJPEGExport::IRun::WriteWithoutExif()
{
    if (!m_Streamed)
        return m_Image.SaveToJPEG(m_Output, m_Quality);
    m_Plain.Seek2(0);
    m_Output.Write(m_Plain);
    return true;
}

// The EXIF block with a thumbnail made of the picture, reduced; whether the thumbnail went in.
bool YHeicJPEGExport::IRun::MakeExifBlock(YMemoryBuffer& exif)
{
    if (!m_Reduced)
        ReduceForThumb(m_Image, m_Thumb, Pool());
    return YExifBlock::AddThumb(m_Tiff, m_Thumb, m_Image, Pool(), exif);
}

// The encoded picture with the EXIF block inserted. With a thumbnail that cannot go in, the block goes in without
// it; when neither goes in, the picture alone.
void YHeicJPEGExport::IRun::WriteWithExif(bool thumbAdded, YMemoryBuffer& exif)
{
    m_Image.Clear();
    m_Held.Release();
    unsigned long long const start = m_Output.CurrentOffset();
    unsigned long long const kept = std::max(start, m_Output.Size());
    auto const insert = [&](YMemoryBuffer& block) {
        block.Seek2(0);
        m_Plain.Seek2(0);
        if (YExif::AddEXIFToJPEG(block, m_Plain, m_Output, true))
            return true;
        // Nothing of a failed insertion stays behind.
        m_Output.Seek2(start);
        if (m_Output.Size() > kept)
            m_Output.SetSize(kept);
        return false;
    };
    if (!(thumbAdded && insert(exif)) && !insert(m_Tiff))
    {
        YLogLine(LOG_CH_ERROR) << "Save HEIC as JPEG - FAILED - append thumb to EXIF - size - " << m_Tiff.Size()
                               << " - " << m_Timer.ToStr();
        m_Plain.Seek2(0);
        m_Output.Write(m_Plain);
    }
}

bool YHeicJPEGExport::Save(YHeic const& heic, YBuffer& output, unsigned int quality, bool multithread)
{
    IRun run(heic, output, quality, multithread);
    return run.Save();
}
