/*
 * Serves a HEIC thumbnail as a WIC bitmap source. The constructor decodes once into m_Image, and
 * the later calls answer from that bitmap and from the size noted beside it. CopyPixels leaves the
 * rectangle, buffer and stride checks and the copy to YWICPixelCopy, in an order where later
 * checks rely on earlier ones.
 */
#include "YWICHEICThumbnail.h"

#include "YGfx/YHeic.h"
#include "YWICPixelCopy.h"

YWICHEICThumbnail::YWICHEICThumbnail(YHeic& heic)
{
    heic.GetThumbInfo(false, true, m_ImageInfo);
    // A call that succeeds but yields an empty bitmap counts as not decoded too.
    m_Decoded = heic.GetThumb(m_Image, true, true, &m_Charge) && !m_Image.IsEmpty();
    if (!m_Decoded)
        m_Image.Clear();
}

YWICHEICThumbnail::~YWICHEICThumbnail() = default;

HRESULT YWICHEICThumbnail::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject == nullptr)
        return E_INVALIDARG;
    *ppvObject = nullptr;
    // Both ids get the same pointer, with a reference counted for the caller; any other id leaves
    // the caller's pointer null.
    if (riid == IID_IWICBitmapSource || riid == IID_IUnknown)
    {
        AddRef();
        *ppvObject = static_cast<IWICBitmapSource*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT YWICHEICThumbnail::GetSize(UINT* puiWidth, UINT* puiHeight)
{
    if (puiWidth == nullptr || puiHeight == nullptr)
        return E_INVALIDARG;
    *puiWidth = m_ImageInfo.m_Width;
    *puiHeight = m_ImageInfo.m_Height;
    return S_OK;
}

HRESULT YWICHEICThumbnail::GetPixelFormat(WICPixelFormatGUID* pPixelFormat)
{
    if (pPixelFormat == nullptr)
        return E_INVALIDARG;
    // The answer follows the decoded bitmap; a format other than these two fails and leaves the
    // output unwritten.
    switch (m_Image.GetFormat())
    {
    case PF_24bppBGR:
        *pPixelFormat = GUID_WICPixelFormat24bppBGR;
        return S_OK;
    case PF_32bppBGRA:
        *pPixelFormat = GUID_WICPixelFormat32bppBGRA;
        return S_OK;
    default:
        return E_FAIL;
    }
}

HRESULT YWICHEICThumbnail::GetResolution(double* pDpiX, double* pDpiY)
{
    if (pDpiX == nullptr || pDpiY == nullptr)
        return E_INVALIDARG;
    *pDpiX = 96.0;
    *pDpiY = 96.0;
    return S_OK;
}

HRESULT YWICHEICThumbnail::CopyPalette(IWICPalette*)
{
    // The two formats handed out hold colours directly, not palette indexes.
    return WINCODEC_ERR_PALETTEUNAVAILABLE;
}

HRESULT YWICHEICThumbnail::CopyPixels(WICRect const* prc, UINT cbStride, UINT cbBufferSize, BYTE* pbBuffer)
{
    using YWICPixelCopy::ECheck;
    if (pbBuffer == nullptr)
        return E_INVALIDARG;
    if (!MadeHere())
        return WINCODEC_ERR_WRONGSTATE;
    WICRect const rc = YWICPixelCopy::Resolve(prc, m_Image);
    // This comes before the size checks, which cast the sides to unsigned and would take a
    // negative one for a huge number.
    if (YWICPixelCopy::CheckRect(rc, m_Image.GetWidth(), m_Image.GetHeight()) != ECheck::OK)
        return E_INVALIDARG;
    switch (YWICPixelCopy::CheckBufferSize(rc, cbStride, cbBufferSize))
    {
    case ECheck::OK:
        break;
    case ECheck::BufferTooSmall:
        return WINCODEC_ERR_INSUFFICIENTBUFFER;
    // A stride of 0 ends here: a bad argument, not a short buffer.
    default:
        return E_INVALIDARG;
    }
    std::uint32_t const bpp = YWICPixelCopy::BytesPerPixel(m_Image);
    if (bpp == 0)
        return E_FAIL;
    // This check has to wait for the pixel size: a rectangle 100 wide needs a stride of 300 at 3
    // bytes, 400 at 4.
    if (YWICPixelCopy::CheckStride(rc, bpp, cbStride) != ECheck::OK)
        return E_INVALIDARG;
    if (m_Image.GetData() == nullptr)
        return E_FAIL;
    YWICPixelCopy::CopyRows(m_Image, rc, bpp, cbStride, pbBuffer);
    return S_OK;
}
