/*
 * Presents a COM IStream as a YBuffer. Two flags set at construction choose where position and
 * size come from: the stream itself, or the m_Offset and m_Size fields. Transfers are cut into
 * chunks that fit a ULONG, failed HRESULTs are logged and thrown by Fail, and buffer-to-buffer
 * copies go through a scratch block. The methods that transfer, seek or size hold m_Lock for their
 * whole run and call each other while holding it, so the lock has to be re-entrant.
 */
#include "YBuffer/YBufferIStreamAdapter.h"

#include "YLogger/YLogger.h"
#include "exceptions/YErrorText.h"
#include "YStringTools/YStringTools.h"
#include "com/ComMemory.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr unsigned long long kBlock = 1048576;
// IStream::Read and Write take a 32-bit count, so larger transfers are split: 5368709120 bytes
// become 4294967295 and then 1073741825.
constexpr unsigned long long kMaxChunk = 0xFFFFFFFFULL;
} // namespace

// With attach the caller's reference is taken over; without it a new one is added. Either way the
// destructor releases exactly one.
YBufferIStreamAdapter::YBufferIStreamAdapter(IStream* pStream, bool attach, bool streamMode)
    : m_pStream(pStream), m_bStreamOffset(streamMode), m_bStreamSize(streamMode)
{
    if (!attach && m_pStream != nullptr)
        m_pStream->AddRef();
}

// The size is given by the caller and kept in m_Size, while streamMode still decides where the
// position comes from.
YBufferIStreamAdapter::YBufferIStreamAdapter(IStream* pStream, bool attach, bool streamMode, unsigned long long size)
    : m_pStream(pStream), m_bStreamOffset(streamMode), m_bStreamSize(false), m_Size(size)
{
    if (!attach && m_pStream != nullptr)
        m_pStream->AddRef();
}

YBufferIStreamAdapter::~YBufferIStreamAdapter()
{
    if (m_pStream != nullptr)
        m_pStream->Release();
}

// Does not return. It is const so that CurrentOffset and Size can use it; message becomes the
// exception text, while the HRESULT goes only to the log.
void YBufferIStreamAdapter::Fail(char const* logText, HRESULT hr, char const* message, char const* function,
                                 unsigned int line) const
{
    YLogLine(LOG_CH_INFO) << logText << "(" << YStringTools::ToHexWStr(hr, false, L"0x") << ") "
                          << YErrorText::HRESULTDefErrorMessageW(hr);
    throw IException(E_IOE_UnknownError, message, 0, function, Y_SRC_FILE, line);
}

YBuffer& YBufferIStreamAdapter::Read(void* pData, unsigned long long count)
{
    YThreadTools::ITAutoLock lock(&m_Lock);
    // Checked in advance so that a request that is too large fails before any byte is consumed.
    // Testing cur > size first keeps the subtraction from wrapping.
    if (m_bStreamOffset)
    {
        unsigned long long const cur = CurrentOffset();
        unsigned long long const size = Size();
        if (cur > size || count > size - cur)
            throw IException(E_IOE_ReadOverflow, "Overflow", 0, "Read", Y_SRC_FILE, __LINE__);
    }
    unsigned char* out = static_cast<unsigned char*>(pData);
    unsigned long long done = 0;
    while (done < count)
    {
        ULONG const chunk = static_cast<ULONG>(std::min(count - done, kMaxChunk));
        ULONG got = 0;
        HRESULT const hr = m_pStream->Read(out + done, chunk, &got);
        if (FAILED(hr))
            Fail("IStream read - FAILED - ", hr, "Unknown read error", "Read", __LINE__);
        // A stream that reports more than it was asked for is not believed.
        got = std::min(got, chunk);
        done += got;
        m_Offset += got;
        // A short chunk means the data ended early. The bytes already read stay in pData and stay
        // counted in m_Offset, and the exception's offset is the number delivered, not a stream
        // position.
        if (got < chunk)
            throw IException(E_IOE_ReadOverflow, "Overflow", done, "Read", Y_SRC_FILE, __LINE__);
    }
    return *this;
}

// Returns a short count at the end instead of throwing, which ReadLeftover needs because it does
// not know the total in advance.
unsigned long long YBufferIStreamAdapter::ReadPvt(void* pData, unsigned long long count)
{
    YThreadTools::ITAutoLock lock(&m_Lock);
    unsigned char* out = static_cast<unsigned char*>(pData);
    unsigned long long done = 0;
    while (done < count)
    {
        ULONG const chunk = static_cast<ULONG>(std::min(count - done, kMaxChunk));
        ULONG got = 0;
        HRESULT const hr = m_pStream->Read(out + done, chunk, &got);
        if (hr != S_OK && hr != S_FALSE)
            Fail("IStream read - FAILED - ", hr, "Unknown red error", "ReadPvt", __LINE__);
        got = std::min(got, chunk);
        done += got;
        m_Offset += got;
        if (got < chunk)
            break;
    }
    return done;
}

YBuffer& YBufferIStreamAdapter::Read(YBuffer& destination, unsigned long long count)
{
    YThreadTools::ITAutoLock lock(&m_Lock);
    if (m_bStreamOffset)
    {
        unsigned long long const cur = CurrentOffset();
        unsigned long long const size = Size();
        if (cur > size || count > size - cur)
            throw IException(E_IOE_ReadOverflow, "Overflow", 0, "Read", Y_SRC_FILE, __LINE__);
    }
    if (count == 0)
        return *this;
    std::vector<unsigned char> scratch(static_cast<std::size_t>(std::min(count, kBlock)));
    unsigned long long left = count;
    while (left != 0)
    {
        unsigned long long const c = std::min(left, kBlock);
        // Without stream mode nothing was checked in advance, so a stream that ends early throws
        // here after earlier blocks have reached destination.
        Read(scratch.data(), c);
        destination.Write(scratch.data(), c);
        left -= c;
    }
    return *this;
}

YBuffer& YBufferIStreamAdapter::ReadLeftover(YBuffer& destination)
{
    YThreadTools::ITAutoLock lock(&m_Lock);
    std::vector<unsigned char> scratch(static_cast<std::size_t>(kBlock));
    unsigned long long got;
    do
    {
        // A block that is not full marks the end. For 2097152 bytes the calls return 1048576,
        // 1048576 and 0, and the empty last one is not written.
        got = ReadPvt(scratch.data(), kBlock);
        if (got != 0)
            destination.Write(scratch.data(), got);
    } while (got == kBlock);
    return *this;
}

YBuffer& YBufferIStreamAdapter::Write(void const* pData, unsigned long long count)
{
    YThreadTools::ITAutoLock lock(&m_Lock);
    unsigned char const* in = static_cast<unsigned char const*>(pData);
    unsigned long long done = 0;
    while (done < count)
    {
        ULONG const chunk = static_cast<ULONG>(std::min(count - done, kMaxChunk));
        ULONG written = 0;
        HRESULT const hr = m_pStream->Write(in + done, chunk, &written);
        if (FAILED(hr))
            Fail("IStream write - FAILED - ", hr, "Unknown write error", "Write", __LINE__);
        written = std::min(written, chunk);
        done += written;
        if (written < chunk)
            throw IException(E_IOE_FileWrite, "Short write", done, "Write", Y_SRC_FILE, __LINE__);
    }
    return *this;
}

YBuffer& YBufferIStreamAdapter::WriteFill(unsigned char value, unsigned long long count)
{
    YThreadTools::ITAutoLock lock(&m_Lock);
    if (count == 0)
        return *this;
    std::vector<unsigned char> scratch(static_cast<std::size_t>(std::min(count, kBlock)), value);
    unsigned long long left = count;
    while (left != 0)
    {
        unsigned long long const c = std::min(left, kBlock);
        Write(scratch.data(), c);
        left -= c;
    }
    return *this;
}

YBuffer& YBufferIStreamAdapter::Write(YBuffer& source)
{
    YThreadTools::ITAutoLock lock(&m_Lock);
    // The source is rewound so that all of it is copied, to wherever the stream stands now.
    source.Seek(0, 0);
    return Write(source, source.Size());
}

YBuffer& YBufferIStreamAdapter::Write(YBuffer& source, unsigned long long count)
{
    YThreadTools::ITAutoLock lock(&m_Lock);
    source.Read(*this, count);
    return *this;
}

unsigned long long YBufferIStreamAdapter::CurrentOffset() const
{
    YThreadTools::ITAutoLock lock(&m_Lock);
    if (!m_bStreamOffset)
        return m_Offset;
    LARGE_INTEGER zero{};
    ULARGE_INTEGER pos{};
    HRESULT const hr = m_pStream->Seek(zero, STREAM_SEEK_CUR, &pos);
    if (FAILED(hr))
        Fail("IStream seek - FAILED - ", hr, "Overflow", "CurrentOffset", __LINE__);
    return pos.QuadPart;
}

YBuffer& YBufferIStreamAdapter::Seek(unsigned long long base, unsigned long long offset)
{
    YThreadTools::ITAutoLock lock(&m_Lock);
    unsigned long long target;
    // IStream::Seek takes a signed 64-bit distance, so a target above its maximum would turn
    // negative.
    if (__builtin_add_overflow(base, offset, &target) ||
        target > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
        throw IException(E_IOE_InvalidParameter, "Overflow", base, "Seek", Y_SRC_FILE, __LINE__);
    if (!m_bStreamOffset)
    {
        m_Offset = target;
        return *this;
    }
    LARGE_INTEGER move{};
    move.QuadPart = static_cast<long long>(target);
    HRESULT const hr = m_pStream->Seek(move, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr))
        Fail("IStream seek - FAILED - ", hr, "Overflow", "Seek", __LINE__);
    return *this;
}

unsigned long long YBufferIStreamAdapter::Size() const
{
    YThreadTools::ITAutoLock lock(&m_Lock);
    if (!m_bStreamSize)
        return m_Size;
    // Measuring moves the stream to its end, so the position is noted first and restored
    // afterwards; the lock keeps other locked calls on this adapter from running in between.
    unsigned long long const cur = CurrentOffset();
    LARGE_INTEGER zero{};
    ULARGE_INTEGER end{};
    HRESULT hr = m_pStream->Seek(zero, STREAM_SEEK_END, &end);
    // A stream may not implement this seek; Stat is then asked for the size. If Stat fails as
    // well, hr is still E_NOTIMPL and the check below throws.
    if (hr == E_NOTIMPL)
    {
        STATSTG st;
        std::memset(&st, 0, sizeof st);
        if (SUCCEEDED(m_pStream->Stat(&st, STATFLAG_DEFAULT)))
        {
            // With STATFLAG_DEFAULT the stream allocates the name, and the caller has to free it.
            if (st.pwcsName != nullptr)
                ::CoTaskMemFree(st.pwcsName);
            return st.cbSize.QuadPart;
        }
    }
    if (FAILED(hr))
        Fail("IStream size - FAILED - ", hr, "Overflow", "Size", __LINE__);
    LARGE_INTEGER back{};
    back.QuadPart = static_cast<long long>(cur);
    hr = m_pStream->Seek(back, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr))
        Fail("IStream size - FAILED - ", hr, "Overflow", "Size", __LINE__);
    return end.QuadPart;
}

bool YBufferIStreamAdapter::SetSize(unsigned long long size)
{
    YThreadTools::ITAutoLock lock(&m_Lock);
    if (!m_bStreamSize)
    {
        m_Size = size;
        return true;
    }
    ULARGE_INTEGER n{};
    n.QuadPart = size;
    HRESULT const hr = m_pStream->SetSize(n);
    if (FAILED(hr))
        Fail("IStream set size - FAILED - ", hr, "Overflow", "SetSize", __LINE__);
    return true;
}

YBuffer& YBufferIStreamAdapter::Clear()
{
    return *this;
}

// Write passes data straight to the stream, so the adapter itself holds nothing to flush;
// IStream::Commit is not called.
YBuffer& YBufferIStreamAdapter::Flush()
{
    return *this;
}
