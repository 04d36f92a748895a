// The buffer for files on disk: a buffered file over a Win32 file that it owns.
#pragma once

#include "YBuffer/YGenFileBuffer.h"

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
    static bool SaveBuffer(YBuffer& source, std::wstring const& path, bool makeUnique, unsigned long long start);
};
