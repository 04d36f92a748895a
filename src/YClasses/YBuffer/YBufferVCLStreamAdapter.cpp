/*
 * Lets code that expects a VCL stream work on a YBuffer, whose bytes, size and position it uses
 * directly. Reads and writes first consult the abort flag, then use the buffer under the same
 * lock, and turn a YException into the VCL stream error once the lock is released. Seeks combine
 * an origin and a signed offset into one absolute position before they move the buffer. The
 * constructor settles whether the buffer is deleted together with the adapter.
 */
#include "YBuffer/YBufferVCLStreamAdapter.h"

#include "vcl/Exception.h"

#include <limits>

YBufferVCLStreamAdapter::YBufferVCLStreamAdapter(YBuffer* pBuffer, bool deleteBuffer)
    : m_pBuffer(pBuffer), m_bDeleteBuffer(deleteBuffer)
{
    // The other methods use m_pBuffer without testing it, so it must not be null.
    Y_ASSERT(pBuffer);
}

YBufferVCLStreamAdapter::~YBufferVCLStreamAdapter()
{
    if (m_bDeleteBuffer)
        delete m_pBuffer;
}

std::int64_t YBufferVCLStreamAdapter::GetSize()
{
    YThreadTools::ITAutoLock lock(&m_Lock);
    return static_cast<std::int64_t>(m_pBuffer->Size());
}

void YBufferVCLStreamAdapter::SetSize(std::int32_t newSize)
{
    YThreadTools::ITAutoLock lock(&m_Lock);
    // The cast below would turn a negative size into a huge unsigned one. A size of 0 passes and
    // reaches the buffer.
    if (newSize < 0)
        return;
    m_pBuffer->SetSize(static_cast<unsigned long long>(newSize));
}

void YBufferVCLStreamAdapter::SetSize(std::int64_t newSize)
{
    YThreadTools::ITAutoLock lock(&m_Lock);
    if (newSize <= 0)
        return;
    m_pBuffer->SetSize(static_cast<unsigned long long>(newSize));
}

std::int32_t YBufferVCLStreamAdapter::Read(void* buffer, std::int32_t count)
{
    std::string failure;
    {
        YThreadTools::ITAutoLock lock(&m_Lock);
        // Tested before the count, so an aborted stream answers -1 even to an empty request.
        if (m_bAborted)
            return -1;
        if (count <= 0)
            return 0;
        try
        {
            unsigned long long const pos = m_pBuffer->CurrentOffset();
            unsigned long long const size = m_pBuffer->Size();
            unsigned long long n = static_cast<unsigned long long>(count);
            // Clips the request to what is left: at position 90 of 100 a request for 20 gives 10,
            // and at the end it gives 0 instead of an error.
            if (pos >= size)
                n = 0;
            else if (n > size - pos)
                n = size - pos;
            if (n != 0)
                m_pBuffer->Read(buffer, n);
            return static_cast<std::int32_t>(n);
        }
        catch (YException const& e)
        {
            failure = e.Message();
        }
    }
    // Reached only after the catch block, so the lock is already released when the VCL error
    // leaves.
    throw EReadError(failure);
}

std::int32_t YBufferVCLStreamAdapter::Write(void const* buffer, std::int32_t count)
{
    std::string failure;
    {
        YThreadTools::ITAutoLock lock(&m_Lock);
        if (m_bAborted)
            return -1;
        if (count <= 0)
            return 0;
        try
        {
            m_pBuffer->Write(buffer, static_cast<unsigned long long>(count));
            return count;
        }
        catch (YException const& e)
        {
            failure = e.Message();
        }
    }
    throw EWriteError(failure);
}

long long YBufferVCLStreamAdapter::BaseOf(unsigned int origin)
{
    unsigned long long base = 0;
    if (origin == 1)
        base = m_pBuffer->Tell();
    else if (origin == 2)
        base = m_pBuffer->Size();
    // A base above the signed range is capped, because the plain cast could make it negative.
    return base > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
               ? std::numeric_limits<long long>::max()
               : static_cast<long long>(base);
}

std::int32_t YBufferVCLStreamAdapter::Seek(std::int32_t offset, std::uint16_t origin)
{
    long long const base = BaseOf(origin);
    YThreadTools::ITAutoLock lock(&m_Lock);
    long long target;
    // With 100 bytes, origin 2 and offset -30 give 70, while offset -130 gives -30 and is refused
    // before the buffer moves.
    if (__builtin_add_overflow(base, static_cast<long long>(offset), &target) || target < 0)
        return -1;
    m_pBuffer->Seek2(static_cast<unsigned long long>(target));
    return static_cast<std::int32_t>(m_pBuffer->Tell());
}

std::int64_t YBufferVCLStreamAdapter::Seek(std::int64_t offset, TSeekOrigin origin)
{
    long long const base = BaseOf(static_cast<unsigned int>(origin));
    YThreadTools::ITAutoLock lock(&m_Lock);
    long long target;
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return -1;
    m_pBuffer->Seek(0, static_cast<unsigned long long>(target));
    return static_cast<std::int64_t>(m_pBuffer->Tell());
}

void YBufferVCLStreamAdapter::Clear()
{
    YThreadTools::ITAutoLock lock(&m_Lock);
    m_pBuffer->Clear();
}

std::int64_t YBufferVCLStreamAdapter::Tell()
{
    YThreadTools::ITAutoLock lock(&m_Lock);
    return static_cast<std::int64_t>(m_pBuffer->Tell());
}

void YBufferVCLStreamAdapter::Abort()
{
    YThreadTools::ITAutoLock lock(&m_Lock);
    m_bAborted = true;
}

bool YBufferVCLStreamAdapter::IsAborted()
{
    YThreadTools::ITAutoLock lock(&m_Lock);
    return m_bAborted;
}

YBuffer* YBufferVCLStreamAdapter::GetBuffer() const
{
    return m_pBuffer;
}
