#include "YZlib/YZlibIO_GenFileBuffer.h"

#include "YBuffer/YFileBuffer.h"
#include "YLogger/YLogger.h"
#include "YZlib/YZlibIO_YBuffer.h"
#include "exceptions/LogException.h"

#include <memory>
#include <string>

unsigned int YZlibIO_GenFileBuffer::m_DefaultReadBufferSize = 255;

namespace
{
thread_local unsigned int t_ReadBufferSize = 0;
}

void YZlibIO_GenFileBuffer::Fill(zlib_filefunc64_def* pTable)
{
    YZlibIO_YBuffer::Fill(pTable);
    pTable->zopen64_file = &OpenFile;
    pTable->zclose_file = &CloseFile;
}

YGenericFile::IEOpenMode YZlibIO_GenFileBuffer::ZlibModeToFileBufferMode(int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        return YGenericFile::IE_OpenMode_Read;
    if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
        return YGenericFile::IE_OpenMode_Update | YGenericFile::IE_OpenMode_Create;
    if (mode & ZLIB_FILEFUNC_MODE_CREATE)
        return YGenericFile::IE_OpenMode_Write | YGenericFile::IE_OpenMode_Overwrite;
    throw 0;
}

voidpf ZCALLBACK YZlibIO_GenFileBuffer::OpenFile(voidpf, void const* file, int mode)
{
    try
    {
        if (file == nullptr)
            return nullptr;
        unsigned int const size = t_ReadBufferSize != 0 ? t_ReadBufferSize : m_DefaultReadBufferSize;
        std::unique_ptr<YFileBuffer> pBuffer(new YFileBuffer(size));
        pBuffer->Open(std::wstring(static_cast<wchar_t const*>(file)), ZlibModeToFileBufferMode(mode));
        std::unique_ptr<YZlibIO_YBuffer::IStream> pStream(new YZlibIO_YBuffer::IStream);
        pStream->m_pBuffer = pBuffer.release();
        return pStream.release();
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return nullptr;
    }
}

int ZCALLBACK YZlibIO_GenFileBuffer::CloseFile(voidpf, voidpf stream)
{
    if (stream == nullptr)
        return -1;
    std::unique_ptr<YZlibIO_YBuffer::IStream> const pStream(static_cast<YZlibIO_YBuffer::IStream*>(stream));
    std::unique_ptr<YBuffer> const pBuffer(pStream->m_pBuffer);
    try
    {
        YGenFileBuffer* const pFile = dynamic_cast<YGenFileBuffer*>(pBuffer.get());
        if (pFile == nullptr || !pFile->IsOpen())
            return -1;
        pFile->Close();
        return 0;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return -1;
    }
}

void YZlibIO_GenFileBuffer::SetDefaultReadBufferSize(unsigned int size)
{
    m_DefaultReadBufferSize = size;
}

unsigned int YZlibIO_GenFileBuffer::GetDefaultReadBufferSize()
{
    return m_DefaultReadBufferSize;
}

void YZlibIO_GenFileBuffer::SetThreadReadBufferSize(unsigned int size)
{
    t_ReadBufferSize = size;
}

unsigned int YZlibIO_GenFileBuffer::GetThreadReadBufferSize()
{
    return t_ReadBufferSize;
}
