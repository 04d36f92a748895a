// The export's EXIF thumbnail: a 12 MP photo fitted into 320 x 320, per resize mode.
#include "YGfx/YImage.h"
#include "YThreadTools/YBoostMultiExecutor.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{
YImage const& Photo()
{
    static YImage image;
    if (image.IsEmpty())
    {
        image.SetFormat(PF_24bppBGR);
        image.SetDimensions(4032, 3024);
        image.AllocateMemory();
        unsigned char* p = image.GetData();
        for (std::uint64_t i = 0; i < image.Size(); ++i)
            p[i] = static_cast<unsigned char>((i * 7) ^ (i >> 11));
    }
    return image;
}

void BM_ResizeToThumbnail(benchmark::State& state)
{
    YImage const& source = Photo();
    auto const mode = static_cast<YImage::IEResizeMode>(state.range(0));
    for (auto _ : state)
    {
        YImage thumb;
        source.Resize(thumb, 320, 320, true, mode);
        benchmark::DoNotOptimize(thumb.GetData());
    }
    state.SetLabel(state.range(0) == 5 ? "high-quality bicubic" : "");
}

// The export's way: high-quality bicubic with its rows on a worker pool of one thread per core.
void BM_ResizeToThumbnailOnPool(benchmark::State& state)
{
    YImage const& source = Photo();
    YBoostMultiExecutor pool(0);
    for (auto _ : state)
    {
        YImage thumb;
        source.Resize(thumb, 320, 320, true, YImage::GDIPlusHighQualityBicubic, &pool);
        benchmark::DoNotOptimize(thumb.GetData());
    }
    state.SetLabel("high-quality bicubic, " + std::to_string(pool.GetThreadCount()) + " threads");
}

// The former way of the export's thumbnail: the same interpolation drawn through the GDI+ stand-in, one thread.
void BM_ResizeToThumbnailThroughGdiPlus(benchmark::State& state)
{
    YImage const& source = Photo();
    for (auto _ : state)
    {
        YImage thumb;
        source.ResizeGDIPlus(thumb, 320, 240, YImage::GDIPlusHighQualityBicubic);
        benchmark::DoNotOptimize(thumb.GetData());
    }
}
} // namespace

BENCHMARK(BM_ResizeToThumbnail)->Arg(0)->Arg(1)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeToThumbnailOnPool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResizeToThumbnailThroughGdiPlus)->Unit(benchmark::kMillisecond);
