/*
 * Implements an imaging factory on top of a registry of decoder registrations. The registry starts
 * with one HEIC entry, and WICRegisterDecoder replaces or appends others. The factory copies what
 * it needs while holding the registry lock and works on the copy afterwards, either wrapping it in
 * an information object or creating decoders from it through COM. The objects are reference
 * counted and start with one reference, which belongs to whoever created them.
 */
#include "WicInternal.h"

#include "com/ComBase.h"
#include "wic/HeicDecoder.h"
#include "win32/ForkSafety.h"

#include <atomic>
#include <cwchar>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace
{
// The registration refers to this array and states its length separately, so a format added here
// also needs the count of 2 in the registry entry raised.
constexpr WICPixelFormatGUID g_HeicPixelFormats[] = {GUID_WICPixelFormat24bppBGR, GUID_WICPixelFormat32bppBGRA};

// The codec registry as the installer leaves it: the HEIC decoder.
std::vector<WICDecoderRegistration>& Registry()
{
    // Built on first use, so a registration made during another file's static initialisation finds
    // a finished list. The reference returned is not protected by itself: callers hold
    // g_RegistryLock while they use it.
    static std::vector<WICDecoderRegistration> registry{
        {CLSID_HEICBitmapDecoder, GUID_HEICContainerFormat, GUID_NULL, L"HEIC Decoder", L"Dunmere", L"1.0.0.0",
         L"image/heic,image/heif", L".heic,.heif", g_HeicPixelFormats, 2}};
    return registry;
}
std::mutex g_RegistryLock;
// Declared after the mutex so that the lock it refers to is already constructed.
platform::ForkSafeLock const g_RegistryFork(platform::ForkRank::ImagingRegistry, g_RegistryLock);

// Hands out a copy, because a reference into the vector could be invalidated by a later
// registration once the lock is released.
bool FindRegistration(REFCLSID clsid, WICDecoderRegistration& out)
{
    std::lock_guard<std::mutex> guard(g_RegistryLock);
    for (WICDecoderRegistration const& reg : Registry())
        if (reg.Clsid == clsid)
        {
            out = reg;
            return true;
        }
    return false;
}

// The WIC text convention: with no buffer the needed length (with the terminator) is answered.
HRESULT CopyText(wchar_t const* text, UINT cch, WCHAR* buffer, UINT* pcchActual)
{
    // A text missing from the registration is answered as an empty one, with a needed length of 1.
    if (text == nullptr)
        text = L"";
    std::size_t len = std::wcslen(text) + 1;
    // The call has to ask for something, the length or the text.
    if (pcchActual == nullptr && buffer == nullptr)
        return E_INVALIDARG;
    if (cch != 0 && buffer == nullptr)
        return E_INVALIDARG;
    if (pcchActual)
        *pcchActual = static_cast<UINT>(len);
    if (buffer == nullptr)
        return S_OK;
    if (cch < len)
        return WINCODEC_ERR_INSUFFICIENTBUFFER;
    std::wmemcpy(buffer, text, len);
    return S_OK;
}

// Supplies the reference counting for the COM classes below. The count starts at 1 for the
// creator, so a new object is handed over without a further AddRef, and the object deletes itself
// when the count reaches 0. It must therefore be allocated with new and be given up through
// Release.
template <class I> class RefCounted : public I
{
public:
    ULONG AddRef() override { return ++m_Refs; }
    ULONG Release() override
    {
        // The result is kept in a local because the member is gone after the delete. The atomic
        // decrement lets exactly one thread see 0.
        ULONG n = --m_Refs;
        if (n == 0)
            delete this;
        return n;
    }
    virtual ~RefCounted() = default;

private:
    std::atomic<ULONG> m_Refs{1};
};

// Describes one registered decoder, answering from its own copy of the registration. Replacing the
// registry entry later does not change an information object that a caller already holds.
class DecoderInfo final : public RefCounted<IWICBitmapDecoderInfo>
{
public:
    explicit DecoderInfo(WICDecoderRegistration const& reg) : m_Reg(reg) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_INVALIDARG;
        *ppv = nullptr;
        // IWICBitmapDecoderInfo derives from the other three interfaces, so one pointer serves all
        // four identifiers.
        if (riid == IID_IUnknown || riid == IID_IWICComponentInfo || riid == IID_IWICBitmapCodecInfo ||
            riid == IID_IWICBitmapDecoderInfo)
        {
            *ppv = static_cast<IWICBitmapDecoderInfo*>(this);
            // The reference for the caller, who has to balance it with Release.
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    HRESULT GetComponentType(WICComponentType* pType) override
    {
        if (pType == nullptr)
            return E_INVALIDARG;
        *pType = WICDecoder;
        return S_OK;
    }
    HRESULT GetCLSID(CLSID* pclsid) override
    {
        if (pclsid == nullptr)
            return E_INVALIDARG;
        *pclsid = m_Reg.Clsid;
        return S_OK;
    }
    HRESULT GetSigningStatus(DWORD* pStatus) override
    {
        if (pStatus == nullptr)
            return E_INVALIDARG;
        *pStatus = WICComponentSafe;
        return S_OK;
    }
    HRESULT GetAuthor(UINT cch, WCHAR* wz, UINT* pcch) override { return CopyText(m_Reg.Author, cch, wz, pcch); }
    HRESULT GetVendorGUID(GUID* pguidVendor) override
    {
        if (pguidVendor == nullptr)
            return E_INVALIDARG;
        *pguidVendor = m_Reg.Vendor;
        return S_OK;
    }
    HRESULT GetVersion(UINT cch, WCHAR* wz, UINT* pcch) override { return CopyText(m_Reg.Version, cch, wz, pcch); }
    HRESULT GetSpecVersion(UINT cch, WCHAR* wz, UINT* pcch) override { return CopyText(L"1.0.0.0", cch, wz, pcch); }
    HRESULT GetFriendlyName(UINT cch, WCHAR* wz, UINT* pcch) override
    {
        return CopyText(m_Reg.FriendlyName, cch, wz, pcch);
    }

    HRESULT GetContainerFormat(GUID* pguid) override
    {
        if (pguid == nullptr)
            return E_INVALIDARG;
        *pguid = m_Reg.ContainerFormat;
        return S_OK;
    }
    // Follows the two-call pattern: a null array with cFormats = 0 asks only for the count, and a
    // second call fetches the formats. Unlike in the text getters, pcActual is required even when
    // an array is passed.
    HRESULT GetPixelFormats(UINT cFormats, GUID* pguidPixelFormats, UINT* pcActual) override
    {
        if (pcActual == nullptr)
            return E_INVALIDARG;
        *pcActual = m_Reg.PixelFormatCount;
        if (pguidPixelFormats == nullptr)
            return cFormats == 0 ? S_OK : E_INVALIDARG;
        // The count has already been stored, so asking with room for 1 of 2 formats fails but
        // still reports 2. Nothing is copied partially.
        if (cFormats < m_Reg.PixelFormatCount)
            return WINCODEC_ERR_INSUFFICIENTBUFFER;
        for (UINT i = 0; i < m_Reg.PixelFormatCount; ++i)
            pguidPixelFormats[i] = m_Reg.PixelFormats[i];
        return S_OK;
    }
    HRESULT GetColorManagementVersion(UINT cch, WCHAR* wz, UINT* pcch) override
    {
        return CopyText(L"1.0.0.0", cch, wz, pcch);
    }
    HRESULT GetDeviceManufacturer(UINT cch, WCHAR* wz, UINT* pcch) override { return CopyText(L"", cch, wz, pcch); }
    HRESULT GetDeviceModels(UINT cch, WCHAR* wz, UINT* pcch) override { return CopyText(L"", cch, wz, pcch); }
    HRESULT GetMimeTypes(UINT cch, WCHAR* wz, UINT* pcch) override { return CopyText(m_Reg.MimeTypes, cch, wz, pcch); }
    HRESULT GetFileExtensions(UINT cch, WCHAR* wz, UINT* pcch) override
    {
        return CopyText(m_Reg.FileExtensions, cch, wz, pcch);
    }
    // These four answers are fixed and not taken from the registration, so a decoder added through
    // WICRegisterDecoder reports the same.
    HRESULT DoesSupportAnimation(BOOL* p) override { return Answer(p, FALSE); }
    HRESULT DoesSupportChromakey(BOOL* p) override { return Answer(p, FALSE); }
    HRESULT DoesSupportLossless(BOOL* p) override { return Answer(p, FALSE); }
    HRESULT DoesSupportMultiframe(BOOL* p) override { return Answer(p, FALSE); }
    HRESULT MatchesMimeType(LPCWSTR wzMimeType, BOOL* pfMatches) override
    {
        if (wzMimeType == nullptr || pfMatches == nullptr)
            return E_INVALIDARG;
        *pfMatches = FALSE;
        // Compares whole entries of the comma-separated list, with case significant. For
        // \"image/heic,image/heif\" the entries span 0 to 10 and 11 to 21; start then becomes 22,
        // past the size of 21, and the loop ends. A partial type such as \"image\" matches
        // neither.
        std::wstring list = m_Reg.MimeTypes ? m_Reg.MimeTypes : L"";
        std::size_t start = 0;
        while (start <= list.size())
        {
            std::size_t end = list.find(L',', start);
            if (end == std::wstring::npos)
                end = list.size();
            if (list.compare(start, end - start, wzMimeType) == 0)
                *pfMatches = TRUE;
            start = end + 1;
        }
        return S_OK;
    }

    HRESULT GetPatterns(UINT, WICBitmapPattern*, UINT*, UINT*) override { return E_NOTIMPL; }
    HRESULT MatchesPattern(IStream*, BOOL*) override { return E_NOTIMPL; }
    HRESULT CreateInstance(IWICBitmapDecoder** ppIBitmapDecoder) override
    {
        if (ppIBitmapDecoder == nullptr)
            return E_INVALIDARG;
        // The instance comes from COM by class identifier and has not been given a stream, so the
        // caller still has to call Initialize on it.
        return CoCreateInstance(m_Reg.Clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IWICBitmapDecoder,
                                reinterpret_cast<void**>(ppIBitmapDecoder));
    }

private:
    // Shared body of the capability queries, so that the null check is written once.
    static HRESULT Answer(BOOL* p, BOOL value)
    {
        if (p == nullptr)
            return E_INVALIDARG;
        *p = value;
        return S_OK;
    }

    WICDecoderRegistration m_Reg;
};

// The factory answers component information; the other creators are not part of this stand-in.
class ImagingFactory final : public RefCounted<IWICImagingFactory>
{
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_INVALIDARG;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IWICImagingFactory)
        {
            *ppv = static_cast<IWICImagingFactory*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    // Looks the class up in the registry and wraps the copied entry in a DecoderInfo. The output
    // is cleared first, so it stays null on the failures that follow. The new object's initial
    // reference passes to the caller.
    HRESULT CreateComponentInfo(REFCLSID clsidComponent, IWICComponentInfo** ppIInfo) override
    {
        if (ppIInfo == nullptr)
            return E_INVALIDARG;
        *ppIInfo = nullptr;
        WICDecoderRegistration reg{};
        if (!FindRegistration(clsidComponent, reg))
            return WINCODEC_ERR_COMPONENTNOTFOUND;
        // The nothrow form turns an allocation failure into an HRESULT, as an exception should not
        // cross a COM interface.
        DecoderInfo* info = new (std::nothrow) DecoderInfo(reg);
        if (info == nullptr)
            return E_OUTOFMEMORY;
        *ppIInfo = info;
        return S_OK;
    }

    // Tries the registered decoders in registry order and returns the first whose Initialize
    // accepts the stream. The vendor argument is ignored, so it cannot steer the choice.
    HRESULT CreateDecoderFromStream(IStream* pIStream, GUID const*, WICDecodeOptions options,
                                    IWICBitmapDecoder** ppIDecoder) override
    {
        if (pIStream == nullptr || ppIDecoder == nullptr)
            return E_INVALIDARG;
        *ppIDecoder = nullptr;
        std::vector<WICDecoderRegistration> regs;
        {
            // The lock is held only while the list is copied. Creating and initialising decoders
            // runs other code, and if that came back to the registry with the lock held it would
            // deadlock, as std::mutex is not recursive.
            std::lock_guard<std::mutex> guard(g_RegistryLock);
            regs = Registry();
        }
        for (WICDecoderRegistration const& reg : regs)
        {
            IWICBitmapDecoder* decoder = nullptr;
            // A decoder that cannot be created is passed over, so one broken registration does not
            // block those after it.
            if (FAILED(CoCreateInstance(reg.Clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IWICBitmapDecoder,
                                        reinterpret_cast<void**>(&decoder))))
                continue;
            if (SUCCEEDED(decoder->Initialize(pIStream, options)))
            {
                *ppIDecoder = decoder;
                return S_OK;
            }
            // This decoder refused the stream, so its reference is dropped before the next
            // attempt.
            decoder->Release();
        }
        // Also the answer when decoders exist but each one failed; their own error codes are not
        // passed on.
        return WINCODEC_ERR_COMPONENTNOTFOUND;
    }

    // From here on the creators only return E_NOTIMPL and leave their output pointers untouched,
    // so callers must check the result before they look at the pointer.
    HRESULT CreateDecoderFromFilename(LPCWSTR, GUID const*, DWORD, WICDecodeOptions, IWICBitmapDecoder**) override
    {
        return E_NOTIMPL;
    }
    HRESULT CreateDecoderFromFileHandle(ULONG_PTR, GUID const*, WICDecodeOptions, IWICBitmapDecoder**) override
    {
        return E_NOTIMPL;
    }
    HRESULT CreateDecoder(REFGUID, GUID const*, IWICBitmapDecoder**) override { return E_NOTIMPL; }
    HRESULT CreateEncoder(REFGUID, GUID const*, IWICBitmapEncoder**) override { return E_NOTIMPL; }
    HRESULT CreatePalette(IWICPalette**) override { return E_NOTIMPL; }
    HRESULT CreateFormatConverter(IWICFormatConverter**) override { return E_NOTIMPL; }
    HRESULT CreateBitmapScaler(IWICBitmapScaler**) override { return E_NOTIMPL; }
    HRESULT CreateBitmapClipper(IWICBitmapClipper**) override { return E_NOTIMPL; }
    HRESULT CreateBitmapFlipRotator(IWICBitmapFlipRotator**) override { return E_NOTIMPL; }
    HRESULT CreateStream(IWICStream**) override { return E_NOTIMPL; }
    HRESULT CreateColorContext(IWICColorContext**) override { return E_NOTIMPL; }
    HRESULT CreateColorTransformer(IWICColorTransform**) override { return E_NOTIMPL; }
    HRESULT CreateBitmap(UINT, UINT, REFWICPixelFormatGUID, WICBitmapCreateCacheOption, IWICBitmap**) override
    {
        return E_NOTIMPL;
    }
    HRESULT CreateBitmapFromSource(IWICBitmapSource*, WICBitmapCreateCacheOption, IWICBitmap**) override
    {
        return E_NOTIMPL;
    }
    HRESULT CreateBitmapFromSourceRect(IWICBitmapSource*, UINT, UINT, UINT, UINT, IWICBitmap**) override
    {
        return E_NOTIMPL;
    }
    HRESULT CreateBitmapFromMemory(UINT, UINT, REFWICPixelFormatGUID, UINT, UINT, BYTE*, IWICBitmap**) override
    {
        return E_NOTIMPL;
    }
    HRESULT CreateBitmapFromHBITMAP(HBITMAP, HPALETTE, WICBitmapAlphaChannelOption, IWICBitmap**) override
    {
        return E_NOTIMPL;
    }
    HRESULT CreateBitmapFromHICON(HICON, IWICBitmap**) override { return E_NOTIMPL; }
    HRESULT CreateComponentEnumerator(DWORD, DWORD, IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT CreateFastMetadataEncoderFromDecoder(IWICBitmapDecoder*, IWICFastMetadataEncoder**) override
    {
        return E_NOTIMPL;
    }
    HRESULT CreateFastMetadataEncoderFromFrameDecode(IWICBitmapFrameDecode*, IWICFastMetadataEncoder**) override
    {
        return E_NOTIMPL;
    }
    HRESULT CreateQueryWriter(REFGUID, GUID const*, IWICMetadataQueryWriter**) override { return E_NOTIMPL; }
    HRESULT CreateQueryWriterFromReader(IWICMetadataQueryReader*, GUID const*, IWICMetadataQueryWriter**) override
    {
        return E_NOTIMPL;
    }
};
} // namespace

// Keeps one entry per class identifier. A known one is overwritten in place and retains its turn
// in CreateDecoderFromStream, while a new one goes to the end and is tried last. Search and append
// share one lock, so two threads registering the same class cannot both add it.
void WICRegisterDecoder(WICDecoderRegistration const& reg)
{
    std::lock_guard<std::mutex> guard(g_RegistryLock);
    for (WICDecoderRegistration& existing : Registry())
        if (existing.Clsid == reg.Clsid)
        {
            existing = reg;
            return;
        }
    Registry().push_back(reg);
}

namespace platform
{
HRESULT CreateWICImagingFactory(REFIID riid, void** ppv)
{
    ImagingFactory* factory = new (std::nothrow) ImagingFactory();
    if (factory == nullptr)
        return E_OUTOFMEMORY;
    // On success the count goes from 1 to 2 and Release brings it back to 1, the caller's
    // reference. When riid is not supported it drops from 1 to 0, and the factory deletes itself.
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}
} // namespace platform
