// Helpers the benchmark programs share: the sample, medians, timing, COM references, and the imaging decoder's
// whole-frame road (Initialize on a file stream to the last CopyPixels).
#pragma once

#include "YWICHEICBitmapDecoder.h"
#include "com/ComBase.h"
#include "com/FileStream.h"
#include "wic/WinCodec.h"
#include "win32/PathEdge.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace bench
{
// The 12 MP phone sample: $VQ_TESTDATA_DIR when set, else the project's tests/data.
inline std::string Sample()
{
    char const* dir = std::getenv("VQ_TESTDATA_DIR");
    return std::string(dir ? dir : VQ_BENCH_TESTDATA_DIR) + "/iphone_grid_rot.heic";
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Seconds of one run of the work; ok tells whether it succeeded.
inline double TimeOnce(std::function<bool()> const& work, bool& ok)
{
    auto const start = std::chrono::steady_clock::now();
    ok = work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class T> struct Ref
{
    T* p = nullptr;
    ~Ref()
    {
        if (p)
            p->Release();
    }
};

// Initialize to the last CopyPixels of the whole frame, timed; the client's buffer is made once, so its first
// touch is not the decoder's work.
inline bool DecodeThroughWic(std::string const& file, double& seconds)
{
    Ref<IWICBitmapDecoder> decoder;
    Ref<IStream> stream;
    decoder.p = new YWICHEICBitmapDecoder();
    if (FAILED(::SHCreateStreamOnFileEx(platform::PosixToInternalPath(file).c_str(), STGM_READ | STGM_SHARE_DENY_WRITE,
                                        0, FALSE, nullptr, &stream.p)))
        return false;
    auto const start = std::chrono::steady_clock::now();
    Ref<IWICBitmapFrameDecode> frame;
    UINT width = 0, height = 0;
    WICPixelFormatGUID format{};
    if (FAILED(decoder.p->Initialize(stream.p, WICDecodeMetadataCacheOnDemand)) ||
        FAILED(decoder.p->GetFrame(0, &frame.p)) || FAILED(frame.p->GetSize(&width, &height)) ||
        FAILED(frame.p->GetPixelFormat(&format)))
        return false;
    UINT const stride = width * (format == GUID_WICPixelFormat32bppBGRA ? 4 : 3);
    static std::vector<unsigned char> pixels;
    if (pixels.size() < static_cast<std::size_t>(stride) * height)
        pixels.resize(static_cast<std::size_t>(stride) * height);
    if (FAILED(frame.p->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()), pixels.data())))
        return false;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(pixels.data());
    return true;
}
} // namespace bench
