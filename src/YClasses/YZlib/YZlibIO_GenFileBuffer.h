// The minizip file-function table over disk files opened as YFileBuffers, with a read-ahead window set
// process-wide or per thread. Read, write, tell, seek and error are those of YZlibIO_YBuffer.
#pragma once

#include "YFile/YGenericFile.h"

#include <minizip/ioapi.h>

class YZlibIO_GenFileBuffer
{
public:
    YZlibIO_GenFileBuffer() = delete;

    static void Fill(zlib_filefunc64_def* pTable);

    // file: the name as wchar_t const*; mode: minizip's bits.
    static voidpf ZCALLBACK OpenFile(voidpf opaque, void const* file, int mode);
    static int ZCALLBACK CloseFile(voidpf opaque, voidpf stream);

    // Read: 0x1; existing: update with create (0x14); create: write with overwrite (0xA); else throws int 0.
    static YGenericFile::IEOpenMode ZlibModeToFileBufferMode(int mode);

    static void SetDefaultReadBufferSize(unsigned int size);
    static unsigned int GetDefaultReadBufferSize();
    // 0: the default is used. Affects files opened later by the calling thread.
    static void SetThreadReadBufferSize(unsigned int size);
    static unsigned int GetThreadReadBufferSize();

private:
    static unsigned int m_DefaultReadBufferSize;
};
