/*
 * Implements a WIC bitmap decoder for HEIC that presents a stream as a container with a single
 * frame. Initialize keeps the stream and builds the frame decoder from it; GetFrame hands that
 * frame out, building it first if there is none, and GetPreview passes on to the frame's
 * thumbnail. The stream, frame, frame index and imaging factory are shared state, used under one
 * critical section while calls run. Methods that touch this state first check Call() and answer
 * WINCODEC_ERR_WRONGSTATE when it refuses. The remaining methods give fixed answers.
 */
#include "YWICHEICBitmapDecoder.h"
#include "exceptions/YComGuard.h"

#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"
#include "YWICHEICFrameDecoder.h"
#include "com/ComBase.h"
#include "exceptions/LogException.h"

#include <new>

namespace
{
// Holds a critical section for a scope; Leave may end it early.
class SectionGuard
{
public:
    explicit SectionGuard(CRITICAL_SECTION& section) : m_Section(section) { ::EnterCriticalSection(&m_Section); }
    ~SectionGuard() { Leave(); }
    SectionGuard(SectionGuard const&) = delete;
    SectionGuard& operator=(SectionGuard const&) = delete;
    void Leave()
    {
        if (m_Held)
        {
            // Cleared so that the destructor, or a second Leave, does not leave a section this
            // guard no longer holds.
            m_Held = false;
            ::LeaveCriticalSection(&m_Section);
        }
    }

private:
    CRITICAL_SECTION& m_Section;
    bool m_Held = true;
};
} // namespace

YWICHEICBitmapDecoder::YWICHEICBitmapDecoder()
{
    ::InitializeCriticalSection(&m_Lock);
}

// No other call may still be running here, since the section is deleted before the members are
// released. The resets fix the release order as stream, frame, factory, whatever order the header
// declares them in.
YWICHEICBitmapDecoder::~YWICHEICBitmapDecoder()
{
    ::DeleteCriticalSection(&m_Lock);
    m_Stream.Reset();
    m_Frame.Reset();
    m_ImagingFactory.Reset();
}

HRESULT YWICHEICBitmapDecoder::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject == nullptr)
    {
        YLogLine(LOG_CH_ERROR) << "YWICHEICBitmapDecoder::QueryInterface - ERROR - E_INVALIDARG";
        return E_INVALIDARG;
    }
    *ppvObject = nullptr;
    if (riid == IID_IUnknown || riid == IID_IWICBitmapDecoder)
    {
        // This reference belongs to the caller, who must release it. Both interface ids yield the
        // same pointer, as COM identity requires for IUnknown.
        AddRef();
        *ppvObject = static_cast<IWICBitmapDecoder*>(this);
        return S_OK;
    }
    YLogLine(LOG_CH_ERROR) << "YWICHEICBitmapDecoder::QueryInterface - ERROR - E_NOINTERFACE";
    return E_NOINTERFACE;
}

// The stream is only tested for null and never read, so its position is unchanged and the same
// flags come back for each stream. Whether the content decodes shows only when a frame is created.
HRESULT YWICHEICBitmapDecoder::QueryCapability(IStream* pIStream, DWORD* pdwCapability)
{
    if (pIStream == nullptr || pdwCapability == nullptr)
    {
        // A line that cannot be written still answers E_INVALIDARG.
        return Y_COM_GUARD_WITH(E_INVALIDARG, [&] {
            YLogLine(LOG_CH_ERROR) << "YWICHEICBitmapDecoder::QueryCapability - ERROR - "
                                   << YStringTools::ToHexWStr(pIStream, false, L"0x") << " - "
                                   << static_cast<void const*>(pdwCapability);
            return E_INVALIDARG;
        });
    }
    *pdwCapability = WICBitmapDecoderCapabilityCanDecodeSomeImages | WICBitmapDecoderCapabilityCanEnumerateMetadata |
                     WICBitmapDecoderCapabilityCanDecodeThumbnail;
    return S_OK;
}

// The decode options are ignored, so the frame is created here whichever caching mode is asked
// for.
HRESULT YWICHEICBitmapDecoder::Initialize(IStream* pIStream, WICDecodeOptions)
{
    if (pIStream == nullptr)
    {
        YLogLine(LOG_CH_ERROR) << "YWICHEICBitmapDecoder::Initialize - ERROR - NULL stream";
        return E_INVALIDARG;
    }
    auto const call = Call();
    if (!call)
        return WINCODEC_ERR_WRONGSTATE;
    return Y_COM_GUARD([&] {
        SectionGuard guard(m_Lock);
        m_Stream = pIStream;
        m_FrameIndex = 0;
        if (m_Frame)
        {
            YLogLine(LOG_CH_ERROR) << "YWICHEICBitmapDecoder::Initialize - ERROR - already initialized";
            return WINCODEC_ERR_WRONGSTATE;
        }
        // The frame is built in a local, so m_Frame changes only after success. Anything but S_OK
        // counts as failure, even other success codes such as S_FALSE. The stream stays stored
        // after a failure, so a later GetFrame(0) tries again from it.
        ComPtr<YWICHEICFrameDecoder> frame;
        if (YWICHEICFrameDecoder::CreateFromStream(m_Stream.Get(), &frame, m_FrameIndex) != S_OK)
        {
            YLogLine(LOG_CH_ERROR) << "YWICHEICBitmapDecoder::Initialize - ERROR - create from stream";
            return WINCODEC_ERR_WRONGSTATE;
        }
        m_Frame = std::move(frame);
        if (!m_Frame)
        {
            YLogLine(LOG_CH_ERROR) << "YWICHEICBitmapDecoder::Initialize - ERROR - invalid frame";
            return WINCODEC_ERR_WRONGSTATE;
        }
        return S_OK;
    });
}

HRESULT YWICHEICBitmapDecoder::GetContainerFormat(GUID* pguidContainerFormat)
{
    if (pguidContainerFormat == nullptr)
        return E_INVALIDARG;
    *pguidContainerFormat = GUID_HEICContainerFormat;
    return S_OK;
}

HRESULT YWICHEICBitmapDecoder::GetDecoderInfo(IWICBitmapDecoderInfo** ppIDecoderInfo)
{
    if (ppIDecoderInfo == nullptr)
        return E_INVALIDARG;
    auto const call = Call();
    if (!call)
        return WINCODEC_ERR_WRONGSTATE;
    return Y_COM_GUARD([&] {
        ComPtr<IWICImagingFactory> factory;
        {
            // The factory is created on first use and then kept; the lock stops two threads from
            // both creating it.
            SectionGuard guard(m_Lock);
            if (!m_ImagingFactory)
            {
                HRESULT hr =
                    ::CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                       reinterpret_cast<void**>(m_ImagingFactory.ReleaseAndGetAddressOf()));
                if (FAILED(hr))
                {
                    // Leaves the member empty, so the next call tries the creation again.
                    m_ImagingFactory.Reset();
                    return hr;
                }
            }
            // The local reference lets the component lookup below run without the lock.
            factory = m_ImagingFactory;
        }
        ComPtr<IWICComponentInfo> info;
        HRESULT hr = factory->CreateComponentInfo(CLSID_HEICBitmapDecoder, info.ReleaseAndGetAddressOf());
        if (FAILED(hr))
            return hr;
        // The query gives the caller a reference of its own; the one in info ends with this scope.
        return info->QueryInterface(IID_IWICBitmapDecoderInfo, reinterpret_cast<void**>(ppIDecoderInfo));
    });
}

HRESULT YWICHEICBitmapDecoder::CopyPalette(IWICPalette*)
{
    return WINCODEC_ERR_PALETTEUNAVAILABLE;
}

HRESULT YWICHEICBitmapDecoder::GetMetadataQueryReader(IWICMetadataQueryReader**)
{
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

HRESULT YWICHEICBitmapDecoder::GetPreview(IWICBitmapSource** ppIBitmapSource)
{
    auto const call = Call();
    if (!call)
        return WINCODEC_ERR_WRONGSTATE;
    // The frame is copied under the lock and used outside it. The copy keeps it alive for the
    // thumbnail call even if m_Frame is replaced meanwhile, and other threads need not wait for
    // that call.
    ComPtr<YWICHEICFrameDecoder> frame;
    {
        SectionGuard guard(m_Lock);
        frame = m_Frame;
    }
    // Before any frame there is nothing to preview, whatever the pointer; after, the frame's thumbnail answers.
    if (!frame)
        return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    return frame->GetThumbnail(ppIBitmapSource);
}

HRESULT YWICHEICBitmapDecoder::GetColorContexts(UINT, IWICColorContext**, UINT*)
{
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

// The container itself offers no thumbnail; the one the frame has is reached through GetPreview or
// the frame.
HRESULT YWICHEICBitmapDecoder::GetThumbnail(IWICBitmapSource**)
{
    return WINCODEC_ERR_CODECNOTHUMBNAIL;
}

// The count is fixed and needs no Initialize. It must agree with the index check in GetFrame,
// which refuses 1 and above.
HRESULT YWICHEICBitmapDecoder::GetFrameCount(UINT* pCount)
{
    if (pCount == nullptr)
        return E_INVALIDARG;
    *pCount = 1;
    return S_OK;
}

HRESULT YWICHEICBitmapDecoder::GetFrame(UINT index, IWICBitmapFrameDecode** ppIBitmapFrame)
{
    if (ppIBitmapFrame == nullptr)
        return E_INVALIDARG;
    auto const call = Call();
    if (!call)
        return WINCODEC_ERR_WRONGSTATE;
    return Y_COM_GUARD([&] {
        SectionGuard guard(m_Lock);
        if (index >= 1)
            return WINCODEC_ERR_FRAMEMISSING;
        // Only index 0 gets this far and Initialize sets m_FrameIndex to 0, so after that call a
        // frame is built here only if m_Frame is empty, as when its creation failed.
        if (index != m_FrameIndex || !m_Frame)
        {
            ComPtr<YWICHEICFrameDecoder> frame;
            if (YWICHEICFrameDecoder::CreateFromStream(m_Stream.Get(), &frame, index) != S_OK)
                return WINCODEC_ERR_WRONGSTATE;
            m_Frame = std::move(frame);
            m_FrameIndex = index;
        }
        if (!m_Frame)
            return WINCODEC_ERR_FRAMEMISSING;
        // A frame decoded in a process that forked this one is not this one's (ComObjectBase::UseHere).
        if (m_Frame->DecodedElsewhere())
            return WINCODEC_ERR_WRONGSTATE;
        // The caller gets a reference besides the one m_Frame holds. Without it, the caller's
        // Release would drop the decoder's own. Repeated calls return the same frame object.
        m_Frame->AddRef();
        *ppIBitmapFrame = m_Frame.Get();
        return S_OK;
    });
}
