// What a child made by fork may do with the imaging objects its parent made: every call answers, and every release
// returns, whatever the parent's threads had done with them or were doing at the fork. The child frees what is its
// own and leaves what its parent's threads hold as it is.
#include "AppLogTest.h"
#include "ComObjectBase.h"
#include "ComPtr.h"
#include "ForkFixtures.h"
#include "Samples.h"
#include "YGfx/YHeicRoom.h"
#include "YLimits.h"
#include "YWICHEICBitmapDecoder.h"
#include "com/MemoryStream.h"
#include "wic/WinCodec.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using forktests::kChildWait;

constexpr unsigned long long kMiB = 1ull << 20;

std::vector<unsigned char> const& Photo()
{
    static std::vector<unsigned char> const photo = testsupport::SampleBytes("iphone_grid_rot.heic");
    return photo;
}

unsigned long long Checksum(std::vector<unsigned char> const& bytes)
{
    unsigned long long value = 1469598103934665603ull;
    for (unsigned char byte : bytes)
        value = (value ^ byte) * 1099511628211ull;
    return value;
}

// The pixels of a bitmap source as a checksum; 0 when they could not be copied.
unsigned long long Pixels(IWICBitmapSource* source)
{
    UINT width = 0, height = 0;
    if (source->GetSize(&width, &height) != S_OK)
        return 0;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    if (source->CopyPixels(nullptr, width * 3, static_cast<UINT>(pixels.size()), pixels.data()) != S_OK)
        return 0;
    return Checksum(pixels);
}

// The answer of a frame's metadata reader for the photo's camera model: its text, or the call's failure.
std::wstring CameraModel(IWICMetadataQueryReader* reader)
{
    PROPVARIANT value{};
    HRESULT const hr = reader->GetMetadataByName(L"System.Photo.CameraModel", &value);
    std::wstring const text = hr == S_OK && value.vt == VT_LPWSTR ? value.pwszVal : L"failed";
    PropVariantClear(&value);
    return text;
}

// A decoder of the photo through a stream of its bytes; null when it did not initialise.
ComPtr<IWICBitmapDecoder> OpenPhoto()
{
    ComPtr<IWICBitmapDecoder> decoder;
    decoder.Attach(new YWICHEICBitmapDecoder());
    ComPtr<IStream> stream;
    stream.Attach(SHCreateMemStream(Photo().data(), static_cast<UINT>(Photo().size())));
    if (decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand) != S_OK)
        decoder.Reset();
    return decoder;
}

// Every kind of object a host gets from the module for a photo, each used as a host uses it: the frame's pixels copied,
// its thumbnail's too, its metadata read.
struct IPhotoObjects
{
    ComPtr<IWICBitmapDecoder> m_Decoder;
    ComPtr<IWICBitmapFrameDecode> m_Frame;
    ComPtr<IWICBitmapSource> m_Thumbnail;
    ComPtr<IWICMetadataQueryReader> m_Reader;
    unsigned long long m_Pixels = 0;
    unsigned long long m_ThumbPixels = 0;
    std::wstring m_Model;

    bool Decode()
    {
        m_Decoder = OpenPhoto();
        if (!m_Decoder || m_Decoder->GetFrame(0, m_Frame.ReleaseAndGetAddressOf()) != S_OK ||
            m_Frame->GetThumbnail(m_Thumbnail.ReleaseAndGetAddressOf()) != S_OK ||
            m_Frame->GetMetadataQueryReader(m_Reader.ReleaseAndGetAddressOf()) != S_OK)
            return false;
        m_Pixels = Pixels(m_Frame.Get());
        m_ThumbPixels = Pixels(m_Thumbnail.Get());
        m_Model = CameraModel(m_Reader.Get());
        return m_Pixels != 0 && m_ThumbPixels != 0 && m_Model != L"failed";
    }
    // Lets go of one of them: 0 the decoder, 1 the frame, 2 the thumbnail, 3 the reader.
    void Release(int which)
    {
        switch (which)
        {
        case 0:
            m_Decoder.Reset();
            break;
        case 1:
            m_Frame.Reset();
            break;
        case 2:
            m_Thumbnail.Reset();
            break;
        default:
            m_Reader.Reset();
        }
    }
};

// The figures of a memory group, so that decodes set room aside and hold it, beside another process that holds room
// (which keeps its margin free for this one: a decode short of the room by no more than that may take part of it, while
// this process holds room too). Its usage leaves room for everything, unless a test says otherwise.
constexpr unsigned long long kGroupLimit = 8192 * kMiB;
std::atomic<unsigned long long> g_GroupUsage{0};

void RoomyGroup(YHeicRoom::IMeasure& measure, bool)
{
    measure.m_Group = true;
    measure.m_GroupLimit = kGroupLimit;
    measure.m_GroupUsage = g_GroupUsage.load();
    measure.m_GroupShared = 0;
    measure.m_GroupOthersHolding = 1;
}

// Holds the thread named, in the process that named it, at its next measure of the room, until let go: that thread
// is then inside a decode, holding its frame's lock. Measures elsewhere read the roomy group.
struct IMeasureHold
{
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    pid_t m_Process = 0;
    std::thread::id m_Thread;
    bool m_Entered = false;
    bool m_LetGo = false;
};
IMeasureHold g_Hold;

void HoldAtMeasure(YHeicRoom::IMeasure& measure, bool heaps)
{
    RoomyGroup(measure, heaps);
    if (::getpid() != g_Hold.m_Process)
        return;
    std::unique_lock<std::mutex> lock(g_Hold.m_Mutex);
    if (std::this_thread::get_id() != g_Hold.m_Thread || g_Hold.m_Entered)
        return;
    g_Hold.m_Entered = true;
    g_Hold.m_Changed.notify_all();
    g_Hold.m_Changed.wait(lock, [] { return g_Hold.m_LetGo; });
}

// The children's exit statuses, each waited for until one deadline for all (a child still running then is killed).
std::vector<int> AwaitAll(std::vector<pid_t> const& children)
{
    auto const until = std::chrono::steady_clock::now() + kChildWait;
    std::vector<int> statuses;
    for (pid_t child : children)
    {
        auto const left = std::chrono::duration_cast<std::chrono::seconds>(until - std::chrono::steady_clock::now());
        statuses.push_back(child > 0 ? testsupport::AwaitChild(child, std::max(left, std::chrono::seconds(0))) : -3);
    }
    return statuses;
}

class ForkedChildObjects : public AppLogTest
{
protected:
    void TearDown() override
    {
        YHeicRoom::SetMeasureHook(nullptr);
        AppLogTest::TearDown();
    }
};
} // namespace

// The parent decodes a photo (its frame's pixels, its thumbnail's, its metadata) on the thread that forks or on
// another, with or without a memory group, and forks a child for each order in which the four objects can be let go:
// each child releases them in its order, and every release returns. The child then holds no room and the module no
// object, as before the parent made them: the child freed what was its own and left what its parent's threads held.
// The parent's objects answer as before.
TEST_F(ForkedChildObjects, ReleaseWhatTheirParentDecodedInEveryOrder)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    struct ICase
    {
        char const* m_Name;
        bool m_Group;
        bool m_OtherThread;
    };
    ICase const cases[] = {
        {"decoded by the forking thread", false, false},
        {"decoded by another thread", false, true},
        {"decoded by the forking thread in a memory group", true, false},
        {"decoded by another thread in a memory group", true, true},
    };
    for (ICase const& c : cases)
    {
        YHeicRoom::SetMeasureHook(c.m_Group ? &RoomyGroup : nullptr);
        unsigned long long before = 0;
        bool const limited = YHeicRoom::Left(before);
        LONG const objects = MAIN_nObjects;
        IPhotoObjects photo;
        bool decoded = false;
        if (c.m_OtherThread)
            std::thread([&] { decoded = photo.Decode(); }).join();
        else
            decoded = photo.Decode();
        ASSERT_TRUE(decoded) << c.m_Name;
        ASSERT_EQ(c.m_Group, limited) << c.m_Name;
        std::array<int, 4> order = {0, 1, 2, 3};
        std::vector<pid_t> children;
        std::vector<std::string> orders;
        do
        {
            pid_t const child = ::fork();
            if (child == 0)
            {
                for (int which : order)
                    photo.Release(which);
                unsigned long long left = 0;
                YHeicRoom::Left(left);
                int failed = left == before ? 0 : 1;
                failed |= YHeicRoom::Holds() ? 2 : 0;
                failed |= MAIN_nObjects == objects ? 0 : 4;
                // With the group all but full, its room short by less than the other's margin: no part of that margin
                // is lent to a process that holds nothing.
                g_GroupUsage = kGroupLimit - 2 * YLimits::MemoryGroupMargin;
                YHeicRoom::IWait none(std::chrono::steady_clock::duration::zero());
                YHeicRoom::IReservation beyond;
                failed |= limited && beyond.Enter(kMiB, &none) ? 8 : 0;
                ::_exit(failed);
            }
            children.push_back(child);
            orders.push_back(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]) +
                             std::to_string(order[3]));
        } while (std::next_permutation(order.begin(), order.end()));
        std::vector<int> const statuses = AwaitAll(children);
        // -1: the child hung (killed); 1: the room it plans with is not what it was before the decode, 2: it holds
        // room, 4: objects of the module live on (DllCanUnloadNow would answer S_FALSE), 8: it plans as a process that
        // holds room (its entry in its group's record says so to the others).
        for (std::size_t i = 0; i < statuses.size(); ++i)
            EXPECT_EQ(0, statuses[i]) << c.m_Name << ", released in the order " << orders[i]
                                      << " (0 the decoder, 1 the frame, 2 the thumbnail, 3 the reader)";
        EXPECT_EQ(photo.m_Pixels, Pixels(photo.m_Frame.Get())) << c.m_Name;
        EXPECT_EQ(photo.m_ThumbPixels, Pixels(photo.m_Thumbnail.Get())) << c.m_Name;
        EXPECT_EQ(photo.m_Model, CameraModel(photo.m_Reader.Get())) << c.m_Name;
        ComPtr<IWICBitmapFrameDecode> again;
        EXPECT_EQ(S_OK, photo.m_Decoder->GetFrame(0, again.ReleaseAndGetAddressOf())) << c.m_Name;
    }
}

// A thread of the parent is held inside a decode, its frame's lock held (the frame's pixels, or the thumbnail it
// makes), when a child forks: every method of that frame and of its decoder answers in the child without waiting, what
// would hand it pixels or take the frame's lock with WINCODEC_ERR_WRONGSTATE; then the child lets go of both, and of
// what it got from them, and ends. The parent's decode, let go, gives the pixels a decoder gives alone.
TEST_F(ForkedChildObjects, AnswerEveryCallWhileAThreadOfTheirParentIsInsideADecode)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    unsigned long long reference = 0;
    {
        IPhotoObjects alone;
        ASSERT_TRUE(alone.Decode());
        reference = alone.m_Pixels;
    }
    struct ICase
    {
        char const* m_Name;
        std::function<HRESULT(IWICBitmapFrameDecode*)> m_Decode;
    };
    ICase const cases[] = {
        {"CopyPixels", [](IWICBitmapFrameDecode* frame) { return Pixels(frame) != 0 ? S_OK : E_FAIL; }},
        {"GetThumbnail",
         [](IWICBitmapFrameDecode* frame) {
             ComPtr<IWICBitmapSource> thumbnail;
             return frame->GetThumbnail(thumbnail.ReleaseAndGetAddressOf());
         }},
    };
    YHeicRoom::SetMeasureHook(&HoldAtMeasure);
    for (ICase const& c : cases)
    {
        ComPtr<IWICBitmapDecoder> decoder = OpenPhoto();
        ComPtr<IWICBitmapFrameDecode> frame;
        ASSERT_TRUE(decoder);
        ASSERT_EQ(S_OK, decoder->GetFrame(0, frame.ReleaseAndGetAddressOf()));
        UINT width = 0, height = 0;
        ASSERT_EQ(S_OK, frame->GetSize(&width, &height));
        {
            std::lock_guard<std::mutex> lock(g_Hold.m_Mutex);
            g_Hold.m_Process = ::getpid();
            g_Hold.m_Entered = false;
            g_Hold.m_LetGo = false;
        }
        HRESULT decoded = E_FAIL;
        std::thread decoding([&] {
            {
                std::lock_guard<std::mutex> lock(g_Hold.m_Mutex);
                g_Hold.m_Thread = std::this_thread::get_id();
            }
            decoded = c.m_Decode(frame.Get());
        });
        bool entered = false;
        {
            std::unique_lock<std::mutex> lock(g_Hold.m_Mutex);
            entered = g_Hold.m_Changed.wait_for(lock, kChildWait, [] { return g_Hold.m_Entered; });
        }
        pid_t child = -1;
        if (entered)
            child = ::fork();
        if (child == 0)
        {
            // Each answer against the one expected, a bit of the exit status for each that differs.
            std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
            ComPtr<IWICBitmapSource> thumbnail, preview;
            ComPtr<IWICMetadataQueryReader> reader, decoderReader;
            ComPtr<IWICBitmapFrameDecode> again;
            ComPtr<IWICBitmapDecoderInfo> info;
            ComPtr<IStream> stream;
            stream.Attach(SHCreateMemStream(Photo().data(), static_cast<UINT>(Photo().size())));
            UINT w = 0, h = 0, count = 0, colors = 0;
            double dpiX = 0, dpiY = 0;
            WICPixelFormatGUID format{};
            GUID container{};
            DWORD capability = 0;
            void* unknown = nullptr;
            std::vector<std::pair<HRESULT, HRESULT>> const answers = {
                {S_OK, frame->GetSize(&w, &h)},
                {S_OK, frame->GetPixelFormat(&format)},
                {S_OK, frame->GetResolution(&dpiX, &dpiY)},
                {WINCODEC_ERR_PALETTEUNAVAILABLE, frame->CopyPalette(nullptr)},
                {WINCODEC_ERR_WRONGSTATE,
                 frame->CopyPixels(nullptr, width * 3, static_cast<UINT>(pixels.size()), pixels.data())},
                {WINCODEC_ERR_WRONGSTATE, frame->GetMetadataQueryReader(reader.ReleaseAndGetAddressOf())},
                {WINCODEC_ERR_UNSUPPORTEDOPERATION, frame->GetColorContexts(0, nullptr, &colors)},
                {WINCODEC_ERR_WRONGSTATE, frame->GetThumbnail(thumbnail.ReleaseAndGetAddressOf())},
                {S_OK, frame->QueryInterface(IID_IWICBitmapSource, &unknown)},
                {S_OK, decoder->QueryCapability(stream.Get(), &capability)},
                {WINCODEC_ERR_WRONGSTATE, decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand)},
                {S_OK, decoder->GetContainerFormat(&container)},
                {S_OK, decoder->GetDecoderInfo(info.ReleaseAndGetAddressOf())},
                {WINCODEC_ERR_PALETTEUNAVAILABLE, decoder->CopyPalette(nullptr)},
                {WINCODEC_ERR_UNSUPPORTEDOPERATION,
                 decoder->GetMetadataQueryReader(decoderReader.ReleaseAndGetAddressOf())},
                {WINCODEC_ERR_WRONGSTATE, decoder->GetPreview(preview.ReleaseAndGetAddressOf())},
                {WINCODEC_ERR_UNSUPPORTEDOPERATION, decoder->GetColorContexts(0, nullptr, &colors)},
                {WINCODEC_ERR_CODECNOTHUMBNAIL, decoder->GetThumbnail(preview.ReleaseAndGetAddressOf())},
                {S_OK, decoder->GetFrameCount(&count)},
                {WINCODEC_ERR_WRONGSTATE, decoder->GetFrame(0, again.ReleaseAndGetAddressOf())},
            };
            bool failed = w != width || h != height || count != 1;
            for (std::size_t i = 0; i < answers.size(); ++i)
                if (answers[i].first != answers[i].second)
                {
                    std::fprintf(stderr, "%s: answer %zu is 0x%08X\n", c.m_Name, i,
                                 static_cast<unsigned>(answers[i].second));
                    failed = true;
                }
            if (unknown != nullptr)
                static_cast<IUnknown*>(unknown)->Release();
            info.Reset();
            frame.Reset();
            decoder.Reset();
            ::_exit(failed ? 1 : 0);
        }
        {
            std::lock_guard<std::mutex> lock(g_Hold.m_Mutex);
            g_Hold.m_LetGo = true;
            g_Hold.m_Changed.notify_all();
        }
        decoding.join();
        ASSERT_TRUE(entered) << c.m_Name;
        ASSERT_GT(child, 0) << c.m_Name;
        // -1: the child hung (killed); 1: an answer was not the one expected.
        EXPECT_EQ(0, testsupport::AwaitChild(child, kChildWait)) << c.m_Name;
        EXPECT_EQ(S_OK, decoded) << c.m_Name;
        EXPECT_EQ(reference, Pixels(frame.Get())) << c.m_Name;
    }
}

namespace
{
// What a host keeps for its life and lets go of at its end: released by an exit handler, or by a static object's
// destructor.
IPhotoObjects* g_Kept[2] = {};

void ReleaseTheKeptAtExit()
{
    delete g_Kept[0];
    g_Kept[0] = nullptr;
}

struct IKeptToTheEnd
{
    ~IKeptToTheEnd()
    {
        delete g_Kept[1];
        g_Kept[1] = nullptr;
    }
};
} // namespace

// A parent decodes photos on two threads at once, keeping what it made, and forks: the child ends with exit, which runs
// its exit handlers (one releases one photo's objects) and static destructors (one releases the other's, then the
// module's own run), and it ends.
TEST_F(ForkedChildObjects, EndWithExitAfterTheirParentDecodedOnSeveralThreads)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    bool decoded[2] = {false, false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([i, &decoded] {
            g_Kept[i] = new IPhotoObjects();
            decoded[i] = g_Kept[i]->Decode();
        });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(decoded[0] && decoded[1]);
    pid_t const child = ::fork();
    if (child == 0)
    {
        static IKeptToTheEnd kept;
        std::atexit(&ReleaseTheKeptAtExit);
        std::exit(0);
    }
    ASSERT_GT(child, 0);
    // -1: the child hung (killed).
    EXPECT_EQ(0, testsupport::AwaitChild(child, kChildWait));
    for (IPhotoObjects*& photo : g_Kept)
    {
        EXPECT_EQ(photo->m_Pixels, Pixels(photo->m_Frame.Get()));
        delete photo;
        photo = nullptr;
    }
}
