/*
 * Opens a HEIC file from a buffer and serves images, thumbnails, Exif data, basic facts and a JPEG
 * export from it. Read or ReadOwn must come first: they check the signature, keep the source,
 * parse the box tree and fill m_pItems, on which the lookups depend; until then these answer null,
 * zero or false. Pixel work goes to a YHeicItemDecoder made for the call, and those decoders share
 * the model's byte budget and one lazily created thread pool. Many entry points turn exceptions
 * into a log record and a failure result, but a few let them through.
 */
#include "YGfx/YHeic.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YHeicItemDecoder.h"
#include "YGfx/YHeicItemStream.h"
#include "YGfx/YHeicItems.h"
#include "YGfx/YHeicJPEGExport.h"
#include "YGfx/YHeicSource.h"
#include "YGfx/YImage.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "YMedia/YQT/YQT.h"
#include "YMedia/YQT/YQT_Atom_ItemRef_iref.h"
#include "YMedia/YQT/YQT_Exception.h"
#include "YThreadTools/YBoostMultiExecutor.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"

#include <vector>

// ---------------------------------------------------------------------------------------------------------------
// Grid payload

void YHeic::IImageGrid::Read(YBuffer& buffer)
{
    buffer.Read(&m_Version, 1);
    buffer.Read(&m_Flags, 1);
    std::uint8_t rows = 0, columns = 0;
    buffer.Read(&rows, 1);
    buffer.Read(&columns, 1);
    // The payload stores one less than the count, so byte 0 means 1 and 255 means 256. That last
    // value is why the members are wider than a byte.
    m_Rows = static_cast<std::uint16_t>(rows + 1u);
    m_Columns = static_cast<std::uint16_t>(columns + 1u);
    // Bit 0 of the flags selects 32-bit output sizes; otherwise they are 16-bit.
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
    // Undoes the plus one of Read, so rows and columns must lie in 1..256: 256 is stored as 255.
    std::uint8_t bytes[4] = {m_Version, m_Flags, static_cast<std::uint8_t>(m_Rows - 1),
                             static_cast<std::uint8_t>(m_Columns - 1)};
    buffer.Write(bytes, 4);
    if (m_Flags & 1)
    {
        buffer.WriteTBE<std::uint32_t>(m_OutputWidth);
        buffer.WriteTBE<std::uint32_t>(m_OutputHeight);
        return;
    }
    // The size fields follow the flags as set and are not widened here: 65535 still fits, 65536
    // throws. The four header bytes are already in the buffer by then.
    if (m_OutputWidth > 0xFFFF || m_OutputHeight > 0xFFFF)
        throw YQT_Exception("Entry count size expansion from 16bit to 32bit not supported yet",
                            YQT_Error::WriteVarSizeUpgradeNotSupported, buffer.CurrentOffset(), "grid", "Write",
                            Y_SRC_FILE, __LINE__);
    buffer.WriteTBE<std::uint16_t>(static_cast<std::uint16_t>(m_OutputWidth));
    buffer.WriteTBE<std::uint16_t>(static_cast<std::uint16_t>(m_OutputHeight));
}

// ---------------------------------------------------------------------------------------------------------------
// Reading

YHeic::YHeic(unsigned long long budgetBytes) : m_pBudget(std::make_shared<IByteBudget>(budgetBytes)) {}

unsigned long long YHeic::DefaultBudgetBytes()
{
    return YLimits::MaxDecodedBytesPerImage;
}

YHeic::~YHeic()
{
    // The pool was made against m_PoolRoom, so it goes first; the other order would give the room
    // back while the pool still exists.
    m_pExecutor.reset();
    m_PoolRoom.Release();
}

// Returns 1 for a match, 0 for none and -1 when the check itself threw. After a 1 or 0 the read
// position is where it was.
int YHeic::IsHeic(YBuffer& buffer)
{
    try
    {
        unsigned long long const p = buffer.CurrentOffset();
        unsigned long long const size = buffer.Size();
        // Testing p >= size first keeps the unsigned subtraction from wrapping.
        if (p >= size || size - p <= 8)
            return 0;
        unsigned char head[8];
        buffer.Read(head, 8);
        // The first four bytes are the big-endian length of the ftyp box. The mask ignores the
        // lower two and wants the upper two zero, so 00 00 00 18 'ftyp' passes and a length of
        // 65536 or more does not.
        static unsigned char const mask[8] = {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
        static unsigned char const want[8] = {0x00, 0x00, 0x00, 0x00, 'f', 't', 'y', 'p'};
        bool match = true;
        for (int i = 0; i < 8; ++i)
            match = match && (head[i] & mask[i]) == want[i];
        // Other ISO media files, such as MP4, also start with ftyp, so the heic brand has to be
        // found as well.
        bool found = match && buffer.Search("heic", 4, 32);
        // Read and ReadOwn go on with the same buffer after this check, so it must stand at the
        // start again.
        buffer.SeekRead2(p);
        return found ? 1 : 0;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return -1;
    }
}

// Returns -1 when the data isn't HEIC, -3 after a logged exception, and otherwise the result of
// reading the items. The -1 comes before any member changes, so a model read earlier is kept.
int YHeic::Read(YBuffer& source, bool copy)
{
    try
    {
        if (IsHeic(source) == 0)
            return -1;
        m_pOwnedSource.reset();
        m_pSource = nullptr;
        // Without a copy the model holds just a pointer, and the caller must keep the buffer alive
        // while the model uses it.
        if (copy)
        {
            auto memory = std::make_unique<YMemoryBuffer>();
            // Counts from the current position, not from the start, so a HEIC embedded behind
            // other data is copied without what precedes it.
            unsigned long long const left = source.Size() - source.CurrentOffset();
            memory->Write(source, left);
            memory->Seek2(0);
            m_pOwnedSource = std::move(memory);
            m_pSource = m_pOwnedSource.get();
        }
        else
            m_pSource = &source;
        return ReadTree();
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return -3;
    }
}

// Takes ownership even when it refuses: a buffer that isn't HEIC is destroyed on return. A null
// pointer gives -1.
int YHeic::ReadOwn(std::unique_ptr<YBuffer> source)
{
    try
    {
        if (!source || IsHeic(*source) == 0)
            return -1;
        m_pOwnedSource = std::move(source);
        m_pSource = m_pOwnedSource.get();
        return ReadTree();
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return -3;
    }
}

// The item records are dropped before parsing, so if the parse throws, the getters report nothing
// instead of the previous file's items.
int YHeic::ReadTree()
{
    // A model is read once; a second read starts from empty records.
    m_pItems.reset();
    m_pQT = std::make_unique<YQT>();
    m_pQT->Read(*m_pSource);
    return ReadHEICInfo(*m_pQT);
}

int YHeic::ReadHEICInfo(YQT const& qt)
{
    m_pItems = std::make_unique<YHeicItems>();
    return m_pItems->Read(qt);
}

// Unpacks the reference into its base item and components for the overload below; the reference
// must not be null.
bool YHeic::PopulateImageInfo(YQT_Atom_ItemTypeReferences const* reference, IImageInfo& info)
{
    return PopulateImageInfo(reference->GetBaseItemID(), reference->GetComponentsIDs(), info);
}

bool YHeic::PopulateImageInfo(std::uint32_t itemID, std::vector<std::uint32_t> const& componentIDs, IImageInfo& info)
{
    return m_pItems && m_pItems->PopulateImageInfo(itemID, componentIDs, info);
}

bool YHeic::PopulateExifInfo(YQT_Atom_ItemTypeReferences const* reference, IExifInfo& info)
{
    return m_pItems && m_pItems->PopulateExifInfo(reference->GetBaseItemID(), info);
}

// Null until a tree has been read, or when the records have no primary item.
YHeic::IImageInfo const* YHeic::GetPrimaryInfo() const
{
    return m_pItems ? m_pItems->GetPrimary() : nullptr;
}

YHeic::IImageInfo const* YHeic::GetThumbnailInfo() const
{
    return m_pItems ? m_pItems->GetThumb() : nullptr;
}

YHeic::IExifInfo const* YHeic::GetExifInfo() const
{
    return m_pItems ? m_pItems->GetExif() : nullptr;
}

bool YHeic::HasThumb() const
{
    return GetThumbnailInfo() != nullptr;
}

bool YHeic::HasExif() const
{
    return GetExifInfo() != nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// HEVC stream and item decoding

void YHeic::GetHEVCItemData(std::uint32_t itemID, YBuffer& output, unsigned lengthSize) const
{
    try
    {
        // assertion text differs from the condition
        if (!m_pItems || !m_pItems->HasLocation())
            Y_THROW("Assertion FAILED - m_pDataLocation");
        // The item is gathered in a local buffer first, so an exception while reading it leaves
        // the output untouched.
        YMemoryBuffer data;
        m_pItems->Source()->Append(itemID, data);
        YHeicItemStream::AppendUnits(data.GetData(), data.Size(), lengthSize, output);
    }
    catch (...)
    {
        // Logs and rethrows, unlike the methods that report failure as false: callers must be
        // ready for the exception.
        Y_LOG_CURRENT_EXCEPTION_RECORD(LOG_CH_ERROR);
        throw;
    }
}

// Dereferences m_pItems, so callers test it first. The pool is passed as a callback, so threads
// are created only when a decoder asks for them. That callback captures this, so the decoder must
// not outlive the model.
YHeicItemDecoder YHeic::Decoder() const
{
    return YHeicItemDecoder(
        *m_pItems, [this] { return Pool(); }, m_pBudget);
}

bool YHeic::DecodeImageItem(IImageInfo const& info, std::uint32_t itemID, YImage& image) const
{
    // Its decoder's work is charged to the model's budget.
    IDecodeBounds bounds;
    bounds.m_pBudget = m_pBudget.get();
    return m_pItems && Decoder().DecodeItem(info, itemID, image, nullptr, bounds);
}

// Reports through the reference; if the decode throws, result keeps its former value.
void YHeic::DecodeImageItemRef(IImageInfo const& info, std::uint32_t itemID, YImage& image, bool& result) const
{
    result = DecodeImageItem(info, itemID, image);
}

// ---------------------------------------------------------------------------------------------------------------
// Image facts and Exif

bool YHeic::GetExifData(YBuffer& output) const
{
    IExifInfo const* exif = GetExifInfo();
    // A non-null Exif record implies m_pItems is set, which makes the second test valid.
    if (!exif || !m_pItems->HasLocation())
        return false;
    YMemoryBuffer item;
    if (!m_pItems->Source()->Append(exif->m_ItemID, item))
        return false;
    item.Seek2(0);
    // An Exif item begins with a four-byte big-endian offset to the TIFF header, counted from the
    // end of that field. With the usual six bytes "Exif\0\0" in between, offset 6 gives start 10.
    std::uint32_t offset = 0;
    item.ReadTBE(offset);
    // The TIFF header must lie inside the item.
    unsigned long long const start = 4ull + offset;
    // The sum is 64-bit, so even an offset of 4294967295 can't wrap to a small start. A start
    // equal to the size is refused too, since nothing would follow.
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
        return GetExifData(output);
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

bool YHeic::GetExif(YExif& exif) const
{
    try
    {
        if (!GetExifInfo())
            return false;
        YMemoryBuffer tiff;
        if (!GetExif(tiff))
            return false;
        // Writing left the position at the end, so it goes back to the start before the Exif
        // parser reads.
        tiff.Seek2(0);
        return exif.LoadFromHEIC(tiff, true);
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

// Works from the item records without decoding pixels. The order matters: the crop replaces the
// stored size, then the item's own quarter turn swaps it, then the requested rotation may swap it
// again. A crop of 4000 x 3000 with an own quarter turn gives 3000 x 4000, and a rotation of 90
// brings back 4000 x 3000 with m_Swapped set.
bool YHeic::GetImageInfo(IImageInfo const& info, bool withExif, bool rotate, YImageTools::IImageInfo& out) const
{
    try
    {
        out.m_Width = info.m_HasCrop ? info.m_CropWidth : info.m_Width;
        out.m_Height = info.m_HasCrop ? info.m_CropHeight : info.m_Height;
        if (info.m_OwnQuarterTurn)
            std::swap(out.m_Width, out.m_Height);
        out.m_BitsPerPixel = info.m_BitCount;
        out.m_Type = L"heic";
        out.m_Swapped = false;
        if (rotate)
        {
            // Only quarter turns exchange the sides; 0 and 180 keep them, and any other angle is
            // logged and leaves the size as it is.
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
            // Cleared first so that no Exif from an earlier call remains. Without withExif the
            // field is left as the caller passed it.
            out.m_Exif.reset();
            if (GetExifInfo())
            {
                out.m_Exif = std::make_unique<YExif>();
                // Unreadable Exif doesn't fail the call: the pointer is emptied and the image
                // facts are still returned.
                if (!GetExif(*out.m_Exif))
                    out.m_Exif.reset();
            }
        }
        return true;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

bool YHeic::GetImageInfo(bool withExif, bool rotate, YImageTools::IImageInfo& out) const
{
    return GetPrimaryInfo() && GetImageInfo(*GetPrimaryInfo(), withExif, rotate, out);
}

bool YHeic::GetThumbInfo(bool withExif, bool rotate, YImageTools::IImageInfo& out) const
{
    return GetThumbnailInfo() && GetImageInfo(*GetThumbnailInfo(), withExif, rotate, out);
}

// The recorded width before crop and turns, so it can differ from what GetImageInfo reports for
// the same image.
std::uint32_t YHeic::GetWidth() const
{
    return GetPrimaryInfo() ? GetPrimaryInfo()->m_Width : 0;
}

std::uint32_t YHeic::GetHeight() const
{
    return GetPrimaryInfo() ? GetPrimaryInfo()->m_Height : 0;
}

std::uint32_t YHeic::GetThumbWidth() const
{
    return GetThumbnailInfo() ? GetThumbnailInfo()->m_Width : 0;
}

std::uint32_t YHeic::GetThumbHeight() const
{
    return GetThumbnailInfo() ? GetThumbnailInfo()->m_Height : 0;
}

// ---------------------------------------------------------------------------------------------------------------
// ---------------------------------------------------------------------------------------------------------------
// Image access

bool YHeic::CanDecodeImage(bool rotate) const
{
    try
    {
        if (!GetPrimaryInfo())
        {
            YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - main image missing";
            return false;
        }
        // The last argument tells the decoder whether this is the thumbnail; CanDecodeThumb passes
        // true.
        return Decoder().Admit(*GetPrimaryInfo(), rotate, false);
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

bool YHeic::CanDecodeThumb(bool rotate) const
{
    try
    {
        // A missing thumbnail is an ordinary answer of false and isn't logged, unlike a missing
        // main image.
        return GetThumbnailInfo() && Decoder().Admit(*GetThumbnailInfo(), rotate, true);
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

// Usable before any read, since the constructor creates the budget.
unsigned long long YHeic::BudgetLeft() const
{
    return m_pBudget->Left();
}

bool YHeic::GetImage(YImage& image, bool rotate, bool multithread, ICharge* held) const
{
    if (!GetPrimaryInfo())
    {
        YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - main image missing";
        return false;
    }
    return GetImage(*GetPrimaryInfo(), image, rotate, multithread, nullptr, held, false);
}

bool YHeic::GetImage(IImageInfo const& info, YImage& image, bool rotate, bool multithread) const
{
    // The thumbnail is recognised by address, so a copy of its record is treated as an ordinary
    // image.
    return GetImage(info, image, rotate, multithread, nullptr, nullptr, &info == GetThumbnailInfo());
}

bool YHeic::GetImage(IImageInfo const& info, YImage& image, bool rotate, bool multithread,
                     IWhileDecoding const* whileDecoding, ICharge* held, bool thumbnail) const
{
    try
    {
        YHeicItemDecoder::IRequest request;
        request.m_Rotate = rotate;
        request.m_Multithread = multithread;
        request.m_pWhileDecoding = whileDecoding;
        request.m_pHeld = held;
        request.m_Thumbnail = thumbnail;
        request.m_pWait = &m_RoomWait;
        // The null test must come first, because Decoder() dereferences m_pItems.
        return m_pItems && Decoder().DecodeImage(info, image, request);
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

bool YHeic::GetThumb(YImage& image, bool rotate, bool multithread, ICharge* held) const
{
    return GetThumbnailInfo() && GetImage(*GetThumbnailInfo(), image, rotate, multithread, nullptr, held, true);
}

// ---------------------------------------------------------------------------------------------------------------
// Grid assembly

bool YHeic::GetImageGridMT(IImageInfo const& source, YImage& canvas) const
{
    // assertion text differs from the condition
    if (source.m_Kind != IEItemKind::Grid)
        Y_THROW("Assertion FAILED - source.m_Format == \"grid\"");
    // Exceptions, including the one for a source that isn't a grid, reach the caller here;
    // GetImageGrid logs them and returns false. The last argument selects threaded decoding.
    return m_pItems && Decoder().DecodeGrid(source, canvas, 0, true);
}

bool YHeic::GetImageGrid(IImageInfo const& source, YImage& canvas) const
{
    try
    {
        // assertion text differs from the condition
        if (source.m_Kind != IEItemKind::Grid)
            Y_THROW("Assertion FAILED - source.m_Format == \"grid\"");
        return m_pItems && Decoder().DecodeGrid(source, canvas, 0, false);
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

YBoostMultiExecutor* YHeic::Pool() const
{
    // Held through the creation, so threads arriving together get one pool rather than one each.
    // The model keeps ownership, and callers must not delete the pointer.
    YThreadTools::ITAutoLock guard(&m_Lock);
    if (!m_pExecutor)
    {
        IImageInfo const* primary = m_pItems ? GetPrimaryInfo() : nullptr;
        // The tiles' format, as the first one's sets say; the dearest when they cannot be read.
        YHeicCost::IFormat format;
        try
        {
            // A grid has no coded picture of its own, so its first tile is asked for the format;
            // an image without components answers for itself.
            if (primary)
                format = m_pItems->CodedFormat(primary->m_ComponentIDs.empty() ? primary->m_ItemID
                                                                               : primary->m_ComponentIDs.front());
        }
        catch (...)
        {
            // Swallowed on purpose: an unreadable format affects how the pool is made but must not
            // prevent it.
            format = YHeicCost::IFormat();
        }
        m_pExecutor = YHeicItemDecoder::MakePool(primary, format, m_PoolRoom);
    }
    return m_pExecutor.get();
}

// ---------------------------------------------------------------------------------------------------------------
// JPEG output

bool YHeic::SaveToJPEG(YBuffer& output, unsigned int quality, bool multithread) const
{
    // A failed export is logged and returns false; whatever it had already written to the output
    // is not taken back here.
    try
    {
        return YHeicJPEGExport::Save(*this, output, quality, multithread);
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}
