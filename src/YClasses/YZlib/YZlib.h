// Deflate and inflate between two buffers, in blocks of 0xFFFF bytes, with a progress callback that may stop.
#pragma once

#include <boost/function.hpp>

class YBuffer;

class YZlib
{
public:
    // (total of the input range, bytes processed, user) → false stops the run.
    using IProgressCallback = boost::function<bool(unsigned long long const&, unsigned long long const&, void*)>;

    YZlib() = delete;

    // The input range starts at the source's offset and holds at most size bytes. 0 when the compressed stream
    // (zlib or gzip) ended inside it; -2 for the same buffer; -1 when the callback stopped the run; -5 when the
    // output would pass the cap (bytes written so far stay); zlib's code otherwise (-3 for a cut or damaged stream).
    static int Decompress(YBuffer& source, unsigned long long size, YBuffer& destination, IProgressCallback progress,
                          void* user);
    static int Decompress(YBuffer& source, unsigned long long size, YBuffer& destination, IProgressCallback progress,
                          void* user, unsigned long long maxOutput);
    // 0, -2 (same buffer, invalid level), -1 when the callback stopped the run, or deflateInit's code. An empty
    // range writes a valid empty stream. Other failures throw the assertion "ret == Z_STREAM_END".
    static int Compress(YBuffer& source, unsigned long long size, YBuffer& destination, int level,
                        IProgressCallback progress, void* user);
};
