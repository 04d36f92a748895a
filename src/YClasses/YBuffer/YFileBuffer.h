// The buffer for files on disk: a buffered file over a Win32 file that it owns.
#pragma once

#include "YBuffer/YGenFileBuffer.h"
#include "win32/WinTypes.h"

class YFileBuffer : public YGenFileBuffer
{
public:
    YFileBuffer();
    // 0 selects the default window of 2 MiB.
    explicit YFileBuffer(unsigned long long readBufferSize);
    ~YFileBuffer() override;

    // Writes the source's bytes from start to its end into the file (a free numbered name "[n]" when makeUnique is
    // set), replacing an existing file. True when all bytes were written; never throws; the source's position is
    // kept.
    // Takes a file handle that is already open (the buffer owns it from then on, even when this throws) in place of
    // opening by name; the name is only for the file's records.
    YFileBuffer& OpenHandle(HANDLE file, std::wstring const& name, YGenericFile::IEOpenMode mode);
    YFileBuffer& OpenHandleForRead(HANDLE file, std::wstring const& name);
    YFileBuffer& OpenHandleForWrite(HANDLE file, std::wstring const& name);

    static bool SaveBuffer(YBuffer& source, std::wstring const& path, bool makeUnique, unsigned long long start);
};
