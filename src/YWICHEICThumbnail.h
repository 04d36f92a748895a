// The bitmap source of a HEIC file's stored thumbnail, decoded when it is made.
#pragma once

#include "ComObjectBase.h"
#include "YGfx/YHeic.h"
#include "YGfx/YImage.h"
#include "YGfx/YImageTools.h"
#include "wic/WinCodec.h"

class YWICHEICThumbnail : public ComObjectBase<IWICBitmapSource>
{
public:
    // The model is used only while constructing.
    explicit YWICHEICThumbnail(YHeic& heic);
    ~YWICHEICThumbnail() override;

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override { return ComObjectBase::AddRef(); }
    ULONG Release() override { return ComObjectBase::Release(); }

    HRESULT GetSize(UINT* puiWidth, UINT* puiHeight) override;
    HRESULT GetPixelFormat(WICPixelFormatGUID* pPixelFormat) override;
    HRESULT GetResolution(double* pDpiX, double* pDpiY) override;
    HRESULT CopyPalette(IWICPalette* pIPalette) override;
    HRESULT CopyPixels(WICRect const* prc, UINT cbStride, UINT cbBufferSize, BYTE* pbBuffer) override;

    // Whether the thumbnail decoded.
    bool Decoded() const { return m_Decoded; }

private:
    YImage m_Image;
    // A decode that failed may leave a bitmap its tiles did not all write: it is none.
    bool m_Decoded = false;
    // The bitmap's bytes, counted against its model's budget while the thumbnail lives.
    YHeic::ICharge m_Charge;
    YImageTools::IImageInfo m_ImageInfo;
};
