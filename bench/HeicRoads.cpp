// The two roads on the phone sample: decode to pixels, and HEIC to JPEG file to file; heif-convert of the same
// file runs in the same program for comparison when it is installed.
#include "YBuffer/YFileBuffer.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YHeic.h"
#include "YGfx/YImage.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace
{
std::string Sample()
{
    char const* dir = std::getenv("VQ_TESTDATA_DIR");
    return std::string(dir ? dir : VQ_BENCH_TESTDATA_DIR) + "/iphone_grid_rot.heic";
}

std::unique_ptr<YMemoryBuffer> LoadSample()
{
    std::ifstream in(Sample(), std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto buffer = std::make_unique<YMemoryBuffer>();
    buffer->Write(bytes.data(), bytes.size());
    buffer->Seek2(0);
    return buffer;
}

void HeicDecode(benchmark::State& state)
{
    for (auto _ : state)
    {
        YHeic heic;
        if (heic.ReadOwn(LoadSample()) != 1)
            state.SkipWithError("read failed");
        YImage image;
        if (!heic.GetImage(image, true, true))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.GetData());
    }
}
BENCHMARK(HeicDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void HeicToJpegFile(benchmark::State& state)
{
    std::string const out = "/tmp/vq-bench-" + std::to_string(::getpid()) + ".jpg";
    for (auto _ : state)
    {
        YHeic heic;
        if (heic.ReadOwn(LoadSample()) != 1)
            state.SkipWithError("read failed");
        YMemoryBuffer jpeg;
        if (!heic.SaveToJPEG(jpeg, 92, true))
            state.SkipWithError("save failed");
        std::ofstream(out, std::ios::binary)
            .write(reinterpret_cast<char const*>(jpeg.GetData()), static_cast<std::streamsize>(jpeg.Size()));
    }
    std::remove(out.c_str());
}
BENCHMARK(HeicToJpegFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void HeifConvertToJpeg(benchmark::State& state)
{
    if (std::system("command -v heif-convert >/dev/null 2>&1") != 0)
    {
        state.SkipWithError("heif-convert is not installed");
        return;
    }
    std::string const out = "/tmp/vq-bench-ref-" + std::to_string(::getpid()) + ".jpg";
    std::string const command = "heif-convert -q 92 '" + Sample() + "' '" + out + "' >/dev/null 2>&1";
    for (auto _ : state)
    {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("heif-convert failed");
    }
    std::remove(out.c_str());
}
BENCHMARK(HeifConvertToJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
} // namespace
