// The export's EXIF thumbnail: a 12 MP photo fitted into 320 x 320, per resize mode.
#include "YGfx/YImage.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{
void BM_ResizeToThumbnail(benchmark::State& state)
{
    YImage source;
    source.SetFormat(PF_24bppBGR);
    source.SetDimensions(4032, 3024);
    source.AllocateMemory();
    unsigned char* p = source.GetData();
    for (std::uint64_t i = 0; i < source.Size(); ++i)
        p[i] = static_cast<unsigned char>((i * 7) ^ (i >> 11));
    auto const mode = static_cast<YImage::IEResizeMode>(state.range(0));
    for (auto _ : state)
    {
        YImage thumb;
        source.Resize(thumb, 320, 320, true, mode);
        benchmark::DoNotOptimize(thumb.GetData());
    }
    state.SetLabel(state.range(0) == 5 ? "high-quality bicubic" : "");
}
} // namespace

BENCHMARK(BM_ResizeToThumbnail)->Arg(0)->Arg(1)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond);
