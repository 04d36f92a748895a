// The module's two faces on the phone sample: the imaging decoder object (Initialize to the last CopyPixels of the
// whole frame) and HeicToJPEGW of Velquin102.so as a host loads it, on a copy of the sample, file to file.
// heif-convert of the same file runs in the same program when it is installed; each road reports its median
// and the ratio to heif-convert's median ("x_heif_convert").
#include "YWICHEICBitmapDecoder.h"
#include "com/ComBase.h"
#include "com/FileStream.h"
#include "wic/WinCodec.h"
#include "win32/Library.h"
#include "win32/PathEdge.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kRuns = 7;
using HeicToJPEGWFn = HRESULT (*)(HWND, HINSTANCE, LPWSTR, int);

std::string Sample()
{
    char const* dir = std::getenv("VQ_TESTDATA_DIR");
    return std::string(dir ? dir : VQ_BENCH_TESTDATA_DIR) + "/iphone_grid_rot.heic";
}

HMODULE Module()
{
    static HMODULE const module = ::LoadLibraryW(platform::PosixToInternalPath(VQ_BENCH_MODULE_PATH).c_str());
    return module;
}

template <class Fn> Fn Entry(char const* name)
{
    return Module() ? reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(Module(), name))) : nullptr;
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

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double TimeOnce(std::function<bool()> const& work, bool& ok)
{
    auto const start = std::chrono::steady_clock::now();
    ok = work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double HeifConvertMedian()
{
    static double const median = [] {
        if (std::system("command -v heif-convert >/dev/null 2>&1") != 0)
            return 0.0;
        std::string const out = "/tmp/vq-bench-mref-" + std::to_string(::getpid()) + ".jpg";
        std::string const command = "heif-convert -q 92 '" + Sample() + "' '" + out + "' >/dev/null 2>&1";
        // One untimed run first: the program and its libraries come from disk once.
        if (std::system(command.c_str()) != 0)
            return 0.0;
        std::vector<double> times;
        for (int i = 0; i < kRuns; ++i)
        {
            bool ok = false;
            times.push_back(TimeOnce([&] { return std::system(command.c_str()) == 0; }, ok));
            if (!ok)
                return 0.0;
        }
        std::remove(out.c_str());
        return Median(times);
    }();
    return median;
}

// One untimed warm-up (the module and FFmpeg loaded), then timed runs; the work may exclude set-up from its time.
void RunRoad(benchmark::State& state, std::function<bool(double&)> const& work)
{
    double seconds = 0;
    if (!work(seconds))
    {
        state.SkipWithError("the road failed");
        return;
    }
    std::vector<double> times;
    for (auto _ : state)
    {
        if (!work(seconds))
            state.SkipWithError("the road failed");
        state.SetIterationTime(seconds);
        times.push_back(seconds);
    }
    double const median = Median(times);
    state.counters["median_ms"] = median * 1e3;
    if (double const reference = HeifConvertMedian(); reference > 0)
    {
        state.counters["heif_convert_ms"] = reference * 1e3;
        state.counters["x_heif_convert"] = median / reference;
    }
}

bool DecodeThroughWic(double& seconds)
{
    Ref<IWICBitmapDecoder> decoder;
    Ref<IStream> stream;
    decoder.p = new YWICHEICBitmapDecoder();
    if (FAILED(::SHCreateStreamOnFileEx(platform::PosixToInternalPath(Sample()).c_str(),
                                        STGM_READ | STGM_SHARE_DENY_WRITE, 0, FALSE, nullptr, &stream.p)))
        return false;
    auto const start = std::chrono::steady_clock::now();
    Ref<IWICBitmapFrameDecode> frame;
    UINT width = 0, height = 0;
    if (FAILED(decoder.p->Initialize(stream.p, WICDecodeMetadataCacheOnDemand)) ||
        FAILED(decoder.p->GetFrame(0, &frame.p)) || FAILED(frame.p->GetSize(&width, &height)))
        return false;
    WICPixelFormatGUID format{};
    if (FAILED(frame.p->GetPixelFormat(&format)))
        return false;
    UINT const stride = width * (format == GUID_WICPixelFormat32bppBGRA ? 4 : 3);
    // The client's own buffer, made once: its first touch is not the decoder's work.
    static std::vector<unsigned char> pixels;
    if (pixels.size() < static_cast<std::size_t>(stride) * height)
        pixels.resize(static_cast<std::size_t>(stride) * height);
    if (FAILED(frame.p->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()), pixels.data())))
        return false;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(pixels.data());
    return true;
}

void WicDecode(benchmark::State& state)
{
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    RunRoad(state, DecodeThroughWic);
}
BENCHMARK(WicDecode)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);

void ModuleHeicToJpeg(benchmark::State& state)
{
    auto heicToJpeg = Entry<HeicToJPEGWFn>("HeicToJPEGW");
    if (!heicToJpeg)
    {
        state.SkipWithError("the module has no HeicToJPEGW");
        return;
    }
    std::string const stem = "/tmp/vq-bench-module-" + std::to_string(::getpid());
    std::string const source = stem + ".heic", target = stem + ".jpg";
    if (std::system(("cp '" + Sample() + "' '" + source + "'").c_str()) != 0)
    {
        state.SkipWithError("cannot copy the sample");
        return;
    }
    std::wstring const line = platform::Utf8ToUtf32("\"" + source + "\" \"" + target + "\" 92 1");
    RunRoad(state, [&](double& seconds) {
        std::vector<wchar_t> text(line.begin(), line.end());
        text.push_back(L'\0');
        bool ok = false;
        seconds = TimeOnce([&] { return heicToJpeg(nullptr, nullptr, text.data(), 0) == S_OK; }, ok);
        return ok;
    });
    std::remove(source.c_str());
    std::remove(target.c_str());
}
BENCHMARK(ModuleHeicToJpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);
} // namespace
