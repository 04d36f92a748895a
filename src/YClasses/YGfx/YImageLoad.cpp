// Loading encoded images into a YImage: sniffing, HEIC through a nested model, JPEG through libjpeg,
// everything else (and JPEG that libjpeg refuses) through GDI+.
#include "YGfx/YImage.h"

#include "YBuffer/YFileBuffer.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YFileTools/YFileToolsV2.h"
#include "YGfx/YExif.h"
#include "YGfx/YJPEG.h"
#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"

#if __has_include("YGfx/YHeic.h")
#include "YGfx/YHeic.h"
// Set only when the HEIC header can be found at build time. Without it, LoadFromBuffer returns
// false for the type "heic".
#define VQ_HAVE_HEIC_MODEL 1
#endif

#include <memory>

// Finds the type from the bytes and passes it on. The overload called here takes the buffer's
// position after GetImageType as the start of the image, so that call has to leave the position on
// the first byte.
bool YImage::LoadFromBuffer(YBuffer& buffer, unsigned long long size, bool orientation)
{
    try
    {
        return LoadFromBuffer(buffer, size, YImageTools::GetImageType(buffer), orientation);
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

bool YImage::LoadFromBuffer(YBuffer& buffer, unsigned long long size, bool orientation, std::wstring const& type)
{
    return LoadFromBuffer(buffer, size, type, orientation);
}

bool YImage::LoadFromBuffer(YBuffer& buffer, std::wstring const& type, bool orientation)
{
    return LoadFromBuffer(buffer, buffer.Size(), type, orientation);
}

// The other overloads end here. The type picks the decoder: "heic" goes to YHeic first, "jpg" and
// "jpeg" to LoadFromJPEG, and the rest to GDI+. An empty buffer gives false, and exceptions are
// logged and become false.
bool YImage::LoadFromBuffer(YBuffer& buffer, unsigned long long size, std::wstring const& type, bool orientation)
{
    bool inGDIPlus = false;
    try
    {
        if (buffer.Size() == 0)
            return false;
        ClearEXIF();
        // Remembered because the HEIC attempt moves the position, and a fallback has to begin at
        // the same byte.
        unsigned long long const start = buffer.CurrentOffset();
        if (type == L"heic")
        {
#ifdef VQ_HAVE_HEIC_MODEL
            YHeic heic;
            if (heic.Read(buffer, false) != 1)
                return false;
            YMemoryBuffer exif;
            if (heic.GetExif(exif) && exif.Size() != 0)
            {
                exif.SeekRead2(0);
                LoadExif(exif, IE_ExifSource_HEIC);
            }
            // If YHeic read the container but yields no picture, the buffer is rewound and the
            // code goes on to GDI+. A failed Read above ends the load instead.
            if (heic.GetImage(*this, orientation, true))
                return true;
            buffer.SeekRead2(start);
#else
            return false;
#endif
        }

        // The encoded image must start at position 0 of the buffer the decoders see.
        std::unique_ptr<YMemoryBuffer> copy;
        YBuffer* source = &buffer;
        // Data that begins at 0 and fills the buffer is decoded in place. Otherwise, say 5000
        // bytes starting at offset 100, just those bytes are copied, so offsets inside the image
        // count from 0.
        if (start != 0 || buffer.Size() != size)
        {
            copy.reset(new YMemoryBuffer());
            buffer.SeekRead2(start);
            copy->Write(buffer, size);
            copy->SeekRead2(0);
            source = copy.get();
        }
        else
            buffer.SeekRead2(0);

        // LoadFromJPEG sets m_BypassJPEG when it falls back to this method. Without that test the
        // two would call each other endlessly.
        if ((type == L"jpg" || type == L"jpeg") && !m_BypassJPEG)
            return LoadFromJPEG(*source, size, orientation);

        if (!m_BypassGDIPlus)
        {
            // Tells the catch block below which step threw, which decides the log records it
            // writes.
            inGDIPlus = true;
            if (!LoadFromBufferGDIPlus(*source))
                return false;
            // EXIF is parsed from the start of the data, so the position the decoder left is saved
            // and put back afterwards. A record that is already there, such as one from the HEIC
            // branch, is not replaced.
            unsigned long long const position = source->CurrentOffset();
            source->SeekRead2(0);
            if (!HasEXIF())
                LoadExif(*source, IE_ExifSource_JPEG);
            if (orientation && HasEXIF())
                FixOrientation(GetOrientation());
            source->SeekRead2(position);
            return true;
        }
        return false;
    }
    catch (...)
    {
        if (inGDIPlus)
        {
            YLogLine(LOG_CH_INFO) << "Load image from buffer - ext - " << type;
            Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        }
        else
        {
            Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
            YLogLine(LOG_CH_WARNING) << "Load image from buffer - FAILED - extension - " << type;
        }
        return false;
    }
}

bool YImage::LoadFromJPEG(YBuffer& buffer, bool orientation)
{
    return LoadFromJPEG(buffer, buffer.Size(), orientation);
}

bool YImage::LoadFromJPEG(YBuffer& buffer, unsigned long long size, bool orientation)
{
    // Two zero targets mean full size, with no search for a thumbnail.
    return LoadFromJPEG(buffer, size, orientation, 0, 0);
}

// Tries up to three sources in turn: a stored thumbnail if a small target is given, then YJPEG,
// then GDI+. The EXIF record is read first because the orientation affects the target size and the
// final turn. The GDI+ route receives no target, so its picture has full size.
bool YImage::LoadFromJPEG(YBuffer& buffer, unsigned long long size, bool orientation, unsigned long long targetWidth,
                          unsigned long long targetHeight)
{
    try
    {
        unsigned long long const start = buffer.CurrentOffset();
        bool const targeted = targetWidth != 0 || targetHeight != 0;
        YExif exif;
        bool parsed = false;
        if (targeted)
        {
            // Every load rebuilds the record, so none of an earlier load survives.
            parsed = exif.LoadFromJPEG(buffer);
            LoadExif(exif);
            // The target describes the upright picture, while the decoder sees the stored one. For
            // an image stored on its side, a target of 200 x 100 therefore becomes 100 x 200.
            if (orientation && HasEXIF() &&
                YExif::WidthHeightNeedSwap(static_cast<YExifDefs::IEOrientation>(GetOrientation())))
                std::swap(targetWidth, targetHeight);
            // A stored thumbnail large enough for the target
            if (parsed && targetWidth < 257 && targetHeight < 257 && exif.HasThumb() && exif.GetThumbSize() != 0)
            {
                std::uint64_t offset = 0;
                std::uint64_t const length = exif.GetThumbOffset(offset);
                buffer.SeekRead2(offset);
                YImageTools::IImageInfo info;
                YImageTools::GetImageInfo(buffer, info);
                // Only the longer side of the target is compared. For 160 x 120 a thumbnail 160
                // wide is enough, whatever its height; for 120 x 160 the height must reach 160; a
                // square target needs both sides.
                bool const enough =
                    (targetWidth > targetHeight && info.m_Width >= targetWidth) ||
                    (targetWidth < targetHeight && info.m_Height >= targetHeight) ||
                    (targetWidth == targetHeight && info.m_Width >= targetWidth && info.m_Height >= targetHeight);
                if (enough)
                {
                    buffer.SeekRead2(offset);
                    YAutoSet keep(m_KeepEXIF, false);
                    // Makes LoadExif on a buffer return at once, so the thumbnail's bytes are not
                    // parsed in place of the main image's header. Orientation is passed as false
                    // below because the turn is made here, once.
                    m_KeepEXIF = true;
                    if (LoadFromBuffer(buffer, length, std::wstring(L"jpg"), false))
                    {
                        if (orientation && HasEXIF())
                            FixOrientation(GetOrientation());
                        return true;
                    }
                }
            }
            // Parsing and the thumbnail attempt moved the position, and the full decode needs the
            // first byte of the image.
            buffer.SeekRead2(start);
        }
        else
            LoadExif(buffer, IE_ExifSource_JPEG);

        unsigned char* pixels = nullptr;
        unsigned long long w = 0, h = 0;
        bool const ok = YJPEG::ReadJPEG(buffer, PF_24bppBGR, targetWidth, targetHeight, targeted, pixels, false, w, h);
        if (ok)
        {
            SetFormat(PF_24bppBGR);
            SetDimensions(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
            // Hands the decoder's block to the image, so it is not freed here. Its rows are packed
            // at 3 bytes a pixel: 100 x 50 gives 15000 bytes.
            UseMemory(pixels, w * h * 3);
        }
        else
        {
            delete[] pixels;
            // GDI+ gets the same bytes, with the EXIF record read above; the type stays JPEG so the
            // bytes are never taken for another container.
            YAutoSet bypass(m_BypassJPEG, false);
            YAutoSet keep(m_KeepEXIF, false);
            // Sends the nested LoadFromBuffer past the JPEG branch to GDI+. If m_BypassGDIPlus is
            // set as well, no decoder remains and the load returns false.
            m_BypassJPEG = true;
            m_KeepEXIF = true;
            buffer.SeekRead2(start);
            if (!LoadFromBuffer(buffer, size, std::wstring(L"jpg"), false))
                return false;
        }
        // Both decoders arrive here with unturned pixels, so the orientation is applied exactly
        // once.
        if (orientation && HasEXIF())
            FixOrientation(GetOrientation());
        return true;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

void YImage::LoadExif(YExif& exif)
{
    ClearEXIF();
    // Creates the record on first use, so a file with none of the fields below does not get an
    // empty one.
    auto record = [this]() -> IExifData& {
        if (m_ExifData == nullptr)
            m_ExifData = new IExifData();
        return *m_ExifData;
    };
    if (exif.HasOrientation())
        record().m_Orientation = exif.GetOrientation();
    if (exif.HasModelName())
        record().m_DeviceName = exif.GetModelName();
    if (exif.HasCompanyName())
        record().m_DeviceCompanyName = exif.GetCompanyName();
    // A time of 0 stands for no date and is not stored.
    if (std::int64_t const taken = exif.GetOriginalDateTime(); taken != 0)
        record().m_OriginalDateTime = static_cast<std::time_t>(taken);
    if (exif.HasLongitude())
        record().m_GPSPosition.m_Longitude = exif.GetLongitude();
    if (exif.HasLatitude())
        record().m_GPSPosition.m_Latitude = exif.GetLatitude();
    if (exif.HasAltitude())
        record().m_GPSPosition.m_Altitude = exif.GetAltitude();
}

// Parses the EXIF block in the way its container needs, then copies the fields with the overload
// above. With m_KeepEXIF set it returns before clearing, which preserves the current record;
// otherwise a failed parse leaves the image without one.
void YImage::LoadExif(YBuffer& buffer, IEExifSourceType type)
{
    if (m_KeepEXIF)
        return;
    ClearEXIF();
    YExif exif;
    bool parsed = false;
    switch (type)
    {
    case IE_ExifSource_JPEG:
        parsed = exif.LoadFromJPEG(buffer);
        break;
    case IE_ExifSource_TIFF:
    case IE_ExifSource_DNG:
        parsed = exif.LoadFromTIFF(buffer, false);
        break;
    case IE_ExifSource_HEIC:
        parsed = exif.LoadFromHEIC(buffer, false);
        break;
    default:
        Y_THROW("Internal error - unknown exif source type", static_cast<int>(type));
    }
    if (!parsed)
        return;
    LoadExif(exif);
    // The DNG version is taken from TIFF data only.
    if ((type == IE_ExifSource_TIFF || type == IE_ExifSource_DNG) && exif.HasDNGVersion())
    {
        // The version may be the only field found, in which case the overload above has created no
        // record yet.
        if (m_ExifData == nullptr)
            m_ExifData = new IExifData();
        m_ExifData->m_DNGVersion = exif.GetDNGVersion();
    }
}

// The type comes from the file's bytes, not its extension, so a misnamed image still reaches the
// right decoder.
bool YImage::LoadFromFile(std::wstring const& path, bool orientation)
{
    try
    {
        if (!YFileToolsV2::FileExists(path.c_str()))
        {
            YLogLine(LOG_CH_INFO) << "Load image - FAILED - file not found - " << path;
            return false;
        }
        YFileBuffer file;
        file.OpenForRead(path);
        return LoadFromBuffer(file, file.Size(), orientation);
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}
