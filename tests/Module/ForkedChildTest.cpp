// Children made by fork without exec, in a process whose other threads use the module: each finds the module's locks
// free and what they guard whole, and converts as a fresh process would, whatever those threads held at the fork.
#include "AppLogTest.h"
#include "ComPtr.h"
#include "Environment.h"
#include "Files.h"
#include "HeicToJPEG.h"
#include "MemoryGroup.h"
#include "Samples.h"
#include "ForkFixtures.h"
#include "Sanitized.h"
#include "TempFolder.h"
#include "YAppSettings.h"
#include "YGfx/YHeicRoom.h"
#include "YLogger/YLogObserver.h"
#include "YDebugTools/YDebugTools.h"
#include "YLogger/YLogger.h"
#include "YMedia/YFFmpeg/YFFmpeg.h"
#include "YWICHEICBitmapDecoder.h"
#include "com/MemoryStream.h"
#include "wic/WinCodec.h"
#include "win32/ForkSafety.h"
#include "win32/PathEdge.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using forktests::Convert;
using forktests::kChildWait;

constexpr unsigned long long kMiB = 1ull << 20;
// How long a fork is watched for waiting on a thread that holds a lock.
constexpr auto kForkWatch = 300ms;

std::string const& Photo()
{
    static std::string const photo = testsupport::Sample("iphone_grid_rot.heic");
    return photo;
}

bool WaitFor(std::function<bool()> const& done, std::chrono::seconds most = kChildWait)
{
    auto const until = std::chrono::steady_clock::now() + most;
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Holds the thread that writes a line holding the text (in the process that made it) until let go: that thread is
// then inside the logger's delivery, where the application log writes its file.
class LineHold : public YLogObserver
{
public:
    explicit LineHold(std::wstring text) : YLogObserver(IE_Type_Sync), m_Process(::getpid()), m_Text(std::move(text))
    {
        SetChannel(~0ull);
        g_Logger.Attach(this);
    }
    ~LineHold() override
    {
        Release();
        DetachFromAllSubjects();
    }

    bool OnUpdate(YObsMessageV2 const& message) override
    {
        auto const* data = dynamic_cast<YLogger::ILogData const*>(message.GetData());
        if (::getpid() != m_Process || data == nullptr || data->m_Data.m_Text.find(m_Text) == std::wstring::npos)
            return true;
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Entered = true;
        m_Changed.notify_all();
        m_Changed.wait(lock, [this] { return m_Released; });
        return true;
    }
    void Clear() override {}

    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, kChildWait, [this] { return m_Entered; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Released = true;
        m_Changed.notify_all();
    }

private:
    pid_t const m_Process;
    std::wstring const m_Text;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Entered = false;
    bool m_Released = false;
};

class ForkedChild : public AppLogTest
{
protected:
    // A child forked from a thread of its own while another thread converts the photo, held inside a write of the JPEG
    // with the conversion's files open: `work` runs in the child, its answer the child's exit status. Answers what the
    // parent saw: the conversion held, the fork done, the parent's JPEG (the reference's bytes or others), the child's
    // status.
    std::string ForkBesideAHeldConversion(std::function<int()> const& work);
};

// A fork made once, in the process named, by a hook the module calls from inside a conversion: the child's pid in the
// parent, 0 in the child, -1 until then.
std::atomic<pid_t> g_ForkingProcess{0};
std::atomic<pid_t> g_ForkedFromInside{-1};

void ForkFromInside()
{
    pid_t expected = -1;
    if (::getpid() == g_ForkingProcess.load() && g_ForkedFromInside.compare_exchange_strong(expected, 0))
        g_ForkedFromInside = ::fork();
}

// Forks once on the thread that writes the next chunk of a file in the folder named, after the write's handle was
// checked and before the write is made: the child makes the write, as that thread would, and ends.
std::atomic<bool> g_ForkAtWrite{false};
std::string g_WrittenFolder;
std::atomic<pid_t> g_WritingChild{-1};

bool InWrittenFolder(int fd)
{
    char target[4096];
    std::string const link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t const n = ::readlink(link.c_str(), target, sizeof target);
    std::string const path(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    return path.size() > g_WrittenFolder.size() && path.compare(0, g_WrittenFolder.size(), g_WrittenFolder) == 0 &&
           path.find('/', g_WrittenFolder.size()) == std::string::npos;
}

// Or holds that thread inside the write, its conversion's files open, until let go.
std::atomic<bool> g_HoldAtWrite{false};
std::mutex g_HoldMutex;
std::condition_variable g_HoldChanged;
int g_HeldDescriptor = -1;
bool g_LetGo = false;
} // namespace

extern "C" ssize_t write(int fd, void const* data, size_t size)
{
    if (size >= 16384 && g_ForkAtWrite.load() && InWrittenFolder(fd) && g_ForkAtWrite.exchange(false))
    {
        pid_t const child = ::fork();
        if (child == 0)
            ::_exit(::syscall(SYS_write, fd, data, size) == static_cast<ssize_t>(size) ? 0 : 1);
        g_WritingChild = child;
    }
    if (size >= 16384 && g_HoldAtWrite.load() && InWrittenFolder(fd) && g_HoldAtWrite.exchange(false))
    {
        std::unique_lock<std::mutex> lock(g_HoldMutex);
        g_HeldDescriptor = fd;
        g_HoldChanged.notify_all();
        g_HoldChanged.wait(lock, [] { return g_LetGo; });
    }
    return ::syscall(SYS_write, fd, data, size);
}

namespace
{
// Forks from inside the delivery of the first line that holds the text, the logger's lock held by the forking thread.
class ForkOnLine : public YLogObserver
{
public:
    explicit ForkOnLine(std::wstring text) : YLogObserver(IE_Type_Sync), m_Text(std::move(text))
    {
        SetChannel(~0ull);
        g_Logger.Attach(this);
    }
    ~ForkOnLine() override { DetachFromAllSubjects(); }

    bool OnUpdate(YObsMessageV2 const& message) override
    {
        auto const* data = dynamic_cast<YLogger::ILogData const*>(message.GetData());
        if (data != nullptr && data->m_Data.m_Text.find(m_Text) != std::wstring::npos)
            ForkFromInside();
        return true;
    }
    void Clear() override {}

private:
    std::wstring const m_Text;
};
} // namespace

// A thread inside the FFmpeg load holds the load's lock (and its destination's claim) until the loader is let go; a
// child forked meanwhile converts to the same destination and to one of its own once it can, as the parent does.
TEST_F(ForkedChild, ConvertsWhileItsParentIsInsideTheFFmpegLoad)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    std::string const gateLibrary = m_Folder.Path("libvqloadgate.so");
    testsupport::WriteFileBytes(gateLibrary, testsupport::ReadFileBytes(VQ_LOAD_GATE_LIBRARY));
    ASSERT_EQ(0, ::chmod(gateLibrary.c_str(), 0755));
    std::string const gate = m_Folder.Path("gate");
    ASSERT_EQ(0, ::mkfifo(gate.c_str(), 0600));
    testsupport::EnvGuard env;
    env.Set("VQ_LOAD_GATE", gate);
    env.Set("VQ_LOAD_GATE_ENTERED", m_Folder.Path("entered"));
    auto config = YFFmpeg::DefaultLoadConfig();
    config.m_Folder = m_Folder.Internal() + L"\\";
    config.m_FileNames[0] = L"libvqloadgate.so";
    YFFmpeg::ResetForTests(config);

    std::string const destination = m_Folder.Path("parent.jpg");
    HRESULT parent = E_FAIL;
    std::thread loading([&] { parent = Convert(Photo(), destination); });
    bool const entered = WaitFor([&] { return ::access(m_Folder.Path("entered").c_str(), F_OK) == 0; });
    std::optional<forktests::ForkAside> fork;
    bool waited = false;
    if (entered)
        fork.emplace([&] {
            return Convert(Photo(), destination) == S_OK && Convert(Photo(), m_Folder.Path("child.jpg")) == S_OK ? 0
                                                                                                                 : 1;
        });
    if (fork)
        waited = !fork->ForkedWithin(kForkWatch);
    // The loader reads the gate once it has opened it.
    int let = -1;
    bool const opened = entered && WaitFor([&] { return (let = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
    bool const letGo = opened && ::write(let, "g", 1) == 1;
    if (let >= 0)
        ::close(let);
    loading.join();
    ASSERT_TRUE(entered);
    ASSERT_TRUE(letGo);
    EXPECT_TRUE(waited);
    EXPECT_EQ(0, fork->Child());
    EXPECT_EQ(S_OK, parent);
    EXPECT_EQ(testsupport::ReadFileBytes(destination), testsupport::ReadFileBytes(m_Folder.Path("child.jpg")));
    YFFmpeg::ResetForTests(YFFmpeg::DefaultLoadConfig());
}

// A thread inside the logger's delivery of a line (where the application log writes its file) holds the logger; a
// child forked meanwhile logs (its log's header, a damaged file's failure) and converts once the line is written, and
// gives the bytes the parent does.
TEST_F(ForkedChild, ConvertsWhileItsParentIsWritingTheLog)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    std::string const reference = m_Folder.Path("reference.jpg");
    ASSERT_EQ(S_OK, Convert(Photo(), reference));
    LineHold hold(L"a line being written");
    std::thread writing([] { YLogLine(LOG_CH_WARNING) << "a line being written"; });
    bool const entered = hold.WaitEntered();
    std::optional<forktests::ForkAside> fork;
    bool waited = false;
    if (entered)
        fork.emplace([&] {
            return Convert(testsupport::Sample("corrupted.heic"), m_Folder.Path("damaged.jpg")) == E_FAIL &&
                           Convert(Photo(), m_Folder.Path("child.jpg")) == S_OK
                       ? 0
                       : 1;
        });
    if (fork)
        waited = !fork->ForkedWithin(kForkWatch);
    hold.Release();
    writing.join();
    ASSERT_TRUE(entered);
    EXPECT_TRUE(waited);
    EXPECT_EQ(0, fork->Child());
    EXPECT_EQ(testsupport::ReadFileBytes(reference), testsupport::ReadFileBytes(m_Folder.Path("child.jpg")));
}

// A hook of the module's own forks from inside a conversion, its thread holding some of the module's locks (the FFmpeg
// load's and the logger's while an observer takes the load's line) or none (a measure hook): the fork does not wait
// for those locks, the parent's conversion ends as it would have, and the child's one thread goes on from where it
// forked: the conversion's files are the parent's, so there it fails, having written nothing; the child's next
// conversion, once it has caught up on what its fork left for later, gives the parent's bytes.
TEST_F(ForkedChild, ConvertsWhenForkedFromInsideACall)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    std::string const reference = m_Folder.Path("reference.jpg");
    ASSERT_EQ(S_OK, Convert(Photo(), reference));
    struct ICase
    {
        char const* m_Name;
        std::function<std::function<void()>()> m_Install; // answers what removes the hook
    };
    ICase const cases[] = {
        {"an observer of the FFmpeg load's line",
         [] {
             YFFmpeg::ResetForTests(YFFmpeg::DefaultLoadConfig());
             auto observer = std::make_shared<ForkOnLine>(L"Load from - ");
             return [observer]() mutable { observer.reset(); };
         }},
        {"a measure hook",
         [] {
             auto const previous = YHeicRoom::SetMeasureHook([](YHeicRoom::IMeasure&, bool) { ForkFromInside(); });
             return [previous] { YHeicRoom::SetMeasureHook(previous); };
         }},
    };
    // Each case in a process of its own, ended when it hangs.
    for (ICase const& c : cases)
    {
        std::string const seen = testsupport::InChildWithin(
            [&] {
                std::string const destination = m_Folder.Path("converted.jpg");
                pid_t const parent = ::getpid();
                g_ForkingProcess = parent;
                g_ForkedFromInside = -1;
                std::function<void()> const remove = c.m_Install();
                HRESULT const converted = Convert(Photo(), destination);
                if (::getpid() != parent)
                {
                    // The child's thread went on with the conversion, whose files are its parent's: it failed there,
                    // writing nothing. Then the module serves the child as a fresh process.
                    std::string const own = m_Folder.Path("child.jpg");
                    bool const again = Convert(Photo(), own) == S_OK &&
                                       testsupport::ReadFileBytes(own) == testsupport::ReadFileBytes(reference);
                    ::_exit(converted == E_FAIL && again ? 0 : 1);
                }
                remove();
                pid_t const child = g_ForkedFromInside.load();
                std::string answer = converted == S_OK ? "converted" : "failed";
                answer += child <= 0                                        ? ", no child"
                          : testsupport::AwaitChild(child, kChildWait) == 0 ? ", the child converted"
                                                                            : ", the child failed";
                bool const same = testsupport::ReadFileBytes(reference) == testsupport::ReadFileBytes(destination);
                return answer + (same ? ", same bytes" : ", other bytes");
            },
            kChildWait * 2);
        EXPECT_EQ("converted, the child converted, same bytes", seen) << c.m_Name;
    }
}

// A fork on the thread that writes the JPEG, between the check of the write's handle and the write: the child's copy of
// the descriptor writes nowhere, so the parent's JPEG has the bytes it has without the fork.
TEST_F(ForkedChild, AWriteInFlightAtTheForkLeavesTheParentsJpegAsItIs)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    std::string const reference = m_Folder.Path("reference.jpg");
    ASSERT_EQ(S_OK, Convert(Photo(), reference));
    std::string const seen = testsupport::InChildWithin(
        [&] {
            std::string const destination = m_Folder.Path("converted.jpg");
            g_WrittenFolder = m_Folder.Path() + "/";
            g_WritingChild = -1;
            g_ForkAtWrite = true;
            HRESULT const converted = Convert(Photo(), destination);
            g_ForkAtWrite = false;
            pid_t const child = g_WritingChild.load();
            std::string answer = converted == S_OK ? "converted" : "failed";
            answer += child <= 0                                        ? ", no child"
                      : testsupport::AwaitChild(child, kChildWait) == 0 ? ", the child wrote"
                                                                        : ", the child failed";
            bool const same = testsupport::ReadFileBytes(reference) == testsupport::ReadFileBytes(destination);
            return answer + (same ? ", same bytes" : ", other bytes");
        },
        kChildWait * 2);
    EXPECT_EQ("converted, the child wrote, same bytes", seen);
}

std::string ForkedChild::ForkBesideAHeldConversion(std::function<int()> const& work)
{
    std::string const reference = m_Folder.Path("reference.jpg");
    if (Convert(Photo(), reference) != S_OK)
        return "no reference";
    std::string const destination = m_Folder.Path("converted.jpg");
    g_WrittenFolder = m_Folder.Path() + "/";
    {
        std::lock_guard<std::mutex> lock(g_HoldMutex);
        g_HeldDescriptor = -1;
        g_LetGo = false;
    }
    g_HoldAtWrite = true;
    HRESULT converted = E_FAIL;
    std::thread converting([&] { converted = Convert(Photo(), destination); });
    bool held = false;
    {
        std::unique_lock<std::mutex> lock(g_HoldMutex);
        held = g_HoldChanged.wait_for(lock, kChildWait, [] { return g_HeldDescriptor >= 0; });
    }
    g_HoldAtWrite = false;
    std::optional<forktests::ForkAside> fork;
    bool forked = false;
    if (held)
    {
        fork.emplace(work);
        forked = fork->ForkedWithin(std::chrono::duration_cast<std::chrono::milliseconds>(kChildWait));
    }
    {
        std::lock_guard<std::mutex> lock(g_HoldMutex);
        g_LetGo = true;
        g_HoldChanged.notify_all();
    }
    converting.join();
    std::string answer = held ? "held" : "not held";
    answer += forked ? ", forked" : ", not forked";
    bool const same =
        converted == S_OK && testsupport::ReadFileBytes(reference) == testsupport::ReadFileBytes(destination);
    answer += same ? ", same bytes" : ", other bytes";
    return answer + ", the child's status " + std::to_string(fork ? fork->Child() : -3);
}

namespace
{
// What a daemon or a pool's worker does first: every descriptor it inherited closed by number, but the standard ones.
void CloseInherited()
{
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) == 0)
        return;
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    for (rlim_t fd = 3; fd < limit.rlim_cur; ++fd)
        ::close(static_cast<int>(fd));
}
} // namespace

// A child forked while another thread converts closes what it inherited by number, so its own pipes take the numbers
// the conversion's files had; a grandchild it forks writes into each of 16 pipes, and every byte arrives: nothing of
// its parent's is marked as the library's in the child.
TEST_F(ForkedChild, ThatClosesWhatItInheritedKeepsEveryByteOfItsOwnPipesInItsChildren)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    constexpr int kPipes = 16;
    std::string const seen = ForkBesideAHeldConversion([] {
        int const held = g_HeldDescriptor;
        CloseInherited();
        int ends[kPipes][2];
        bool reused = false;
        for (auto& end : ends)
        {
            if (::pipe(end) != 0)
                return 2;
            reused = reused || end[0] == held || end[1] == held;
        }
        if (!reused)
            return 3;
        pid_t const grandchild = ::fork();
        if (grandchild == 0)
        {
            bool all = true;
            for (int i = 0; i < kPipes; ++i)
            {
                char const byte = static_cast<char>('a' + i);
                all = ::write(ends[i][1], &byte, 1) == 1 && all;
            }
            ::_exit(all ? 0 : 1);
        }
        for (auto& end : ends)
            ::close(end[1]);
        int const wrote = grandchild > 0 ? testsupport::AwaitChild(grandchild, kChildWait) : -3;
        int arrived = 0;
        for (int i = 0; i < kPipes; ++i)
        {
            char byte = 0;
            arrived += ::read(ends[i][0], &byte, 1) == 1 && byte == 'a' + i ? 1 : 0;
        }
        return wrote == 0 && arrived == kPipes ? 0 : 1;
    });
    EXPECT_EQ("held, forked, same bytes, the child's status 0", seen);
}

// The same child forks a child of its own that converts as a fresh process does: the JPEG's bytes, sent through a pipe
// at the number the conversion's file had, are the reference's.
TEST_F(ForkedChild, ThatClosesWhatItInheritedHasChildrenThatConvertAsAFreshProcessDoes)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    std::string const seen = ForkBesideAHeldConversion([this] {
        int const held = g_HeldDescriptor;
        CloseInherited();
        int const reader = testsupport::PipeWritingAt(held);
        if (reader < 0)
            return 2;
        pid_t const grandchild = ::fork();
        if (grandchild == 0)
        {
            std::string const own = m_Folder.Path("grandchild.jpg");
            std::vector<unsigned char> const bytes =
                Convert(Photo(), own) == S_OK ? testsupport::ReadFileBytes(own) : std::vector<unsigned char>();
            std::size_t sent = 0;
            while (sent < bytes.size())
            {
                ssize_t const n = ::write(held, bytes.data() + sent, bytes.size() - sent);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            ::_exit(!bytes.empty() && sent == bytes.size() ? 0 : 1);
        }
        ::close(held);
        std::vector<unsigned char> got;
        unsigned char chunk[65536];
        for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;)
            got.insert(got.end(), chunk, chunk + n);
        int const converted = grandchild > 0 ? testsupport::AwaitChild(grandchild, kChildWait) : -3;
        return converted == 0 && got == testsupport::ReadFileBytes(m_Folder.Path("reference.jpg")) ? 0 : 1;
    });
    EXPECT_EQ("held, forked, same bytes, the child's status 0", seen);
}

// A thread that forks holding a lock of the module waits for the locks ranked before it that other threads hold only
// while those go on, and about a second at most in all, however many it gives up; it waits for none that no other
// thread holds. Here the forking thread holds the debug tools' pointer lock, and another thread, sleeping, the
// logger's three locks.
TEST_F(ForkedChild, AForkFromInsideACallWaitsAtMostAboutASecondInAll)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    auto const forkTakes = [](bool othersHold) {
        YThreadTools::ITLockable* const logger[] = {&g_Logger, &g_Logger.ObserverListLock(), &g_Logger.AnswerLock()};
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false, done = false;
        std::thread other([&] {
            if (othersHold)
                for (YThreadTools::ITLockable* lock : logger)
                    lock->Lock();
            std::unique_lock<std::mutex> hold(mutex);
            held = true;
            changed.notify_all();
            changed.wait(hold, [&] { return done; });
            hold.unlock();
            if (othersHold)
                for (YThreadTools::ITLockable* lock : logger)
                    lock->Unlock();
        });
        {
            std::unique_lock<std::mutex> hold(mutex);
            changed.wait(hold, [&] { return held; });
        }
        YDebugTools::m_PointerMapLock.Lock();
        auto const start = std::chrono::steady_clock::now();
        pid_t const child = ::fork();
        if (child == 0)
            ::_exit(0);
        auto const took = std::chrono::steady_clock::now() - start;
        YDebugTools::m_PointerMapLock.Unlock();
        {
            std::lock_guard<std::mutex> hold(mutex);
            done = true;
            changed.notify_all();
        }
        other.join();
        EXPECT_EQ(0, testsupport::AwaitChild(child, kChildWait));
        return std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    };
    EXPECT_LT(forkTakes(false), 500);
    long long const beside = forkTakes(true);
    EXPECT_GE(beside, 900);
    EXPECT_LT(beside, 1800);
}

// A child may not use its parent's decoder, frame or thumbnail (their pictures' pages are dropped in a memory group,
// and read as zeros there): what would hand it their pixels answers WINCODEC_ERR_WRONGSTATE, and the parent's objects
// go on answering the parent as before.
TEST_F(ForkedChild, MayNotReadItsParentsFramesOrThumbnails)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    std::string const photo = testsupport::ReadFileText(Photo());
    ComPtr<IWICBitmapDecoder> decoder;
    decoder.Attach(new YWICHEICBitmapDecoder());
    ComPtr<IStream> stream;
    stream.Attach(SHCreateMemStream(reinterpret_cast<BYTE const*>(photo.data()), static_cast<UINT>(photo.size())));
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICBitmapSource> thumbnail;
    UINT width = 0, height = 0, thumbWidth = 0, thumbHeight = 0;
    ASSERT_EQ(S_OK, decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand));
    ASSERT_EQ(S_OK, decoder->GetFrame(0, frame.ReleaseAndGetAddressOf()));
    ASSERT_EQ(S_OK, frame->GetSize(&width, &height));
    ASSERT_EQ(S_OK, frame->GetThumbnail(thumbnail.ReleaseAndGetAddressOf()));
    ASSERT_EQ(S_OK, thumbnail->GetSize(&thumbWidth, &thumbHeight));
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    std::vector<unsigned char> thumb(static_cast<std::size_t>(thumbWidth) * thumbHeight * 3);
    auto const copyFrame = [&] {
        return frame->CopyPixels(nullptr, width * 3, static_cast<UINT>(pixels.size()), pixels.data());
    };
    auto const copyThumb = [&] {
        return thumbnail->CopyPixels(nullptr, thumbWidth * 3, static_cast<UINT>(thumb.size()), thumb.data());
    };
    ASSERT_EQ(S_OK, copyFrame());
    ASSERT_EQ(S_OK, copyThumb());
    std::vector<unsigned char> const parentPixels = pixels;
    pid_t const child = ::fork();
    if (child == 0)
    {
        ComPtr<IWICBitmapFrameDecode> again;
        ComPtr<IWICBitmapSource> otherThumb;
        int failed = 0;
        failed |= copyFrame() == WINCODEC_ERR_WRONGSTATE ? 0 : 1;
        failed |= copyThumb() == WINCODEC_ERR_WRONGSTATE ? 0 : 2;
        failed |= decoder->GetFrame(0, again.ReleaseAndGetAddressOf()) == WINCODEC_ERR_WRONGSTATE ? 0 : 4;
        failed |= frame->GetThumbnail(otherThumb.ReleaseAndGetAddressOf()) == WINCODEC_ERR_WRONGSTATE ? 0 : 8;
        ::_exit(failed);
    }
    ASSERT_GT(child, 0);
    // 1: the frame's pixels, 2: the thumbnail's, 4: the decoder's frame again, 8: the frame's thumbnail again.
    EXPECT_EQ(0, testsupport::AwaitChild(child, kChildWait));
    std::fill(pixels.begin(), pixels.end(), 0);
    EXPECT_EQ(S_OK, copyFrame());
    EXPECT_TRUE(pixels == parentPixels);
    EXPECT_EQ(S_OK, copyThumb());
    ComPtr<IWICBitmapFrameDecode> again;
    EXPECT_EQ(S_OK, decoder->GetFrame(0, again.ReleaseAndGetAddressOf()));
}

// What a parent made and never decoded is a child's to use: a decoder initialised in the parent, and a frame it handed
// out but whose pixels and thumbnail no one asked for, decode in the child, giving the pixels and the thumbnail a fresh
// decoder gives there; the parent's objects go on answering the parent.
TEST_F(ForkedChild, MayDecodeWhatItsParentMadeAndNeverDecoded)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    std::string const photo = testsupport::ReadFileText(Photo());
    auto const open = [&photo](ComPtr<IWICBitmapDecoder>& decoder) {
        decoder.Attach(new YWICHEICBitmapDecoder());
        ComPtr<IStream> stream;
        stream.Attach(SHCreateMemStream(reinterpret_cast<BYTE const*>(photo.data()), static_cast<UINT>(photo.size())));
        return decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand);
    };
    // The frame's pixels and its thumbnail's, as a checksum each; 0 when a step failed.
    auto const decode = [](IWICBitmapFrameDecode* frame) {
        UINT width = 0, height = 0, thumbWidth = 0, thumbHeight = 0;
        ComPtr<IWICBitmapSource> thumbnail;
        std::pair<unsigned long long, unsigned long long> sums{0, 0};
        if (frame->GetSize(&width, &height) != S_OK)
            return sums;
        std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
        if (frame->CopyPixels(nullptr, width * 3, static_cast<UINT>(pixels.size()), pixels.data()) != S_OK ||
            frame->GetThumbnail(thumbnail.ReleaseAndGetAddressOf()) != S_OK ||
            thumbnail->GetSize(&thumbWidth, &thumbHeight) != S_OK)
            return sums;
        std::vector<unsigned char> thumb(static_cast<std::size_t>(thumbWidth) * thumbHeight * 3);
        if (thumbnail->CopyPixels(nullptr, thumbWidth * 3, static_cast<UINT>(thumb.size()), thumb.data()) != S_OK)
            return sums;
        auto const sum = [](std::vector<unsigned char> const& bytes) {
            unsigned long long value = 1469598103934665603ull;
            for (unsigned char byte : bytes)
                value = (value ^ byte) * 1099511628211ull;
            return value;
        };
        sums = {sum(pixels), sum(thumb)};
        return sums;
    };
    ComPtr<IWICBitmapDecoder> initialised, handedOut, fresh;
    ComPtr<IWICBitmapFrameDecode> frame, freshFrame;
    ASSERT_EQ(S_OK, open(initialised));
    ASSERT_EQ(S_OK, open(handedOut));
    ASSERT_EQ(S_OK, handedOut->GetFrame(0, frame.ReleaseAndGetAddressOf()));
    pid_t const child = ::fork();
    if (child == 0)
    {
        int failed = 0;
        ComPtr<IWICBitmapFrameDecode> first;
        failed |= initialised->GetFrame(0, first.ReleaseAndGetAddressOf()) == S_OK ? 0 : 1;
        auto const expected = open(fresh) == S_OK && fresh->GetFrame(0, freshFrame.ReleaseAndGetAddressOf()) == S_OK
                                  ? decode(freshFrame.Get())
                                  : std::make_pair(0ull, 0ull);
        failed |= expected.first != 0 ? 0 : 2;
        failed |= first && decode(first.Get()) == expected ? 0 : 4;
        failed |= decode(frame.Get()) == expected ? 0 : 8;
        ::_exit(failed);
    }
    ASSERT_GT(child, 0);
    // 1: the decoder initialised in the parent handed out no frame, 2: a fresh decoder did not decode, 4: the frame of
    // the decoder initialised in the parent, 8: the frame handed out in the parent, did not decode as the fresh one.
    EXPECT_EQ(0, testsupport::AwaitChild(child, kChildWait));
    ComPtr<IWICBitmapFrameDecode> again;
    ASSERT_EQ(S_OK, initialised->GetFrame(0, again.ReleaseAndGetAddressOf()));
    EXPECT_NE(0u, decode(again.Get()).first);
    EXPECT_NE(0u, decode(frame.Get()).first);
}

// The room a child plans with is what its own thread holds: another thread's decode in flight at the fork, which has
// written none of the pages the child shares, is not the child's, and what the forking thread held it gives back as it
// would have in the parent.
TEST_F(ForkedChild, CountsOnlyTheRoomItsOwnThreadHolds)
{
    auto const previous = YHeicRoom::SetMeasureHook([](YHeicRoom::IMeasure& measure, bool) {
        measure.m_Group = true;
        measure.m_GroupLimit = 8192 * kMiB;
        measure.m_GroupShared = 0;
    });
    unsigned long long before = 0;
    ASSERT_TRUE(YHeicRoom::Left(before));
    std::mutex mutex;
    std::condition_variable changed;
    bool taken = false, done = false;
    std::thread other([&] {
        YHeicRoom::IReservation reservation;
        bool const took = reservation.Take(1024 * kMiB);
        std::unique_lock<std::mutex> lock(mutex);
        taken = took;
        changed.notify_all();
        changed.wait(lock, [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, kChildWait, [&] { return taken; });
    }
    std::optional<YHeicRoom::IReservation> own;
    own.emplace();
    bool const tookOwn = own->Take(256 * kMiB);
    unsigned long long parent = 0;
    YHeicRoom::Left(parent);
    std::string const seen = testsupport::InChildWithin(
        [&] {
            unsigned long long left = 0;
            YHeicRoom::Left(left);
            std::string answer = std::to_string((before - left) / kMiB) + " MiB less";
            own.reset();
            YHeicRoom::Left(left);
            answer += ", then " + std::to_string((before - left) / kMiB);
            // All of the room, at once: no thread of the child holds any for it to wait for.
            YHeicRoom::IWait none(std::chrono::steady_clock::duration::zero());
            YHeicRoom::IReservation all;
            answer += all.Enter(before, &none) ? ", all taken" : ", all refused";
            return answer;
        },
        kChildWait);
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        changed.notify_all();
    }
    other.join();
    own.reset();
    YHeicRoom::SetMeasureHook(previous);
    ASSERT_TRUE(taken);
    ASSERT_TRUE(tookOwn);
    EXPECT_EQ(1280u, (before - parent) / kMiB);
    EXPECT_EQ("256 MiB less, then 0, all taken", seen);
}

// A child's lines go to a log of its own: its parent's log is neither written, closed nor removed by it, whatever the
// child's end does with its own.
TEST_F(ForkedChild, LeavesItsParentsLogAsItIs)
{
    OpenAppLog(true);
    YLogLine(LOG_CH_INFO) << "the parent's line";
    std::vector<std::string> const files = Files(Logs());
    ASSERT_EQ(1u, files.size());
    std::string const parentLog = Logs() + "/" + files[0];
    std::string const written = testsupport::ReadFileText(parentLog);
    std::string const seen = testsupport::InChildWithin(
        [&] {
            HRESULT const converted = Convert(Photo(), m_Folder.Path("child.jpg"));
            YLogLine(LOG_CH_WARNING) << "the child's warning";
            // What the module's unload does at the child's end.
            CloseAppLog();
            return converted == S_OK ? "converted" : "failed";
        },
        kChildWait);
    EXPECT_EQ("converted", seen);
    EXPECT_EQ(written, testsupport::ReadFileText(parentLog));
    std::vector<std::string> const after = Files(Logs());
    ASSERT_EQ(2u, after.size());
    std::string const childLog = Logs() + "/" + (after[0] == files[0] ? after[1] : after[0]);
    std::string const child = testsupport::ReadFileText(childLog);
    EXPECT_NE(std::string::npos, child.find("the child's warning"));
    EXPECT_EQ(std::string::npos, child.find("the parent's line"));

    YLogLine(LOG_CH_WARNING) << "the parent's warning";
    CloseAppLog();
    std::string const closed = testsupport::ReadFileText(parentLog);
    EXPECT_NE(std::string::npos, closed.find("the parent's line"));
    EXPECT_NE(std::string::npos, closed.find("the parent's warning"));
    EXPECT_EQ(std::string::npos, closed.find("the child's warning"));
    std::size_t const end = closed.find("Log closed gracefully.");
    EXPECT_NE(std::string::npos, end);
    EXPECT_EQ(std::string::npos, closed.find("Log closed gracefully.", end + 1));
}

// Every lock the fork handlers take, taken as they take them, again and again, while threads convert, decode through
// the imaging decoder, open and close the log and load FFmpeg: no path holds a lock while it takes one that comes
// before it (ThreadSanitizer reports an order that some path inverts), and nothing waits for ever: every thread gets
// on, however slow the machine (a hang ends the wait at its bound).
TEST(ForkLocks, AreTakenInAnOrderNoPathInverts)
{
    testsupport::TempFolder folder;
    testsupport::EnvGuard programData("PROGRAMDATA", folder.Path("data"));
    CloseAppLog();
    YFFmpeg::ResetForTests(YFFmpeg::DefaultLoadConfig());
    auto const previous = YHeicRoom::SetMeasureHook([](YHeicRoom::IMeasure& measure, bool) {
        measure.m_Group = true;
        measure.m_GroupLimit = 65536 * kMiB;
    });
    std::vector<unsigned char> const photo = testsupport::ReadFileBytes(testsupport::Sample("single_451x461.heic"));
    std::atomic<bool> stop{false};
    std::atomic<unsigned> failures{0}, rounds{0};
    // What each of the other threads got done.
    std::atomic<unsigned> done[4] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            std::string const destination = folder.Path("out" + std::to_string(t) + ".jpg");
            while (!stop.load())
            {
                failures += Convert(testsupport::Sample("single_451x461.heic"), destination) == S_OK ? 0 : 1;
                ++done[t];
            }
        });
    threads.emplace_back([&] {
        while (!stop.load())
        {
            ComPtr<IWICBitmapDecoder> decoder;
            decoder.Attach(new YWICHEICBitmapDecoder());
            ComPtr<IStream> stream;
            stream.Attach(SHCreateMemStream(photo.data(), static_cast<UINT>(photo.size())));
            ComPtr<IWICBitmapFrameDecode> frame;
            UINT width = 0, height = 0;
            bool ok = SUCCEEDED(decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand)) &&
                      SUCCEEDED(decoder->GetFrame(0, frame.ReleaseAndGetAddressOf())) &&
                      SUCCEEDED(frame->GetSize(&width, &height));
            std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
            ok =
                ok && SUCCEEDED(frame->CopyPixels(nullptr, width * 3, static_cast<UINT>(pixels.size()), pixels.data()));
            failures += ok ? 0 : 1;
            ++done[2];
        }
    });
    threads.emplace_back([&] {
        while (!stop.load())
        {
            OpenAppLog(false);
            YLogLine(LOG_CH_WARNING) << "a warning kept";
            CloseAppLog();
            ++done[3];
        }
    });
    threads.emplace_back([&] {
        while (!stop.load())
        {
            platform::TakeForkLocks();
            platform::GiveForkLocks();
            ++rounds;
            std::this_thread::sleep_for(1ms);
        }
    });
    // Rounds of the fork's locks, and what each other thread got done meanwhile.
    auto const gotOn = [&] {
        return rounds.load() >= 20 &&
               std::all_of(std::begin(done), std::end(done), [](auto const& n) { return n.load() >= 2; });
    };
    bool const allGotOn = WaitFor(gotOn, 3 * kChildWait);
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    YHeicRoom::SetMeasureHook(previous);
    CloseAppLog();
    EXPECT_EQ(0u, failures.load());
    EXPECT_TRUE(allGotOn) << rounds.load() << " rounds; conversions " << done[0].load() << " and " << done[1].load()
                          << ", decodes " << done[2].load() << ", logs " << done[3].load();
}
