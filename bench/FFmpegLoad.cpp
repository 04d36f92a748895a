// What loading FFmpeg costs a fresh process: each of the six libraries opened by soname in the bridge's order
// (a library's share includes the dependencies it brings in first), and the bridge's whole Load (folder tried
// first, entry points resolved, versions checked, devices registered). Each figure comes from a fresh child
// process of this program; children of each kind alternate. Counters: <lib>_ms and <lib>_share (of the six
// opens in the bridge's order, where the first one brings in most of the others), own_<lib>_share (opened
// leaves first: avutil, swscale, avcodec, avformat, avfilter, avdevice, so each share is the library's own with
// the dependencies it adds), objects (shared objects mapped after the six opens), load_ms (the bridge) and ours_ms (the
// bridge minus the six opens: what is ours to reduce).
#include "YMedia/YFFmpeg/YFFmpeg.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
char const* const kLibs[] = {"avdevice", "avfilter", "avcodec", "avformat", "avutil", "swscale"};
char const* const kSonames[] = {"libavdevice.so.59", "libavfilter.so.8", "libavcodec.so.59",
                                "libavformat.so.59", "libavutil.so.57",  "libswscale.so.6"};

int const kLeavesFirst[] = {4, 5, 2, 3, 1, 0};

double Now()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int Objects()
{
    int n = 0;
    ::dl_iterate_phdr([](dl_phdr_info*, std::size_t, void* count) { return ++*static_cast<int*>(count), 0; }, &n);
    return n;
}

// In a child (VQ_BENCH_LOAD_CHILD=libs or module, VQ_BENCH_LOAD_OUT=file): measure, write "key value" lines.
void RunChild(std::string const& mode, char const* outPath)
{
    FILE* out = std::fopen(outPath, "w");
    if (!out)
        ::_exit(1);
    if (mode == "libs" || mode == "leaves")
    {
        // "leaves": the libraries that others need first, so each one's time is its own and its own dependencies'.
        bool const leaves = mode == "leaves";
        int const before = Objects();
        for (int k = 0; k < 6; ++k)
        {
            int const i = leaves ? kLeavesFirst[k] : k;
            double const t = Now();
            void* h = ::dlopen(kSonames[i], RTLD_NOW | RTLD_LOCAL);
            std::fprintf(out, "%s%s %f\n", leaves ? "own_" : "", kLibs[i], h ? Now() - t : -1.0);
        }
        if (!leaves)
            std::fprintf(out, "objects %d\n", Objects() - before);
    }
    else
    {
        double const t = Now();
        bool const ok = YFFmpeg::Load();
        std::fprintf(out, "load %f\n", ok ? Now() - t : -1.0);
    }
    std::fclose(out);
    ::_exit(0);
}

std::map<std::string, double> Child(char const* mode)
{
    std::map<std::string, double> values;
    std::string const path = "/tmp/vq-bench-load-" + std::to_string(::getpid()) + ".txt";
    std::string const command = std::string("VQ_BENCH_LOAD_CHILD=") + mode + " VQ_BENCH_LOAD_OUT=" + path + " /proc/" +
                                std::to_string(::getpid()) + "/exe --benchmark_filter=FFmpegLoad >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return values;
    if (FILE* in = std::fopen(path.c_str(), "r"))
    {
        char key[64];
        double value = 0;
        while (std::fscanf(in, "%63s %lf", key, &value) == 2)
            values[key] = value;
        std::fclose(in);
    }
    std::remove(path.c_str());
    return values;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void FFmpegLoad(benchmark::State& state)
{
    if (char const* mode = std::getenv("VQ_BENCH_LOAD_CHILD"))
        RunChild(mode, std::getenv("VQ_BENCH_LOAD_OUT") ? std::getenv("VQ_BENCH_LOAD_OUT") : "/dev/null");
    int const rounds = std::getenv("VQ_BENCH_ROUNDS") ? std::max(1, std::atoi(std::getenv("VQ_BENCH_ROUNDS"))) : 7;
    std::map<std::string, std::vector<double>> runs;
    for (int i = 0; i < rounds; ++i)
        for (char const* mode : {"libs", "leaves", "module"})
        {
            std::map<std::string, double> const values = Child(mode);
            if (values.empty())
            {
                state.SkipWithError("the child process failed");
                return;
            }
            for (auto const& [key, value] : values)
            {
                if (value < 0)
                {
                    state.SkipWithError(("cannot load: " + key).c_str());
                    return;
                }
                runs[key].push_back(value);
            }
        }
    double sum = 0;
    for (char const* lib : kLibs)
        sum += Median(runs[lib]);
    double const load = Median(runs["load"]);
    for (auto _ : state)
        state.SetIterationTime(load / 1e3);
    for (char const* lib : kLibs)
    {
        state.counters[std::string(lib) + "_ms"] = Median(runs[lib]);
        state.counters[std::string(lib) + "_share"] = sum > 0 ? Median(runs[lib]) / sum : 0;
    }
    double own = 0;
    for (char const* lib : kLibs)
        own += Median(runs[std::string("own_") + lib]);
    for (char const* lib : kLibs)
        state.counters[std::string("own_") + lib + "_share"] =
            own > 0 ? Median(runs[std::string("own_") + lib]) / own : 0;
    state.counters["objects"] = Median(runs["objects"]);
    state.counters["six_opens_ms"] = sum;
    state.counters["load_ms"] = load;
    state.counters["ours_ms"] = load - sum;
}
} // namespace

BENCHMARK(FFmpegLoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
