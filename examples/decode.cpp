// Decodes a HEIC file through the module's imaging decoder, from C++, with the project's headers alone.
// Build, in the project's folder: c++ -std=c++17 -I platform/include examples/decode.cpp -o decode -ldl
// Run:                           ./decode /path/to/Velquin102.so IN.heic [FRAME.ppm [THUMB.ppm]]
#include "com/DescriptorStream.h"
#include "com/PropIdl.h"
#include "wic/HeicDecoder.h"
#include "wic/WinCodec.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT (*)();

// Releases an interface when it goes out of scope.
template <class T> struct Ref
{
    T* p = nullptr;
    ~Ref()
    {
        if (p)
            p->Release();
    }
    void** Out() { return reinterpret_cast<void**>(&p); }
    T* operator->() const { return p; }
};

int Fail(char const* call, HRESULT hr)
{
    std::fprintf(stderr, "decode: %s answered 0x%08x\n", call, static_cast<unsigned>(hr));
    return 1;
}

// Copies the source's pixels (24bppBGR or 32bppBGRA, rows top-down) into a buffer of the caller's and writes them as a
// PPM file (RGB, alpha dropped) when a path is given.
HRESULT Save(IWICBitmapSource* source, char const* what, char const* path)
{
    UINT width = 0, height = 0;
    WICPixelFormatGUID format{};
    HRESULT hr = source->GetSize(&width, &height);
    if (SUCCEEDED(hr))
        hr = source->GetPixelFormat(&format);
    if (FAILED(hr))
        return hr;
    bool const alpha = format == GUID_WICPixelFormat32bppBGRA;
    UINT const bytes = alpha ? 4 : 3;
    std::vector<BYTE> pixels(std::size_t(width) * bytes * height);
    // No rectangle: the whole picture. A picture of more than 4 GiB would be copied in bands of rows (a WICRect).
    hr = source->CopyPixels(nullptr, width * bytes, UINT(pixels.size()), pixels.data());
    if (FAILED(hr))
        return hr;
    std::printf("%s: %u x %u, %s\n", what, width, height, alpha ? "32bppBGRA" : "24bppBGR");
    if (path == nullptr)
        return S_OK;
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr)
        return E_FAIL;
    std::fprintf(out, "P6\n%u %u\n255\n", width, height);
    for (std::size_t at = 0; at < pixels.size(); at += bytes)
    {
        BYTE const rgb[3] = {pixels[at + 2], pixels[at + 1], pixels[at]};
        std::fwrite(rgb, 1, 3, out);
    }
    return std::fclose(out) == 0 ? S_OK : E_FAIL;
}

// Prints a metadata value by its property name; the value's memory is freed with PropVariantClear.
void PrintValue(IWICMetadataQueryReader* reader, wchar_t const* name)
{
    PROPVARIANT value;
    PropVariantInit(&value); // GetMetadataByName clears what it is given: it must hold a value or nothing
    HRESULT const hr = reader->GetMetadataByName(name, &value);
    if (FAILED(hr))
        std::printf("%ls: 0x%08x\n", name, static_cast<unsigned>(hr));
    else if (value.vt == VT_LPWSTR)
        std::printf("%ls = \"%ls\"\n", name, value.pwszVal);
    else if (value.vt == VT_UI2)
        std::printf("%ls = %u\n", name, value.uiVal);
    else
        std::printf("%ls: type %u\n", name, value.vt);
    PropVariantClear(&value);
}

int Decode(char const* modulePath, char const* file, char const* framePath, char const* thumbPath)
{
    // The module stays loaded until the process ends: its unload work runs at exit.
    void* module = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        std::fprintf(stderr, "decode: %s\n", dlerror());
        return 1;
    }
    auto const getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(module, "DllGetClassObject"));
    auto const canUnloadNow = reinterpret_cast<CanUnloadNowFn>(dlsym(module, "DllCanUnloadNow"));
    if (getClassObject == nullptr || canUnloadNow == nullptr)
    {
        std::fprintf(stderr, "decode: %s\n", dlerror());
        return 1;
    }
    // The stream owns the descriptor: its last Release closes it.
    int const descriptor = open(file, O_RDONLY | O_CLOEXEC);
    struct stat status = {};
    if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
    {
        std::fprintf(stderr, "decode: cannot read %s: %s\n", file,
                     descriptor < 0 ? std::strerror(errno) : "not a regular file");
        if (descriptor >= 0)
            close(descriptor);
        return 1;
    }
    {
        Ref<IStream> stream;
        stream.p = new platform::DescriptorStream(descriptor);
        Ref<IClassFactory> factory;
        HRESULT hr = getClassObject(CLSID_HEICBitmapDecoder, IID_IClassFactory, factory.Out());
        if (FAILED(hr))
            return Fail("DllGetClassObject", hr);
        Ref<IWICBitmapDecoder> decoder;
        hr = factory->CreateInstance(nullptr, IID_IWICBitmapDecoder, decoder.Out());
        if (FAILED(hr))
            return Fail("CreateInstance", hr);
        // Reads the stream whole, on this thread; the decoder keeps its own reference until it is released.
        hr = decoder->Initialize(stream.p, WICDecodeMetadataCacheOnDemand);
        if (FAILED(hr))
            return Fail("Initialize", hr);
        Ref<IWICBitmapFrameDecode> frame;
        hr = decoder->GetFrame(0, &frame.p);
        if (FAILED(hr))
            return Fail("GetFrame", hr);
        hr = Save(frame.p, "frame", framePath);
        if (FAILED(hr))
            return Fail("frame CopyPixels", hr);
        Ref<IWICBitmapSource> thumbnail;
        hr = frame->GetThumbnail(&thumbnail.p);
        if (hr == WINCODEC_ERR_CODECNOTHUMBNAIL)
            std::printf("thumbnail: none\n");
        else if (FAILED(hr) || FAILED(hr = Save(thumbnail.p, "thumbnail", thumbPath)))
            return Fail("thumbnail", hr);
        Ref<IWICMetadataQueryReader> reader;
        hr = frame->GetMetadataQueryReader(&reader.p);
        if (FAILED(hr))
            return Fail("GetMetadataQueryReader", hr);
        PrintValue(reader.p, L"System.Image.Dimensions");
        PrintValue(reader.p, L"System.Photo.Orientation");
    }
    // Every object released: the module may be unloaded.
    std::printf("DllCanUnloadNow: %s\n", canUnloadNow() == S_OK ? "S_OK" : "S_FALSE");
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, ""); // %ls prints the values' text in the user's character set
    if (argc < 3 || argc > 5)
    {
        std::fprintf(stderr, "usage: decode MODULE IN.heic [FRAME.ppm [THUMB.ppm]]\n");
        return 2;
    }
    return Decode(argv[1], argv[2], argc > 3 ? argv[3] : nullptr, argc > 4 ? argv[4] : nullptr);
}
