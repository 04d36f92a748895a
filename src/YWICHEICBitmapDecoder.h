// The imaging decoder of HEIC files: one frame, its container format and the decoder information.
#pragma once

#include "ComObjectBase.h"
#include "ComPtr.h"
#include "wic/WinCodec.h"
#include "win32/Sync.h"

class YWICHEICFrameDecoder;

constexpr CLSID CLSID_HEICBitmapDecoder = {
    0x86E29874, 0xF020, 0x44C8, {0x9E, 0x45, 0xD3, 0x60, 0xCC, 0x87, 0x2B, 0xBC}};
constexpr GUID GUID_HEICContainerFormat = {
    0x502A9AC6, 0x64F9, 0x43CB, {0x82, 0x44, 0xBA, 0x76, 0x6B, 0x0C, 0x1B, 0x0B}};

class YWICHEICBitmapDecoder : public ComObjectBase<IWICBitmapDecoder>
{
public:
    YWICHEICBitmapDecoder();
    ~YWICHEICBitmapDecoder() override;

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override { return ComObjectBase::AddRef(); }
    ULONG Release() override { return ComObjectBase::Release(); }

    HRESULT QueryCapability(IStream* pIStream, DWORD* pdwCapability) override;
    HRESULT Initialize(IStream* pIStream, WICDecodeOptions cacheOptions) override;
    HRESULT GetContainerFormat(GUID* pguidContainerFormat) override;
    HRESULT GetDecoderInfo(IWICBitmapDecoderInfo** ppIDecoderInfo) override;
    HRESULT CopyPalette(IWICPalette* pIPalette) override;
    HRESULT GetMetadataQueryReader(IWICMetadataQueryReader** ppIMetadataQueryReader) override;
    HRESULT GetPreview(IWICBitmapSource** ppIBitmapSource) override;
    HRESULT GetColorContexts(UINT cCount, IWICColorContext** ppIColorContexts, UINT* pcActualCount) override;
    HRESULT GetThumbnail(IWICBitmapSource** ppIThumbnail) override;
    HRESULT GetFrameCount(UINT* pCount) override;
    HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** ppIBitmapFrame) override;

private:
    ComPtr<IWICImagingFactory> m_ImagingFactory;
    ComPtr<YWICHEICFrameDecoder> m_Frame;
    ComPtr<IStream> m_Stream;
    CRITICAL_SECTION m_Lock;
    UINT m_FrameIndex = 0;
};
