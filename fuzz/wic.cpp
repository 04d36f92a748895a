// libFuzzer target for the imaging decoder through its COM interfaces over a memory stream.
#include "YWICHEICBitmapDecoder.h"
#include "com/MemoryStream.h"
#include "com/PropIdl.h"
#include "wic/WinCodec.h"

#include <cstdint>
#include <vector>

namespace
{
// Bigger frames are valid but slow to decode; the harness leaves their pixels alone.
constexpr std::uint64_t kMaxCopyBytes = 16u * 1024u * 1024u;

// Owns one COM reference and releases it at the end of the scope. The pointer is open so that its
// address can serve as an out parameter. A copy would release the same reference twice, so a Ref
// stays where it is declared.
template <class T> struct Ref
{
    T* p = nullptr;
    ~Ref()
    {
        if (p)
            p->Release();
    }
};

void CopyAll(IWICBitmapSource* source)
{
    UINT width = 0, height = 0;
    if (FAILED(source->GetSize(&width, &height)) || width == 0 || height == 0)
        return;
    WICPixelFormatGUID format;
    if (FAILED(source->GetPixelFormat(&format)))
        return;
    // Four bytes a pixel whatever the format says, widened first so that width * 4 cannot wrap in
    // 32 bits. A 2048 x 2048 frame comes to exactly 16 MiB and is still copied.
    std::uint64_t const stride = std::uint64_t(width) * 4;
    if (stride * height > kMaxCopyBytes)
        return;
    std::vector<BYTE> pixels(static_cast<std::size_t>(stride * height));
    (void)source->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(pixels.size()), pixels.data());
    // An inner rectangle as x, y, width, height: 100 pixels give x 33 and width 50, ending at 83.
    // It stays inside the picture even at one pixel (x 0, width 1), so the full-size buffer and
    // stride serve again.
    WICRect rect = {static_cast<INT>(width / 3), static_cast<INT>(height / 3), static_cast<INT>((width + 1) / 2),
                    static_cast<INT>((height + 1) / 2)};
    (void)source->CopyPixels(&rect, static_cast<UINT>(stride), static_cast<UINT>(pixels.size()), pixels.data());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // Declared before the decoder, so it is released after it: locals go in reverse order.
    Ref<IStream> stream;
    stream.p = ::SHCreateMemStream(data, static_cast<UINT>(size));
    if (stream.p == nullptr)
        return 0;
    Ref<YWICHEICBitmapDecoder> decoder;
    decoder.p = new YWICHEICBitmapDecoder();
    if (FAILED(decoder.p->Initialize(stream.p, WICDecodeMetadataCacheOnDemand)))
        return 0;
    UINT count = 0;
    (void)decoder.p->GetFrameCount(&count);
    Ref<IWICBitmapSource> decoderThumb;
    if (SUCCEEDED(decoder.p->GetThumbnail(&decoderThumb.p)) && decoderThumb.p)
        CopyAll(decoderThumb.p);
    Ref<IWICBitmapFrameDecode> frame;
    // Asked for whatever the count above was, so files without frames take this path too.
    if (FAILED(decoder.p->GetFrame(0, &frame.p)) || frame.p == nullptr)
        return 0;
    CopyAll(frame.p);
    Ref<IWICBitmapSource> thumb;
    if (SUCCEEDED(frame.p->GetThumbnail(&thumb.p)) && thumb.p)
        CopyAll(thumb.p);
    Ref<IWICMetadataQueryReader> reader;
    if (SUCCEEDED(frame.p->GetMetadataQueryReader(&reader.p)) && reader.p)
    {
        wchar_t const* const names[] = {
            L"System.Image.HorizontalSize", L"System.Photo.Orientation",        L"System.Photo.DateTaken",
            L"System.Photo.CameraModel",    L"System.Photo.CameraManufacturer", L"System.GPS.Latitude",
            L"System.GPS.Longitude",        L"System.Photo.ExposureTime"};
        for (wchar_t const* name : names)
        {
            PROPVARIANT pv;
            // Makes the value empty first, so that clearing it is valid even when the query fails
            // and writes nothing.
            PropVariantInit(&pv);
            (void)reader.p->GetMetadataByName(name, &pv);
            PropVariantClear(&pv);
        }
    }
    return 0;
}
