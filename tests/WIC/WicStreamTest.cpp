/*
 * Checks how YWICHEICFrameDecoder::ReadStream copies an IStream into a YMemoryBuffer under a byte
 * cap, and how a decoder reports a stream whose reads fail. FakeStream supplies input without an
 * end, or an error, and counts the bytes it hands out, so a test can see how much was pulled as
 * well as how much was kept. A memory stream over a real sample covers the exact limit.
 */
#include "WicTestTools.h"

#include "LogCapture.h"
#include "PngFixture.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YWICHEICFrameDecoder.h"

#include <atomic>
#include <cstring>

using namespace wictest;

namespace
{
// A stream of endless zero bytes (behind a file-type box header when asked), or one whose reads fail.
class FakeStream final : public IStream
{
public:
    explicit FakeStream(bool failing, bool typed = false) : m_Failing(failing), m_Typed(typed) {}
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_Refs; }
    ULONG Release() override
    {
        ULONG n = --m_Refs;
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        // Fails before touching the buffer, the byte count or m_Delivered.
        if (m_Failing)
            return STG_E_READFAULT;
        std::memset(pv, 0, cb);
        static unsigned char const head[12] = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'};
        // The header is placed by stream position, not per call: after a read of 8 bytes, the next
        // one puts head[8] to head[11] at pv[0] to pv[3] and leaves the rest zero.
        for (ULONG i = 0; m_Typed && i < cb && m_Delivered + i < sizeof head; ++i)
            static_cast<unsigned char*>(pv)[i] = head[m_Delivered + i];
        m_Delivered += cb;
        if (pcbRead)
            *pcbRead = cb;
        return S_OK;
    }
    HRESULT Write(void const*, ULONG, ULONG*) override { return E_NOTIMPL; }
    // With Seek and Stat both refused, this stream never reveals a length, so a reader can stop
    // only by its own cap.
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

    unsigned long long m_Delivered = 0;

private:
    ~FakeStream() = default;
    // Starts at 1 for the creator, which is why the tests use Attach; an extra AddRef there would
    // leak the stream.
    std::atomic<ULONG> m_Refs{1};
    bool m_Failing;
    bool m_Typed;
};

TEST(WicStream, CopiesUpToTheCapAndStops)
{
    ComPtr<FakeStream> endless;
    endless.Attach(new FakeStream(false, true));
    YMemoryBuffer buffer;
    EXPECT_FALSE(YWICHEICFrameDecoder::ReadStream(endless.Get(), buffer, 5u << 20));
    EXPECT_LE(buffer.Size(), 5u << 20);
    // Up to 1 MiB may be read beyond the 5 MiB cap, but no more.
    EXPECT_LE(endless->m_Delivered, 6u << 20);
    // Not an ISO media file at all: answered from the first bytes, nothing copied.
    ComPtr<FakeStream> zeros;
    zeros.Attach(new FakeStream(false));
    YMemoryBuffer none;
    EXPECT_FALSE(YWICHEICFrameDecoder::ReadStream(zeros.Get(), none, 5u << 20));
    EXPECT_EQ(none.Size(), 0u);
    EXPECT_LE(zeros->m_Delivered, 12u);

    auto bytes = ReadFileBytes(testsupport::Sample("grid_29x100.heif"));
    ComPtr<IStream> stream = MemStream(bytes);
    YMemoryBuffer exact;
    EXPECT_TRUE(YWICHEICFrameDecoder::ReadStream(stream.Get(), exact, bytes.size()));
    EXPECT_EQ(exact.Size(), bytes.size());
    // Sized once from the stream's length.
    EXPECT_EQ(exact.GetCapacity(), bytes.size());
    // Rewinds so the second call sees the sample from byte 0, wherever the first left the
    // position.
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    YMemoryBuffer tooSmall;
    // The cap is inclusive: a limit equal to the length passes above, one byte less is refused.
    EXPECT_FALSE(YWICHEICFrameDecoder::ReadStream(stream.Get(), tooSmall, bytes.size() - 1));
}

TEST(WicStream, AFailingStreamIsAWrongStateAndLogged)
{
    testsupport::LogCapture capture;
    ComPtr<FakeStream> failing;
    failing.Attach(new FakeStream(true));
    ComPtr<IWICBitmapDecoder> decoder = NewDecoder();
    // The caller gets the imaging error, not the STG_E_READFAULT that Read returned.
    EXPECT_EQ(decoder->Initialize(failing.Get(), WICDecodeMetadataCacheOnDemand), WINCODEC_ERR_WRONGSTATE);
    EXPECT_TRUE(capture.Contains("Silent exception"));
    EXPECT_TRUE(capture.Contains("YWICHEICBitmapDecoder::Initialize - ERROR - create from stream"));
}
} // namespace
