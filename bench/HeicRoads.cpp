// The two roads on the phone sample: decode to pixels (turned upright, as the imaging component asks), and HEIC
// to JPEG file to file. heif-convert of the same file runs in the same program when it is installed; each road
// reports its median time and the ratio to heif-convert's median ("x_heif_convert").
#include "BenchCommon.h"
#include "Files.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YHeic.h"
#include "YGfx/YImage.h"
#include "YMedia/YFFmpeg/YFFmpeg.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kRuns = 7;

std::vector<unsigned char> const& SampleBytes()
{
    static std::vector<unsigned char> const bytes = [] { return testsupport::ReadFileBytes(bench::Sample()); }();
    return bytes;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Seconds of one run of the work; false when it failed.
double TimeOnce(std::function<bool()> const& work, bool& ok)
{
    auto const start = std::chrono::steady_clock::now();
    ok = work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string HeifConvertCommand(std::string const& out)
{
    return "heif-convert -q 92 '" + bench::Sample() + "' '" + out + "' >/dev/null 2>&1";
}

// Median seconds of heif-convert on the sample, measured once per program; 0 when it is not installed.
double HeifConvertMedian()
{
    static double const median = [] {
        if (std::system("command -v heif-convert >/dev/null 2>&1") != 0)
            return 0.0;
        std::string const out = "/tmp/vq-bench-ref-" + std::to_string(::getpid()) + ".jpg";
        std::string const command = HeifConvertCommand(out);
        // One untimed run first: the program and its libraries come from disk once.
        if (std::system(command.c_str()) != 0)
            return 0.0;
        std::vector<double> times;
        for (int i = 0; i < kRuns; ++i)
        {
            bool ok = false;
            double const t = TimeOnce([&] { return std::system(command.c_str()) == 0; }, ok);
            if (!ok)
                return 0.0;
            times.push_back(t);
        }
        std::remove(out.c_str());
        return Median(times);
    }();
    return median;
}

// Runs the work as one benchmark: one untimed warm-up (libraries loaded, caches filled), then timed runs.
void RunRoad(benchmark::State& state, std::function<bool()> const& work)
{
    bool ok = false;
    TimeOnce(work, ok);
    if (!ok)
    {
        state.SkipWithError("the road failed");
        return;
    }
    std::vector<double> times;
    for (auto _ : state)
    {
        double const t = TimeOnce(work, ok);
        if (!ok)
            state.SkipWithError("the road failed");
        state.SetIterationTime(t);
        times.push_back(t);
    }
    double const median = Median(times);
    state.counters["median_ms"] = median * 1e3;
    double const reference = HeifConvertMedian();
    if (reference > 0)
    {
        state.counters["heif_convert_ms"] = reference * 1e3;
        state.counters["x_heif_convert"] = median / reference;
    }
}

std::unique_ptr<YMemoryBuffer> SampleBuffer()
{
    auto buffer = std::make_unique<YMemoryBuffer>();
    buffer->Write(SampleBytes().data(), SampleBytes().size());
    buffer->Seek2(0);
    return buffer;
}

void HeicDecode(benchmark::State& state)
{
    RunRoad(state, [] {
        YHeic heic;
        if (heic.ReadOwn(SampleBuffer()) != 1)
            return false;
        YImage image;
        bool const ok = heic.GetImage(image, true, true);
        benchmark::DoNotOptimize(image.GetData());
        return ok;
    });
}
BENCHMARK(HeicDecode)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);

void HeicToJpegFile(benchmark::State& state)
{
    std::string const out = "/tmp/vq-bench-" + std::to_string(::getpid()) + ".jpg";
    RunRoad(state, [&] {
        std::vector<unsigned char> const bytes = testsupport::ReadFileBytes(bench::Sample());
        auto buffer = std::make_unique<YMemoryBuffer>();
        buffer->Write(bytes.data(), bytes.size());
        buffer->Seek2(0);
        YHeic heic;
        if (heic.ReadOwn(std::move(buffer)) != 1)
            return false;
        YMemoryBuffer jpeg;
        if (!heic.SaveToJPEG(jpeg, 92, true))
            return false;
        std::ofstream file(out, std::ios::binary);
        file.write(reinterpret_cast<char const*>(jpeg.GetData()), static_cast<std::streamsize>(jpeg.Size()));
        return static_cast<bool>(file);
    });
    std::remove(out.c_str());
}
BENCHMARK(HeicToJpegFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);

void HeifConvertToJpeg(benchmark::State& state)
{
    if (HeifConvertMedian() <= 0)
    {
        state.SkipWithError("heif-convert is not installed");
        return;
    }
    std::string const out = "/tmp/vq-bench-ref-" + std::to_string(::getpid()) + ".jpg";
    std::string const command = HeifConvertCommand(out);
    RunRoad(state, [&] { return std::system(command.c_str()) == 0; });
    std::remove(out.c_str());
}
BENCHMARK(HeifConvertToJpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);
} // namespace
