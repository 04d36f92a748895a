// threadhost MODULE THREADS ROUNDS [--export FOLDER] [--thumb] [--as-extra MIB] [--census] [--quiet] [--count FILE]
// [--fork N FOLDER [--forkers M] [--fork-gap-ms G] [--fork-every-ms P [--fork-overlap]] [--fork-for-s T]
// [--fork-wait-s S] [--fork-exit] [--fork-idle] [--kill-first K AT_MS | --stop-first K AT_MS] [--reap-after-s R]]
// [--slow-ms X] [--for-s T] [--threads-for-s T] [--hold FILE [--hold-s H]] [--view-cycle HOLD_MS GAP_MS]
// [--workers N [--workers-after-ms D | --workers-after-threads] [--worker-once FILE]] [--parent-file FILE]
// [--linger-s L] [--late-ms X] [--mark FILE] FILE...
// A host that decodes on several threads at once: loads MODULE, then THREADS threads take the decodes (every FILE,
// ROUNDS times, in turn) from one list, each through the module's imaging decoder (Initialize, GetFrame, every row of
// the frame through CopyPixels; with --thumb then, while it holds the frame, the frame's thumbnail through
// GetThumbnail and CopyPixels) or, with --export, through HeicToJPEGW into FOLDER. With --as-extra it sets an
// address-space limit (RLIMIT_AS) of MIB beyond what it maps once the module is in and its threads have started, before
// any decode. With --census it samples what it maps while it decodes and prints the largest sample: the allocator's
// thread heaps, stacks, large blocks and the reserved space no one can touch. One line a decode ("decode N FILE ok", or
// "failed" with the step and its HRESULT), then "succeeded K of N" (nothing with --quiet; with --count, K is written
// into FILE, and with --thumb a second line "thumbnails A missed M": the thumbnails asked for, of frames that decoded,
// and those not given, then the decodes' times and with --fork the children's, as below, and last the failed decodes'
// lines); exits 0 when every decode succeeded, 1 when one failed, 2 when it could not run. With --fork, M threads (2)
// fork N children in all without exec while the THREADS threads decode, each after a random pause of up to G ms (10)
// once its child before has ended; the decoding threads go over the files again until the last child has ended. With
// --fork-every-ms each forking thread forks a child every P ms instead (the threads' first forks spread over the
// period), or as soon as its child before has ended when that one lived longer (with --fork-overlap every P ms whether
// it has ended or not, a thread of the host waiting for each child), and with --fork-for-s forks none after T seconds.
// A child does one decode of its own, of the files in turn, as the threads do (an export into FOLDER, or a frame
// through the imaging decoder whose pixels' checksum it leaves in FOLDER), then ends with _exit, or with exit under
// --fork-exit (under --fork-idle it ends at once: only the host's decodes and forks are measured). A child that has not
// ended after S seconds (60) is killed. The host then prints "children N converted C failed F hung H wrong W killed K"
// (N the children forked), where a wrong child's JPEG or checksum differs from what the threads' decodes of the same
// file gave and a killed one was ended by SIGKILL from elsewhere (the kernel, for want of memory), "parent decodes D
// median_ms X p90_ms Y max_ms Z" (the threads' decodes) and "forks median_ms X max_ms Y" (how long fork took in the
// host); with --slow-ms, "slow X ms parent P children C child_median_ms Y child_max_ms Z": the threads' decodes and the
// children's lives (from the fork to their end, under --fork-every-ms) of X ms or more. It exits 1 unless every child
// converted right as well.
// With --for-s the threads go over the files again until T seconds have passed. With --hold it first decodes FILE's
// frame through the imaging decoder (every row copied) and holds the decoder and its frame until it ends, as a viewer
// does. With --workers (and --for-s) it forks N workers once its threads have started, a pool of processes: each
// converts or decodes the files in turn as a thread does until T seconds have passed, then ends with _exit; the host
// prints "workers N decodes D succeeded K slow S" (S: of --slow-ms or more). With --linger-s it waits L seconds before
// it ends, holding what the module keeps. Host shapes in a memory group: --threads-for-s stops the threads after T
// seconds, while the workers go on for --for-s; --hold-s lets go of the held frame after H seconds; --view-cycle runs
// a viewer on a thread of its own beside the THREADS (which may be 0): it decodes the first FILE's frame through the
// imaging decoder (every row copied), holds decoder and frame HOLD_MS, lets them go for GAP_MS, and again while the
// threads go on, its decodes counted as theirs; --workers-after-ms forks the workers D ms after the threads start, and
// --workers-after-threads once the threads have ended; with --worker-once each worker converts FILE once, then idles
// until the time is up; --kill-first (--stop-first) sends the first K children SIGKILL (SIGSTOP) AT_MS after their
// fork, and --reap-after-s reaps them (a stopped one killed first) only R seconds after that; with --parent-file the
// threads convert that file alone, while the workers and children take the FILEs. With --late-ms it prints, and writes
// into the count file, "times longest_ms L late R": the longest decode of the threads, the view cycle, the workers
// and the children (a child's life, from its fork to its end, of those that converted or failed; not those killed or
// stopped on purpose, nor hung ones), and the failed ones among them that took X ms or more. With --mark the threads
// write FILE over at each decode's start and end ("start N I" or "end N I": the decode's number, the index of its
// FILE), for a watcher that stops the host in the middle of one; it is meant for one thread.
#include "Files.h"
#include "MemoryGroup.h"
#include "com/ComBase.h"
#include "com/FileStream.h"
#include "wic/WinCodec.h"
#include "win32/Library.h"
#include "win32/PathEdge.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr CLSID kDecoderClass = {0x86E29874, 0xF020, 0x44C8, {0x9E, 0x45, 0xD3, 0x60, 0xCC, 0x87, 0x2B, 0xBC}};
constexpr unsigned long long kMiB = 1ull << 20;

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using EntryW = HRESULT (*)(HWND, HINSTANCE, LPWSTR, int);

template <class T> struct Ref
{
    T* p = nullptr;
    ~Ref()
    {
        if (p)
            p->Release();
    }
    T** Out() { return &p; }
    T* operator->() const { return p; }
};

struct Options
{
    std::string module;
    unsigned threads = 1;
    unsigned rounds = 1;
    std::string exportFolder;
    unsigned long long extra = 0;
    bool limited = false;
    bool census = false;
    bool quiet = false;
    bool thumb = false;
    std::string countFile;
    std::vector<std::string> files;
    unsigned forks = 0;
    std::string forkFolder;
    unsigned forkers = 2;
    unsigned forkGapMs = 10;
    unsigned forkEveryMs = 0;
    unsigned forkForS = 0;
    unsigned slowMs = 0;
    unsigned forkWaitS = 60;
    bool forkOverlap = false;
    bool forkExit = false;
    bool forkIdle = false;
    unsigned forS = 0;
    std::string hold;
    unsigned holdS = 0;
    unsigned viewHoldMs = 0;
    unsigned viewGapMs = 0;
    unsigned threadsForS = 0;
    unsigned workers = 0;
    unsigned workersAfterMs = 0;
    bool workersAfterThreads = false;
    std::string workerOnce;
    std::string parentFile;
    unsigned lingerS = 0;
    unsigned firstChildren = 0;
    unsigned firstAtMs = 0;
    int firstSignal = 0;
    unsigned reapAfterS = 0;
    unsigned lateMs = 0;
    std::string mark;
};

// With --late-ms: the longest decode and the failed ones of the threshold or more.
struct Lateness
{
    double longestMs = 0;
    unsigned late = 0;

    void Add(double ms, bool failed, unsigned lateMs)
    {
        longestMs = std::max(longestMs, ms);
        late += failed && lateMs != 0 && ms >= lateMs ? 1 : 0;
    }
};

// What the census reads, in buffers of its own: the sampler allocates nothing, so it adds no heap to what it counts.
char g_Text[8 << 20];

// Reads a whole /proc file into g_Text; its length, 0 when it cannot be read.
std::size_t ReadProc(char const* path)
{
    int const fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t length = 0;
    while (length + 1 < sizeof g_Text)
    {
        ssize_t const got = ::read(fd, g_Text + length, sizeof g_Text - 1 - length);
        if (got <= 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    ::close(fd);
    g_Text[length] = 0;
    return length;
}

// One reading of what the process maps, from /proc/self/smaps.
struct Census
{
    unsigned long long mapped = 0;
    unsigned long long resident = 0;
    unsigned long long anonymous = 0;
    // Anonymous regions without access (the untouched tails of thread heaps, guard pages).
    unsigned long long reserved = 0;
    // Thread heaps: 64 MiB-aligned anonymous regions whose accessible part and reserved tail make 64 MiB at most.
    unsigned heaps = 0;
    unsigned long long heapsResident = 0;
    // Thread stacks: accessible anonymous regions of 8 MiB behind a guard page.
    unsigned stacks = 0;
    // Other anonymous blocks of 1 MiB or more (pictures, decoder frames, tiles).
    unsigned large = 0;
    unsigned long long largeBytes = 0;
    unsigned threads = 0;
};

Census Read()
{
    Census c;
    if (ReadProc("/proc/self/smaps") == 0)
        return c;
    constexpr unsigned long long kHeap = 64 * kMiB;
    unsigned long long heapStart = 0, heapEnd = 0, lastEnd = 0;
    bool lastGuard = false;
    bool inHeap = false;
    for (char* line = g_Text; *line;)
    {
        char* next = std::strchr(line, '\n');
        if (next)
            *next = 0;
        unsigned long long begin = 0, end = 0;
        char perms[8] = {};
        unsigned long long offset = 0, inode = 0;
        char device[16] = {};
        int consumed = 0;
        if (std::sscanf(line, "%llx-%llx %7s %llx %15s %llu %n", &begin, &end, perms, &offset, device, &inode,
                        &consumed) >= 6)
        {
            unsigned long long const size = end - begin;
            char const* name = line + consumed;
            bool const anon = inode == 0 && *name != '[';
            c.mapped += size;
            inHeap = false;
            if (anon)
            {
                c.anonymous += size;
                bool const none = perms[0] == '-' && perms[1] == '-' && perms[2] == '-';
                if (none)
                    c.reserved += size;
                if (begin % kHeap == 0 && size <= kHeap)
                {
                    // A heap's first region; its reserved tail follows it up to the next 64 MiB.
                    ++c.heaps;
                    heapStart = begin;
                    heapEnd = begin + kHeap;
                    inHeap = true;
                }
                else if (begin >= heapStart && end <= heapEnd && begin == lastEnd)
                    inHeap = true;
                else if (!none && size == 8 * kMiB && lastGuard && begin == lastEnd)
                    ++c.stacks;
                else if (!none && size >= kMiB)
                {
                    ++c.large;
                    c.largeBytes += size;
                }
                lastGuard = none && size == 4096;
            }
            lastEnd = end;
        }
        else if (std::strncmp(line, "Rss:", 4) == 0)
        {
            unsigned long long const kb = std::strtoull(line + 4, nullptr, 10);
            c.resident += kb * 1024;
            if (inHeap)
                c.heapsResident += kb * 1024;
        }
        line = next ? next + 1 : line + std::strlen(line);
    }
    if (ReadProc("/proc/self/status") != 0)
        if (char const* threads = std::strstr(g_Text, "Threads:"))
            c.threads = static_cast<unsigned>(std::strtoul(threads + 8, nullptr, 10));
    return c;
}

unsigned long long MappedNow()
{
    if (ReadProc("/proc/self/status") == 0)
        return 0;
    char const* size = std::strstr(g_Text, "VmSize:");
    return size ? std::strtoull(size + 7, nullptr, 10) * 1024 : 0;
}

// Samples the census until stopped, keeping the one that mapped most.
class Sampler
{
public:
    void Start()
    {
        m_Thread = std::thread([this] {
            while (!m_Stop.load())
            {
                Census const c = Read();
                if (c.mapped > m_Most.mapped)
                    m_Most = c;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    Census Stop()
    {
        m_Stop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        return m_Most;
    }

private:
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    Census m_Most;
};

std::wstring Internal(std::string const& path)
{
    return platform::PosixToInternalPath(path);
}

// What a thread copies the frame's rows into, made before any limit is set.
constexpr std::size_t kBandBytes = 4u << 20;

// Copies the whole source into the band (at most its size); the failing step, or nullptr.
char const* CopyWhole(IWICBitmapSource* source, std::vector<unsigned char>& band, HRESULT& hr)
{
    UINT width = 0, height = 0;
    WICPixelFormatGUID format{};
    hr = source->GetSize(&width, &height);
    if (SUCCEEDED(hr))
        hr = source->GetPixelFormat(&format);
    if (FAILED(hr))
        return "thumbnail GetSize";
    UINT const stride = width * (format == GUID_WICPixelFormat32bppBGRA ? 4 : 3);
    hr = height != 0 && stride <= band.size() / height
             ? source->CopyPixels(nullptr, stride, stride * height, band.data())
             : E_OUTOFMEMORY;
    return FAILED(hr) ? "thumbnail CopyPixels" : nullptr;
}

// Folds bytes into a running checksum (FNV-1a).
void Fold(unsigned long long& sum, unsigned char const* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        sum = (sum ^ bytes[i]) * 1099511628211ull;
}

// A decoder of the file through the imaging decoder, and its first frame; the failing step, or nullptr.
char const* OpenFrame(GetClassObjectFn getClassObject, std::string const& file, Ref<IWICBitmapDecoder>& decoder,
                      Ref<IWICBitmapFrameDecode>& frame, HRESULT& hr)
{
    Ref<IClassFactory> factory;
    hr = getClassObject(kDecoderClass, IID_IClassFactory, reinterpret_cast<void**>(factory.Out()));
    if (FAILED(hr))
        return "DllGetClassObject";
    hr = factory->CreateInstance(nullptr, IID_IWICBitmapDecoder, reinterpret_cast<void**>(decoder.Out()));
    if (FAILED(hr))
        return "CreateInstance";
    Ref<IStream> stream;
    hr = ::SHCreateStreamOnFileEx(Internal(file).c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, 0, FALSE, nullptr,
                                  stream.Out());
    if (FAILED(hr))
        return "open";
    hr = decoder->Initialize(stream.p, WICDecodeMetadataCacheOnDemand);
    if (FAILED(hr))
        return "Initialize";
    hr = decoder->GetFrame(0, frame.Out());
    return FAILED(hr) ? "GetFrame" : nullptr;
}

// One decode through the imaging decoder, its rows copied into the band (and folded into `sum`), and with `thumb` then
// its thumbnail (asked for once the frame has decoded); the failing step, or nullptr. With `decoder` and `frame`
// given, they are kept there.
char const* Decode(GetClassObjectFn getClassObject, std::string const& file, std::vector<unsigned char>& band,
                   HRESULT& hr, bool thumb, bool& thumbAsked, unsigned long long& sum,
                   Ref<IWICBitmapDecoder>* keptDecoder = nullptr, Ref<IWICBitmapFrameDecode>* keptFrame = nullptr)
{
    sum = 1469598103934665603ull;
    thumbAsked = false;
    Ref<IWICBitmapDecoder> ownDecoder;
    Ref<IWICBitmapFrameDecode> ownFrame;
    Ref<IWICBitmapDecoder>& decoder = keptDecoder ? *keptDecoder : ownDecoder;
    Ref<IWICBitmapFrameDecode>& frame = keptFrame ? *keptFrame : ownFrame;
    if (char const* const failed = OpenFrame(getClassObject, file, decoder, frame, hr))
        return failed;
    UINT width = 0, height = 0;
    hr = frame->GetSize(&width, &height);
    if (FAILED(hr))
        return "GetSize";
    WICPixelFormatGUID format{};
    hr = frame->GetPixelFormat(&format);
    if (FAILED(hr))
        return "GetPixelFormat";
    UINT const stride = width * (format == GUID_WICPixelFormat32bppBGRA ? 4 : 3);
    UINT const rows = std::max(1u, std::min(height, static_cast<UINT>(kBandBytes) / std::max(1u, stride)));
    for (UINT top = 0; top < height; top += rows)
    {
        UINT const count = std::min(rows, height - top);
        WICRect const rect = {0, static_cast<INT>(top), static_cast<INT>(width), static_cast<INT>(count)};
        hr = frame->CopyPixels(&rect, stride, count * stride, band.data());
        if (FAILED(hr))
            return "CopyPixels";
        Fold(sum, band.data(), static_cast<std::size_t>(count) * stride);
    }
    if (!thumb)
        return nullptr;
    thumbAsked = true;
    Ref<IWICBitmapSource> thumbnail;
    hr = frame->GetThumbnail(thumbnail.Out());
    return FAILED(hr) ? "GetThumbnail" : CopyWhole(thumbnail.p, band, hr);
}

// One conversion through the export into the folder; the failing step, or nullptr.
char const* Export(EntryW entry, std::string const& file, std::string const& destination, HRESULT& hr)
{
    std::wstring line = L"\"" + Internal(file) + L"\" \"" + Internal(destination) + L"\" 92 true";
    hr = entry(nullptr, nullptr, line.data(), 1);
    return hr == S_OK ? nullptr : "HeicToJPEGW";
}

int Usage()
{
    std::fprintf(stderr, "usage: threadhost MODULE THREADS ROUNDS [--export FOLDER] [--thumb] [--as-extra MIB] "
                         "[--census] [--quiet] [--count FILE] [--fork N FOLDER [--forkers M] [--fork-gap-ms G] "
                         "[--fork-every-ms P [--fork-overlap]] [--fork-for-s T] [--fork-wait-s S] [--fork-exit] "
                         "[--fork-idle] [--kill-first K AT_MS | --stop-first K AT_MS] [--reap-after-s R]] "
                         "[--slow-ms X] [--for-s T] [--threads-for-s T] [--hold FILE [--hold-s H]] "
                         "[--view-cycle HOLD_MS GAP_MS] [--workers N [--workers-after-ms D | --workers-after-threads] "
                         "[--worker-once FILE]] [--parent-file FILE] [--linger-s L] [--late-ms X] [--mark FILE] "
                         "FILE...\n");
    return 2;
}

bool Parse(int argc, char** argv, Options& o)
{
    if (argc < 5)
        return false;
    o.module = argv[1];
    o.threads = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    o.rounds = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    for (int i = 4; i < argc; ++i)
    {
        std::string const arg = argv[i];
        if (arg == "--export" && i + 1 < argc)
            o.exportFolder = argv[++i];
        else if (arg == "--as-extra" && i + 1 < argc)
        {
            o.extra = std::strtoull(argv[++i], nullptr, 10) * kMiB;
            o.limited = true;
        }
        else if (arg == "--census")
            o.census = true;
        else if (arg == "--thumb")
            o.thumb = true;
        else if (arg == "--quiet")
            o.quiet = true;
        else if (arg == "--count" && i + 1 < argc)
            o.countFile = argv[++i];
        else if (arg == "--fork" && i + 2 < argc)
        {
            o.forks = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
            o.forkFolder = argv[++i];
        }
        else if (arg == "--forkers" && i + 1 < argc)
            o.forkers = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--fork-gap-ms" && i + 1 < argc)
            o.forkGapMs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--fork-every-ms" && i + 1 < argc)
            o.forkEveryMs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--fork-for-s" && i + 1 < argc)
            o.forkForS = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--slow-ms" && i + 1 < argc)
            o.slowMs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--fork-wait-s" && i + 1 < argc)
            o.forkWaitS = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--fork-exit")
            o.forkExit = true;
        else if (arg == "--fork-overlap")
            o.forkOverlap = true;
        else if (arg == "--fork-idle")
            o.forkIdle = true;
        else if (arg == "--for-s" && i + 1 < argc)
            o.forS = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--hold" && i + 1 < argc)
            o.hold = argv[++i];
        else if (arg == "--workers" && i + 1 < argc)
            o.workers = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--linger-s" && i + 1 < argc)
            o.lingerS = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--hold-s" && i + 1 < argc)
            o.holdS = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--view-cycle" && i + 2 < argc)
        {
            o.viewHoldMs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
            o.viewGapMs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        }
        else if (arg == "--threads-for-s" && i + 1 < argc)
            o.threadsForS = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--workers-after-ms" && i + 1 < argc)
            o.workersAfterMs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--workers-after-threads")
            o.workersAfterThreads = true;
        else if (arg == "--worker-once" && i + 1 < argc)
            o.workerOnce = argv[++i];
        else if (arg == "--parent-file" && i + 1 < argc)
            o.parentFile = argv[++i];
        else if ((arg == "--kill-first" || arg == "--stop-first") && i + 2 < argc)
        {
            o.firstSignal = arg == "--kill-first" ? SIGKILL : SIGSTOP;
            o.firstChildren = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
            o.firstAtMs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        }
        else if (arg == "--reap-after-s" && i + 1 < argc)
            o.reapAfterS = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--late-ms" && i + 1 < argc)
            o.lateMs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--mark" && i + 1 < argc)
            o.mark = argv[++i];
        else if (arg.rfind("--", 0) == 0)
            return false;
        else
            o.files.push_back(arg);
    }
    return (o.threads != 0 || o.workers != 0 || o.viewHoldMs != 0 || o.forks != 0) && o.rounds != 0 &&
           !o.files.empty() && (o.forks == 0 || o.forkers != 0) && (o.workers == 0 || o.forS != 0);
}

// How a child made by fork ended.
enum class ChildEnd
{
    Converted,
    Failed,
    Hung,
    Killed
};

ChildEnd EndOf(int status)
{
    return status == 0 ? ChildEnd::Converted : status == -1 ? ChildEnd::Hung : ChildEnd::Failed;
}

// Waits for a child at most `seconds`, then kills it as hung; one ended by SIGKILL from elsewhere was killed.
ChildEnd AwaitEnd(pid_t child, unsigned seconds)
{
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;)
    {
        pid_t const ended = ::waitpid(child, &status, WNOHANG);
        if (ended < 0)
            return ChildEnd::Failed;
        if (ended == child)
            break;
        if (std::chrono::steady_clock::now() >= until)
        {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return ChildEnd::Hung;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 0 ? ChildEnd::Converted : ChildEnd::Failed;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? ChildEnd::Killed : ChildEnd::Failed;
}

// Milliseconds from `start` to now.
double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}
} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!Parse(argc, argv, o))
        return Usage();
    if (o.quiet && std::freopen("/dev/null", "w", stdout) == nullptr)
        return 2;
    HMODULE module = ::LoadLibraryW(Internal(o.module).c_str());
    if (module == nullptr)
    {
        std::fprintf(stderr, "threadhost: cannot load %s (error %u)\n", o.module.c_str(), ::GetLastError());
        return 2;
    }
    auto const getClassObject =
        reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void (*)()>(::GetProcAddress(module, "DllGetClassObject")));
    auto const entry = reinterpret_cast<EntryW>(reinterpret_cast<void (*)()>(::GetProcAddress(module, "HeicToJPEGW")));
    if (getClassObject == nullptr || entry == nullptr)
        return 2;
    bool const exporting = !o.exportFolder.empty();
    Ref<IWICBitmapDecoder> heldDecoder;
    Ref<IWICBitmapFrameDecode> heldFrame;
    if (!o.hold.empty())
    {
        std::vector<unsigned char> band(kBandBytes);
        HRESULT hr = S_OK;
        bool asked = false;
        unsigned long long sum = 0;
        if (char const* const failed =
                Decode(getClassObject, o.hold, band, hr, false, asked, sum, &heldDecoder, &heldFrame))
        {
            std::fprintf(stderr, "threadhost: cannot hold %s: %s 0x%08x\n", o.hold.c_str(), failed,
                         static_cast<unsigned>(hr));
            return 2;
        }
    }
    std::vector<std::string> work;
    for (unsigned r = 0; r < o.rounds; ++r)
    {
        if (!o.parentFile.empty())
            work.push_back(o.parentFile);
        else
            work.insert(work.end(), o.files.begin(), o.files.end());
    }
    std::vector<std::string> destinations;
    for (std::size_t n = 0; n < work.size(); ++n)
        destinations.push_back(o.exportFolder + "/" + std::to_string(n) + ".jpg");

    // The threads start and make their first allocations (their heaps are the host's) before the limit is set.
    std::mutex gate;
    std::condition_variable changed;
    unsigned ready = 0;
    bool go = false;
    std::atomic<std::size_t> next{0};
    std::atomic<unsigned> succeeded{0};
    std::atomic<unsigned> thumbsAsked{0}, thumbsMissed{0};
    std::mutex print;
    // The failed decodes' lines ("WHAT failed STEP 0xHRESULT"), printed and written to the count file as well. Call
    // with `print` held.
    std::vector<std::string> failures;
    auto const failure = [&](std::string const& what, char const* step, HRESULT hr) {
        char code[16];
        std::snprintf(code, sizeof code, " 0x%08x", static_cast<unsigned>(hr));
        failures.push_back(what + " failed " + step + code);
        std::printf("%s\n", failures.back().c_str());
    };
    // With --fork: the decodes go on until the last child has ended; what each gave (a file's checksum, its JPEG's
    // bytes) and how long it took.
    std::atomic<bool> forking{o.forks != 0};
    std::atomic<std::size_t> decodes{0};
    std::vector<unsigned long long> sums(o.files.size(), 0);
    std::vector<double> times, forkTimes;
    Lateness lateness;
    // With --mark: a decode's start or end, written over the file's first bytes (a line of one width).
    int const markFd = o.mark.empty() ? -1 : ::open(o.mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto const mark = [&](char const* what, std::size_t n, std::size_t item) {
        if (markFd < 0)
            return;
        char line[48];
        int const length = std::snprintf(line, sizeof line, "%-5s %12zu %6zu\n", what, n, item % o.files.size());
        bool const written = ::pwrite(markFd, line, static_cast<std::size_t>(length), 0) == length;
        static_cast<void>(written);
    };
    // With --for-s: when the threads and the workers stop taking files.
    std::chrono::steady_clock::time_point until;
    std::chrono::steady_clock::time_point threadsUntil;
    auto const goOn = [&](std::size_t n) {
        auto const now = std::chrono::steady_clock::now();
        if (o.threadsForS != 0)
            return now < threadsUntil;
        return n < work.size() || forking.load() || (o.forS != 0 && now < until);
    };
    auto const worker = [&] {
        std::vector<unsigned char> band(kBandBytes);
        {
            std::unique_lock<std::mutex> lock(gate);
            ++ready;
            changed.notify_all();
            changed.wait(lock, [&] { return go; });
        }
        for (std::size_t n = next++; goOn(n); n = next++)
        {
            std::size_t const item = n % work.size();
            HRESULT hr = S_OK;
            bool thumbAsked = false;
            unsigned long long sum = 0;
            mark("start", n, item);
            auto const start = std::chrono::steady_clock::now();
            char const* const failed = exporting
                                           ? Export(entry, work[item], destinations[item], hr)
                                           : Decode(getClassObject, work[item], band, hr, o.thumb, thumbAsked, sum);
            double const ms = MsSince(start);
            mark("end", n, item);
            ++decodes;
            if (!failed)
                ++succeeded;
            if (thumbAsked)
                ++thumbsAsked;
            if (thumbAsked && failed)
                ++thumbsMissed;
            std::lock_guard<std::mutex> lock(print);
            times.push_back(ms);
            lateness.Add(ms, failed != nullptr, o.lateMs);
            if (!failed)
                sums[item % o.files.size()] = sum;
            if (failed)
                failure("decode " + std::to_string(n) + " " + work[item], failed, hr);
            else
                std::printf("decode %zu %s ok\n", n, work[item].c_str());
            std::fflush(stdout);
        }
    };
    // With --view-cycle: a viewer that holds each frame a while, then lets it go a while, as long as the threads go on.
    auto const viewer = [&] {
        std::vector<unsigned char> band(kBandBytes);
        {
            std::unique_lock<std::mutex> lock(gate);
            changed.wait(lock, [&] { return go; });
        }
        for (std::size_t n = 0; goOn(work.size()); ++n)
        {
            HRESULT hr = S_OK;
            bool thumbAsked = false;
            unsigned long long sum = 0;
            auto const start = std::chrono::steady_clock::now();
            char const* failed = nullptr;
            {
                Ref<IWICBitmapDecoder> decoder;
                Ref<IWICBitmapFrameDecode> frame;
                failed = Decode(getClassObject, o.files[0], band, hr, false, thumbAsked, sum, &decoder, &frame);
                double const ms = MsSince(start);
                ++decodes;
                if (!failed)
                    ++succeeded;
                {
                    std::lock_guard<std::mutex> lock(print);
                    times.push_back(ms);
                    lateness.Add(ms, failed != nullptr, o.lateMs);
                    if (failed)
                        failure("view " + std::to_string(n), failed, hr);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(o.viewHoldMs));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(o.viewGapMs));
        }
    };
    // A child made by fork does one decode of the files in turn, with nothing of the host's but what it was given.
    std::atomic<unsigned> forked{0};
    std::atomic<unsigned> made{0};
    std::atomic<unsigned> childEnds[4] = {{0}, {0}, {0}, {0}};
    auto const childDecode = [&](unsigned k) {
        if (o.forkIdle)
            ::_exit(0);
        std::size_t const file = k % o.files.size();
        std::string const out = o.forkFolder + "/child" + std::to_string(k);
        HRESULT hr = S_OK;
        bool thumbAsked = false;
        unsigned long long sum = 0;
        std::vector<unsigned char> band(kBandBytes);
        bool ok = exporting ? Export(entry, o.files[file], out + ".jpg", hr) == nullptr
                            : Decode(getClassObject, o.files[file], band, hr, false, thumbAsked, sum) == nullptr;
        if (ok && !exporting)
        {
            std::string const text = std::to_string(sum);
            int const fd = ::open((out + ".sum").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0)
                ::close(fd);
        }
        if (o.forkExit)
            std::exit(ok ? 0 : 1);
        ::_exit(ok ? 0 : 1);
    };
    // A child that converts the k-th file and never returns; the parent counts it made.
    auto const forkOne = [&](unsigned k) {
        pid_t const child = ::fork();
        if (child == 0)
            childDecode(k);
        ++made;
        return child;
    };
    auto const forker = [&](unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<unsigned> pause(0, o.forkGapMs * 1000);
        for (unsigned k = forked++; k < o.forks; k = forked++)
        {
            std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
            auto const start = std::chrono::steady_clock::now();
            pid_t const child = forkOne(k);
            double const ms = MsSince(start);
            {
                std::lock_guard<std::mutex> lock(print);
                forkTimes.push_back(ms);
            }
            ChildEnd const end =
                child < 0 ? ChildEnd::Failed : EndOf(testsupport::AwaitChild(child, std::chrono::seconds(o.forkWaitS)));
            ++childEnds[static_cast<int>(end)];
            std::lock_guard<std::mutex> lock(print);
            if (end == ChildEnd::Converted || end == ChildEnd::Failed)
                lateness.Add(MsSince(start), end == ChildEnd::Failed, o.lateMs);
        }
    };
    // With --fork-every-ms: a child every period, or as soon as the one before has ended when it lived longer (with
    // --fork-overlap every period, a waiting thread for each child); with --fork-for-s none after that many seconds.
    std::vector<double> childTimes;
    auto const awaitChild = [&](pid_t child, std::chrono::steady_clock::time_point start, double forkMs, unsigned k) {
        // With --kill-first or --stop-first: the first children are killed or stopped a while after their fork, and
        // reaped (a stopped one killed first) only a while after that.
        if (child > 0 && k < o.firstChildren)
        {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(o.firstAtMs));
            ::kill(child, o.firstSignal);
            std::this_thread::sleep_for(std::chrono::seconds(o.reapAfterS));
            if (o.firstSignal != SIGKILL)
                ::kill(child, SIGKILL);
        }
        ChildEnd const end = child < 0 ? ChildEnd::Failed : AwaitEnd(child, o.forkWaitS);
        ++childEnds[static_cast<int>(end)];
        std::lock_guard<std::mutex> lock(print);
        forkTimes.push_back(forkMs);
        childTimes.push_back(MsSince(start));
        if (k >= o.firstChildren && (end == ChildEnd::Converted || end == ChildEnd::Failed))
            lateness.Add(childTimes.back(), end == ChildEnd::Failed, o.lateMs);
    };
    auto const periodicForker = [&](unsigned index) {
        std::vector<std::thread> waiters;
        auto const period = std::chrono::milliseconds(o.forkEveryMs);
        auto const first = std::chrono::steady_clock::now();
        auto next = first + period * index / o.forkers;
        for (unsigned k = forked++; k < o.forks; k = forked++)
        {
            std::this_thread::sleep_until(next);
            auto const start = std::chrono::steady_clock::now();
            if (o.forkForS != 0 && start - first >= std::chrono::seconds(o.forkForS))
                break;
            next = start + period;
            pid_t const child = forkOne(k);
            double const ms = MsSince(start);
            if (o.forkOverlap)
                waiters.emplace_back(awaitChild, child, start, ms, k);
            else
                awaitChild(child, start, ms, k);
        }
        for (std::thread& waiter : waiters)
            waiter.join();
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < o.threads; ++t)
        threads.emplace_back(worker);
    Sampler sampler;
    {
        std::unique_lock<std::mutex> lock(gate);
        changed.wait(lock, [&] { return ready == o.threads; });
        if (o.census)
            sampler.Start();
        if (o.limited)
        {
            unsigned long long const limit = MappedNow() + o.extra;
            struct rlimit const value = {limit, limit};
            if (::setrlimit(RLIMIT_AS, &value) != 0)
                std::_Exit(2);
            std::printf("limit %llu MiB\n", limit / kMiB);
        }
        until = std::chrono::steady_clock::now() + std::chrono::seconds(o.forS);
        go = true;
        changed.notify_all();
    }
    // With --workers: a pool of processes forked now (or later, as asked), each taking the files in turn until the time
    // is up (with --worker-once converting one file, then idling), and telling its decodes, those that succeeded, the
    // slow ones, the late failures and its longest decode (ms) through a pipe.
    struct Worker
    {
        pid_t pid = -1;
        int pipe = -1;
    };
    std::vector<Worker> pool;
    auto const forkWorkers = [&] {
        for (unsigned w = 0; w < o.workers; ++w)
        {
            int ends[2] = {-1, -1};
            if (::pipe2(ends, O_CLOEXEC) != 0)
                break;
            pid_t const child = ::fork();
            if (child == 0)
            {
                unsigned counts[5] = {0, 0, 0, 0, 0};
                Lateness own;
                std::vector<unsigned char> band(kBandBytes);
                for (std::size_t n = 0; std::chrono::steady_clock::now() < until; ++n)
                {
                    if (!o.workerOnce.empty() && n != 0)
                    {
                        std::this_thread::sleep_until(until);
                        break;
                    }
                    std::string const& file = o.workerOnce.empty() ? o.files[n % o.files.size()] : o.workerOnce;
                    std::string const out =
                        o.exportFolder + "/worker" + std::to_string(w) + "-" + std::to_string(n) + ".jpg";
                    HRESULT hr = S_OK;
                    bool thumbAsked = false;
                    unsigned long long sum = 0;
                    auto const start = std::chrono::steady_clock::now();
                    bool const ok = exporting
                                        ? Export(entry, file, out, hr) == nullptr
                                        : Decode(getClassObject, file, band, hr, false, thumbAsked, sum) == nullptr;
                    ::unlink(out.c_str());
                    double const ms = MsSince(start);
                    own.Add(ms, !ok, o.lateMs);
                    ++counts[0];
                    counts[1] += ok ? 1 : 0;
                    counts[2] += o.slowMs != 0 && ms >= o.slowMs ? 1 : 0;
                }
                counts[3] = own.late;
                counts[4] = static_cast<unsigned>(std::ceil(own.longestMs));
                ssize_t const written = ::write(ends[1], counts, sizeof counts);
                ::_exit(written == static_cast<ssize_t>(sizeof counts) ? 0 : 1);
            }
            ::close(ends[1]);
            pool.push_back({child, ends[0]});
        }
    };
    threadsUntil = std::chrono::steady_clock::now() + std::chrono::seconds(o.threadsForS);
    std::thread view;
    if (o.viewHoldMs != 0)
        view = std::thread(viewer);
    // With --hold-s: the held frame and its decoder let go of after a while.
    std::thread letGo;
    if (o.holdS != 0 && heldFrame.p != nullptr)
        letGo = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::seconds(o.holdS));
            heldFrame.p->Release();
            heldFrame.p = nullptr;
            heldDecoder.p->Release();
            heldDecoder.p = nullptr;
        });
    if (!o.workersAfterThreads)
    {
        if (o.workersAfterMs != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(o.workersAfterMs));
        forkWorkers();
    }
    std::vector<std::thread> forkers;
    for (unsigned t = 0; o.forks != 0 && t < o.forkers; ++t)
    {
        if (o.forkEveryMs != 0)
            forkers.emplace_back(periodicForker, t);
        else
            forkers.emplace_back(forker, 1234567u + t * 7919u);
    }
    for (std::thread& thread : forkers)
        thread.join();
    forking = false;
    for (std::thread& thread : threads)
        thread.join();
    if (view.joinable())
        view.join();
    if (letGo.joinable())
        letGo.join();
    if (o.workersAfterThreads)
    {
        until = std::chrono::steady_clock::now() + std::chrono::seconds(o.forS);
        forkWorkers();
    }
    unsigned pooled[3] = {0, 0, 0};
    for (Worker const& w : pool)
    {
        unsigned counts[5] = {0, 0, 0, 0, 0};
        if (::read(w.pipe, counts, sizeof counts) == static_cast<ssize_t>(sizeof counts))
        {
            for (int i = 0; i < 3; ++i)
                pooled[i] += counts[i];
            lateness.late += counts[3];
            lateness.longestMs = std::max(lateness.longestMs, static_cast<double>(counts[4]));
        }
        ::close(w.pipe);
        ::waitpid(w.pid, nullptr, 0);
    }
    if (markFd >= 0)
        ::close(markFd);
    if (o.census)
    {
        Census const c = sampler.Stop();
        std::printf("census mapped %llu MiB resident %llu MiB anonymous %llu MiB reserved %llu MiB threads %u heaps %u "
                    "(resident %llu MiB) stacks %u large %u (%llu MiB)\n",
                    c.mapped / kMiB, c.resident / kMiB, c.anonymous / kMiB, c.reserved / kMiB, c.threads, c.heaps,
                    c.heapsResident / kMiB, c.stacks, c.large, c.largeBytes / kMiB);
        Census const after = Read();
        std::printf("after mapped %llu MiB anonymous %llu MiB reserved %llu MiB heaps %u stacks %u\n",
                    after.mapped / kMiB, after.anonymous / kMiB, after.reserved / kMiB, after.heaps, after.stacks);
    }
    std::printf("succeeded %u of %zu\n", succeeded.load(), decodes.load());
    unsigned wrong = 0;
    for (unsigned k = 0; k < made.load(); ++k)
    {
        std::size_t const file = k % o.files.size();
        std::string const out = o.forkFolder + "/child" + std::to_string(k);
        if (exporting ? ::access((out + ".jpg").c_str(), F_OK) == 0 &&
                            testsupport::ReadFileText(out + ".jpg") != testsupport::ReadFileText(destinations[file])
                      : ::access((out + ".sum").c_str(), F_OK) == 0 &&
                            testsupport::ReadFileText(out + ".sum") != std::to_string(sums[file]))
            ++wrong;
    }
    std::string const children = "children " + std::to_string(made.load()) + " converted " +
                                 std::to_string(childEnds[static_cast<int>(ChildEnd::Converted)].load()) + " failed " +
                                 std::to_string(childEnds[static_cast<int>(ChildEnd::Failed)].load()) + " hung " +
                                 std::to_string(childEnds[static_cast<int>(ChildEnd::Hung)].load()) + " wrong " +
                                 std::to_string(wrong) + " killed " +
                                 std::to_string(childEnds[static_cast<int>(ChildEnd::Killed)].load());
    char parent[160];
    std::snprintf(parent, sizeof parent, "parent decodes %zu median_ms %.1f p90_ms %.1f max_ms %.1f", times.size(),
                  Percentile(times, 0.5), Percentile(times, 0.9), Percentile(times, 1.0));
    char forks[160];
    std::snprintf(forks, sizeof forks, "forks median_ms %.1f max_ms %.1f", Percentile(forkTimes, 0.5),
                  Percentile(forkTimes, 1.0));
    // With --slow-ms: the conversions of the threads and of the children (a child's life) that took that long or more.
    auto const slow = [&](std::vector<double> const& list) {
        return std::count_if(list.begin(), list.end(), [&](double ms) { return ms >= o.slowMs; });
    };
    char slowLine[160];
    std::snprintf(slowLine, sizeof slowLine,
                  "slow %u ms parent %td children %td child_median_ms %.1f child_max_ms %.1f", o.slowMs, slow(times),
                  slow(childTimes), Percentile(childTimes, 0.5), Percentile(childTimes, 1.0));
    char workers[160];
    std::snprintf(workers, sizeof workers, "workers %u decodes %u succeeded %u slow %u", o.workers, pooled[0],
                  pooled[1], pooled[2]);
    if (o.forks != 0)
        std::printf("%s\n%s\n%s\n", children.c_str(), parent, forks);
    if (o.workers != 0)
        std::printf("%s\n", workers);
    if (o.slowMs != 0)
        std::printf("%s\n", slowLine);
    char timesLine[96];
    std::snprintf(timesLine, sizeof timesLine, "times longest_ms %.0f late %u", std::ceil(lateness.longestMs),
                  lateness.late);
    if (o.lateMs != 0)
        std::printf("%s\n", timesLine);
    if (!o.countFile.empty())
        if (std::FILE* count = std::fopen(o.countFile.c_str(), "w"))
        {
            std::fprintf(count, "%u\n", succeeded.load());
            if (o.thumb)
                std::fprintf(count, "thumbnails %u missed %u\n", thumbsAsked.load(), thumbsMissed.load());
            std::fprintf(count, "%s\n", parent);
            if (o.forks != 0)
                std::fprintf(count, "%s\n%s\n", children.c_str(), forks);
            if (o.slowMs != 0)
                std::fprintf(count, "%s\n", slowLine);
            if (o.workers != 0)
                std::fprintf(count, "%s\n", workers);
            if (o.lateMs != 0)
                std::fprintf(count, "%s\n", timesLine);
            for (std::string const& line : failures)
                std::fprintf(count, "%s\n", line.c_str());
            std::fclose(count);
        }
    if (o.lingerS != 0)
        std::this_thread::sleep_for(std::chrono::seconds(o.lingerS));
    bool const childrenRight = childEnds[static_cast<int>(ChildEnd::Converted)].load() == made.load() && wrong == 0;
    return succeeded.load() == decodes.load() && childrenRight && pooled[1] == pooled[0] ? 0 : 1;
}
