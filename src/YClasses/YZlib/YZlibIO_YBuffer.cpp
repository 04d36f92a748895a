#include "YZlib/YZlibIO_YBuffer.h"

#include "YBuffer/YBuffer.h"
#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"

#include <algorithm>

namespace
{
YBuffer* BufferOf(voidpf stream)
{
    return stream == nullptr ? nullptr : static_cast<YZlibIO_YBuffer::IStream*>(stream)->m_pBuffer;
}

void LogCaught(char const* function, int line)
{
    // the caller's site
    ::LogCurrentException(LOG_CH_ERROR, false, function, Y_SRC_FILE, line);
}
} // namespace

void YZlibIO_YBuffer::Fill(zlib_filefunc64_def* pTable)
{
    pTable->zopen64_file = &OpenFile;
    pTable->zread_file = &ReadFile;
    pTable->zwrite_file = &WriteFile;
    pTable->ztell64_file = &Tell64;
    pTable->zseek64_file = &Seek64;
    pTable->zclose_file = &CloseFile;
    pTable->zerror_file = &GetError;
    pTable->opaque = nullptr;
}

voidpf ZCALLBACK YZlibIO_YBuffer::OpenFile(voidpf, void const* file, int)
{
    try
    {
        if (file == nullptr)
            return nullptr;
        IStream* const pStream = new IStream;
        pStream->m_pBuffer = static_cast<YBuffer*>(const_cast<void*>(file));
        return pStream;
    }
    catch (...)
    {
        LogCaught("OpenFile", __LINE__);
        return nullptr;
    }
}

uLong ZCALLBACK YZlibIO_YBuffer::ReadFile(voidpf, voidpf stream, void* pData, uLong size)
{
    try
    {
        YBuffer* const pBuffer = BufferOf(stream);
        if (pBuffer == nullptr)
            return 0;
        static_cast<IStream*>(stream)->m_Error = 0;
        unsigned long long const total = pBuffer->Size();
        unsigned long long const offset = pBuffer->CurrentOffset();
        unsigned long long const n = std::min<unsigned long long>(size, total > offset ? total - offset : 0);
        if (n > 0)
            pBuffer->Read(pData, n);
        return n;
    }
    catch (...)
    {
        LogCaught("ReadFile", __LINE__);
        return 0;
    }
}

uLong ZCALLBACK YZlibIO_YBuffer::WriteFile(voidpf, voidpf stream, void const* pData, uLong size)
{
    try
    {
        YBuffer* const pBuffer = BufferOf(stream);
        if (pBuffer == nullptr)
            return 0;
        static_cast<IStream*>(stream)->m_Error = 0;
        pBuffer->Write(pData, size);
        return size;
    }
    catch (...)
    {
        LogCaught("WriteFile", __LINE__);
        return 0;
    }
}

ZPOS64_T ZCALLBACK YZlibIO_YBuffer::Tell64(voidpf, voidpf stream)
{
    try
    {
        YBuffer* const pBuffer = BufferOf(stream);
        return pBuffer == nullptr ? 0 : pBuffer->CurrentOffset();
    }
    catch (...)
    {
        LogCaught("Tell64", __LINE__);
        return static_cast<ZPOS64_T>(-1);
    }
}

namespace
{
long SeekTo(voidpf stream, unsigned long long offset, int origin)
{
    YBuffer* const pBuffer = BufferOf(stream);
    if (pBuffer == nullptr)
        return -1;
    unsigned long long const size = pBuffer->Size();
    unsigned long long base = 0;
    switch (origin)
    {
    case ZLIB_FILEFUNC_SEEK_SET:
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = pBuffer->CurrentOffset();
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        pBuffer->SeekRead(0, size);
        return 0;
    default:
        return -1;
    }
    if (base > size || offset > size - base)
        return -1;
    pBuffer->SeekRead(base, offset);
    return 0;
}
} // namespace

long ZCALLBACK YZlibIO_YBuffer::Seek64(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    try
    {
        return SeekTo(stream, offset, origin);
    }
    catch (...)
    {
        LogCaught("Seek64", __LINE__);
        return -1;
    }
}

long ZCALLBACK YZlibIO_YBuffer::Seek(voidpf, voidpf stream, uLong offset, int origin)
{
    try
    {
        return SeekTo(stream, offset, origin);
    }
    catch (...)
    {
        LogCaught("Seek", __LINE__);
        return -1;
    }
}

int ZCALLBACK YZlibIO_YBuffer::CloseFile(voidpf, voidpf stream)
{
    if (stream == nullptr)
        return -1;
    IStream* const pStream = static_cast<IStream*>(stream);
    int const answer = pStream->m_pBuffer == nullptr ? -1 : 0;
    delete pStream;
    return answer;
}

int ZCALLBACK YZlibIO_YBuffer::GetError(voidpf, voidpf stream)
{
    return stream == nullptr ? -1 : static_cast<IStream*>(stream)->m_Error;
}

void YZlibIO_YBuffer::SetError(voidpf stream)
{
    if (stream != nullptr)
        static_cast<IStream*>(stream)->m_Error = -1;
}
