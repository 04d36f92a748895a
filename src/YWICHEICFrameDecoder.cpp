/*
 * Turns a HEIC stream into one imaging frame and serves its size, pixels, thumbnail and metadata
 * reader. CreateFromStream copies the whole stream into memory and parses it, but the picture is
 * decoded only when CopyPixels first needs it. Until then size and pixel format come from the
 * facts read in the constructor, afterwards from the decoded bitmap. The bitmap, the thumbnail and
 * the metadata reader are each made under m_Lock and then kept for later calls. The methods that
 * make them first pass the Call() check, and the two that decode also pass UseHere(); a refusal
 * gives WINCODEC_ERR_WRONGSTATE.
 */
#include "YWICHEICFrameDecoder.h"
#include "exceptions/YComGuard.h"

#include "YBuffer/YBufferIStreamAdapter.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YHeic.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "YWICHEICMetadataQueryReader.h"
#include "YWICHEICThumbnail.h"
#include "YWICPixelCopy.h"
#include "exceptions/LogException.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

// The facts stored here answer GetSize and GetPixelFormat until the decode. With a null model they
// keep their defaults, and the methods that need the model test m_Heic themselves.
YWICHEICFrameDecoder::YWICHEICFrameDecoder(YHeic* heic) : m_Heic(heic)
{
    if (m_Heic)
        m_Heic->GetImageInfo(false, true, m_ImageInfo);
}

// Drops the frame's references to the two objects built from m_Heic while the model still exists.
// A client holding its own reference keeps either object alive.
YWICHEICFrameDecoder::~YWICHEICFrameDecoder()
{
    m_MetadataReader.Reset();
    m_Thumbnail.Reset();
}

// The frame index is ignored, as there is one frame. out is written only after the copy, the parse
// and the decode check have all succeeded, so a failure leaves its earlier content alone.
HRESULT YWICHEICFrameDecoder::CreateFromStream(IStream* stream, ComPtr<YWICHEICFrameDecoder>* out, UINT)
{
    if (stream == nullptr || out == nullptr)
        return E_INVALIDARG;
    return Y_COM_GUARD([&] {
        std::unique_ptr<YHeic> heic(new YHeic());
        std::unique_ptr<YMemoryBuffer> buffer(new YMemoryBuffer());
        if (!ReadStream(stream, *buffer, YLimits::MaxWICStreamBytes))
            return E_FAIL;
        // ReadStream leaves the buffer positioned after its last write; the parser has to start at
        // the beginning.
        buffer->Seek(0, 0);
        if (heic->ReadOwn(std::move(buffer)) != 1)
            return E_FAIL;
        // A picture that will never be decoded is refused now, before a client sizes anything after it.
        if (!heic->CanDecodeImage(true))
            return E_FAIL;
        out->Reset();
        // Attach takes over the reference the new frame starts with, so no extra AddRef is needed.
        out->Attach(new YWICHEICFrameDecoder(heic.release()));
        return S_OK;
    });
}

// Keeps total at or below cap throughout. A false result can leave part of the stream in
// destination, so the caller must discard it.
bool YWICHEICFrameDecoder::ReadStream(IStream* stream, YBuffer& destination, unsigned long long cap)
{
    YBufferIStreamAdapter adapter(stream, false, false);
    // The first bytes say whether this is an ISO media file at all: nothing else is copied for anything else.
    unsigned char head[12] = {};
    unsigned long long const headBytes = adapter.ReadPvt(head, sizeof head);
    // An ISO media file starts with a four-byte box size followed by the box type, hence the
    // comparison at offset 4. Refusing a cap below 12 here also keeps cap - total from wrapping in
    // the loop.
    if (headBytes != sizeof head || std::memcmp(head + 4, "ftyp", 4) != 0 || sizeof head > cap)
        return false;
    // Reserving space ahead is possible only for a memory buffer; another kind of buffer just
    // receives the writes.
    auto* memory = dynamic_cast<YMemoryBuffer*>(&destination);
    // The copy is sized from the stream's own length when it tells it (and refused at once past the cap).
    STATSTG stat{};
    // The length is only a hint: when Stat or Seek fails, the copy goes on and the loop enforces
    // the cap by itself.
    if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)))
    {
        LARGE_INTEGER zero{};
        ULARGE_INTEGER position{};
        // Seeking by zero from the current place reports the position without moving it.
        if (SUCCEEDED(stream->Seek(zero, STREAM_SEEK_CUR, &position)) && stat.cbSize.QuadPart >= position.QuadPart)
        {
            // The head has already been read, so it is added back. For a stream of 1000 bytes
            // entered at position 100, the position is now 112 and whole is 1000 - 112 + 12 = 900.
            unsigned long long const whole = stat.cbSize.QuadPart - position.QuadPart + sizeof head;
            if (whole > cap)
                return false;
            if (memory)
                memory->Extend(destination.Size() + whole, false);
        }
    }
    // These bytes are already consumed from the stream and would be missing from the copy if not
    // written first.
    destination.Write(head, sizeof head);
    std::vector<unsigned char> chunk(static_cast<std::size_t>(YLimits::WICStreamChunkBytes));
    unsigned long long total = sizeof head;
    for (;;)
    {
        unsigned long long const got = adapter.ReadPvt(chunk.data(), chunk.size());
        // Comparing with the room left avoids an overflowing sum. With cap 100 and total 90, a
        // piece of 10 is accepted and one of 11 refused.
        if (got > chunk.size() || got > cap - total)
            return false;
        total += got;
        // The doubled capacity is held to cap, but never below what this piece needs: capacity
        // 100, size 95, a piece of 10 and cap 150 give max(min(200, 150), 105) = 150.
        if (got)
        {
            // Growth doubles, so a long stream costs a linear copy.
            if (memory && memory->GetCapacity() < memory->Size() + got)
                memory->Extend(std::max(std::min(memory->GetCapacity() * 2, cap), memory->Size() + got), false);
            destination.Write(chunk.data(), got);
        }
        // A piece shorter than asked for marks the end. A stream that ends exactly on a full piece
        // takes one more round, which reads 0 bytes.
        if (got < chunk.size())
            return true;
    }
}

// The result is cleared first, so an unsupported interface leaves a null pointer; a supported one
// carries a reference that the client must release.
HRESULT YWICHEICFrameDecoder::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject == nullptr)
        return E_INVALIDARG;
    *ppvObject = nullptr;
    if (riid == IID_IWICBitmapFrameDecode || riid == IID_IWICBitmapSource || riid == IID_IUnknown)
    {
        AddRef();
        *ppvObject = static_cast<IWICBitmapFrameDecode*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT YWICHEICFrameDecoder::GetSize(UINT* puiWidth, UINT* puiHeight)
{
    if (puiWidth == nullptr || puiHeight == nullptr)
        return E_INVALIDARG;
    // The acquire load pairs with the release store in CopyPixelsPvt: whoever sees true also sees
    // the finished m_Image, so no lock is needed.
    if (m_bDecoded.load(std::memory_order_acquire))
    {
        *puiWidth = m_Image.GetWidth();
        *puiHeight = m_Image.GetHeight();
    }
    else
    {
        *puiWidth = m_ImageInfo.m_Width;
        *puiHeight = m_ImageInfo.m_Height;
    }
    return S_OK;
}

HRESULT YWICHEICFrameDecoder::GetPixelFormat(WICPixelFormatGUID* pPixelFormat)
{
    if (pPixelFormat == nullptr)
        return E_INVALIDARG;
    if (!m_bDecoded.load(std::memory_order_acquire))
    {
        // Other depths are logged but still answered: 30 bits, for example, is reported as BGRA.
        unsigned const bits = m_ImageInfo.m_BitsPerPixel;
        if (bits != 24 && bits != 32)
            YLogLine(LOG_CH_INFO) << "Unexpected bit count for pixel format - " << bits;
        // The format the decode will give: BGR below 25 bits per pixel, BGRA above.
        *pPixelFormat = bits < 25 ? GUID_WICPixelFormat24bppBGR : GUID_WICPixelFormat32bppBGRA;
        return S_OK;
    }
    // Once decoded, the bitmap's real format decides, and one outside these two is an error
    // instead of a guess.
    switch (m_Image.GetFormat())
    {
    case PF_24bppBGR:
        *pPixelFormat = GUID_WICPixelFormat24bppBGR;
        return S_OK;
    case PF_32bppBGRA:
        *pPixelFormat = GUID_WICPixelFormat32bppBGRA;
        return S_OK;
    default:
        YLogLine(LOG_CH_ERROR) << "Unknown pixel format - " << static_cast<int>(m_Image.GetFormat());
        return E_FAIL;
    }
}

// Always 96 DPI, whatever the file says; the stored EXIF resolution is reached through the
// metadata reader.
HRESULT YWICHEICFrameDecoder::GetResolution(double* pDpiX, double* pDpiY)
{
    if (pDpiX == nullptr || pDpiY == nullptr)
        return E_INVALIDARG;
    *pDpiX = 96.0;
    *pDpiY = 96.0;
    return S_OK;
}

HRESULT YWICHEICFrameDecoder::CopyPalette(IWICPalette*)
{
    return WINCODEC_ERR_PALETTEUNAVAILABLE;
}

// call stays in scope until the copy has ended, and the guard keeps exceptions from crossing the
// COM boundary.
HRESULT YWICHEICFrameDecoder::CopyPixels(WICRect const* prc, UINT cbStride, UINT cbBufferSize, BYTE* pbBuffer)
{
    auto const call = Call();
    if (!call || !UseHere())
        return WINCODEC_ERR_WRONGSTATE;
    return Y_COM_GUARD([&] { return CopyPixelsPvt(prc, cbStride, cbBufferSize, pbBuffer); });
}

HRESULT YWICHEICFrameDecoder::CopyPixelsPvt(WICRect const* prc, UINT cbStride, UINT cbBufferSize, BYTE* pbBuffer)
{
    using YWICPixelCopy::ECheck;
    // Tested before the decode, so a call without a buffer costs no decoding. The rectangle has to
    // wait, since it is checked against the decoded size.
    if (pbBuffer == nullptr)
    {
        YLogLine(LOG_CH_ERROR) << "Decoder::CopyPixels - FAILED - invalid dest buffer";
        return E_INVALIDARG;
    }
    if (!m_bDecoded.load(std::memory_order_acquire))
    {
        YThreadTools::ITAutoLock guard(&m_Lock);
        // Second look under the lock: another thread may have finished the decode while this one
        // waited. Relaxed order is enough because the lock already orders the two threads.
        if (!m_bDecoded.load(std::memory_order_relaxed))
        {
            // Decoding into locals leaves the members untouched on failure, so a later call tries
            // again, unlike a refused thumbnail.
            YImage image;
            YHeic::ICharge charge;
            if (!m_Heic || !m_Heic->GetImage(image, true, true, &charge) || image.IsEmpty())
            {
                YLogLine(LOG_CH_ERROR) << "Decoder::CopyPixels - FAILED - get image";
                return E_FAIL;
            }
            m_Image.Acquire(image);
            m_ImageCharge = std::move(charge);
            // Must come last: readers without the lock use m_Image as soon as they see this flag.
            m_bDecoded.store(true, std::memory_order_release);
        }
    }

    WICRect const rc = YWICPixelCopy::Resolve(prc, m_Image);
    switch (YWICPixelCopy::CheckRect(rc, m_Image.GetWidth(), m_Image.GetHeight()))
    {
    case ECheck::OK:
        break;
    case ECheck::OutsideImage:
        YLogLine(LOG_CH_ERROR) << "Decoder::CopyPixels - FAILED - rect bigger than image";
        return E_INVALIDARG;
    default:
        YLogLine(LOG_CH_ERROR) << "Decoder::CopyPixels - FAILED - invalid rect";
        return E_INVALIDARG;
    }
    std::uint32_t const bpp = YWICPixelCopy::BytesPerPixel(m_Image);
    if (bpp == 0)
    {
        YLogLine(LOG_CH_ERROR) << "Unknown pixel format for decode - " << static_cast<int>(m_Image.GetFormat());
        return E_FAIL;
    }
    // Goes before the buffer size check, whose log message divides by cbStride.
    if (YWICPixelCopy::CheckStride(rc, bpp, cbStride) != ECheck::OK)
    {
        YLogLine(LOG_CH_ERROR) << "Decoder::CopyPixels - FAILED - invalid stride - " << cbStride << " - rect.Width - "
                               << rc.Width;
        return E_INVALIDARG;
    }
    if (YWICPixelCopy::CheckBufferSize(rc, cbStride, cbBufferSize) != ECheck::OK)
    {
        YLogLine(LOG_CH_ERROR) << "Decoder::CopyPixels - FAILED - dest buffer too small - stride - " << cbStride
                               << " - buffer size - " << cbBufferSize << " - (bufferSize / stride) - "
                               << cbBufferSize / cbStride << " - rect.Height - " << rc.Height << " - image - "
                               << m_Image.GetWidth() << " x " << m_Image.GetHeight();
        return WINCODEC_ERR_INSUFFICIENTBUFFER;
    }
    if (m_Image.GetData() == nullptr)
    {
        YLogLine(LOG_CH_ERROR) << "Decoder::CopyPixels - FAILED - image empty";
        return E_FAIL;
    }
    // The first write to the client's buffer; every refusal above leaves it unchanged.
    YWICPixelCopy::CopyRows(m_Image, rc, bpp, cbStride, pbBuffer);
    return S_OK;
}

// Needs no UseHere(), unlike the two methods that decode: the reader is built from image facts and
// EXIF data.
HRESULT YWICHEICFrameDecoder::GetMetadataQueryReader(IWICMetadataQueryReader** ppIMetadataQueryReader)
{
    if (!m_Heic)
        return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    if (ppIMetadataQueryReader == nullptr)
        return E_INVALIDARG;
    auto const call = Call();
    if (!call)
        return WINCODEC_ERR_WRONGSTATE;
    return Y_COM_GUARD([&] {
        YThreadTools::ITAutoLock guard(&m_Lock);
        if (!m_MetadataReader)
            m_MetadataReader.Attach(new YWICHEICMetadataQueryReader(*m_Heic));
        // This reference belongs to the client; the frame keeps its own, so later calls return the
        // same reader.
        m_MetadataReader->AddRef();
        *ppIMetadataQueryReader = m_MetadataReader.Get();
        return S_OK;
    });
}

HRESULT YWICHEICFrameDecoder::GetColorContexts(UINT, IWICColorContext**, UINT*)
{
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

HRESULT YWICHEICFrameDecoder::GetThumbnail(IWICBitmapSource** ppIThumbnail)
{
    if (ppIThumbnail == nullptr)
        return E_INVALIDARG;
    auto const call = Call();
    if (!call || !UseHere())
        return WINCODEC_ERR_WRONGSTATE;
    if (!m_Heic)
        return E_FAIL;
    if (!m_Heic->HasThumb())
        return WINCODEC_ERR_CODECNOTHUMBNAIL;
    return Y_COM_GUARD([&] {
        YThreadTools::ITAutoLock guard(&m_Lock);
        // Read under the lock because another call may be setting it at the same time.
        if (m_bNoThumbnail)
            return WINCODEC_ERR_CODECNOTHUMBNAIL;
        if (!m_Thumbnail)
        {
            // A thumbnail is handed out whole or not at all: one its decode refuses (the same admission as the
            // primary's) or fails is none, for the frame's life.
            ComPtr<YWICHEICThumbnail> thumbnail;
            // Held in a local until its decode is known to have worked, so m_Thumbnail is either
            // empty or usable. If the constructor throws, the flag stays unset and the next call
            // tries again.
            thumbnail.Attach(new YWICHEICThumbnail(*m_Heic));
            if (!thumbnail->Decoded())
            {
                m_bNoThumbnail = true;
                return WINCODEC_ERR_CODECNOTHUMBNAIL;
            }
            m_Thumbnail = std::move(thumbnail);
        }
        m_Thumbnail->AddRef();
        *ppIThumbnail = m_Thumbnail.Get();
        return S_OK;
    });
}
