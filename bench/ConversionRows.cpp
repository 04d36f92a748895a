// Conversion figures as a user meets them, each beside heif-convert in the same run: our runs and heif-convert's
// alternate, so that both meet the same machine load. Rows:
//   WarmExport/<file>   HeicToJPEGW of the loaded module, called again and again (the host's case);
//   ColdExport/<file>   a fresh `rundll Velquin102.so,HeicToJPEG` process per file (the one-file command);
//   WarmWicDecode       the imaging decoder, Initialize to the last CopyPixels;
//   Floor               the grid's tiles alone, decoded by FFmpeg in parallel (one decoder per thread), nothing else;
//   Grid200MP           a 768-tile grid written by the test tree's HEIF writer, cold, with peak resident memory;
//   WicDecode200MP      `wicdecode` writing that grid's frame as a PNG file, with its peak resident memory beside the
//                       decoder's 24-bit bitmap; with VQ_BENCH_WICDECODE_BEFORE set to another build's `wicdecode`,
//                       that one runs alternately in the same rounds (before_ms, before_peak_x_bitmap).
// With VQ_BENCH_BEFORE naming a folder that holds another build's rundll, wicdecode and Velquin102.so, that build's
// runs alternate with ours in the ColdExport, Grid200MP and WicDecode200MP rows (before_ms, x_before: ours over
// theirs).
// <file> is the phone sample and the same picture rewritten without its thumbnail item. Counters: median_ms,
// heif_convert_ms, x_heif_convert, floor_ms and x_floor (the floor run in the same rounds); nproc and the load average
// are printed first. VQ_BENCH_ROUNDS (default 7) and VQ_BENCH_BIG_ROUNDS (default 3) set the number of runs of each
// side.
#include "BenchCommon.h"
#include "ChildRun.h"
#include "SampleGrid.h"
#include "Files.h"
#include "HeifWriter.h"
#include "YGfx/YHeic.h"
#include "YGfx/YImage.h"
#include "YWICHEICBitmapDecoder.h"
#include "com/ComBase.h"
#include "com/FileStream.h"
#include "wic/WinCodec.h"
#include "win32/Library.h"
#include "win32/PathEdge.h"

extern "C"
{
#include <libavcodec/avcodec.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using HeicToJPEGWFn = HRESULT (*)(HWND, HINSTANCE, LPWSTR, int);
using Bytes = testsupport::Bytes;

int EnvInt(char const* name, int fallback)
{
    char const* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

std::string Folder()
{
    static std::string const folder = [] {
        std::string f = "/tmp/vq-bench-rows-" + std::to_string(::getpid());
        std::error_code ignored;
        std::filesystem::create_directories(f + "/log", ignored);
        // The module's log goes to a folder of its own.
        ::setenv("PROGRAMDATA", (f + "/log").c_str(), 0);
        return f;
    }();
    return folder;
}

// The bench's files by name: "sample", "no-thumbnail", "200mp".
std::string File(std::string const& name)
{
    static std::map<std::string, std::string> made;
    auto it = made.find(name);
    if (it != made.end())
        return it->second;
    std::string path;
    if (name == "sample")
        path = bench::Sample();
    else if (name == "no-thumbnail" && bench::WriteGrid(Folder() + "/no-thumbnail.heic", 6, 8))
        path = Folder() + "/no-thumbnail.heic";
    else if (name == "200mp" && bench::WriteGrid(Folder() + "/grid-200mp.heic", 24, 32))
        path = Folder() + "/grid-200mp.heic";
    made[name] = path;
    // The made files go when the program ends (the folder's name is made before the handler is registered, so it
    // outlives the handler).
    static bool const cleanup = !Folder().empty() && std::atexit([] {
                                                         std::error_code ignored;
                                                         std::filesystem::remove_all(Folder(), ignored);
                                                     }) == 0;
    (void)cleanup;
    return path;
}

using bench::Median;

double Seconds(std::function<bool()> const& work, bool& ok)
{
    return bench::TimeOnce(work, ok);
}

// A child process, its output thrown away: wall seconds and peak resident memory in bytes.
struct IChild
{
    bool m_Ok = false;
    double m_Seconds = 0;
    double m_PeakBytes = 0;
};

IChild Spawn(std::vector<std::string> const& args)
{
    bench::IChildRun const run = bench::RunChild(args);
    if (!run.m_Waited)
        return IChild{};
    return IChild{WIFEXITED(run.m_Status) && WEXITSTATUS(run.m_Status) == 0, run.m_Seconds, run.m_PeakBytes};
}

bool HaveHeifConvert()
{
    static bool const have = std::system("command -v heif-convert >/dev/null 2>&1") == 0;
    return have;
}

IChild HeifConvert(std::string const& file)
{
    return Spawn({"heif-convert", "-q", "92", file, Folder() + "/theirs.jpg"});
}

// The folder of another build's programs, VQ_BENCH_BEFORE; empty: none.
std::string Before()
{
    char const* before = std::getenv("VQ_BENCH_BEFORE");
    return before != nullptr ? before : "";
}

IChild Rundll(std::string const& file, std::string const& rundll = VQ_BENCH_RUNDLL_PATH,
              std::string const& module = VQ_BENCH_MODULE_PATH)
{
    return Spawn({rundll, module + ",HeicToJPEG", file, Folder() + "/cold.jpg", "92", "1"});
}

// A fresh process of the other build converting the file, or none.
std::function<bool(double& seconds, double& peak)> BeforeRundll(std::string const& file)
{
    if (Before().empty())
        return {};
    return [file](double& seconds, double& peak) {
        IChild const c = Rundll(file, Before() + "/rundll", Before() + "/Velquin102.so");
        seconds = c.m_Seconds;
        peak = c.m_PeakBytes;
        return c.m_Ok;
    };
}

HMODULE Module()
{
    static HMODULE const module = ::LoadLibraryW(platform::PosixToInternalPath(VQ_BENCH_MODULE_PATH).c_str());
    return module;
}

bool WarmExport(std::string const& file)
{
    static auto const heicToJpeg =
        Module()
            ? reinterpret_cast<HeicToJPEGWFn>(reinterpret_cast<void (*)()>(::GetProcAddress(Module(), "HeicToJPEGW")))
            : nullptr;
    if (!heicToJpeg)
        return false;
    std::wstring line = platform::Utf8ToUtf32("\"" + file + "\" \"" + Folder() + "/warm.jpg\" 92 1");
    std::vector<wchar_t> text(line.begin(), line.end());
    text.push_back(L'\0');
    return heicToJpeg(nullptr, nullptr, text.data(), 0) == S_OK;
}

bool WicDecode(std::string const& file, double& seconds)
{
    return bench::DecodeThroughWic(file, seconds);
}

// One HEVC decoder per thread, kept between runs as a worker keeps its own.
struct IFloorDecoders
{
    std::vector<AVCodecContext*> m_Contexts;
    IFloorDecoders()
    {
        AVCodec const* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
        unsigned const n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; codec && i < n; ++i)
        {
            AVCodecContext* c = avcodec_alloc_context3(codec);
            c->thread_count = 1;
            if (avcodec_open2(c, codec, nullptr) < 0)
                avcodec_free_context(&c);
            else
                m_Contexts.push_back(c);
        }
    }
    ~IFloorDecoders()
    {
        for (AVCodecContext*& c : m_Contexts)
            avcodec_free_context(&c);
    }
};

bool DecodeOne(AVCodecContext* c, Bytes const& tile, AVPacket* packet, AVFrame* frame)
{
    if (av_new_packet(packet, static_cast<int>(tile.size())) < 0)
        return false;
    std::copy(tile.begin(), tile.end(), packet->data);
    int result = avcodec_send_packet(c, packet);
    av_packet_unref(packet);
    if (result >= 0)
        result = avcodec_receive_frame(c, frame);
    if (result == AVERROR(EAGAIN))
    {
        result = avcodec_send_packet(c, nullptr);
        if (result >= 0)
            result = avcodec_receive_frame(c, frame);
    }
    avcodec_flush_buffers(c);
    bool const ok = result >= 0 && frame->width > 0;
    av_frame_unref(frame);
    return ok;
}

// The file's grid tiles, each one Annex-B stream, read once.
std::vector<Bytes> const& Tiles(std::string const& file)
{
    static std::map<std::string, std::vector<Bytes>> cache;
    std::vector<Bytes>& tiles = cache[file];
    if (tiles.empty())
        if (std::unique_ptr<YHeic> const heic = bench::Model(testsupport::ReadFileBytes(file)))
            for (std::uint32_t id : heic->GetPrimaryInfo()->m_ComponentIDs)
                tiles.push_back(bench::Annex(*heic, id));
    return tiles;
}

bool Floor(std::string const& file)
{
    static IFloorDecoders decoders;
    std::vector<Bytes> const& tiles = Tiles(file);
    if (tiles.empty() || decoders.m_Contexts.empty())
        return false;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    for (AVCodecContext* c : decoders.m_Contexts)
        threads.emplace_back([&, c] {
            AVPacket* packet = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            for (std::size_t i = next++; i < tiles.size(); i = next++)
                if (!DecodeOne(c, tiles[i], packet, frame))
                    ok = false;
            av_frame_free(&frame);
            av_packet_free(&packet);
        });
    for (std::thread& t : threads)
        t.join();
    return ok;
}

// Median seconds of the floor on a file, measured once per file and run.
double FloorMedian(std::string const& file)
{
    static std::map<std::string, double> cache;
    auto it = cache.find(file);
    if (it != cache.end())
        return it->second;
    std::vector<double> times;
    bool ok = Floor(file);
    for (int i = 0; ok && i < EnvInt("VQ_BENCH_ROUNDS", 7); ++i)
        times.push_back(Seconds([&] { return Floor(file); }, ok));
    return cache[file] = ok ? Median(times) : 0.0;
}

// Ours, heif-convert and the other build's (when given) alternately, after one untimed run of each; fills the row's
// counters.
void Interleave(benchmark::State& state, std::string const& file, int rounds,
                std::function<bool(double& seconds, double& peak)> const& ours, bool withFloor, double bitmapBytes = 0,
                std::function<bool(double& seconds, double& peak)> const& before = {})
{
    if (file.empty())
    {
        state.SkipWithError("the file could not be made");
        return;
    }
    double seconds = 0, peak = 0;
    if (!ours(seconds, peak))
    {
        state.SkipWithError("our road failed");
        return;
    }
    bool const theirs = HaveHeifConvert() && HeifConvert(file).m_Ok;
    if (before && !before(seconds, peak))
    {
        state.SkipWithError("the other build failed");
        return;
    }
    // The floor runs in the same rounds, so the multiple of it meets the same load as well.
    bool const floor = withFloor && Floor(File("sample"));
    std::vector<double> mine, ref, peaks, refPeaks, floors, earlier, earlierPeaks;
    for (int i = 0; i < rounds; ++i)
    {
        bool ok = true;
        if (floor)
            floors.push_back(Seconds([] { return Floor(File("sample")); }, ok));
        if (!ours(seconds, peak))
        {
            state.SkipWithError("our road failed");
            return;
        }
        mine.push_back(seconds);
        peaks.push_back(peak);
        if (theirs)
        {
            IChild const c = HeifConvert(file);
            ref.push_back(c.m_Seconds);
            refPeaks.push_back(c.m_PeakBytes);
        }
        if (before)
        {
            if (!before(seconds, peak))
            {
                state.SkipWithError("the other build failed");
                return;
            }
            earlier.push_back(seconds);
            earlierPeaks.push_back(peak);
        }
    }
    for (auto _ : state)
        state.SetIterationTime(Median(mine));
    state.counters["median_ms"] = Median(mine) * 1e3;
    if (!ref.empty())
    {
        state.counters["heif_convert_ms"] = Median(ref) * 1e3;
        state.counters["x_heif_convert"] = Median(mine) / Median(ref);
    }
    if (!earlier.empty())
    {
        state.counters["before_ms"] = Median(earlier) * 1e3;
        state.counters["x_before"] = Median(mine) / Median(earlier);
        if (bitmapBytes > 0)
            state.counters["before_peak_x_bitmap"] = Median(earlierPeaks) / bitmapBytes;
    }
    if (!floors.empty())
    {
        state.counters["floor_ms"] = Median(floors) * 1e3;
        state.counters["x_floor"] = Median(mine) / Median(floors);
    }
    if (bitmapBytes > 0)
    {
        state.counters["peak_x_bitmap"] = Median(peaks) / bitmapBytes;
        if (!refPeaks.empty())
            state.counters["heif_convert_peak_x_bitmap"] = Median(refPeaks) / bitmapBytes;
    }
}

void PrintMachine()
{
    static bool const printed = [] {
        double load[3] = {0, 0, 0};
        ::getloadavg(load, 3);
        std::printf("nproc %u, load average %.1f %.1f %.1f\n", std::thread::hardware_concurrency(), load[0], load[1],
                    load[2]);
        return true;
    }();
    (void)printed;
}

void WarmExportRow(benchmark::State& state, std::string const& name)
{
    PrintMachine();
    std::string const file = File(name);
    Interleave(
        state, file, EnvInt("VQ_BENCH_ROUNDS", 7),
        [&](double& s, double&) {
            bool ok = false;
            s = Seconds([&] { return WarmExport(file); }, ok);
            return ok;
        },
        true);
}

void ColdExportRow(benchmark::State& state, std::string const& name)
{
    PrintMachine();
    std::string const file = File(name);
    Interleave(
        state, file, EnvInt("VQ_BENCH_ROUNDS", 7),
        [&](double& s, double& peak) {
            IChild const c = Rundll(file);
            s = c.m_Seconds;
            peak = c.m_PeakBytes;
            return c.m_Ok;
        },
        true, 0, BeforeRundll(file));
}

void WarmWicDecodeRow(benchmark::State& state)
{
    PrintMachine();
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::string const file = File("sample");
    Interleave(
        state, file, EnvInt("VQ_BENCH_ROUNDS", 7), [&](double& s, double&) { return WicDecode(file, s); }, true);
}

void FloorRow(benchmark::State& state)
{
    PrintMachine();
    double const floor = FloorMedian(File("sample"));
    if (floor <= 0)
    {
        state.SkipWithError("the tiles did not decode");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(floor);
    state.counters["median_ms"] = floor * 1e3;
    state.counters["tiles"] = static_cast<double>(Tiles(File("sample")).size());
}

void Grid200MPRow(benchmark::State& state)
{
    PrintMachine();
    std::string const file = File("200mp");
    std::unique_ptr<YHeic> const heic = file.empty() ? nullptr : bench::Model(testsupport::ReadFileBytes(file));
    double const bitmap = heic ? 3.0 * heic->GetPrimaryInfo()->m_Width * heic->GetPrimaryInfo()->m_Height : 0.0;
    Interleave(
        state, file, EnvInt("VQ_BENCH_BIG_ROUNDS", 3),
        [&](double& s, double& peak) {
            IChild const c = Rundll(file);
            s = c.m_Seconds;
            peak = c.m_PeakBytes;
            return c.m_Ok;
        },
        false, bitmap, BeforeRundll(file));
}
IChild WicDecodeTool(std::string const& tool, std::string const& file)
{
    return Spawn({tool, file, "--out", Folder() + "/wicdecode.png"});
}

void WicDecode200MPRow(benchmark::State& state)
{
    PrintMachine();
    std::string const file = File("200mp");
    std::unique_ptr<YHeic> const heic = file.empty() ? nullptr : bench::Model(testsupport::ReadFileBytes(file));
    if (!heic)
    {
        state.SkipWithError("the file could not be made");
        return;
    }
    double const bitmap = 3.0 * heic->GetPrimaryInfo()->m_Width * heic->GetPrimaryInfo()->m_Height;
    std::string before = std::getenv("VQ_BENCH_WICDECODE_BEFORE") ? std::getenv("VQ_BENCH_WICDECODE_BEFORE") : "";
    if (before.empty() && !Before().empty())
        before = Before() + "/wicdecode";
    std::vector<double> mine, peaks, theirs, theirPeaks;
    for (int i = 0; i < EnvInt("VQ_BENCH_BIG_ROUNDS", 3); ++i)
    {
        IChild const c = WicDecodeTool(VQ_BENCH_WICDECODE_PATH, file);
        if (!c.m_Ok)
        {
            state.SkipWithError("wicdecode failed");
            return;
        }
        mine.push_back(c.m_Seconds);
        peaks.push_back(c.m_PeakBytes);
        if (!before.empty())
        {
            IChild const b = WicDecodeTool(before, file);
            if (!b.m_Ok)
            {
                state.SkipWithError("the other wicdecode failed");
                return;
            }
            theirs.push_back(b.m_Seconds);
            theirPeaks.push_back(b.m_PeakBytes);
        }
    }
    for (auto _ : state)
        state.SetIterationTime(Median(mine));
    state.counters["median_ms"] = Median(mine) * 1e3;
    state.counters["bitmap_mib"] = bitmap / (1 << 20);
    state.counters["peak_mib"] = Median(peaks) / (1 << 20);
    state.counters["peak_x_bitmap"] = Median(peaks) / bitmap;
    if (!theirs.empty())
    {
        state.counters["before_ms"] = Median(theirs) * 1e3;
        state.counters["x_before"] = Median(mine) / Median(theirs);
        state.counters["before_peak_mib"] = Median(theirPeaks) / (1 << 20);
        state.counters["before_peak_x_bitmap"] = Median(theirPeaks) / bitmap;
    }
}
} // namespace

BENCHMARK_CAPTURE(WarmExportRow, sample, std::string("sample"))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(WarmExportRow, no_thumbnail, std::string("no-thumbnail"))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(ColdExportRow, sample, std::string("sample"))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(ColdExportRow, no_thumbnail, std::string("no-thumbnail"))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(WarmWicDecodeRow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(FloorRow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(Grid200MPRow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(WicDecode200MPRow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
