#include "YGfx/YHeicItemDecoder.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YHeicItemStream.h"
#include "YGfx/YHeicItems.h"
#include "YGfx/YHeicSource.h"
#include "YGfx/YImage.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "YMedia/YFFmpeg/YFFmpeg.h"
#include "YMedia/YQT/YHEVCDecoderConfig.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
using IEItemKind = YHeic::IEItemKind;

// A decoded picture against what its decode may claim; false, with its line, when it claims more.
bool WithinBounds(YHeic::IImageInfo const& info, unsigned long long width, unsigned long long height,
                  unsigned long long bytes, YHeic::IDecodeBounds const& bounds)
{
    if (bounds.m_ExactSize && (width != info.m_Width || height != info.m_Height))
    {
        YLogLine(LOG_CH_ERROR) << "Decode HEIC image item - FAILED - decoded size differs from the declared size - "
                               << width << "x" << height << " - declared - " << info.m_Width << "x" << info.m_Height;
        return false;
    }
    if ((bounds.m_MaxPixels != 0 && width * height > bounds.m_MaxPixels) ||
        (bounds.m_pBudget && !bounds.m_pBudget->Take(bytes)))
    {
        YLogLine(LOG_CH_ERROR) << "Decode HEIC image item - FAILED - over the decoded-bytes budget - " << width << "x"
                               << height;
        return false;
    }
    return true;
}

bool IsQuarterTurn(std::uint32_t rotation)
{
    return rotation == 90 || rotation == 180 || rotation == 270;
}
} // namespace

bool YHeic::IByteBudget::Take(unsigned long long bytes)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (bytes > m_Left)
        return false;
    m_Left -= bytes;
    return true;
}

void YHeic::IByteBudget::Give(unsigned long long bytes)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Left += bytes;
}

YHeicItemDecoder::YHeicItemDecoder(YHeicItems const& items, std::function<YBoostMultiExecutor&()> pool)
    : m_Items(items), m_Pool(std::move(pool))
{
}

bool YHeicItemDecoder::DecodeItem(IImageInfo const& info, std::uint32_t itemID, YImage& image,
                                  YHeicGrid::ITilePlace* place, YHeic::IDecodeBounds const& bounds) const
{
    try
    {
        // assertion text and logged name differ from the code
        if (!m_Items.HasLocation())
            throw YException("Assertion FAILED - m_pDataLocation", "DecodeImageItem", Y_SRC_FILE, __LINE__);
        switch (m_Items.Kind(itemID))
        {
        case IEItemKind::None:
            YLogLine(LOG_CH_ERROR) << "Decode HEIC image item - FAILED - missing item info - " << itemID;
            return false;
        case IEItemKind::JPEG:
            return DecodeJPEG(info, itemID, image, place, bounds);
        case IEItemKind::HEVC:
            return DecodeHEVC(info, itemID, image, place, bounds);
        default:
            return false;
        }
    }
    catch (...)
    {
        // logged name differs from __func__
        LogCurrentException(LOG_CH_ERROR, false, "DecodeImageItem", Y_SRC_FILE, __LINE__);
        return false;
    }
}

bool YHeicItemDecoder::DecodeJPEG(IImageInfo const& info, std::uint32_t itemID, YImage& image,
                                  YHeicGrid::ITilePlace* place, YHeic::IDecodeBounds const& bounds) const
{
    YMemoryBuffer data;
    m_Items.Source()->Append(itemID, data);
    data.Seek2(0);
    // Typed load: the JPEG decoder only, never the type sniffing that could lead back here.
    if (!image.LoadFromBuffer(data, data.Size(), true, L"jpg"))
        return false;
    if (!place)
    {
        unsigned long long const bytes =
            static_cast<unsigned long long>(image.GetWidth()) * image.GetHeight() * image.GetBytesPerPixel();
        if (!WithinBounds(info, image.GetWidth(), image.GetHeight(), bytes, bounds))
        {
            image.Clear();
            return false;
        }
        return true;
    }
    if (image.GetWidth() != place->m_Width || image.GetHeight() != place->m_Height ||
        image.GetFormat() != place->m_pCanvas->GetFormat())
    {
        place->m_SizeDiffers = true;
        return false;
    }
    YHeicGrid::PlaceRows(image.GetData(), static_cast<unsigned long long>(image.GetWidth()) * image.GetBytesPerPixel(),
                         image.GetWidth(), image.GetHeight(), *place);
    return true;
}

bool YHeicItemDecoder::DecodeHEVC(IImageInfo const& info, std::uint32_t itemID, YImage& image,
                                  YHeicGrid::ITilePlace* place, YHeic::IDecodeBounds const& bounds) const
{
    // The packet: the parameter sets, then the item's units read by position straight into it and given their
    // start codes in place. Units whose lengths are not 4 bytes long are converted on the way instead.
    YHeicSource const& source = *m_Items.Source();
    std::vector<YHeicSource::IExtent> extents;
    source.GetExtents(itemID, extents);
    YHEVCDecoderConfig const* config = m_Items.DecoderConfig(itemID);
    unsigned const lengthSize = config ? config->m_LengthSizeMinusOne + 1u : 4u;
    YMemoryBuffer head;
    if (config)
        YHeicItemStream::AppendParameterSets(*config, head);
    std::uint64_t const itemBytes = YHeicSource::TotalLength(extents);
    bool const inPlace = lengthSize == 4;
    if (!inPlace)
    {
        try
        {
            std::vector<unsigned char> units(static_cast<std::size_t>(itemBytes));
            source.Read(extents, units.data());
            YHeicSource::CountCopy(itemBytes);
            YHeicItemStream::AppendUnits(units.data(), itemBytes, lengthSize, head);
        }
        catch (...)
        {
            // logged name differs from __func__
            LogCurrentExceptionRecord(LOG_CH_ERROR, false, "GetHEVCItemData", Y_SRC_FILE, __LINE__);
            throw;
        }
    }
    unsigned long long const headBytes = head.Size();
    YFFmpeg::IPacketFill const fill = [&](unsigned char* packet) {
        if (headBytes != 0)
            std::memcpy(packet, head.GetData(), static_cast<std::size_t>(headBytes));
        if (!inPlace)
        {
            YHeicSource::CountCopy(itemBytes);
            return;
        }
        try
        {
            source.Read(extents, packet + headBytes);
            YHeicItemStream::ToStartCodes(packet + headBytes, itemBytes);
        }
        catch (...)
        {
            // logged name differs from __func__
            LogCurrentExceptionRecord(LOG_CH_ERROR, false, "GetHEVCItemData", Y_SRC_FILE, __LINE__);
            throw;
        }
    };

    bool const wide = info.m_BitCount > 24;
    EPixelFormat const pixelFormat = YHeicGrid::PixelFormatFor(info.m_BitCount);
    bool loadFailed = false;
    YFFmpeg::IPixelSink sink = [&](unsigned char const* rows, unsigned long long stride, long long width,
                                   long long height) {
        if (place)
        {
            if (static_cast<unsigned long long>(width) != place->m_Width ||
                static_cast<unsigned long long>(height) != place->m_Height)
            {
                place->m_SizeDiffers = true;
                return false;
            }
            YHeicGrid::PlaceRows(rows, stride, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                 *place);
            return true;
        }
        unsigned long long const bytes =
            static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) * (wide ? 4u : 3u);
        if (!WithinBounds(info, static_cast<unsigned long long>(width), static_cast<unsigned long long>(height), bytes,
                          bounds))
            return false;
        try
        {
            image.ClearEXIF();
            image.SetFormat(pixelFormat);
            image.SetDimensions(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
            image.AllocateMemory();
            unsigned long long const rowBytes = static_cast<unsigned long long>(width) * image.GetBytesPerPixel();
            for (long long y = 0; y < height; ++y)
                std::memcpy(image.GetData() + static_cast<unsigned long long>(y) * rowBytes,
                            rows + static_cast<unsigned long long>(y) * stride, static_cast<std::size_t>(rowBytes));
            return true;
        }
        catch (...)
        {
            // logged name differs from __func__
            LogCurrentException(LOG_CH_ERROR, false, "LoadRaw", Y_SRC_FILE, __LINE__);
            loadFailed = true;
            return false;
        }
    };
    YFFmpeg::IFrameInfo frame;
    // A tile placed straight into the canvas is never larger than the canvas or its own promised size.
    unsigned long long const maxPixels =
        place ? std::max(YHeicGrid::CodedPixels(place->m_pCanvas->GetWidth(), place->m_pCanvas->GetHeight()),
                         YHeicGrid::CodedPixels(place->m_Width, place->m_Height))
              : bounds.m_MaxPixels;
    if (!YFFmpeg::ConvertHEICPacketToPixels(headBytes + (inPlace ? itemBytes : 0), fill,
                                            wide ? YFFmpeg::IE_PF_BGRA : YFFmpeg::IE_PF_BGR24, frame, sink, maxPixels))
    {
        if (place && place->m_SizeDiffers)
            return false;
        YLogLine(LOG_CH_ERROR) << (loadFailed ? "Decode HEIC image item - FAILED - hvc1 decoded result load"
                                              : "Decode HEIC image item - FAILED - hvc1 decode");
        return false;
    }
    return true;
}

bool YHeicItemDecoder::DecodeImage(IImageInfo const& info, YImage& image, bool rotate, bool multithread,
                                   YHeic::IWhileDecoding const* whileDecoding) const
{
    if (info.m_CodecKind == IEItemKind::HEVC)
    {
        int const state = YFFmpeg::IsLoaded();
        if (state == 0)
        {
            if (!YFFmpeg::Load())
            {
                YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - ffmpeg support missing";
                return false;
            }
        }
        else if (state != 1)
            return false;
    }
    // A grid without a clean aperture is turned while its tiles are copied in.
    bool const turnTiles =
        rotate && info.m_Kind == IEItemKind::Grid && !info.m_HasCrop && IsQuarterTurn(info.m_Rotation);
    std::uint32_t const tileRotation = turnTiles ? info.m_Rotation : 0;
    // The picture and the copy a crop or a turn makes of it must fit the decoded-bytes budget.
    unsigned long long const pixels = static_cast<unsigned long long>(info.m_Width) * info.m_Height;
    unsigned long long const pictureBytes = pixels * (info.m_BitCount > 24 ? 4u : 3u);
    bool const copied = info.m_HasCrop || (rotate && info.m_Rotation != 0 && !turnTiles);
    unsigned long long const copyBytes = copied ? pictureBytes : 0;
    if (pictureBytes + copyBytes > YLimits::MaxDecodedBytesPerImage)
    {
        YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - over the decoded-bytes budget - " << info.m_Width << "x"
                               << info.m_Height;
        return false;
    }
    bool result = false;
    if (info.m_Kind == IEItemKind::JPEG || info.m_Kind == IEItemKind::HEVC)
    {
        // A single picture is exactly the size its file declares: what a client was told before decoding stays
        // true afterwards.
        YHeic::IByteBudget budget(YLimits::MaxDecodedBytesPerImage - copyBytes);
        YHeic::IDecodeBounds bounds;
        bounds.m_ExactSize = pixels != 0;
        bounds.m_MaxPixels = pixels != 0 ? YHeicGrid::CodedPixels(info.m_Width, info.m_Height)
                                         : (YLimits::MaxDecodedBytesPerImage - copyBytes) / 3;
        bounds.m_pBudget = &budget;
        result = DecodeItem(info, info.m_ItemID, image, nullptr, bounds);
    }
    else if (info.m_Kind == IEItemKind::Grid && multithread)
        result = DecodeGrid(info, image, tileRotation, true, whileDecoding);
    else if (info.m_Kind == IEItemKind::Grid)
    {
        // One tile after another catches what it meets itself.
        try
        {
            result = DecodeGrid(info, image, tileRotation, false);
        }
        catch (...)
        {
            // logged name differs from __func__
            LogCurrentException(LOG_CH_ERROR, false, "GetImageGrid", Y_SRC_FILE, __LINE__);
            result = false;
        }
    }
    else
        return false;

    if (result)
        Crop(info, image);
    if (result && rotate && info.m_Rotation != 0 && !turnTiles)
    {
        if (IsQuarterTurn(info.m_Rotation))
            YHeicGrid::Turn(image, info.m_Rotation);
        else
            YLogLine(LOG_CH_WARNING) << "Get HEIC image - WARN - unsupported rotation - " << info.m_Rotation;
    }
    return result;
}

bool YHeicItemDecoder::DecodeGrid(IImageInfo const& source, YImage& canvas, std::uint32_t rotation, bool multithread,
                                  YHeic::IWhileDecoding const* whileDecoding) const
{
    YHeicGrid const grid(m_Items, [this, &source](std::uint32_t tileID, YImage& tile, YHeicGrid::ITilePlace* place,
                                                  YHeic::IDecodeBounds const& bounds) {
        return DecodeItem(source, tileID, tile, place, bounds);
    });
    if (!multithread)
    {
        YHeicGrid::IInlineExecutor inlineExecutor;
        return grid.Compose(source, canvas, rotation, inlineExecutor);
    }
    YHeicGrid::IPoolExecutor poolExecutor(m_Pool());
    return grid.Compose(source, canvas, rotation, poolExecutor, whileDecoding);
}

void YHeicItemDecoder::Crop(IImageInfo const& info, YImage& image)
{
    if (!info.m_HasCrop || image.GetWidth() < info.m_CropLeft + info.m_CropWidth ||
        image.GetHeight() < info.m_CropTop + info.m_CropHeight)
        return;
    YImage cropped;
    cropped.SetDimensions(info.m_CropWidth, info.m_CropHeight);
    cropped.SetFormat(image.GetFormat());
    cropped.AllocateMemory();
    int const l = static_cast<int>(info.m_CropLeft), t = static_cast<int>(info.m_CropTop);
    int const w = static_cast<int>(info.m_CropWidth), h = static_cast<int>(info.m_CropHeight);
    image.Blit(cropped, YRect<int>(l, t, l + w, t + h), YRect<int>(0, 0, w, h));
    image.Acquire(cropped);
}
