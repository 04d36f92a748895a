#include "YGfx/YHeicItemDecoder.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YHeicItemStream.h"
#include "YGfx/YHeicItems.h"
#include "YGfx/YHeicSource.h"
#include "YGfx/YImage.h"
#include "YGfx/YJPEG.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "YMedia/YFFmpeg/YFFmpeg.h"
#include "YMedia/YQT/YHEVCDecoderConfig.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"

#include <algorithm>
#include <cstring>
#include <string>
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

// A coded picture reaching beyond its declared size by more than its coding blocks is damaged: a decoder would work
// on the coded size, whatever the declaration. Nothing declared: the budget alone bounds it.
bool CodedWithinDeclared(std::uint32_t codedWidth, std::uint32_t codedHeight, std::uint32_t width, std::uint32_t height)
{
    if (width == 0 || height == 0 ||
        (codedWidth <= std::uint64_t(width) + YLimits::MaxCodedSizeOverhang &&
         codedHeight <= std::uint64_t(height) + YLimits::MaxCodedSizeOverhang))
        return true;
    YLogLine(LOG_CH_ERROR) << "Decode HEIC image item - FAILED - coded size exceeds the declared size - " << codedWidth
                           << "x" << codedHeight << " - declared - " << width << "x" << height;
    return false;
}

// Bytes of a decoder's work, charged to a budget (when there is one) until the decode ends.
class IWorkCharge
{
public:
    explicit IWorkCharge(YHeic::IByteBudget* budget) : m_pBudget(budget) {}
    ~IWorkCharge()
    {
        if (m_pBudget && m_Bytes)
            m_pBudget->Give(m_Bytes);
    }
    IWorkCharge(IWorkCharge const&) = delete;
    IWorkCharge& operator=(IWorkCharge const&) = delete;

    // False, with its line, when the budget has not that much left.
    bool Take(std::uint32_t width, std::uint32_t height)
    {
        unsigned long long const bytes = YHeicGrid::WorkBytes(width, height);
        if (!m_pBudget || m_pBudget->Take(bytes))
        {
            m_Bytes = m_pBudget ? bytes : 0;
            return true;
        }
        YLogLine(LOG_CH_ERROR) << "Decode HEIC image item - FAILED - over the decoded-bytes budget - " << width << "x"
                               << height;
        return false;
    }

private:
    YHeic::IByteBudget* m_pBudget;
    unsigned long long m_Bytes = 0;
};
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

unsigned long long YHeic::IByteBudget::Left()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Left;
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
    // The header first: nothing is decompressed for a picture other than the one declared. Its size is the coded
    // one, before the JPEG's own orientation, as the declaration is.
    YJPEG::IBasicInfo header;
    if (!YJPEG::GetImageInfo(data, header) || header.m_Width == 0 || header.m_Height == 0)
    {
        YLogLine(LOG_CH_ERROR) << "Decode HEIC image item - FAILED - jpeg header";
        return false;
    }
    data.Seek2(0);
    unsigned long long const pixels = static_cast<unsigned long long>(header.m_Width) * header.m_Height;
    if (place)
    {
        if (header.m_Width != place->m_Width || header.m_Height != place->m_Height)
        {
            place->m_SizeDiffers = true;
            return false;
        }
    }
    else
    {
        std::uint32_t width = 0, height = 0;
        Declared(info, itemID, width, height);
        if (!CodedWithinDeclared(header.m_Width, header.m_Height, width, height) ||
            !WithinBounds(info, header.m_Width, header.m_Height, pixels * 3, bounds))
            return false;
    }
    IWorkCharge work(bounds.m_pBudget);
    if (!work.Take(header.m_Width, header.m_Height))
        return false;
    // Typed load: the JPEG decoder only, never the type sniffing that could lead back here.
    if (!image.LoadFromBuffer(data, data.Size(), true, L"jpg"))
        return false;
    // Turned by its own orientation or not, the picture is the one its header announced.
    if (static_cast<unsigned long long>(image.GetWidth()) * image.GetHeight() != pixels)
    {
        YLogLine(LOG_CH_ERROR) << "Decode HEIC image item - FAILED - decoded size differs from the declared size - "
                               << image.GetWidth() << "x" << image.GetHeight() << " - declared - " << header.m_Width
                               << "x" << header.m_Height;
        image.Clear();
        return false;
    }
    if (!place)
        return true;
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
    unsigned long long const packetBytes = headBytes + (inPlace ? itemBytes : 0);
    // The decoder works on the size its parameter sets code, whatever the item declares: that size is checked
    // against the declaration, and charged to the budget, before anything is decoded.
    std::uint32_t declaredWidth = 0, declaredHeight = 0;
    Declared(info, itemID, declaredWidth, declaredHeight);
    IWorkCharge work(bounds.m_pBudget);
    bool refused = false;
    YFFmpeg::IPacketFill const fill = [&](unsigned char* packet) {
        if (headBytes != 0)
            std::memcpy(packet, head.GetData(), static_cast<std::size_t>(headBytes));
        if (!inPlace)
            YHeicSource::CountCopy(itemBytes);
        else
        {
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
        }
        std::uint32_t codedWidth = 0, codedHeight = 0;
        if (!YHeicItemStream::CodedSize(packet, packetBytes, codedWidth, codedHeight))
        {
            YLogLine(LOG_CH_ERROR) << "Decode HEIC image item - FAILED - unreadable parameter set";
            refused = true;
        }
        else
            refused = !CodedWithinDeclared(codedWidth, codedHeight, declaredWidth, declaredHeight) ||
                      !work.Take(codedWidth, codedHeight);
        return !refused;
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
        unsigned long long const bytes = static_cast<unsigned long long>(width) *
                                         static_cast<unsigned long long>(height) *
                                         YHeicGrid::BytesPerPixelFor(info.m_BitCount);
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
    if (!YFFmpeg::ConvertHEICPacketToPixels(packetBytes, fill, wide ? YFFmpeg::IE_PF_BGRA : YFFmpeg::IE_PF_BGR24, frame,
                                            sink, maxPixels))
    {
        if (refused || (place && place->m_SizeDiffers))
            return false;
        YLogLine(LOG_CH_ERROR) << (loadFailed ? "Decode HEIC image item - FAILED - hvc1 decoded result load"
                                              : "Decode HEIC image item - FAILED - hvc1 decode");
        return false;
    }
    return true;
}

bool YHeicItemDecoder::Plan(IImageInfo const& info, bool rotate, IPlan& plan) const
{
    bool const single = info.m_Kind == IEItemKind::JPEG || info.m_Kind == IEItemKind::HEVC;
    bool const grid =
        info.m_Kind == IEItemKind::Grid &&
        (info.m_CodecKind == IEItemKind::JPEG || info.m_CodecKind == IEItemKind::HEVC || info.m_ComponentIDs.empty());
    if (!single && !grid)
    {
        YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - unsupported image type - " << info.m_Format
                               << (info.m_Kind == IEItemKind::Grid ? " - tiles - " + info.m_Codec : std::string());
        return false;
    }
    // A grid without a clean aperture is turned while its tiles are copied in.
    plan.m_TurnTiles = rotate && grid && !info.m_HasCrop && IsQuarterTurn(info.m_Rotation);
    // The picture and the copy a crop or a turn makes of it, and beside a single picture its decoder's work, must
    // fit the decoded-bytes budget.
    unsigned long long const pixels = static_cast<unsigned long long>(info.m_Width) * info.m_Height;
    plan.m_PictureBytes = pixels * YHeicGrid::BytesPerPixelFor(info.m_BitCount);
    bool const copied = info.m_HasCrop || (rotate && info.m_Rotation != 0 && !plan.m_TurnTiles);
    plan.m_CopyBytes = copied ? plan.m_PictureBytes : 0;
    unsigned long long const work =
        single && pixels != 0 ? YHeicGrid::WorkBytes(info.m_Width + std::uint64_t(YLimits::MaxCodedSizeOverhang),
                                                     info.m_Height + std::uint64_t(YLimits::MaxCodedSizeOverhang))
                              : 0;
    unsigned long long const held = plan.m_PictureBytes + plan.m_CopyBytes;
    if (held + work > YLimits::MaxDecodedBytesPerImage)
    {
        YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - over the decoded-bytes budget - " << info.m_Width << "x"
                               << info.m_Height;
        return false;
    }
    if (grid)
    {
        YHeicGrid const check(m_Items, YHeicGrid::IDecodeTile());
        return check.Admit(info, YLimits::MaxDecodedBytesPerImage - held);
    }
    return true;
}

bool YHeicItemDecoder::Admit(IImageInfo const& info, bool rotate) const
{
    IPlan plan;
    return Plan(info, rotate, plan);
}

void YHeicItemDecoder::Declared(IImageInfo const& info, std::uint32_t itemID, std::uint32_t& width,
                                std::uint32_t& height) const
{
    width = info.m_Width;
    height = info.m_Height;
    if (itemID == info.m_ItemID)
        return;
    // A tile without a size of its own reaches no further than the canvas it lies in.
    std::uint32_t tileWidth = 0, tileHeight = 0;
    m_Items.SpatialExtents(itemID, tileWidth, tileHeight);
    if (tileWidth != 0 && tileHeight != 0)
    {
        width = tileWidth;
        height = tileHeight;
    }
}

bool YHeicItemDecoder::DecodeImage(IImageInfo const& info, YImage& image, bool rotate, bool multithread,
                                   YHeic::IWhileDecoding const* whileDecoding) const
{
    // A picture that will not be decoded costs no library load.
    IPlan plan;
    if (!Plan(info, rotate, plan))
        return false;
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
    std::uint32_t const tileRotation = plan.m_TurnTiles ? info.m_Rotation : 0;
    unsigned long long const pixels = static_cast<unsigned long long>(info.m_Width) * info.m_Height;
    // The copy is held from the start; the picture is taken where it is made.
    YHeic::IByteBudget budget(YLimits::MaxDecodedBytesPerImage - plan.m_CopyBytes);
    bool result = false;
    if (info.m_Kind == IEItemKind::JPEG || info.m_Kind == IEItemKind::HEVC)
    {
        // A single picture is exactly the size its file declares: what a client was told before decoding stays
        // true afterwards.
        YHeic::IDecodeBounds bounds;
        bounds.m_ExactSize = pixels != 0;
        bounds.m_MaxPixels = pixels != 0 ? YHeicGrid::CodedPixels(info.m_Width, info.m_Height)
                                         : (YLimits::MaxDecodedBytesPerImage - plan.m_CopyBytes) / 3;
        bounds.m_pBudget = &budget;
        result = DecodeItem(info, info.m_ItemID, image, nullptr, bounds);
    }
    else
    {
        budget.Take(plan.m_PictureBytes);
        if (multithread)
            result = DecodeGrid(info, image, tileRotation, true, whileDecoding, &budget);
        else
        {
            // One tile after another catches what it meets itself.
            try
            {
                result = DecodeGrid(info, image, tileRotation, false, nullptr, &budget);
            }
            catch (...)
            {
                // logged name differs from __func__
                LogCurrentException(LOG_CH_ERROR, false, "GetImageGrid", Y_SRC_FILE, __LINE__);
                result = false;
            }
        }
    }

    if (result)
        Crop(info, image);
    if (result && rotate && info.m_Rotation != 0 && !plan.m_TurnTiles)
    {
        if (IsQuarterTurn(info.m_Rotation))
            YHeicGrid::Turn(image, info.m_Rotation);
        else
            YLogLine(LOG_CH_WARNING) << "Get HEIC image - WARN - unsupported rotation - " << info.m_Rotation;
    }
    return result;
}

bool YHeicItemDecoder::DecodeGrid(IImageInfo const& source, YImage& canvas, std::uint32_t rotation, bool multithread,
                                  YHeic::IWhileDecoding const* whileDecoding, YHeic::IByteBudget* budget) const
{
    YHeicGrid const grid(m_Items, [this, &source](std::uint32_t tileID, YImage& tile, YHeicGrid::ITilePlace* place,
                                                  YHeic::IDecodeBounds const& bounds) {
        return DecodeItem(source, tileID, tile, place, bounds);
    });
    YHeic::IByteBudget own(YLimits::MaxDecodedBytesPerImage);
    if (!budget)
    {
        own.Take(std::min<unsigned long long>(static_cast<unsigned long long>(source.m_Width) * source.m_Height *
                                                  YHeicGrid::BytesPerPixelFor(source.m_BitCount),
                                              YLimits::MaxDecodedBytesPerImage));
        budget = &own;
    }
    if (!multithread)
    {
        YHeicGrid::IInlineExecutor inlineExecutor;
        return grid.Compose(source, canvas, rotation, inlineExecutor, *budget);
    }
    YHeicGrid::IPoolExecutor poolExecutor(m_Pool());
    return grid.Compose(source, canvas, rotation, poolExecutor, *budget, whileDecoding);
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
