/*
 * Inflates and deflates from one YBuffer to another in blocks, starting at the source's current
 * position and returning zlib codes. Both directions pass input blocks to zlib and drain its
 * output before reading the next. A progress callback that returns false stops the work with
 * Z_ERRNO, unless the stream is already complete. Decompression also limits its output and returns
 * Z_BUF_ERROR beyond the limit.
 */
#include "YZlib/YZlib.h"

#include "YBuffer/YBuffer.h"
#include "YLimits.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace
{
constexpr unsigned int StepBytes = 0xFFFF;
constexpr unsigned int BlockBytes = 0x10000;

// The input range: what is left in the source, at most size.
unsigned long long InputTotal(YBuffer& source, unsigned long long size)
{
    // With a size of 1000, 300 bytes in the source and the position at 100, the result is 200. A
    // position past the end gives 0.
    unsigned long long const size2 = source.Size();
    unsigned long long const offset = source.CurrentOffset();
    return std::min(size, size2 > offset ? size2 - offset : 0ull);
}
} // namespace

int YZlib::Decompress(YBuffer& source, unsigned long long size, YBuffer& destination, IProgressCallback progress,
                      void* user)
{
    return Decompress(source, size, destination, progress, user, YLimits::MaxInflateBytes);
}

int YZlib::Decompress(YBuffer& source, unsigned long long size, YBuffer& destination, IProgressCallback progress,
                      void* user, unsigned long long maxOutput)
{
    if (&source == &destination)
        return Z_STREAM_ERROR;
    z_stream strm{};
    // 47 is 32 + 15: detect a zlib or gzip header automatically and allow the largest window.
    int ret = inflateInit2(&strm, 47);
    if (ret != Z_OK)
        return ret;
    // Both blocks on the heap: 128 KiB is too much for small thread stacks.
    std::unique_ptr<unsigned char[]> const in(new unsigned char[BlockBytes]);
    std::unique_ptr<unsigned char[]> const out(new unsigned char[BlockBytes]);
    bool stopped = false;
    bool capped = false;
    try
    {
        unsigned long long const total = InputTotal(source, size);
        unsigned long long processed = 0;
        unsigned long long produced = 0;
        while (ret != Z_STREAM_END)
        {
            unsigned int const n =
                static_cast<unsigned int>(std::min<unsigned long long>(StepBytes, total - processed));
            // The input ended before the stream did, or was empty, so ret is not Z_STREAM_END and
            // the result is Z_DATA_ERROR.
            if (n == 0)
                break;
            source.Read(in.get(), n);
            strm.next_in = in.get();
            strm.avail_in = n;
            do
            {
                strm.next_out = out.get();
                strm.avail_out = StepBytes;
                ret = inflate(&strm, Z_NO_FLUSH);
                // Z_BUF_ERROR is not in this list: it only means no progress was possible, as
                // happens when the previous call exactly filled the output block.
                if (ret == Z_NEED_DICT || ret == Z_STREAM_ERROR || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR)
                {
                    inflateEnd(&strm);
                    return ret;
                }
                unsigned int const have = StepBytes - strm.avail_out;
                // With a limit of 100000, a first block of 65535 leaves 34465, so a second full
                // block is refused before it is written.
                if (have > maxOutput - produced)
                {
                    capped = true;
                    break;
                }
                produced += have;
                destination.Write(out.get(), have);
            } while (strm.avail_out == 0 && ret != Z_STREAM_END);
            if (capped)
                break;
            processed += n;
            if (progress && !progress(total, processed, user))
            {
                stopped = ret != Z_STREAM_END;
                break;
            }
        }
    }
    catch (...)
    {
    }
    inflateEnd(&strm);
    if (capped)
        return Z_BUF_ERROR;
    if (stopped)
        return Z_ERRNO;
    return ret == Z_STREAM_END ? Z_OK : Z_DATA_ERROR;
}

int YZlib::Compress(YBuffer& source, unsigned long long size, YBuffer& destination, int level,
                    IProgressCallback progress, void* user)
{
    if (&source == &destination)
        return Z_STREAM_ERROR;
    z_stream strm{};
    int ret = deflateInit(&strm, level);
    if (ret != Z_OK)
        return ret;
    std::unique_ptr<unsigned char[]> const in(new unsigned char[BlockBytes]);
    std::unique_ptr<unsigned char[]> const out(new unsigned char[BlockBytes]);
    bool stopped = false;
    try
    {
        unsigned long long const total = InputTotal(source, size);
        unsigned long long processed = 0;
        int flush = Z_NO_FLUSH;
        // The body runs at least once, so empty input still produces a complete, empty stream.
        do
        {
            unsigned int const n =
                static_cast<unsigned int>(std::min<unsigned long long>(StepBytes, total - processed));
            if (n > 0)
                source.Read(in.get(), n);
            // For 70000 bytes, the first block of 65535 goes in with Z_NO_FLUSH and the remaining
            // 4465 with Z_FINISH.
            flush = processed + n == total ? Z_FINISH : Z_NO_FLUSH;
            strm.next_in = in.get();
            strm.avail_in = n;
            do
            {
                strm.next_out = out.get();
                strm.avail_out = StepBytes;
                ret = deflate(&strm, flush);
                Y_ASSERT(ret != Z_STREAM_ERROR);
                destination.Write(out.get(), StepBytes - strm.avail_out);
            } while (strm.avail_out == 0);
            Y_ASSERT(strm.avail_in == 0);
            processed += n;
            if (progress && !progress(total, processed, user) && flush != Z_FINISH)
            {
                stopped = true;
                break;
            }
        } while (flush != Z_FINISH);
    }
    catch (...)
    {
    }
    deflateEnd(&strm);
    if (stopped)
        return Z_ERRNO;
    Y_ASSERT(ret == Z_STREAM_END);
    return Z_OK;
}
