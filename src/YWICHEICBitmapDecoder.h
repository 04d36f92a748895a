// The imaging decoder of HEIC files: one frame, its container format and the decoder information.
#pragma once

#include "ComObjectBase.h"
#include "ComPtr.h"
#include "wic/HeicDecoder.h"
#include "wic/WinCodec.h"
#include "win32/Sync.h"

class YWICHEICFrameDecoder;

// Holds a single frame object, in line with the frame decoder, whose frame count is fixed at one.
class YWICHEICBitmapDecoder : public ComObjectBase<IWICBitmapDecoder>
{
public:
    YWICHEICBitmapDecoder();
    // Defined out of line because destroying m_Frame needs the complete YWICHEICFrameDecoder,
    // which this header only forward-declares.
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
    // A counted reference: a client that received the frame can go on using it after this decoder
    // has dropped its own.
    ComPtr<YWICHEICFrameDecoder> m_Frame;
    ComPtr<IStream> m_Stream;
    // A raw Win32 critical section has no constructor or destructor of its own, so it must be
    // initialised before the first entry and deleted once after the last.
    CRITICAL_SECTION m_Lock;
    UINT m_FrameIndex = 0;
};
