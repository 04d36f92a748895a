/*
 * Checks two adapters that work in opposite directions: YBufferIStreamAdapter gives buffer-style
 * reads, seeks and writes on top of an IStream, and YIStreamAdapter presents a buffer as an
 * IStream. The first mostly runs over ScriptedStream, whose hooks and limits produce odd answers
 * on demand and whose public fields expose requests, position and reference count. The second is
 * called through its COM methods over a YMemoryBuffer, whose size and position are then inspected.
 * Constructor flags decide who holds the reference or the buffer and, for the first adapter,
 * whether the position comes from the stream or from its own count.
 */
#include "YBuffer/YBufferIStreamAdapter.h"
#include "YBuffer/YIStreamAdapter.h"
#include "YBuffer/YMemoryBuffer.h"
#include "com/MemoryStream.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using Bytes = std::vector<unsigned char>;

namespace
{
// Element i is (i * 13 + 5) mod 256, so the data starts 5, 18, 31. Because 13 is odd, no value
// repeats within 256 bytes, and data shifted by a few bytes fails a comparison.
Bytes Seq(std::size_t n)
{
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>((i * 13 + 5) & 0xFF);
    return v;
}

// A stream whose answers a test scripts: memory underneath, with overrides for read results and seeks.
class ScriptedStream final : public IStream
{
public:
    explicit ScriptedStream(Bytes data) : m_Data(std::move(data)) {}

    std::function<HRESULT(ULONG cb, ULONG& got)> readHook; // may change got and answer
    HRESULT seekEndAnswer = S_OK;
    HRESULT statAnswer = S_OK;
    // Caps one Write call. A capped write still answers S_OK, so the caller can notice the loss
    // only through the written count.
    ULONG writeLimit = 0xFFFFFFFFu;
    std::vector<ULONG> readRequests;
    // Starts at 1 for the test's own reference. Release only lowers the number and deletes
    // nothing, so the stream can live on the stack and be inspected after an adapter is gone.
    ULONG refs = 1;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        readRequests.push_back(cb);
        std::size_t left = m_Pos < m_Data.size() ? m_Data.size() - m_Pos : 0;
        ULONG got = static_cast<ULONG>(std::min<std::size_t>(cb, left));
        if (got != 0)
            std::memcpy(pv, m_Data.data() + m_Pos, got);
        m_Pos += got;
        HRESULT hr = got == cb ? S_OK : S_FALSE;
        // The hook runs after the bytes are copied and m_Pos has moved. Raising got therefore
        // reports bytes that were never copied, and lowering it does not rewind the stream.
        if (readHook)
            hr = readHook(cb, got);
        if (pcbRead)
            *pcbRead = got;
        return hr;
    }
    HRESULT Write(void const* pv, ULONG cb, ULONG* pcbWritten) override
    {
        ULONG n = std::min(cb, writeLimit);
        if (m_Pos + n > m_Data.size())
            m_Data.resize(m_Pos + n);
        std::memcpy(m_Data.data() + m_Pos, pv, n);
        m_Pos += n;
        if (pcbWritten)
            *pcbWritten = n;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) override
    {
        // Refuses before touching m_Pos, and only for STREAM_SEEK_END, so seeks from the start or
        // the current position keep working.
        if (origin == STREAM_SEEK_END && seekEndAnswer != S_OK)
            return seekEndAnswer;
        long long base = origin == STREAM_SEEK_SET   ? 0
                         : origin == STREAM_SEEK_CUR ? (long long)m_Pos
                                                     : (long long)m_Data.size();
        m_Pos = static_cast<std::size_t>(base + move.QuadPart);
        if (pos)
            pos->QuadPart = m_Pos;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER n) override
    {
        m_Data.resize(static_cast<std::size_t>(n.QuadPart));
        return S_OK;
    }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG* st, DWORD) override
    {
        if (statAnswer != S_OK)
            return statAnswer;
        std::memset(st, 0, sizeof *st);
        st->cbSize.QuadPart = m_Data.size();
        return S_OK;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

    Bytes m_Data;
    std::size_t m_Pos = 0;
};

// Runs f and returns a copy of the E it throws, so a test can examine several fields after the
// handler has ended. An exception of another type passes through to the caller.
template <class E> E Catch(std::function<void()> const& f)
{
    try
    {
        f();
    }
    catch (E const& e)
    {
        return e;
    }
    ADD_FAILURE() << "expected exception not thrown";
    throw;
}
} // namespace

TEST(YBufferIStreamAdapter, ReadLeftoverCopiesTheRestInMegabyteReads)
{
    struct Case
    {
        std::size_t size;
        std::vector<ULONG> requests;
    };
    // Copying ends at the first read that delivers less than a megabyte. 1.5 MiB needs two
    // requests, the second returning 524288 bytes. Exactly 2 MiB needs a third one that returns 0,
    // and an empty stream is still asked once.
    Case const cases[] = {
        {0, {1048576}},
        {2 * 1048576, {1048576, 1048576, 1048576}},
        {1048576 + 524288, {1048576, 1048576}},
    };
    for (Case const& c : cases)
    {
        ScriptedStream s(Seq(c.size));
        {
            YBufferIStreamAdapter a(&s, false, false);
            // With false as second argument the adapter adds its own reference, 1 to 2, and gives
            // it back when the inner scope ends.
            EXPECT_EQ(s.refs, 2u);
            YMemoryBuffer dst;
            a.ReadLeftover(dst);
            EXPECT_EQ(s.readRequests, c.requests);
            EXPECT_EQ(dst.Size(), c.size);
            EXPECT_TRUE(dst.Compare(s.m_Data.data(), s.m_Data.size()));
            EXPECT_EQ(a.CurrentOffset(), c.size);
        }
        EXPECT_EQ(s.refs, 1u);
    }
}

TEST(YBufferIStreamAdapter, ReadResultsAndShortReads)
{
    ScriptedStream s(Seq(10));
    YBufferIStreamAdapter a(&s, false, false);
    // S_FALSE counts as success here: 16 bytes are asked for, 10 are left, and ReadPvt returns 10.
    s.readHook = [](ULONG, ULONG&) { return S_FALSE; };
    unsigned char buf[16];
    EXPECT_EQ(a.ReadPvt(buf, 16), 10u);
    // The value 2 is not negative, so the SUCCEEDED macro would accept it. ReadPvt still throws,
    // which shows that it does not rely on the sign alone.
    s.readHook = [](ULONG, ULONG&) { return static_cast<HRESULT>(2); };
    testsupport::LogCapture capture;
    YBuffer::IException e = Catch<YBuffer::IException>([&] { a.ReadPvt(buf, 1); });
    EXPECT_EQ(e.GetError(), E_IOE_UnknownError);
    EXPECT_STREQ(e.Message(), "Unknown red error");
    EXPECT_STREQ(e.Function(), "ReadPvt");
    EXPECT_TRUE(capture.Contains("IStream read - FAILED - (0x00000002) ", LOG_CH_INFO));

    // A short read throws and counts only what was delivered.
    ScriptedStream t(Seq(10));
    YBufferIStreamAdapter b(&t, false, false);
    b.Read(buf, 4);
    // The first read took 4 bytes. This one wants 10 but gets the remaining 6, so the offset ends
    // at 4 + 6 = 10 although the call throws.
    EXPECT_EQ(Catch<YBuffer::IException>([&] { b.Read(buf, 10); }).GetError(), E_IOE_ReadOverflow);
    EXPECT_EQ(b.CurrentOffset(), 10u);

    // A stream that claims more than was asked for is clamped.
    ScriptedStream u(Seq(10));
    YBufferIStreamAdapter c(&u, false, false);
    // For a request of 4 the hook claims 104 bytes. Without the clamp the offset would move past
    // data that never arrived.
    u.readHook = [](ULONG cb, ULONG& got) {
        got = cb + 100;
        return S_OK;
    };
    c.Read(buf, 4);
    EXPECT_EQ(c.CurrentOffset(), 4u);
    EXPECT_EQ(c.ReadPvt(buf, 4), 4u);

    ScriptedStream f(Seq(10));
    YBufferIStreamAdapter d(&f, false, false);
    f.readHook = [](ULONG, ULONG& got) {
        got = 0;
        return E_FAIL;
    };
    YBuffer::IException failed = Catch<YBuffer::IException>([&] { d.Read(buf, 1); });
    EXPECT_STREQ(failed.Message(), "Unknown read error");
    EXPECT_EQ(d.CurrentOffset(), 0u);
}

TEST(YBufferIStreamAdapter, StreamPositionModeSizeAndSeek)
{
    ScriptedStream s(Seq(10));
    // Raises the count to 2 beforehand. With true as second argument the adapter adds no
    // reference, so the count must still be 2 after construction.
    s.AddRef();
    YBufferIStreamAdapter a(&s, true, true);
    EXPECT_EQ(s.refs, 2u);
    EXPECT_EQ(a.Size(), 10u);
    a.Seek(5, 3);
    EXPECT_EQ(s.m_Pos, 8u);
    unsigned char buf[4];
    // The position is 5 + 3 = 8 of 10, so 3 bytes cannot fit. The adapter refuses without sending
    // a request to the stream, which leaves the position at 8 and lets the following 2-byte read
    // succeed.
    YBuffer::IException e = Catch<YBuffer::IException>([&] { a.Read(buf, 3); });
    EXPECT_EQ(e.GetError(), E_IOE_ReadOverflow);
    EXPECT_STREQ(e.Message(), "Overflow");
    EXPECT_TRUE(s.readRequests.empty());
    a.Read(buf, 2);
    EXPECT_EQ(a.CurrentOffset(), 10u);

    // When seeking to the end fails, Size falls back to Stat and still finds 10. Once Stat fails
    // as well it throws, and the log carries the seek's code, 0x80004001, not the one from Stat.
    s.seekEndAnswer = E_NOTIMPL;
    EXPECT_EQ(a.Size(), 10u);
    s.statAnswer = E_FAIL;
    testsupport::LogCapture capture;
    EXPECT_THROW(a.Size(), YBuffer::IException);
    EXPECT_TRUE(capture.Contains("IStream size - FAILED - (0x80004001) ", LOG_CH_INFO));
}

TEST(YBufferIStreamAdapter, CountingModeSizeSeekAndWrites)
{
    ScriptedStream s(Seq(10));
    YBufferIStreamAdapter a(&s, false, false);
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_TRUE(a.SetSize(10));
    EXPECT_EQ(a.Size(), 10u);
    EXPECT_EQ(s.m_Data.size(), 10u);

    unsigned char buf[3];
    a.Read(buf, 3);
    // In counting mode a seek changes only the adapter's number, 2 + 5 = 7. The stream stays at 3,
    // where the read left it.
    a.Seek(2, 5);
    EXPECT_EQ(a.CurrentOffset(), 7u);
    EXPECT_EQ(s.m_Pos, 3u);

    // Writing does not move the counted offset: it remains 7 while the stream itself advances from
    // 3 to 6.
    a.Write("abc", 3);
    EXPECT_EQ(a.CurrentOffset(), 7u);
    s.writeLimit = 1;
    YBuffer::IException e = Catch<YBuffer::IException>([&] { a.Write("xyz", 3); });
    EXPECT_EQ(e.GetError(), E_IOE_FileWrite);

    // A size given as fourth argument wins over the stream's real length, which is 10 here.
    YBufferIStreamAdapter sized(&s, false, true, 42);
    EXPECT_EQ(sized.Size(), 42u);
}

TEST(YIStreamAdapter, ReadsSeeksAndStatsOverABuffer)
{
    Bytes const data = Seq(10);
    YMemoryBuffer buffer(data.data(), data.size(), false);
    // Leaves 4 of 10 bytes ahead of the position. The adapter reads from where the buffer stands
    // and answers S_OK even for a short or empty read, so callers must look at got to detect the
    // end.
    buffer.Seek2(6);
    YIStreamAdapter* s = new YIStreamAdapter(&buffer, false);
    unsigned char out[8];
    ULONG got = 99;
    EXPECT_EQ(s->Read(out, 8, &got), S_OK);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(s->Read(out, 8, &got), S_OK);
    EXPECT_EQ(got, 0u);

    LARGE_INTEGER move{};
    ULARGE_INTEGER pos{};
    move.QuadPart = -2;
    EXPECT_EQ(s->Seek(move, STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 8u);
    EXPECT_EQ(s->Seek(move, 3, &pos), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(buffer.Tell(), 8u);

    // Targets before the start or beyond the end are refused; the buffer never grows.
    struct Case
    {
        long long move;
        DWORD origin;
    };
    // The position is 8 and the size 10, so the targets are -1, -1, 11 and 11. The last move would
    // overflow a signed 64-bit sum with 8 and must be refused without wrapping round to a valid
    // target.
    Case const bad[] = {{-1, STREAM_SEEK_SET},
                        {-9, STREAM_SEEK_CUR},
                        {11, STREAM_SEEK_SET},
                        {1, STREAM_SEEK_END},
                        {0x7FFFFFFFFFFFFFFFLL, STREAM_SEEK_CUR}};
    for (Case const& c : bad)
    {
        move.QuadPart = c.move;
        EXPECT_EQ(s->Seek(move, c.origin, &pos), STG_E_INVALIDFUNCTION) << c.move;
        EXPECT_EQ(buffer.Tell(), 8u);
        EXPECT_EQ(buffer.Size(), 10u);
    }

    STATSTG st;
    // Fills the structure with a non-zero pattern, so a null pwcsName afterwards proves that Stat
    // wrote the field.
    std::memset(&st, 0xCC, sizeof st);
    EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, 10u);
    EXPECT_EQ(st.type, STGTY_STREAM);
    EXPECT_EQ(st.pwcsName, nullptr);
    EXPECT_EQ(s->Stat(nullptr, 0), STG_E_INVALIDPOINTER);

    IStream* same = nullptr;
    // A successful query adds a reference, which is why two Release calls are needed below: the
    // first returns 1, the second 0.
    EXPECT_EQ(s->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&same)), S_OK);
    EXPECT_EQ(same, s);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(s->QueryInterface(GUID_NULL, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(s->QueryInterface(IID_IStream, nullptr), E_POINTER);
    ULARGE_INTEGER n{};
    EXPECT_EQ(s->SetSize(n), E_NOTIMPL);
    EXPECT_EQ(s->Release(), 1u);
    EXPECT_EQ(s->Release(), 0u);
    EXPECT_EQ(buffer.Size(), 10u);
}

TEST(YIStreamAdapter, WritesAndErrorsStayInsideTheCall)
{
    // The flag true hands the buffer to the adapter, so its size has to be read before the final
    // Release.
    YMemoryBuffer* owned = new YMemoryBuffer;
    YIStreamAdapter* s = new YIStreamAdapter(owned, true);
    ULONG written = 0;
    EXPECT_EQ(s->Write("hello", 5, &written), S_OK);
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(owned->Size(), 5u);
    EXPECT_EQ(s->Release(), 0u); // deletes the buffer too (checked by the leak checker)

    unsigned char const four[] = {1, 2, 3, 4};
    YMemoryBuffer view(four, 4, true);
    YIStreamAdapter* r = new YIStreamAdapter(&view, false);
    testsupport::LogCapture capture;
    // The buffer is read-only. Its refusal must come back as an E_FAIL result and a log entry,
    // because a COM caller expects no C++ exception.
    EXPECT_EQ(r->Write("x", 1, &written), E_FAIL);
    EXPECT_TRUE(capture.Contains("ReadOnly", LOG_CH_ERROR));
    EXPECT_EQ(r->Release(), 0u);

    // A stream over a memory stream: the platform's memory stream and the adapter agree.
    IStream* mem = SHCreateMemStream(four, 4);
    YBufferIStreamAdapter reader(mem, true, true);
    YMemoryBuffer copy;
    reader.ReadLeftover(copy);
    EXPECT_TRUE(copy.Compare(four, 4));
}
