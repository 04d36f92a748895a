// The module's two faces on the phone sample: the imaging decoder object (Initialize to the last CopyPixels of the
// whole frame) and HeicToJPEGW of Velquin102.so as a host loads it, on a copy of the sample, file to file.
// heif-convert of the same file runs in the same program when it is installed; each road reports its median
// and the ratio to heif-convert's median ("x_heif_convert").
#include "BenchCommon.h"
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

HMODULE Module()
{
    static HMODULE const module = ::LoadLibraryW(platform::PosixToInternalPath(VQ_BENCH_MODULE_PATH).c_str());
    return module;
}

template <class Fn> Fn Entry(char const* name)
{
    return Module() ? reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(Module(), name))) : nullptr;
}

using bench::Median;
using bench::Ref;
using bench::TimeOnce;

double HeifConvertMedian()
{
    static double const median = [] {
        if (std::system("command -v heif-convert >/dev/null 2>&1") != 0)
            return 0.0;
        std::string const out = "/tmp/vq-bench-mref-" + std::to_string(::getpid()) + ".jpg";
        std::string const command = "heif-convert -q 92 '" + bench::Sample() + "' '" + out + "' >/dev/null 2>&1";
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
    return bench::DecodeThroughWic(bench::Sample(), seconds);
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
    if (std::system(("cp '" + bench::Sample() + "' '" + source + "'").c_str()) != 0)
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
