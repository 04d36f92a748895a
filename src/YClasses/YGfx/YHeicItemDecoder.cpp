#include "YGfx/YHeicItemDecoder.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YHeicCost.h"
#include "YGfx/YHeicItemStream.h"
#include "YGfx/YHeicItems.h"
#include "YGfx/YHeicRoom.h"
#include "YGfx/YHeicSource.h"
#include "YGfx/YImage.h"
#include "YGfx/YJPEG.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "YMedia/YFFmpeg/YFFmpeg.h"
#include "YMedia/YQT/YHEVCDecoderConfig.h"
#include "YThreadTools/YBoostMultiExecutor.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"
#include "win32/SystemInfo.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
using IEItemKind = YHeic::IEItemKind;

void LogOverBudget(unsigned long long width, unsigned long long height)
{
    YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - over the decoded-bytes budget - " << width << "x" << height;
}

void LogNoRoom(unsigned long long width, unsigned long long height, unsigned long long needs)
{
    unsigned long long left = 0;
    char const* shortOf = "address space";
    YHeicRoom::Left(left, shortOf);
    // Read before the line: the room's lock is never taken under the log's (a fork takes them the other way).
    std::string const note = YHeicRoom::RefusalNote();
    YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - not enough " << shortOf << " - " << width << "x" << height
                           << " - needs - " << needs << " - left - " << left << note;
}

void LogSizeDiffers(unsigned long long width, unsigned long long height, unsigned long long declaredWidth,
                    unsigned long long declaredHeight)
{
    YLogLine(LOG_CH_ERROR) << "Decode HEIC image item - FAILED - decoded size differs from the declared size - "
                           << width << "x" << height << " - declared - " << declaredWidth << "x" << declaredHeight;
}

// A single picture decodes at its declared size, or already cropped to its clean aperture (a stream whose
// conformance window crops it so).
bool IsDeclaredSize(YHeic::IImageInfo const& info, unsigned long long width, unsigned long long height)
{
    return (width == info.m_Width && height == info.m_Height) ||
           (info.m_HasCrop && width == info.m_CropWidth && height == info.m_CropHeight);
}

// A decoded picture against what its decode may claim; false, with its line, when it claims more. Its bytes are
// taken into the picture's charge. A coded picture delivered whole is the picture declared, and only that.
bool WithinBounds(YHeic::IImageInfo const& info, unsigned long long width, unsigned long long height,
                  unsigned long long bytes, YHeic::IDecodeBounds const& bounds, bool whole = false)
{
    if (bounds.m_ExactSize &&
        !(whole ? width == info.m_Width && height == info.m_Height : IsDeclaredSize(info, width, height)))
    {
        LogSizeDiffers(width, height, info.m_Width, info.m_Height);
        return false;
    }
    if ((bounds.m_MaxPixels != 0 && width * height > bounds.m_MaxPixels) ||
        (bounds.m_pPicture && !bounds.m_pPicture->Take(bytes)))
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
    explicit IWorkCharge(YHeic::IByteBudget* budget) : m_Charge(budget) {}

    // False, with its line, when the budget has not that much left.
    bool Take(std::uint32_t codedWidth, std::uint32_t codedHeight, YHeicCost::IFormat const& format,
              std::uint8_t bitCount)
    {
        if (m_Charge.Take(YHeicCost::DecoderWorkBytes(codedWidth, codedHeight, format, bitCount)))
            return true;
        YLogLine(LOG_CH_ERROR) << "Decode HEIC image item - FAILED - over the decoded-bytes budget - " << codedWidth
                               << "x" << codedHeight;
        return false;
    }

private:
    YHeic::ICharge m_Charge;
};

// A packet's parameter sets before it is decoded: readable, the coded picture within the item's declaration, held in
// a format no dearer and coded in blocks no smaller than those its decode was planned with (its hvcC's), and the
// decoder's work charged.
bool CheckParameterSets(unsigned char const* packet, unsigned long long size, std::uint32_t declaredWidth,
                        std::uint32_t declaredHeight, YHeicCost::IFormat const& planned, std::uint8_t bitCount,
                        IWorkCharge& work)
{
    std::uint32_t codedWidth = 0, codedHeight = 0;
    YHeicCost::IFormat format;
    if (!YHeicItemStream::CodedSize(packet, size, codedWidth, codedHeight, format))
    {
        YLogLine(LOG_CH_ERROR) << "Decode HEIC image item - FAILED - unreadable parameter set";
        return false;
    }
    if (!CodedWithinDeclared(codedWidth, codedHeight, declaredWidth, declaredHeight))
        return false;
    if (format.SamplesDearerThan(planned))
    {
        YLogLine(LOG_CH_ERROR) << "Decode HEIC image item - FAILED - parameter sets of a dearer format than the "
                                  "item's record - "
                               << format.Samples() << " - record - " << planned.Samples();
        return false;
    }
    if (format.BlocksSmallerThan(planned))
    {
        YLogLine(LOG_CH_ERROR) << "Decode HEIC image item - FAILED - parameter sets of smaller blocks than the "
                                  "item's record - "
                               << format.Blocks() << " - record - " << planned.Blocks();
        return false;
    }
    return work.Take(codedWidth, codedHeight, format, bitCount);
}

// Whether the picture an item's slice segments code is one its decode may deliver: a tile its place's size, a single
// picture its declared size, or its clean aperture when its conformance window cuts the coded picture to the aperture,
// of its size and where it stands. A window of the aperture's size standing elsewhere leaves a picture that no longer
// holds the aperture: the decoder then delivers the coded picture whole (whole is set), which must be the picture
// declared, for the aperture to be cut from it. False, with its line, when it is not; nothing is decoded then.
bool DeliversDeclared(YHeicItemStream::ICodedPicture const& coded, YHeic::IImageInfo const& info,
                      YHeicGrid::ITilePlace const* place, YHeic::IDecodeBounds const& bounds, bool& whole)
{
    whole = false;
    if (place)
    {
        if (coded.Delivers(place->m_Width, place->m_Height))
            return true;
        LogSizeDiffers(coded.m_Width, coded.m_Height, place->m_Width, place->m_Height);
        return false;
    }
    if (!bounds.m_ExactSize || coded.Delivers(info.m_Width, info.m_Height))
        return true;
    if (!info.m_HasCrop || !coded.Delivers(info.m_CropWidth, info.m_CropHeight))
    {
        LogSizeDiffers(coded.m_Width, coded.m_Height, info.m_Width, info.m_Height);
        return false;
    }
    if (coded.m_Left == info.m_CropLeft && coded.m_Top == info.m_CropTop)
        return true;
    if (!coded.CodedHolds(info.m_CropLeft, info.m_CropTop, info.m_CropWidth, info.m_CropHeight))
    {
        YLogLine(LOG_CH_ERROR) << "Decode HEIC image item - FAILED - clean aperture outside the decoded picture - "
                               << info.m_CropWidth << "x" << info.m_CropHeight << " at " << info.m_CropLeft << ","
                               << info.m_CropTop << " - decoded - " << coded.m_Width << "x" << coded.m_Height << " at "
                               << coded.m_Left << "," << coded.m_Top;
        return false;
    }
    if (coded.m_CodedWidth != info.m_Width || coded.m_CodedHeight != info.m_Height)
    {
        LogSizeDiffers(coded.m_CodedWidth, coded.m_CodedHeight, info.m_Width, info.m_Height);
        return false;
    }
    whole = true;
    return true;
}

// A decoded tile's rows into its place, when it delivers the place's size.
bool PlaceDecoded(unsigned char const* rows, unsigned long long stride, unsigned long long width,
                  unsigned long long height, YHeicGrid::ITilePlace const& place)
{
    if (width != place.m_Width || height != place.m_Height)
    {
        LogSizeDiffers(width, height, place.m_Width, place.m_Height);
        return false;
    }
    YHeicGrid::PlaceRows(rows, stride, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), place);
    return true;
}
// The decoded rows as a picture of its own; false, with its line, when it cannot be held.
bool TakeRows(unsigned char const* rows, unsigned long long stride, unsigned long long width, unsigned long long height,
              EPixelFormat format, YImage& image)
{
    try
    {
        image.ClearEXIF();
        image.SetFormat(format);
        image.SetDimensions(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        image.AllocateMemory();
        unsigned long long const rowBytes = width * image.GetBytesPerPixel();
        for (unsigned long long y = 0; y < height; ++y)
            std::memcpy(image.GetData() + y * rowBytes, rows + y * stride, static_cast<std::size_t>(rowBytes));
        return true;
    }
    catch (...)
    {
        // logged name differs from __func__
        LogCurrentException(LOG_CH_ERROR, false, "LoadRaw", Y_SRC_FILE, __LINE__);
        return false;
    }
}
} // namespace

struct YHeicItemDecoder::IHevcPacket
{
    explicit IHevcPacket(YHeicItemStream::ITableWork& tables) : m_Units(tables) {}

    std::vector<YHeicSource::IExtent> m_Extents;
    YMemoryBuffer m_Head;
    // Every unit of the packet, the head's and the item's, checked and counted as it is written, its parameter sets'
    // tables within the item's.
    YHeicItemStream::IUnitCheck m_Units;
    bool m_InPlace = true;
    std::uint64_t m_ItemBytes = 0;

    unsigned long long Size() const { return m_Head.Size() + (m_InPlace ? m_ItemBytes : 0); }
};

YHeicItemDecoder::YHeicItemDecoder(YHeicItems const& items, std::function<YBoostMultiExecutor*()> pool,
                                   std::shared_ptr<YHeic::IByteBudget> budget)
    : m_Items(items), m_Pool(std::move(pool)), m_pBudget(std::move(budget))
{
}

bool YHeicItemDecoder::DecodeItem(IImageInfo const& info, std::uint32_t itemID, YImage& image,
                                  YHeicGrid::ITilePlace const* place, YHeic::IDecodeBounds const& bounds) const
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

namespace
{
// A JPEG that libjpeg refused from its header alone, none of its scans read, through GDI+: once, after its scans
// are bounded, at the size its header gives.
bool LoadRefusedHeader(YMemoryBuffer& data, YJPEG::IBasicInfo const& header, EPixelFormat format, YImage& image)
{
    if (!YJPEG::ScansWithinBounds(data.GetData(), data.Size()))
        return false;
    data.Seek2(0);
    if (!image.LoadFromBufferGDIPlus(data))
        return false;
    if (image.GetWidth() != header.m_Width || image.GetHeight() != header.m_Height)
    {
        LogSizeDiffers(image.GetWidth(), image.GetHeight(), header.m_Width, header.m_Height);
        return false;
    }
    image.ClearEXIF();
    image.ChangeFormat(format, YImageTools::NoDiffusion);
    return true;
}
} // namespace

bool YHeicItemDecoder::DecodeJPEG(IImageInfo const& info, std::uint32_t itemID, YImage& image,
                                  YHeicGrid::ITilePlace const* place, YHeic::IDecodeBounds const& bounds) const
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
    std::uint32_t width = 0, height = 0;
    Declared(info, place, width, height);
    if (!CodedWithinDeclared(header.m_Width, header.m_Height, width, height))
        return false;
    YHeicItems::IJpegFront const front = m_Items.JpegFront(itemID);
    auto const orientation = static_cast<YExifDefs::IEOrientation>(front.m_Orientation);
    bool const swapped = front.QuarterTurn();
    unsigned long long const pixels = static_cast<unsigned long long>(header.m_Width) * header.m_Height;
    // A tile decodes in its canvas's format; a picture of its own in 24 bits, as a JPEG file loads.
    EPixelFormat const format = place ? place->m_pCanvas->GetFormat() : PF_24bppBGR;
    unsigned const bytesPerPixel = format == PF_32bppBGRA ? 4u : 3u;
    if (place)
    {
        std::uint32_t const shownWidth = swapped ? header.m_Height : header.m_Width;
        std::uint32_t const shownHeight = swapped ? header.m_Width : header.m_Height;
        if (shownWidth != place->m_Width || shownHeight != place->m_Height)
        {
            LogSizeDiffers(shownWidth, shownHeight, place->m_Width, place->m_Height);
            return false;
        }
    }
    else if (!WithinBounds(info, header.m_Width, header.m_Height, pixels * bytesPerPixel, bounds))
        return false;
    // GDI+, when it reads the picture, works within the same charges.
    IWorkCharge work(bounds.m_pBudget);
    if (!work.Take(header.m_Width, header.m_Height, YHeicCost::IFormat::Jpeg(), info.m_BitCount))
        return false;
    // libjpeg reads it once. What it read and failed on is refused; what it refused from its header alone, having
    // read none of its scans (four components), GDI+ reads once.
    unsigned char* block = nullptr;
    unsigned long long decodedWidth = 0, decodedHeight = 0;
    YJPEG::IEReadStop stop = YJPEG::IRS_None;
    bool const decoded = YJPEG::ReadJPEG(data, format, 0, 0, false, block, false, decodedWidth, decodedHeight, stop);
    std::unique_ptr<unsigned char[]> owned(block);
    if (decoded)
    {
        if (decodedWidth * decodedHeight != pixels)
        {
            LogSizeDiffers(decodedWidth, decodedHeight, header.m_Width, header.m_Height);
            return false;
        }
        image.ClearEXIF();
        image.SetFormat(format);
        image.SetDimensions(static_cast<std::uint32_t>(decodedWidth), static_cast<std::uint32_t>(decodedHeight));
        image.UseMemory(owned.release(), pixels * bytesPerPixel);
    }
    else if (stop != YJPEG::IRS_Header || !LoadRefusedHeader(data, header, format, image))
        return false;
    if (orientation != YExifDefs::IE_Or_Unknown)
        image.FixOrientation(orientation);
    if (!place)
        return true;
    return PlaceDecoded(image.GetData(), static_cast<unsigned long long>(image.GetWidth()) * bytesPerPixel,
                        image.GetWidth(), image.GetHeight(), *place);
}

void YHeicItemDecoder::GatherPacket(std::uint32_t itemID, IHevcPacket& packet) const
{
    YHeicSource const& source = *m_Items.Source();
    source.GetExtents(itemID, packet.m_Extents);
    YHEVCDecoderConfig const* config = m_Items.DecoderConfig(itemID);
    unsigned const lengthSize = config ? config->m_LengthSizeMinusOne + 1u : 4u;
    packet.m_ItemBytes = YHeicSource::TotalLength(packet.m_Extents);
    packet.m_InPlace = lengthSize == 4;
    try
    {
        if (config)
            YHeicItemStream::AppendParameterSets(*config, packet.m_Head, packet.m_Units);
        if (packet.m_InPlace)
            return;
        std::vector<unsigned char> units(static_cast<std::size_t>(packet.m_ItemBytes));
        source.Read(packet.m_Extents, units.data());
        YHeicSource::CountCopy(packet.m_ItemBytes);
        YHeicItemStream::AppendUnits(units.data(), packet.m_ItemBytes, lengthSize, packet.m_Head, packet.m_Units);
    }
    catch (...)
    {
        // logged name differs from __func__
        LogCurrentExceptionRecord(LOG_CH_ERROR, false, "GetHEVCItemData", Y_SRC_FILE, __LINE__);
        throw;
    }
}

bool YHeicItemDecoder::DecodeHEVC(IImageInfo const& info, std::uint32_t itemID, YImage& image,
                                  YHeicGrid::ITilePlace const* place, YHeic::IDecodeBounds const& bounds) const
{
    // The decoder works on the size its parameter sets code, whatever the item declares: that size is checked
    // against the declaration, and charged to the budget, before anything is decoded. The tables its parameter sets
    // build are bounded by the largest picture it may code.
    std::uint32_t declaredWidth = 0, declaredHeight = 0;
    Declared(info, place, declaredWidth, declaredHeight);
    YHeicItemStream::ITableWork tables(YHeicCost::CodedPixels(declaredWidth, declaredHeight));
    IHevcPacket packet(tables);
    GatherPacket(itemID, packet);
    unsigned long long const headBytes = packet.m_Head.Size();
    unsigned long long const packetBytes = packet.Size();
    // Planned with the format its hvcC gives (a tile's when its grid was laid out).
    YHeicCost::IFormat const planned = place ? place->m_Format : m_Items.CodedFormat(itemID);
    IWorkCharge work(bounds.m_pBudget);
    bool refused = false;
    // Whether the decoder delivers the coded picture whole: then the declared picture, which the decode was planned
    // and charged for, and which Crop cuts the clean aperture from.
    bool whole = false;
    // The decoder runs the slice segments the walk found, as it found them.
    YFFmpeg::ISegmentPlan segments;
    YFFmpeg::IPacketFill const fill = [&](unsigned char* data) {
        if (headBytes != 0)
            std::memcpy(data, packet.m_Head.GetData(), static_cast<std::size_t>(headBytes));
        if (!packet.m_InPlace)
            YHeicSource::CountCopy(packet.m_ItemBytes);
        else
        {
            try
            {
                m_Items.Source()->Read(packet.m_Extents, data + headBytes);
                YHeicItemStream::ToStartCodes(data + headBytes, packet.m_ItemBytes, packet.m_Units);
            }
            catch (...)
            {
                // logged name differs from __func__
                LogCurrentExceptionRecord(LOG_CH_ERROR, false, "GetHEVCItemData", Y_SRC_FILE, __LINE__);
                throw;
            }
        }
        YHeicItemStream::ICodedPicture const* coded = packet.m_Units.Picture();
        refused =
            !CheckParameterSets(data, packetBytes, declaredWidth, declaredHeight, planned, info.m_BitCount, work) ||
            (coded && !DeliversDeclared(*coded, info, place, bounds, whole));
        if (coded && !refused)
        {
            segments.m_Blocks = coded->m_Blocks;
            segments.m_Starts.assign(coded->m_Starts.begin(), coded->m_Starts.end());
            segments.m_WholeCodedPicture = whole;
        }
        return !refused;
    };

    bool loadFailed = false;
    // A picture unlike its place or its declaration is refused with its own line.
    bool unlike = false;
    EPixelFormat const pixelFormat = YHeicGrid::PixelFormatFor(info.m_BitCount);
    YFFmpeg::IPixelSink const sink = [&](unsigned char const* rows, unsigned long long stride, long long width,
                                         long long height) {
        unsigned long long const w = static_cast<unsigned long long>(width);
        unsigned long long const h = static_cast<unsigned long long>(height);
        if (place)
        {
            unlike = !PlaceDecoded(rows, stride, w, h, *place);
            return !unlike;
        }
        unlike = !WithinBounds(info, w, h, YHeicCost::PictureBytes(w, h, info.m_BitCount), bounds, whole);
        if (unlike)
            return false;
        loadFailed = !TakeRows(rows, stride, w, h, pixelFormat, image);
        return !loadFailed;
    };
    YFFmpeg::IFrameInfo frame;
    // A tile placed straight into the canvas is never larger than the canvas or its own promised size.
    unsigned long long const maxPixels =
        place ? std::max(YHeicCost::CodedPixels(place->m_pCanvas->GetWidth(), place->m_pCanvas->GetHeight()),
                         YHeicCost::CodedPixels(place->m_Width, place->m_Height))
              : bounds.m_MaxPixels;
    bool const wide = info.m_BitCount > 24;
    if (YFFmpeg::ConvertHEICPacketToPixels(packetBytes, fill, wide ? YFFmpeg::IE_PF_BGRA : YFFmpeg::IE_PF_BGR24, frame,
                                           sink, maxPixels, &segments))
        return true;
    if (refused || unlike)
        return false;
    YLogLine(LOG_CH_ERROR) << (loadFailed ? "Decode HEIC image item - FAILED - hvc1 decoded result load"
                                          : "Decode HEIC image item - FAILED - hvc1 decode");
    return false;
}

bool YHeicItemDecoder::AdmitSingle(IImageInfo const& info) const
{
    std::uint32_t const width = info.m_Width, height = info.m_Height;
    if (info.m_Kind == IEItemKind::JPEG)
    {
        YHeicItems::IJpegFront const front = m_Items.JpegFront(info.m_ItemID);
        if (!front.m_HeaderRead || width == 0 || height == 0)
        {
            YLogLine(LOG_CH_ERROR) << "Decode HEIC image item - FAILED - jpeg header";
            return false;
        }
        if (!CodedWithinDeclared(front.m_Width, front.m_Height, width, height))
            return false;
        if (front.m_Width != width || front.m_Height != height)
        {
            LogSizeDiffers(front.m_Width, front.m_Height, width, height);
            return false;
        }
    }
    else
    {
        // The parameter sets of the item's hvcC; sets it carries among its units are checked as it decodes.
        std::uint32_t shownWidth = 0, shownHeight = 0, codedWidth = 0, codedHeight = 0;
        bool const measured =
            m_Items.ParameterSetSizes(info.m_ItemID, shownWidth, shownHeight, codedWidth, codedHeight);
        if ((!measured && m_Items.DecoderConfig(info.m_ItemID)) || width == 0 || height == 0)
        {
            YLogLine(LOG_CH_ERROR) << "Decode HEIC image item - FAILED - unreadable parameter set";
            return false;
        }
        if (measured && !CodedWithinDeclared(codedWidth, codedHeight, width, height))
            return false;
    }
    if (!YHeicCost::SidesWithin(width, height))
    {
        LogOverBudget(width, height);
        return false;
    }
    return true;
}

bool YHeicItemDecoder::Plan(IImageInfo const& info, bool rotate, bool thumbnail, IPlan& plan) const
{
    bool const single = info.m_Kind == IEItemKind::JPEG || info.m_Kind == IEItemKind::HEVC;
    bool const grid =
        info.m_Kind == IEItemKind::Grid &&
        (info.m_CodecKind == IEItemKind::JPEG || info.m_CodecKind == IEItemKind::HEVC || info.m_ComponentIDs.empty());
    if (!single && !grid)
    {
        // A thumbnail the model does not decode is no failure: the roads do without it.
        if (!thumbnail)
            YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - unsupported image type - " << info.m_Format
                                   << (info.m_Kind == IEItemKind::Grid ? " - tiles - " + info.m_Codec : std::string());
        return false;
    }
    if (single && !AdmitSingle(info))
        return false;
    // A grid without a clean aperture is turned while its tiles are copied in.
    plan.m_TurnTiles = rotate && grid && !info.m_HasCrop && IsQuarterTurn(info.m_Rotation);
    // The picture and the copy a crop or a turn makes of it, and beside a single picture its decoder's work, must
    // fit what the budget has left.
    plan.m_PictureBytes = YHeicCost::PictureBytes(info.m_Width, info.m_Height, info.m_BitCount);
    bool const copied = info.m_HasCrop || (rotate && info.m_Rotation != 0 && !plan.m_TurnTiles);
    plan.m_CopyBytes = copied ? plan.m_PictureBytes : 0;
    plan.m_WorkBytes = single ? YHeicCost::MostDecoderWorkBytes(info.m_Width, info.m_Height,
                                                                m_Items.CodedFormat(info.m_ItemID), info.m_BitCount)
                              : 0;
    unsigned long long const held = YHeicCost::Add(plan.m_PictureBytes, plan.m_CopyBytes);
    unsigned long long const left = m_pBudget->Left();
    if (YHeicCost::Add(held, plan.m_WorkBytes) > left)
    {
        LogOverBudget(info.m_Width, info.m_Height);
        return false;
    }
    if (grid)
    {
        YHeicGrid const check(m_Items, YHeicGrid::IDecodeTile());
        return check.Admit(info, left - held, &plan.m_TileBytes);
    }
    return true;
}

bool YHeicItemDecoder::Admit(IImageInfo const& info, bool rotate, bool thumbnail) const
{
    IPlan plan;
    return Plan(info, rotate, thumbnail, plan);
}

void YHeicItemDecoder::Declared(IImageInfo const& info, YHeicGrid::ITilePlace const* place, std::uint32_t& width,
                                std::uint32_t& height)
{
    width = info.m_Width;
    height = info.m_Height;
    if (place)
    {
        width = place->m_DeclaredWidth;
        height = place->m_DeclaredHeight;
    }
}

bool YHeicItemDecoder::DecodeImage(IImageInfo const& info, YImage& image, IRequest const& request) const
{
    // A picture that will not be decoded costs no library load.
    IPlan plan;
    if (!Plan(info, request.m_Rotate, request.m_Thumbnail, plan))
        return false;
    if (info.m_CodecKind == IEItemKind::HEVC)
    {
        int const state = YFFmpeg::IsLoaded();
        if (state == 0)
        {
            // Under a limit the load is set aside like a decode, so that the group's other processes plan beside it
            // and it waits for room they hold; it is in the usage once loaded.
            YHeicRoom::IReservation load;
            if (!load.Enter(YLimits::LibraryLoadBytes, request.m_pWait))
            {
                LogNoRoom(info.m_Width, info.m_Height, YLimits::LibraryLoadBytes);
                return false;
            }
            if (!YFFmpeg::Load())
            {
                YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - ffmpeg support missing";
                return false;
            }
        }
        else if (state != 1)
            return false;
    }
    // Under a limit, what the decode maps and touches is set aside before anything is mapped for it: the picture and
    // its copy, and a single picture's decoder with its packet, or a grid's first tile (it sets aside the others that
    // decode at once as it lays them). Beside decodes on other threads it waits for their room when it fits without.
    bool const single = info.m_Kind == IEItemKind::JPEG || info.m_Kind == IEItemKind::HEVC;
    unsigned long long needs = YHeicCost::Add(plan.m_PictureBytes, plan.m_CopyBytes);
    if (single)
    {
        YHeicItems::IPacket const packet = m_Items.Packet(info.m_ItemID);
        needs = YHeicCost::Add(
            needs, YHeicCost::Add(plan.m_WorkBytes, YHeicCost::HeldCodedBytes(packet.m_Bytes, packet.m_Copies)));
    }
    else
        needs = YHeicCost::Add(needs, plan.m_TileBytes);
    YHeicRoom::IReservation room;
    if (!room.Enter(needs, request.m_pWait))
    {
        LogNoRoom(info.m_Width, info.m_Height, needs);
        return false;
    }
    // The copy is held from the start; the picture is taken where it is made.
    YHeic::ICharge copy(m_pBudget.get());
    YHeic::ICharge picture(m_pBudget);
    if (!copy.Take(plan.m_CopyBytes))
    {
        LogOverBudget(info.m_Width, info.m_Height);
        return false;
    }
    bool result = false;
    if (single)
    {
        // A single picture is exactly the size its file declares: what a client was told before decoding stays
        // true afterwards.
        YHeic::IDecodeBounds bounds;
        bounds.m_ExactSize = true;
        bounds.m_MaxPixels = YHeicCost::CodedPixels(info.m_Width, info.m_Height);
        bounds.m_pBudget = m_pBudget.get();
        bounds.m_pPicture = &picture;
        result = DecodeItem(info, info.m_ItemID, image, nullptr, bounds);
        if (result)
        {
            room.Mapped(image.Size());
            room.Touched(image.Size());
        }
    }
    else
    {
        if (!picture.Take(plan.m_PictureBytes))
        {
            LogOverBudget(info.m_Width, info.m_Height);
            return false;
        }
        std::uint32_t const tileRotation = plan.m_TurnTiles ? info.m_Rotation : 0;
        YHeicGrid::IRoom const gridRoom{&room, plan.m_TileBytes};
        if (request.m_Multithread)
            result = DecodeGrid(info, image, tileRotation, true, request.m_pWhileDecoding, m_pBudget.get(), gridRoom);
        else
        {
            // One tile after another catches what it meets itself.
            try
            {
                result = DecodeGrid(info, image, tileRotation, false, nullptr, m_pBudget.get(), gridRoom);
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
    if (result && request.m_Rotate && info.m_Rotation != 0 && !plan.m_TurnTiles)
    {
        if (IsQuarterTurn(info.m_Rotation))
            YHeicGrid::Turn(image, info.m_Rotation);
        else
            YLogLine(LOG_CH_WARNING) << "Get HEIC image - WARN - unsupported rotation - " << info.m_Rotation;
    }
    if (result && request.m_pHeld)
    {
        picture.KeepOnly(image.Size());
        *request.m_pHeld = std::move(picture);
        request.m_pHeld->Hold(room.Keep());
    }
    return result;
}

bool YHeicItemDecoder::DecodeGrid(IImageInfo const& source, YImage& canvas, std::uint32_t rotation, bool multithread,
                                  YHeic::IWhileDecoding const* whileDecoding, YHeic::IByteBudget* budget,
                                  YHeicGrid::IRoom room) const
{
    YHeicGrid const grid(m_Items, [this, &source](std::uint32_t tileID, YHeicGrid::ITilePlace const& place,
                                                  YHeic::IDecodeBounds const& bounds) {
        YImage tile;
        return DecodeItem(source, tileID, tile, &place, bounds);
    });
    // Called alone, the grid's canvas is charged to the model's budget while it is assembled, and set aside in the
    // room a limit leaves.
    YHeic::ICharge canvasCharge(m_pBudget.get());
    YHeicRoom::IReservation canvasRoom;
    if (!budget)
    {
        unsigned long long const canvasBytes =
            YHeicCost::PictureBytes(source.m_Width, source.m_Height, source.m_BitCount);
        if (!canvasCharge.Take(canvasBytes))
        {
            LogOverBudget(source.m_Width, source.m_Height);
            return false;
        }
        if (!canvasRoom.Enter(canvasBytes))
        {
            LogNoRoom(source.m_Width, source.m_Height, canvasBytes);
            return false;
        }
        budget = m_pBudget.get();
        room.m_pReservation = &canvasRoom;
        room.m_TileBytes = 0;
    }
    // Without a pool (an address-space limit leaves room for no thread beside this one), or with one the system gave
    // no thread, the tiles decode on the calling thread.
    YBoostMultiExecutor* const pool = multithread ? m_Pool() : nullptr;
    if (pool == nullptr || pool->GetThreadCount() == 0)
    {
        YHeicGrid::IInlineExecutor inlineExecutor;
        return grid.Compose(source, canvas, rotation, inlineExecutor, *budget, whileDecoding, room);
    }
    YHeicGrid::IPoolExecutor poolExecutor(*pool);
    return grid.Compose(source, canvas, rotation, poolExecutor, *budget, whileDecoding, room);
}

std::unique_ptr<YBoostMultiExecutor> YHeicItemDecoder::MakePool(IImageInfo const* primary,
                                                                YHeicCost::IFormat const& format,
                                                                YHeicRoom::IHold& room)
{
    // The threads are planned against what a decode maps, the FFmpeg libraries included: under a limit an HEVC
    // picture's pool waits until they are in.
    unsigned long long left = 0;
    if (YHeicRoom::Left(left) && primary && primary->m_CodecKind == IEItemKind::HEVC && YFFmpeg::IsLoaded() != 1)
        return nullptr;
    // Each thread decodes a tile at a time (a grid's cell; the grid sets its tiles' real work aside as it decodes),
    // so a pool has no more threads than the grid has tiles. The primary picture and a copy of it stay aside, unless
    // the calling thread's decode has set them aside already, with its first tile; and once more beside new heaps.
    YHeicRoom::IThreads ask;
    ask.m_Most = platform::ProcessorsToRunOn();
    bool const holds = YHeicRoom::Holds();
    if (primary)
    {
        ask.m_Again =
            YHeicCost::Mul(YHeicCost::PictureBytes(primary->m_Width, primary->m_Height, primary->m_BitCount), 2);
        if (!holds)
            ask.m_Aside = ask.m_Again;
        if (primary->m_Kind == IEItemKind::Grid && primary->m_pGrid && primary->m_pGrid->m_Rows != 0 &&
            primary->m_pGrid->m_Columns != 0)
        {
            std::uint64_t const cellWidth =
                (primary->m_Width + primary->m_pGrid->m_Columns - 1ull) / primary->m_pGrid->m_Columns;
            std::uint64_t const cellHeight =
                (primary->m_Height + primary->m_pGrid->m_Rows - 1ull) / primary->m_pGrid->m_Rows;
            ask.m_PerThread = YHeicCost::TileBytes(cellWidth, cellHeight, primary->m_BitCount, format);
            ask.m_Most =
                std::min<std::size_t>(ask.m_Most, std::size_t(primary->m_pGrid->m_Rows) * primary->m_pGrid->m_Columns);
        }
        if (holds)
            ask.m_Held = ask.m_PerThread;
    }
    std::unique_ptr<YBoostMultiExecutor> pool;
    bool underLimit = false;
    YHeicRoom::StartThreads(ask, [&](std::size_t count, bool limited) {
        // Without a limit, one thread per processor the process may run on; under one, fewer than two: none, the caller
        // decodes.
        underLimit = limited;
        if (!limited)
            pool = std::make_unique<YBoostMultiExecutor>(0);
        else if (count >= 2)
            pool = std::make_unique<YBoostMultiExecutor>(count);
    });
    // Under a limit its stacks stay held while its threads live.
    if (pool && underLimit)
        room = YHeicRoom::IHold::Take();
    return pool;
}

namespace
{
struct IAperture
{
    std::uint32_t m_Left = 0;
    std::uint32_t m_Top = 0;
    std::uint32_t m_Width = 0;
    std::uint32_t m_Height = 0;
};

// The clean aperture in the picture the item's decode gives. A JPEG item's own orientation turns or mirrors the
// stored picture the aperture is taken from (as YImage::FixOrientation does), so the aperture goes with it.
IAperture ApertureAsDecoded(YHeic::IImageInfo const& info)
{
    std::uint32_t const l = info.m_CropLeft, t = info.m_CropTop, w = info.m_CropWidth, h = info.m_CropHeight;
    if (info.m_Width < l + w || info.m_Height < t + h)
        return {l, t, w, h};
    // The margins right and below.
    std::uint32_t const r = info.m_Width - l - w, b = info.m_Height - t - h;
    switch (info.m_OwnOrientation)
    {
    case YExifDefs::IE_Or_HorizMirror:
        return {r, t, w, h};
    case YExifDefs::IE_Or_180:
        return {r, b, w, h};
    case YExifDefs::IE_Or_VerticalMirror:
        return {l, b, w, h};
    case YExifDefs::IE_Or_HorizMirror90CCW:
        return {t, l, h, w};
    case YExifDefs::IE_Or_90CCW:
        return {b, l, h, w};
    case YExifDefs::IE_Or_HorizMirror90CW:
        return {b, r, h, w};
    case YExifDefs::IE_Or_90CW:
        return {t, r, h, w};
    default:
        return {l, t, w, h};
    }
}
} // namespace

void YHeicItemDecoder::Crop(IImageInfo const& info, YImage& image)
{
    if (!info.m_HasCrop)
        return;
    IAperture const a = ApertureAsDecoded(info);
    // A picture its stream already cropped to the clean aperture (its conformance window standing where the aperture
    // does) is cropped no further; one delivered whole, its window standing elsewhere, is cropped here.
    if ((image.GetWidth() == a.m_Width && image.GetHeight() == a.m_Height) ||
        image.GetWidth() < std::uint64_t(a.m_Left) + a.m_Width ||
        image.GetHeight() < std::uint64_t(a.m_Top) + a.m_Height)
        return;
    YImage cropped;
    cropped.SetDimensions(a.m_Width, a.m_Height);
    cropped.SetFormat(image.GetFormat());
    cropped.AllocateMemory();
    int const l = static_cast<int>(a.m_Left), t = static_cast<int>(a.m_Top);
    int const w = static_cast<int>(a.m_Width), h = static_cast<int>(a.m_Height);
    image.Blit(cropped, YRect<int>(l, t, l + w, t + h), YRect<int>(0, 0, w, h));
    image.Acquire(cropped);
}
