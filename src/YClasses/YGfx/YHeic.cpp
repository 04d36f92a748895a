#include "YGfx/YHeic.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YExifBlock.h"
#include "YGfx/YImage.h"
#include "YGfx/YImageTools.h"
#include "YGfx/YJPEG.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "YMedia/YFFmpeg/YFFmpeg.h"
#include "YMedia/YQT/YHEVCDecoderConfig.h"
#include "YMedia/YQT/YQT.h"
#include "YMedia/YQT/YQT_Atom_FileType_ftyp.h"
#include "YMedia/YQT/YQT_Atom_HEVCDecoderConfig_hvcC.h"
#include "YMedia/YQT/YQT_Atom_ImagePixelInfo_pixi.h"
#include "YMedia/YQT/YQT_Atom_ImageRotation_irot.h"
#include "YMedia/YQT/YQT_Atom_ImageSpatialExtents_ispe.h"
#include "YMedia/YQT/YQT_Atom_ItemInfoEntry_infe.h"
#include "YMedia/YQT/YQT_Atom_ItemInfo_iinf.h"
#include "YMedia/YQT/YQT_Atom_ItemLocation_iloc.h"
#include "YMedia/YQT/YQT_Atom_ItemProperties_iprp.h"
#include "YMedia/YQT/YQT_Atom_ItemRef_iref.h"
#include "YMedia/YQT/YQT_Atom_Meta_meta.h"
#include "YMedia/YQT/YQT_Atom_PrimaryItem_pitm.h"
#include "YMedia/YQT/YQT_Atom_Unknown.h"
#include "YMedia/YQT/YQT_Exception.h"
#include "YThreadTools/YBoostMultiExecutor.h"
#include "YTime/YTimer.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "win32/VirtualMemory.h"

namespace
{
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

// Pixels the decoder may allocate for a picture of this size: its frames are coded in blocks and stored with
// aligned rows, so the picture it allocates is somewhat larger than the one it hands out.
unsigned long long CodedPixels(unsigned long long width, unsigned long long height)
{
    return (width + 128) * (height + 128);
}

template <class T> T const* Child(YQT_AtomContainer const* container, char const* type)
{
    return container ? dynamic_cast<T const*>(container->GetChild(std::string(type))) : nullptr;
}

EPixelFormat PixelFormatFor(std::uint8_t bitCount)
{
    return bitCount <= 24 ? static_cast<EPixelFormat>(15) : static_cast<EPixelFormat>(18);
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Grid payload

void YHeic::IImageGrid::Read(YBuffer& buffer)
{
    buffer.Read(&m_Version, 1);
    buffer.Read(&m_Flags, 1);
    std::uint8_t rows = 0, columns = 0;
    buffer.Read(&rows, 1);
    buffer.Read(&columns, 1);
    m_Rows = static_cast<std::uint8_t>(rows + 1);
    m_Columns = static_cast<std::uint8_t>(columns + 1);
    if (m_Flags & 1)
    {
        buffer.ReadTBE(m_OutputWidth);
        buffer.ReadTBE(m_OutputHeight);
    }
    else
    {
        std::uint16_t width = 0, height = 0;
        buffer.ReadTBE(width);
        buffer.ReadTBE(height);
        m_OutputWidth = width;
        m_OutputHeight = height;
    }
}

void YHeic::IImageGrid::Write(YBuffer& buffer) const
{
    std::uint8_t bytes[4] = {m_Version, m_Flags, static_cast<std::uint8_t>(m_Rows - 1),
                             static_cast<std::uint8_t>(m_Columns - 1)};
    buffer.Write(bytes, 4);
    if (m_Flags & 1)
    {
        buffer.WriteTBE<std::uint32_t>(m_OutputWidth);
        buffer.WriteTBE<std::uint32_t>(m_OutputHeight);
        return;
    }
    if (m_OutputWidth > 0xFFFF || m_OutputHeight > 0xFFFF)
        throw YQT_Exception("Entry count size expansion from 16bit to 32bit not supported yet",
                            YQT_Error::WriteVarSizeUpgradeNotSupported, buffer.CurrentOffset(), "grid", "Write",
                            Y_SRC_FILE, __LINE__);
    buffer.WriteTBE<std::uint16_t>(static_cast<std::uint16_t>(m_OutputWidth));
    buffer.WriteTBE<std::uint16_t>(static_cast<std::uint16_t>(m_OutputHeight));
}

// ---------------------------------------------------------------------------------------------------------------
// Reading

YHeic::YHeic() = default;

YHeic::~YHeic()
{
    m_pExecutor.reset();
}

int YHeic::IsHeic(YBuffer& buffer)
{
    try
    {
        unsigned long long const p = buffer.CurrentOffset();
        unsigned long long const size = buffer.Size();
        if (p >= size || size - p <= 8)
            return 0;
        unsigned char head[8];
        buffer.Read(head, 8);
        static unsigned char const mask[8] = {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
        static unsigned char const want[8] = {0x00, 0x00, 0x00, 0x00, 'f', 't', 'y', 'p'};
        bool match = true;
        for (int i = 0; i < 8; ++i)
            match = match && (head[i] & mask[i]) == want[i];
        bool found = match && buffer.Search("heic", 4, 32);
        buffer.SeekRead2(p);
        return found ? 1 : 0;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return -1;
    }
}

int YHeic::Read(YBuffer& source, bool copy)
{
    try
    {
        if (IsHeic(source) == 0)
            return -1;
        m_pOwnedSource.reset();
        m_pSource = nullptr;
        if (copy)
        {
            auto memory = std::make_unique<YMemoryBuffer>();
            unsigned long long const left = source.Size() - source.CurrentOffset();
            memory->Write(source, left);
            memory->Seek2(0);
            m_pOwnedSource = std::move(memory);
            m_pSource = m_pOwnedSource.get();
        }
        else
            m_pSource = &source;
        return ReadTree("Read");
    }
    catch (...)
    {
        LogCurrentException(LOG_CH_ERROR, false, "Read", Y_SRC_FILE, __LINE__);
        return -3;
    }
}

int YHeic::ReadOwn(std::unique_ptr<YBuffer> source)
{
    try
    {
        if (!source || IsHeic(*source) == 0)
            return -1;
        m_pOwnedSource = std::move(source);
        m_pSource = m_pOwnedSource.get();
        return ReadTree("ReadOwn");
    }
    catch (...)
    {
        LogCurrentException(LOG_CH_ERROR, false, "ReadOwn", Y_SRC_FILE, __LINE__);
        return -3;
    }
}

int YHeic::ReadTree(char const*)
{
    // A model is read once; a second read starts from empty records.
    m_pImageInfo.reset();
    m_pThumbInfo.reset();
    m_pExifInfo.reset();
    m_pItemInfo = nullptr;
    m_pDataLocation = nullptr;
    m_pItemProperties = nullptr;
    m_pQT = std::make_unique<YQT>();
    m_pQT->Read(*m_pSource);
    return ReadHEICInfo(*m_pQT);
}

int YHeic::ReadHEICInfo(YQT const& qt)
{
    auto const* ftyp = Child<YQT_Atom_FileType_ftyp>(&qt, "ftyp");
    if (!ftyp)
    {
        YLogLine(LOG_CH_ERROR) << "Read HEIC info - FAILED - missing ftyp atom";
        return -2;
    }
    std::string const brand = ftyp->GetType();
    if (brand != "heic" && brand != "mif1")
    {
        YLogLine(LOG_CH_ERROR) << "Read HEIC info - FAILED - unknown type - " << brand;
        return -1;
    }
    auto const* meta = Child<YQT_Atom_Meta_meta>(&qt, "meta");
    if (!meta)
    {
        YLogLine(LOG_CH_ERROR) << "Read HEIC info - FAILED - missing meta atom";
        return -2;
    }
    auto const* pitm = Child<YQT_Atom_PrimaryItem_pitm>(meta, "pitm");
    m_pItemInfo = Child<YQT_Atom_ItemInfo_iinf>(meta, "iinf");
    if (!m_pItemInfo)
    {
        YLogLine(LOG_CH_ERROR) << "Read HEIC info - FAILED - missing iinf atom";
        return -2;
    }
    m_pItemProperties = Child<YQT_Atom_ItemProperties_iprp>(meta, "iprp");
    if (!m_pItemProperties)
    {
        YLogLine(LOG_CH_ERROR) << "Read HEIC info - FAILED - missing iprp atom";
        return -2;
    }
    m_pDataLocation = Child<YQT_Atom_ItemLocation_iloc>(meta, "iloc");
    if (!m_pDataLocation)
    {
        YLogLine(LOG_CH_ERROR) << "Read HEIC info - FAILED - missing iloc atom";
        return -2;
    }
    // Without a primary item nothing can be chosen.
    if (!pitm)
    {
        YLogLine(LOG_CH_ERROR) << "Read HEIC info - FAILED - missing pitm atom";
        return -2;
    }
    std::uint32_t const primaryID = pitm->GetItemID();

    if (auto const* iref = Child<YQT_Atom_ItemRef_iref>(meta, "iref"))
    {
        for (std::uint64_t i = 0; i < iref->GetChildCount(); ++i)
        {
            auto const* reference = dynamic_cast<YQT_Atom_ItemTypeReferences const*>(iref->GetChild(i));
            if (!reference)
                continue;
            std::string const type = reference->GetID();
            if (type == "dimg")
            {
                if (reference->GetBaseItemID() != primaryID)
                    continue;
                m_pImageInfo = std::make_unique<IImageInfo>();
                if (!PopulateImageInfo(reference, *m_pImageInfo))
                    m_pImageInfo.reset();
            }
            else if (type == "thmb")
            {
                m_pThumbInfo = std::make_unique<IImageInfo>();
                if (!PopulateImageInfo(reference, *m_pThumbInfo))
                    m_pThumbInfo.reset();
            }
            else if (type == "cdsc")
            {
                if (m_pExifInfo)
                    continue;
                m_pExifInfo = std::make_unique<IExifInfo>();
                if (!PopulateExifInfo(reference, *m_pExifInfo))
                    m_pExifInfo.reset();
            }
            else
                YLogLine(LOG_CH_INFO) << "Read HEIC info - unknown obj type - " << type;
        }
    }
    if (!m_pImageInfo)
    {
        m_pImageInfo = std::make_unique<IImageInfo>();
        if (!PopulateImageInfo(primaryID, {}, *m_pImageInfo))
            m_pImageInfo.reset();
    }
    // A thumbnail larger than its picture, or than any thumbnail need be, is no thumbnail.
    if (m_pThumbInfo)
    {
        IImageInfo const& thumb = *m_pThumbInfo;
        bool const tooLarge = thumb.m_Width > YLimits::MaxThumbnailSide || thumb.m_Height > YLimits::MaxThumbnailSide ||
                              !m_pImageInfo || thumb.m_Width > m_pImageInfo->m_Width ||
                              thumb.m_Height > m_pImageInfo->m_Height;
        if (tooLarge)
        {
            YLogLine(LOG_CH_INFO) << "Read HEIC info - thumbnail ignored - too large - " << thumb.m_Width << "x"
                                  << thumb.m_Height;
            m_pThumbInfo.reset();
        }
    }
    return 1;
}

bool YHeic::PopulateImageInfo(YQT_Atom_ItemTypeReferences const* reference, IImageInfo& info)
{
    return PopulateImageInfo(reference->GetBaseItemID(), reference->GetComponentsIDs(), info);
}

bool YHeic::PopulateImageInfo(std::uint32_t itemID, std::vector<std::uint32_t> const& componentIDs, IImageInfo& info)
{
    info.m_ItemID = itemID;
    info.m_ComponentIDs = componentIDs;
    info.m_BitCount = 24;
    auto const* entry = m_pItemInfo->GetItem(itemID);
    if (!entry)
    {
        YLogLine(LOG_CH_ERROR) << "Read HEIC info - FAILED - missing item info - " << itemID;
        return false;
    }
    info.m_Format = entry->GetItemType();
    if (info.m_Format != "jpeg" && info.m_Format != "hvc1" && info.m_Format != "grid")
        YLogLine(LOG_CH_WARNING) << "Read HEIC info - unknown codec type - " << info.m_Format;
    if (info.m_Format != "grid")
        info.m_Codec = info.m_Format;
    else
    {
        YMemoryBuffer payload;
        m_pDataLocation->GetData(itemID, payload);
        info.m_pGrid = std::make_unique<IImageGrid>();
        payload.Seek2(0);
        info.m_pGrid->Read(payload);
        if (!info.m_ComponentIDs.empty())
        {
            if (auto const* first = m_pItemInfo->GetItem(info.m_ComponentIDs.front()))
                info.m_Codec = first->GetItemType();
        }
    }
    YQT_Atom const* clap = nullptr;
    for (auto const& property : m_pItemProperties->GetItemProperties(itemID))
    {
        YQT_Atom const* box = property.second;
        if (!box)
            continue;
        std::string const type = box->GetID();
        if (type == "ispe")
        {
            auto const* ispe = static_cast<YQT_Atom_ImageSpatialExtents_ispe const*>(box);
            info.m_Width = ispe->GetWidth();
            info.m_Height = ispe->GetHeight();
        }
        else if (type == "irot")
            info.m_Rotation = static_cast<YQT_Atom_ImageRotation_irot const*>(box)->GetAngle();
        else if (type == "clap")
            clap = box;
        else if (type == "pixi")
        {
            auto const channels = static_cast<YQT_Atom_ImagePixelInfo_pixi const*>(box)->GetPerChannelBitCount().size();
            info.m_BitCount = static_cast<std::uint8_t>(8 * channels);
        }
    }
    if (clap)
        ReadCleanAperture(clap, info);
    return true;
}

void YHeic::ReadCleanAperture(YQT_Atom const* box, IImageInfo& info) const
{
    auto const* raw = dynamic_cast<YQT_Atom_Unknown const*>(box);
    if (!raw || raw->GetDataSize() < 32 || !m_pSource || info.m_Width == 0 || info.m_Height == 0)
        return;
    unsigned long long const position = m_pSource->CurrentOffset();
    std::uint32_t v[8] = {};
    m_pSource->SeekRead2(raw->GetDataOffset());
    for (auto& value : v)
        m_pSource->ReadTBE(value);
    m_pSource->SeekRead2(position);
    // Width and height are unsigned fractions, the offsets signed; every denominator must be positive.
    if (v[1] == 0 || v[3] == 0 || static_cast<std::int32_t>(v[5]) <= 0 || static_cast<std::int32_t>(v[7]) <= 0)
        return;
    double const cleanWidth = static_cast<double>(v[0]) / v[1];
    double const cleanHeight = static_cast<double>(v[2]) / v[3];
    double const horizontal = static_cast<double>(static_cast<std::int32_t>(v[4])) / static_cast<std::int32_t>(v[5]);
    double const vertical = static_cast<double>(static_cast<std::int32_t>(v[6])) / static_cast<std::int32_t>(v[7]);
    double const left = horizontal + (info.m_Width - 1) / 2.0 - (cleanWidth - 1) / 2.0;
    double const top = vertical + (info.m_Height - 1) / 2.0 - (cleanHeight - 1) / 2.0;
    long long const l = std::llround(left), t = std::llround(top);
    long long const w = std::llround(cleanWidth), h = std::llround(cleanHeight);
    if (l < 0 || t < 0 || w <= 0 || h <= 0 || l + w > info.m_Width || t + h > info.m_Height)
    {
        YLogLine(LOG_CH_WARNING) << "Read HEIC info - WARN - clean aperture outside the image - " << info.m_ItemID;
        return;
    }
    if (w == info.m_Width && h == info.m_Height)
        return;
    info.m_HasCrop = true;
    info.m_CropLeft = static_cast<std::uint32_t>(l);
    info.m_CropTop = static_cast<std::uint32_t>(t);
    info.m_CropWidth = static_cast<std::uint32_t>(w);
    info.m_CropHeight = static_cast<std::uint32_t>(h);
}

void YHeic::Crop(IImageInfo const& info, YImage& image)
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

bool YHeic::PopulateExifInfo(YQT_Atom_ItemTypeReferences const* reference, IExifInfo& info)
{
    info.m_ItemID = reference->GetBaseItemID();
    auto const* entry = m_pItemInfo->GetItem(info.m_ItemID);
    if (!entry)
    {
        YLogLine(LOG_CH_WARNING) << "Read HEIC Exif info - FAILED - missing item info - " << info.m_ItemID;
        return false;
    }
    return entry->GetItemType() == "Exif";
}

// ---------------------------------------------------------------------------------------------------------------
// HEVC stream and item decoding

void YHeic::GetHEVCItemData(std::uint32_t itemID, YBuffer& output, unsigned lengthSize) const
{
    try
    {
        if (!m_pDataLocation)
            throw YException("Assertion FAILED - m_pDataLocation", "GetHEVCItemData", Y_SRC_FILE, __LINE__);
        if (lengthSize != 1 && lengthSize != 2 && lengthSize != 4)
            throw YException("Assertion FAILED - lengthSize", "GetHEVCItemData", Y_SRC_FILE, __LINE__);
        YMemoryBuffer data;
        m_pDataLocation->GetData(itemID, data);
        data.Seek2(0);
        bool first = true;
        while (data.CurrentOffset() < data.Size())
        {
            std::uint32_t length = 0;
            for (unsigned i = 0; i < lengthSize; ++i)
            {
                std::uint8_t byte = 0;
                data.ReadTBE(byte);
                length = (length << 8) | byte;
            }
            if (length == 0)
                throw YException("Assertion FAILED - length", "GetHEVCItemData", Y_SRC_FILE, __LINE__);
            std::uint8_t header = 0;
            data.ReadTBE(header);
            int const type = (header >> 1) & 63;
            if (first || (type >= 32 && type <= 34))
                output.WriteTBE<std::uint8_t>(0);
            static unsigned char const startCode[3] = {0, 0, 1};
            output.Write(startCode, 3);
            output.Write(&header, 1);
            output.Write(data, length - 1u);
            first = false;
        }
    }
    catch (...)
    {
        LogCurrentExceptionRecord(LOG_CH_ERROR, false, "GetHEVCItemData", Y_SRC_FILE, __LINE__);
        throw;
    }
}

bool YHeic::DecodeImageItem(IImageInfo const& info, std::uint32_t itemID, YImage& image) const
{
    return DecodeItem(info, itemID, image, nullptr);
}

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

bool YHeic::DecodeItem(IImageInfo const& info, std::uint32_t itemID, YImage& image, ITilePlace* place) const
{
    return DecodeItem(info, itemID, image, place, IDecodeBounds());
}

bool YHeic::DecodeItem(IImageInfo const& info, std::uint32_t itemID, YImage& image, ITilePlace* place,
                       IDecodeBounds const& bounds) const
{
    try
    {
        if (!m_pDataLocation)
            throw YException("Assertion FAILED - m_pDataLocation", "DecodeImageItem", Y_SRC_FILE, __LINE__);
        if (!m_pItemInfo)
            throw YException("Assertion FAILED - m_pItemInfo", "DecodeImageItem", Y_SRC_FILE, __LINE__);

        YThreadTools::ITAutoLock guard(&m_Lock);
        auto const* entry = m_pItemInfo->GetItem(itemID);
        if (!entry)
        {
            guard.Unlock();
            YLogLine(LOG_CH_ERROR) << "Decode HEIC image item - FAILED - missing item info - " << itemID;
            return false;
        }
        std::string const type = entry->GetItemType();
        if (type == "jpeg")
        {
            YMemoryBuffer data;
            m_pDataLocation->GetData(itemID, data);
            guard.Unlock();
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
            PlaceRows(image.GetData(), static_cast<unsigned long long>(image.GetWidth()) * image.GetBytesPerPixel(),
                      image.GetWidth(), image.GetHeight(), *place);
            return true;
        }
        if (type != "hvc1")
            return false;

        YMemoryBuffer stream;
        unsigned lengthSize = 4;
        for (auto const& property : m_pItemProperties->GetItemProperties(itemID))
        {
            if (!property.second || property.second->GetID() != "hvcC")
                continue;
            auto const* config = static_cast<YQT_Atom_HEVCDecoderConfig_hvcC const*>(property.second)->GetConfig();
            if (!config)
                throw YException("Assertion FAILED - pConfig", "DecodeImageItem", Y_SRC_FILE, __LINE__);
            static unsigned char const startCode[4] = {0, 0, 0, 1};
            for (auto nalType : {HEVC_NAL_VPS, HEVC_NAL_SPS, HEVC_NAL_PPS})
            {
                YMemoryBuffer set;
                if (config->GetParameterSet(nalType, set) && set.Size() != 0)
                {
                    stream.Write(startCode, 4);
                    stream.Write(set);
                }
            }
            lengthSize = config->m_LengthSizeMinusOne + 1u;
            break;
        }
        GetHEVCItemData(itemID, stream, lengthSize);
        guard.Unlock();

        bool const wide = info.m_BitCount > 24;
        EPixelFormat const pixelFormat = PixelFormatFor(info.m_BitCount);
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
                PlaceRows(rows, stride, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), *place);
                return true;
            }
            unsigned long long const bytes =
                static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) * (wide ? 4u : 3u);
            if (!WithinBounds(info, static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                              bytes, bounds))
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
                LogCurrentException(LOG_CH_ERROR, false, "LoadRaw", Y_SRC_FILE, __LINE__);
                loadFailed = true;
                return false;
            }
        };
        YFFmpeg::IFrameInfo frame;
        stream.Seek2(0);
        // A tile placed straight into the canvas is never larger than the canvas or its own promised size.
        unsigned long long const maxPixels =
            place ? std::max(CodedPixels(place->m_pCanvas->GetWidth(), place->m_pCanvas->GetHeight()),
                             CodedPixels(place->m_Width, place->m_Height))
                  : bounds.m_MaxPixels;
        if (!YFFmpeg::ConvertHEICPartToPixels(stream, wide ? YFFmpeg::IE_PF_BGRA : YFFmpeg::IE_PF_BGR24, frame, sink,
                                              maxPixels))
        {
            if (place && place->m_SizeDiffers)
                return false;
            YLogLine(LOG_CH_ERROR) << (loadFailed ? "Decode HEIC image item - FAILED - hvc1 decoded result load"
                                                  : "Decode HEIC image item - FAILED - hvc1 decode");
            return false;
        }
        return true;
    }
    catch (...)
    {
        LogCurrentException(LOG_CH_ERROR, false, "DecodeImageItem", Y_SRC_FILE, __LINE__);
        return false;
    }
}

void YHeic::DecodeImageItemRef(IImageInfo const& info, std::uint32_t itemID, YImage& image, bool& result) const
{
    result = DecodeImageItem(info, itemID, image);
}

// ---------------------------------------------------------------------------------------------------------------
// Image facts and Exif

bool YHeic::GetExifLocked(YBuffer& output) const
{
    if (!m_pExifInfo || !m_pDataLocation)
        return false;
    YMemoryBuffer item;
    if (!m_pDataLocation->GetData(m_pExifInfo->m_ItemID, item))
        return false;
    item.Seek2(0);
    std::uint32_t offset = 0;
    item.ReadTBE(offset);
    // The TIFF header must lie inside the item.
    unsigned long long const start = 4ull + offset;
    if (start >= item.Size())
        return false;
    item.SeekRead2(start);
    output.Write(item, item.Size() - start);
    return true;
}

bool YHeic::GetExif(YBuffer& output) const
{
    try
    {
        YThreadTools::ITAutoLock guard(&m_Lock);
        return GetExifLocked(output);
    }
    catch (...)
    {
        LogCurrentException(LOG_CH_ERROR, false, "GetExif", Y_SRC_FILE, __LINE__);
        return false;
    }
}

bool YHeic::GetExif(YExif& exif) const
{
    try
    {
        if (!m_pExifInfo)
            return false;
        YMemoryBuffer tiff;
        if (!GetExif(tiff))
            return false;
        tiff.Seek2(0);
        return exif.LoadFromHEIC(tiff, true);
    }
    catch (...)
    {
        LogCurrentException(LOG_CH_ERROR, false, "GetExif", Y_SRC_FILE, __LINE__);
        return false;
    }
}

bool YHeic::GetImageInfo(IImageInfo const& info, bool withExif, bool rotate, YImageTools::IImageInfo& out) const
{
    try
    {
        out.m_Width = info.m_HasCrop ? info.m_CropWidth : info.m_Width;
        out.m_Height = info.m_HasCrop ? info.m_CropHeight : info.m_Height;
        out.m_BitsPerPixel = info.m_BitCount;
        out.m_Type = L"heic";
        out.m_Swapped = false;
        if (rotate)
        {
            if (info.m_Rotation == 90 || info.m_Rotation == 270)
            {
                std::swap(out.m_Width, out.m_Height);
                out.m_Swapped = true;
            }
            else if (info.m_Rotation != 0 && info.m_Rotation != 180)
                YLogLine(LOG_CH_WARNING) << "Get HEIC image info - WARN - unsupported rotation - " << info.m_Rotation;
        }
        if (withExif)
        {
            out.m_Exif.reset();
            if (m_pExifInfo)
            {
                out.m_Exif = std::make_unique<YExif>();
                if (!GetExif(*out.m_Exif))
                    out.m_Exif.reset();
            }
        }
        return true;
    }
    catch (...)
    {
        LogCurrentException(LOG_CH_ERROR, false, "GetImageInfo", Y_SRC_FILE, __LINE__);
        return false;
    }
}

bool YHeic::GetImageInfo(bool withExif, bool rotate, YImageTools::IImageInfo& out) const
{
    return m_pImageInfo && GetImageInfo(*m_pImageInfo, withExif, rotate, out);
}

bool YHeic::GetThumbInfo(bool withExif, bool rotate, YImageTools::IImageInfo& out) const
{
    return m_pThumbInfo && GetImageInfo(*m_pThumbInfo, withExif, rotate, out);
}

std::uint32_t YHeic::GetWidth() const
{
    return m_pImageInfo ? m_pImageInfo->m_Width : 0;
}

std::uint32_t YHeic::GetHeight() const
{
    return m_pImageInfo ? m_pImageInfo->m_Height : 0;
}

std::uint32_t YHeic::GetThumbWidth() const
{
    return m_pThumbInfo ? m_pThumbInfo->m_Width : 0;
}

std::uint32_t YHeic::GetThumbHeight() const
{
    return m_pThumbInfo ? m_pThumbInfo->m_Height : 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Image access

bool YHeic::GetImage(YImage& image, bool rotate, bool multithread) const
{
    if (!m_pImageInfo)
    {
        YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - main image missing";
        return false;
    }
    return GetImage(*m_pImageInfo, image, rotate, multithread);
}

bool YHeic::GetImage(IImageInfo const& info, YImage& image, bool rotate, bool multithread) const
{
    return GetImage(info, image, rotate, multithread, nullptr);
}

bool YHeic::GetImage(IImageInfo const& info, YImage& image, bool rotate, bool multithread,
                     IWhileDecoding const* whileDecoding) const
{
    try
    {
        if (info.m_Codec == "hvc1")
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
        bool result = false;
        // A grid without a clean aperture is turned while its tiles are copied in.
        bool const turnTiles = rotate && info.m_Format == "grid" && !info.m_HasCrop &&
                               (info.m_Rotation == 90 || info.m_Rotation == 180 || info.m_Rotation == 270);
        std::uint32_t const tileRotation = turnTiles ? info.m_Rotation : 0;
        // The picture and the copy a crop or a turn makes of it must fit the decoded-bytes budget.
        unsigned long long const pixels = static_cast<unsigned long long>(info.m_Width) * info.m_Height;
        unsigned long long const pictureBytes = pixels * (info.m_BitCount > 24 ? 4u : 3u);
        bool const copied = info.m_HasCrop || (rotate && info.m_Rotation != 0 && !turnTiles);
        unsigned long long const copyBytes = copied ? pictureBytes : 0;
        if (pictureBytes + copyBytes > YLimits::MaxDecodedBytesPerImage)
        {
            YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - over the decoded-bytes budget - " << info.m_Width
                                   << "x" << info.m_Height;
            return false;
        }
        if (info.m_Format == "jpeg" || info.m_Format == "hvc1")
        {
            // A single picture is exactly the size its file declares: what a client was told before decoding
            // stays true afterwards.
            IByteBudget budget(YLimits::MaxDecodedBytesPerImage - copyBytes);
            IDecodeBounds bounds;
            bounds.m_ExactSize = pixels != 0;
            bounds.m_MaxPixels = pixels != 0 ? CodedPixels(info.m_Width, info.m_Height)
                                             : (YLimits::MaxDecodedBytesPerImage - copyBytes) / 3;
            bounds.m_pBudget = &budget;
            result = DecodeItem(info, info.m_ItemID, image, nullptr, bounds);
        }
        else if (info.m_Format == "grid")
            result = multithread ? GetImageGridMT(info, image, tileRotation, whileDecoding)
                                 : GetImageGrid(info, image, tileRotation);
        else
            return false;

        if (result)
            Crop(info, image);
        if (result && rotate && info.m_Rotation != 0 && !turnTiles)
        {
            if (info.m_Rotation == 90 || info.m_Rotation == 180 || info.m_Rotation == 270)
                Turn(image, info.m_Rotation);
            else
                YLogLine(LOG_CH_WARNING) << "Get HEIC image - WARN - unsupported rotation - " << info.m_Rotation;
        }
        return result;
    }
    catch (...)
    {
        LogCurrentException(LOG_CH_ERROR, false, "GetImage", Y_SRC_FILE, __LINE__);
        return false;
    }
}

bool YHeic::GetThumb(YImage& image, bool rotate, bool multithread) const
{
    return m_pThumbInfo && GetImage(*m_pThumbInfo, image, rotate, multithread);
}

// ---------------------------------------------------------------------------------------------------------------
// Grid assembly

bool YHeic::CheckGrid(IImageInfo const& source, std::vector<ITileSize>* sizes, bool* conforming) const
{
    if (!source.m_pGrid)
    {
        YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - grid not set";
        return false;
    }
    unsigned const rows = source.m_pGrid->m_Rows;
    unsigned const columns = source.m_pGrid->m_Columns;
    if (rows == 0 || columns == 0 || source.m_Width == 0 || source.m_Height == 0)
    {
        YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - empty grid - " << rows << "x" << columns << " - "
                               << source.m_Width << "x" << source.m_Height;
        return false;
    }
    if (source.m_Width > YLimits::MaxImageSide || source.m_Height > YLimits::MaxImageSide ||
        static_cast<unsigned long long>(source.m_Width) * source.m_Height * 4 > YLimits::MaxImageBytes)
    {
        YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - grid too large - " << source.m_Width << "x"
                               << source.m_Height;
        return false;
    }
    if (source.m_ComponentIDs.size() < static_cast<std::size_t>(rows) * columns)
    {
        YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - grid out of bounds, no more tiles left";
        return false;
    }
    // The grid conforms when every tile's ispe fits it: (columns - 1) x tile width < width <= columns x tile width,
    // and so for rows. Other grids are still assembled, tile by tile by their decoded sizes.
    if (sizes)
        sizes->clear();
    bool fits = true;
    for (std::size_t k = 0; k < static_cast<std::size_t>(rows) * columns; ++k)
    {
        std::uint32_t tileWidth = 0, tileHeight = 0;
        for (auto const& property : m_pItemProperties->GetItemProperties(source.m_ComponentIDs[k]))
        {
            if (property.second && property.second->GetID() == "ispe")
            {
                auto const* ispe = static_cast<YQT_Atom_ImageSpatialExtents_ispe const*>(property.second);
                tileWidth = ispe->GetWidth();
                tileHeight = ispe->GetHeight();
            }
        }
        unsigned long long const w = tileWidth, h = tileHeight;
        fits = fits && (columns - 1) * w < source.m_Width && source.m_Width <= columns * w &&
               (rows - 1) * h < source.m_Height && source.m_Height <= rows * h;
        if (sizes)
            sizes->push_back({tileWidth, tileHeight});
    }
    if (conforming)
        *conforming = fits;
    return true;
}

namespace
{
// Waits for every task of a pool group when the scope ends, on every way out.
struct IWaitForGroup
{
    YBoostMultiExecutor& m_Pool;
    unsigned long long m_Group;
    ~IWaitForGroup() { m_Pool.WaitUntilDone(m_Group); }
};

// Large canvases are asked for in huge pages: touching them page by page costs more than filling them.
void PreferHugePages(unsigned char* data, std::uint64_t size)
{
    constexpr std::uintptr_t kHuge = 2u << 20;
    if (size < 4 * kHuge)
        return;
    std::uintptr_t const begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    std::uintptr_t const end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
    if (begin < end)
        platform::AdviseHugePages(reinterpret_cast<void*>(begin), end - begin);
}

// Copies a block of rows of one pixel size into the canvas, turned as Rotate90CW (270), Rotate180 (180) or
// Rotate90CCW (90) turn the whole picture. (x, y): the block's place in the unturned picture of pw x ph pixels.
template <unsigned N>
void PlacePixels(unsigned char const* rows, unsigned long long stride, std::uint32_t w, std::uint32_t h,
                 std::uint32_t x, std::uint32_t y, std::uint32_t pw, std::uint32_t ph, std::uint32_t rotation,
                 unsigned char* canvas)
{
    using U = unsigned long long;
    if (rotation == 0)
    {
        for (std::uint32_t j = 0; j < h; ++j)
            std::memcpy(canvas + ((U)(y + j) * pw + x) * N, rows + j * stride, (std::size_t)w * N);
        return;
    }
    if (rotation == 180)
    {
        for (std::uint32_t j = 0; j < h; ++j)
        {
            unsigned char const* src = rows + j * stride;
            unsigned char* dst = canvas + ((U)(ph - 1 - (y + j)) * pw + (pw - 1 - x)) * N;
            for (std::uint32_t i = 0; i < w; ++i)
                std::memcpy(dst - (U)i * N, src + (U)i * N, N);
        }
        return;
    }
    // Quarter turns: a band of source rows becomes a run of neighbouring pixels in each destination row.
    constexpr std::uint32_t kBand = 16;
    for (std::uint32_t j0 = 0; j0 < h; j0 += kBand)
    {
        std::uint32_t const j1 = std::min(h, j0 + kBand);
        for (std::uint32_t i = 0; i < w; ++i)
        {
            U const px = x + i;
            for (std::uint32_t j = j0; j < j1; ++j)
            {
                U const py = y + j;
                // 270: (px, py) -> row px, column ph-1-py of a ph-wide picture; 90: row pw-1-px, column py.
                U const index = rotation == 270 ? px * ph + (ph - 1 - py) : (pw - 1 - px) * ph + py;
                std::memcpy(canvas + index * N, rows + j * stride + (U)i * N, N);
            }
        }
    }
}
} // namespace

void YHeic::PlaceRows(unsigned char const* rows, unsigned long long stride, std::uint32_t width, std::uint32_t height,
                      ITilePlace const& place)
{
    std::uint32_t const pw = place.m_PictureWidth, ph = place.m_PictureHeight;
    // Clipped at the picture's right and bottom edges.
    std::uint32_t const w = std::min(width, pw - std::min(place.m_X, pw));
    std::uint32_t const h = std::min(height, ph - std::min(place.m_Y, ph));
    if (w == 0 || h == 0)
        return;
    unsigned char* canvas = place.m_pCanvas->GetData();
    if (place.m_pCanvas->GetBytesPerPixel() == 4)
        PlacePixels<4>(rows, stride, w, h, place.m_X, place.m_Y, pw, ph, place.m_Rotation, canvas);
    else
        PlacePixels<3>(rows, stride, w, h, place.m_X, place.m_Y, pw, ph, place.m_Rotation, canvas);
}

void YHeic::Turn(YImage& image, std::uint32_t rotation)
{
    switch (rotation)
    {
    case 270:
        image.Rotate90CW();
        break;
    case 180:
        image.Rotate180();
        break;
    case 90:
        image.Rotate90CCW();
        break;
    default:
        break;
    }
}

void YHeic::PrepareCanvas(IImageInfo const& source, YImage& canvas, std::uint32_t rotation, bool covered) const
{
    bool const quarter = rotation == 90 || rotation == 270;
    canvas.SetDimensions(quarter ? source.m_Height : source.m_Width, quarter ? source.m_Width : source.m_Height);
    canvas.SetFormat(PixelFormatFor(source.m_BitCount));
    canvas.AllocateMemory();
    PreferHugePages(canvas.GetData(), canvas.Size());
    if (!covered)
        ClearCanvas(canvas);
}

void YHeic::ClearCanvas(YImage& canvas)
{
    // Areas no tile covers are black, never stale memory.
    std::memset(canvas.GetData(), 0, static_cast<std::size_t>(canvas.Size()));
}

bool YHeic::TilesCoverCanvas(std::vector<ITileSize> const& sizes)
{
    // Tiles of one size that fit the grid cover the whole canvas once each has been copied in.
    for (auto const& size : sizes)
    {
        if (size.m_Width != sizes.front().m_Width || size.m_Height != sizes.front().m_Height)
            return false;
    }
    return !sizes.empty();
}

void YHeic::CopyTile(YImage const& tile, std::uint32_t& x, std::uint32_t y, std::uint32_t& rowHeight, YImage& canvas)
{
    std::uint32_t const W = canvas.GetWidth(), H = canvas.GetHeight();
    std::uint32_t const w = std::min(tile.GetWidth(), W - std::min(x, W));
    std::uint32_t const h = std::min(tile.GetHeight(), H - std::min(y, H));
    tile.Blit(canvas, YRect<int>(0, 0, static_cast<int>(w), static_cast<int>(h)),
              YRect<int>(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + w), static_cast<int>(y + h)));
    x += w;
    rowHeight = h;
}

std::vector<YHeic::ITilePlace> YHeic::PlanTiles(IImageInfo const& source, std::vector<ITileSize> const& sizes,
                                                YImage& canvas, std::uint32_t rotation) const
{
    // The places CopyTile gives tiles of these sizes, in row-major order.
    unsigned const rows = source.m_pGrid->m_Rows;
    unsigned const columns = source.m_pGrid->m_Columns;
    std::uint32_t const W = source.m_Width, H = source.m_Height;
    std::vector<ITilePlace> places(static_cast<std::size_t>(rows) * columns);
    std::uint32_t y = 0;
    for (unsigned r = 0; r < rows; ++r)
    {
        std::uint32_t x = 0, rowHeight = 0;
        for (unsigned c = 0; c < columns; ++c)
        {
            std::size_t const n = static_cast<std::size_t>(r) * columns + c;
            ITilePlace& place = places[n];
            place.m_pCanvas = &canvas;
            place.m_X = x;
            place.m_Y = y;
            place.m_Width = sizes[n].m_Width;
            place.m_Height = sizes[n].m_Height;
            place.m_PictureWidth = W;
            place.m_PictureHeight = H;
            place.m_Rotation = rotation;
            x += std::min(sizes[n].m_Width, W - std::min(x, W));
            rowHeight = std::min(sizes[n].m_Height, H - std::min(y, H));
        }
        y += rowHeight;
    }
    return places;
}

YBoostMultiExecutor& YHeic::Executor() const
{
    YThreadTools::ITAutoLock guard(&m_Lock);
    if (!m_pExecutor)
        m_pExecutor = std::make_unique<YBoostMultiExecutor>(0);
    return *m_pExecutor;
}

bool YHeic::GetImageGridMT(IImageInfo const& source, YImage& canvas) const
{
    if (source.m_Format != "grid")
        throw YException("Assertion FAILED - source.m_Format == \"grid\"", "GetImageGridMT", Y_SRC_FILE, __LINE__);
    return GetImageGridMT(source, canvas, 0);
}

bool YHeic::GetImageGridMT(IImageInfo const& source, YImage& canvas, std::uint32_t rotation,
                           IWhileDecoding const* whileDecoding) const
{
    if (source.m_Format != "grid")
        throw YException("Assertion FAILED - source.m_Format == \"grid\"", "GetImageGridMT", Y_SRC_FILE, __LINE__);
    std::vector<ITileSize> sizes;
    bool conforming = false;
    if (!CheckGrid(source, &sizes, &conforming))
        return false;
    if (!conforming)
        return AssembleTileByTile(source, canvas, rotation, true);
    bool const covered = TilesCoverCanvas(sizes);
    PrepareCanvas(source, canvas, rotation, covered);
    std::vector<ITilePlace> places = PlanTiles(source, sizes, canvas, rotation);
    std::size_t const count = places.size();
    std::unique_ptr<bool[]> flags(new bool[count]());
    YBoostMultiExecutor& pool = Executor();
    unsigned const columns = source.m_pGrid->m_Columns;
    unsigned const rows = source.m_pGrid->m_Rows;
    // Tiles finished per tile row; a failed tile stops readers of the canvas rows.
    struct IProgress
    {
        std::mutex m_Mutex;
        std::condition_variable m_Changed;
        std::vector<unsigned> m_Done;
        bool m_Failed = false;
    } progress;
    progress.m_Done.assign(rows, 0);
    {
        // Tasks refer to the places, flags and progress: wait for every posted task on every way out.
        unsigned long long const group = YBoostMultiExecutorBase::NewGroupID();
        IWaitForGroup const waitAll{pool, group};
        for (std::size_t n = 0; n < count; ++n)
        {
            std::uint32_t const tileID = source.m_ComponentIDs[n];
            ITilePlace* place = &places[n];
            bool* flag = &flags[n];
            std::size_t const row = n / columns;
            pool.Add(
                [this, &source, tileID, place, flag, row, &progress] {
                    struct IReport
                    {
                        IProgress& m_Progress;
                        std::size_t m_Row;
                        bool const& m_Ok;
                        ~IReport()
                        {
                            {
                                std::lock_guard<std::mutex> lock(m_Progress.m_Mutex);
                                ++m_Progress.m_Done[m_Row];
                                m_Progress.m_Failed = m_Progress.m_Failed || !m_Ok;
                            }
                            m_Progress.m_Changed.notify_all();
                        }
                    } report{progress, row, *flag};
                    YImage tile;
                    *flag = DecodeItem(source, tileID, tile, place);
                },
                group);
        }
        if (whileDecoding && rotation == 0)
        {
            IRowsReady rowsReady = [&](unsigned long long endRow) {
                std::unique_lock<std::mutex> lock(progress.m_Mutex);
                for (std::size_t r = 0; r < rows && places[r * columns].m_Y < endRow; ++r)
                {
                    progress.m_Changed.wait(lock, [&] { return progress.m_Failed || progress.m_Done[r] == columns; });
                    if (progress.m_Failed)
                        return false;
                }
                return !progress.m_Failed;
            };
            (*whileDecoding)(rowsReady);
        }
    }
    for (auto const& place : places)
    {
        if (place.m_SizeDiffers)
            return AssembleTileByTile(source, canvas, rotation, true);
    }
    for (std::size_t n = 0; n < count; ++n)
    {
        if (!flags[n])
        {
            // The tiles that did decode are not left beside memory no tile wrote.
            if (covered)
                ClearCanvas(canvas);
            return false;
        }
    }
    return true;
}

bool YHeic::GetImageGrid(IImageInfo const& source, YImage& canvas) const
{
    return GetImageGrid(source, canvas, 0);
}

bool YHeic::GetImageGrid(IImageInfo const& source, YImage& canvas, std::uint32_t rotation) const
{
    try
    {
        if (source.m_Format != "grid")
            throw YException("Assertion FAILED - source.m_Format == \"grid\"", "GetImageGrid", Y_SRC_FILE, __LINE__);
        std::vector<ITileSize> sizes;
        bool conforming = false;
        if (!CheckGrid(source, &sizes, &conforming))
            return false;
        if (!conforming)
            return AssembleTileByTile(source, canvas, rotation, false);
        bool const covered = TilesCoverCanvas(sizes);
        PrepareCanvas(source, canvas, rotation, covered);
        std::vector<ITilePlace> places = PlanTiles(source, sizes, canvas, rotation);
        YImage tile;
        for (std::size_t n = 0; n < places.size(); ++n)
        {
            if (!DecodeItem(source, source.m_ComponentIDs[n], tile, &places[n]))
            {
                if (places[n].m_SizeDiffers)
                    return AssembleTileByTile(source, canvas, rotation, false);
                if (covered)
                    ClearCanvas(canvas);
                return false;
            }
        }
        return true;
    }
    catch (...)
    {
        LogCurrentException(LOG_CH_ERROR, false, "GetImageGrid", Y_SRC_FILE, __LINE__);
        return false;
    }
}

bool YHeic::AssembleTileByTile(IImageInfo const& source, YImage& canvas, std::uint32_t rotation, bool parallel) const
{
    // Tiles go in row-major order by their decoded sizes, each as soon as those before it are in; a tile's image is
    // freed once it has been copied, so only the tiles of the decoding window are held at any time.
    PrepareCanvas(source, canvas);
    unsigned const columns = source.m_pGrid->m_Columns;
    std::size_t const count = static_cast<std::size_t>(source.m_pGrid->m_Rows) * columns;
    // Tiles held at once share what the budget leaves beside the canvas and its turned copy; no tile is larger than
    // the canvas it is clipped into or the largest size a tile of the grid promises.
    unsigned long long const canvasBytes =
        static_cast<unsigned long long>(canvas.GetWidth()) * canvas.GetHeight() * canvas.GetBytesPerPixel();
    unsigned long long const held = canvasBytes * (rotation != 0 ? 2 : 1);
    IByteBudget budget(held < YLimits::MaxDecodedBytesPerImage ? YLimits::MaxDecodedBytesPerImage - held : 0);
    IDecodeBounds bounds;
    bounds.m_MaxPixels = CodedPixels(source.m_Width, source.m_Height);
    std::vector<ITileSize> sizes;
    if (CheckGrid(source, &sizes))
        for (auto const& size : sizes)
            bounds.m_MaxPixels = std::max(bounds.m_MaxPixels, CodedPixels(size.m_Width, size.m_Height));
    bounds.m_pBudget = &budget;
    auto const tileBytes = [](YImage const& tile) {
        return static_cast<unsigned long long>(tile.GetWidth()) * tile.GetHeight() * tile.GetBytesPerPixel();
    };
    std::uint32_t x = 0, y = 0, rowHeight = 0;
    auto const place = [&](std::size_t n, YImage const& tile) {
        if (n % columns == 0)
        {
            y += rowHeight;
            x = 0;
        }
        CopyTile(tile, x, y, rowHeight, canvas);
    };
    auto const fail = [&] {
        ClearCanvas(canvas);
        return false;
    };
    if (!parallel)
    {
        YImage tile;
        for (std::size_t n = 0; n < count; ++n)
        {
            if (!DecodeItem(source, source.m_ComponentIDs[n], tile, nullptr, bounds))
                return fail();
            place(n, tile);
            budget.Give(tileBytes(tile));
        }
        Turn(canvas, rotation);
        return true;
    }

    struct ISlots
    {
        std::mutex m_Mutex;
        std::condition_variable m_Ready;
        std::vector<std::unique_ptr<YImage>> m_Tiles;
        std::vector<signed char> m_State; // 0 decoding, 1 decoded, -1 failed
    } slots;
    slots.m_Tiles.resize(count);
    slots.m_State.assign(count, 0);
    YBoostMultiExecutor& pool = Executor();
    // No more tiles are held than the workers decode at once.
    std::size_t const window = std::max<std::size_t>(1, static_cast<std::size_t>(pool.GetThreadCount()));
    bool ok = true;
    {
        // Tasks refer to the slots: wait for every posted task on every way out.
        unsigned long long const group = YBoostMultiExecutorBase::NewGroupID();
        IWaitForGroup const waitAll{pool, group};
        std::size_t posted = 0;
        for (std::size_t next = 0; next < count && ok; ++next)
        {
            for (; posted < count && posted < next + window; ++posted)
            {
                std::uint32_t const tileID = source.m_ComponentIDs[posted];
                std::size_t const n = posted;
                pool.Add(
                    [this, &source, &slots, &bounds, tileID, n] {
                        struct IReport
                        {
                            ISlots& m_Slots;
                            std::size_t m_N;
                            std::unique_ptr<YImage>& m_Tile;
                            bool const& m_Ok;
                            ~IReport()
                            {
                                {
                                    std::lock_guard<std::mutex> lock(m_Slots.m_Mutex);
                                    m_Slots.m_State[m_N] = m_Ok ? 1 : -1;
                                    m_Slots.m_Tiles[m_N] = std::move(m_Tile);
                                }
                                m_Slots.m_Ready.notify_all();
                            }
                        };
                        std::unique_ptr<YImage> tile;
                        bool decoded = false;
                        IReport const report{slots, n, tile, decoded};
                        tile = std::make_unique<YImage>();
                        decoded = DecodeItem(source, tileID, *tile, nullptr, bounds);
                    },
                    group);
            }
            std::unique_ptr<YImage> tile;
            {
                std::unique_lock<std::mutex> lock(slots.m_Mutex);
                slots.m_Ready.wait(lock, [&] { return slots.m_State[next] != 0; });
                ok = slots.m_State[next] > 0;
                tile = std::move(slots.m_Tiles[next]);
            }
            if (ok)
            {
                place(next, *tile);
                budget.Give(tileBytes(*tile));
            }
        }
    }
    if (!ok)
        return fail();
    Turn(canvas, rotation);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// JPEG output

bool YHeic::SaveToJPEG(YBuffer& output, unsigned int quality, bool multithread) const
{
    try
    {
        YTimer timer(true);
        YMemoryBuffer tiff;
        bool const haveExif = m_pExifInfo && GetExif(tiff);
        // With the file's own thumbnail the EXIF block is complete before the picture is encoded.
        YImage thumb;
        bool const ownThumb = haveExif && GetThumb(thumb, false, multithread);
        if (ownThumb)
            return SaveToJPEGExifFirst(output, quality, multithread, tiff, thumb, timer);
        YImage image;
        // The picture is encoded as decoded when the EXIF block carries the rotation or there is none: then grid
        // rows are encoded while later tiles still decode.
        YMemoryBuffer plain;
        bool streamed = false;
        IWhileDecoding encodeRows = [&](IRowsReady const& rowsReady) {
            int const q = quality > 100 ? 100 : static_cast<int>(quality);
            streamed = YJPEG::WriteJPEG(plain, q, image.GetData(), image.GetWidth(), image.GetHeight(),
                                        image.GetFormat(), rowsReady);
        };
        bool const asDecoded = m_pImageInfo && !m_pImageInfo->m_HasCrop && (haveExif || m_pImageInfo->m_Rotation == 0);
        bool const decoded = m_pImageInfo ? GetImage(*m_pImageInfo, image, false, multithread,
                                                     multithread && asDecoded ? &encodeRows : nullptr)
                                          : GetImage(image, false, multithread);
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
            if (m_pImageInfo && m_pImageInfo->m_Rotation != 0)
            {
                switch (m_pImageInfo->m_Rotation)
                {
                case 270:
                    image.Rotate90CW();
                    break;
                case 180:
                    image.Rotate180();
                    break;
                case 90:
                    image.Rotate90CCW();
                    break;
                default:
                    break;
                }
            }
            return image.SaveToJPEG(output, quality);
        }

        if (!streamed && !image.SaveToJPEG(plain, quality))
        {
            YLogLine(LOG_CH_ERROR) << "Save HEIC as JPEG - FAILED - convert to JPEG - " << timer.ToStr();
            return false;
        }

        // Thumbnail: the image reduced.
        YBoostMultiExecutor* pool = multithread ? &Executor() : nullptr;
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
            YLogLine(LOG_CH_ERROR) << "Save HEIC as JPEG - FAILED - append thumb to EXIF - size - " << tiff.Size()
                                   << " - " << timer.ToStr();
            plain.Seek2(0);
            output.Write(plain);
        }
        return true;
    }
    catch (...)
    {
        LogCurrentException(LOG_CH_ERROR, false, "SaveToJPEG", Y_SRC_FILE, __LINE__);
        return false;
    }
}
