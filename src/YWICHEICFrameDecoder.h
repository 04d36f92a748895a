// The single frame of a HEIC file: size, pixel format and pixels, thumbnail and metadata reader.
#pragma once

#include "ComObjectBase.h"
#include "ComPtr.h"
#include "YGfx/YHeic.h"
#include "YGfx/YImage.h"
#include "YGfx/YImageTools.h"
#include "YThreadTools/YThreadTools.h"
#include "wic/WinCodec.h"

#include <atomic>
#include <memory>

class YBuffer;
class YHeic;
class YWICHEICThumbnail;

class YWICHEICFrameDecoder : public ComObjectBase<IWICBitmapFrameDecode>
{
public:
    // Takes ownership of the model.
    explicit YWICHEICFrameDecoder(YHeic* heic);
    ~YWICHEICFrameDecoder() override;

    // Reads the stream from its position to its end and parses it; out receives the frame's only reference.
    static HRESULT CreateFromStream(IStream* stream, ComPtr<YWICHEICFrameDecoder>* out, UINT frameIndex);
    // Copies the stream from its position to its end in pieces; false when it holds more than cap bytes.
    // A failing stream read throws.
    static bool ReadStream(IStream* stream, YBuffer& destination, unsigned long long cap);
    // Whether its pixels or its thumbnail were decoded (or began to be) in a process that forked this one.
    bool DecodedElsewhere() const { return UsedElsewhere(); }

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override { return ComObjectBase::AddRef(); }
    ULONG Release() override { return ComObjectBase::Release(); }

    HRESULT GetSize(UINT* puiWidth, UINT* puiHeight) override;
    HRESULT GetPixelFormat(WICPixelFormatGUID* pPixelFormat) override;
    HRESULT GetResolution(double* pDpiX, double* pDpiY) override;
    HRESULT CopyPalette(IWICPalette* pIPalette) override;
    HRESULT CopyPixels(WICRect const* prc, UINT cbStride, UINT cbBufferSize, BYTE* pbBuffer) override;
    HRESULT GetMetadataQueryReader(IWICMetadataQueryReader** ppIMetadataQueryReader) override;
    HRESULT GetColorContexts(UINT cCount, IWICColorContext** ppIColorContexts, UINT* pcActualCount) override;
    HRESULT GetThumbnail(IWICBitmapSource** ppIThumbnail) override;

    UINT GetFrameCount() const { return 1; }
    YHeic* GetHeic() const { return m_Heic.get(); }

private:
    HRESULT CopyPixelsPvt(WICRect const* prc, UINT cbStride, UINT cbBufferSize, BYTE* pbBuffer);

    // The decoded bitmap's bytes, counted against the model's budget while the frame holds them (declared first, so
    // the bitmap and the model are gone before they are given back).
    YHeic::ICharge m_ImageCharge;
    std::unique_ptr<YHeic> m_Heic;
    YImage m_Image;
    YImageTools::IImageInfo m_ImageInfo;
    ComPtr<YWICHEICThumbnail> m_Thumbnail;
    // Set once the thumbnail's decode refused or failed: it is not tried again.
    bool m_bNoThumbnail = false;
    ComPtr<IWICMetadataQueryReader> m_MetadataReader;
    // Serialises the decode and the making of the thumbnail and the reader.
    YThreadTools::ITLock m_Lock;
    // Set once m_Image holds the decoded bitmap; it is not written again.
    std::atomic<bool> m_bDecoded{false};
};
