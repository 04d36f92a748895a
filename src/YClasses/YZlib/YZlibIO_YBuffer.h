// The minizip file-function table over a YBuffer the caller owns: an archive held in memory (or any buffer).
#pragma once

#include <minizip/ioapi.h>

class YBuffer;

class YZlibIO_YBuffer
{
public:
    // The stream value minizip gets from the open functions and hands to every other function.
    struct IStream
    {
        YBuffer* m_pBuffer = nullptr;
        int m_Error = 0;
    };

    YZlibIO_YBuffer() = delete;

    static void Fill(zlib_filefunc64_def* pTable);

    // file: the YBuffer*; the mode is not looked at (the buffer is read and written where it stands).
    static voidpf ZCALLBACK OpenFile(voidpf opaque, void const* file, int mode);
    static uLong ZCALLBACK ReadFile(voidpf opaque, voidpf stream, void* pData, uLong size);
    static uLong ZCALLBACK WriteFile(voidpf opaque, voidpf stream, void const* pData, uLong size);
    static ZPOS64_T ZCALLBACK Tell64(voidpf opaque, voidpf stream);
    // Never moves past the buffer's end (-1), so offsets from an archive cannot grow a memory buffer.
    static long ZCALLBACK Seek64(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin);
    static long ZCALLBACK Seek(voidpf opaque, voidpf stream, uLong offset, int origin);
    static int ZCALLBACK CloseFile(voidpf opaque, voidpf stream);
    static int ZCALLBACK GetError(voidpf opaque, voidpf stream);
    static void SetError(voidpf stream);
};
