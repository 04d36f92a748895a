#include "YMedia/YFFmpeg/YFFmpeg.h"

#include "YBuffer/YBuffer.h"
#include "YDll/YDLL.h"
#include "YFileTools/YFileToolsV2.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "YOSHelper/YOSHelper_MSWindows.h"
#include "YStringTools/YStringTools.h"
#include "YThreadTools/YThreadTools.h"
#include "exceptions/YException.h"
#include "win32/FileIdentity.h"
#include "win32/ForkSafety.h"
#include "win32/SystemInfo.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

// Every entry point the bridge resolves: holder, name. The version queries check that the loaded
// libraries are the ones the build's headers describe.
#define VQ_FFMPEG_ENTRY_POINTS(X)                                                                                      \
    X(LibAVDevice, avdevice_register_all)                                                                              \
    X(LibAVDevice, avdevice_version)                                                                                   \
    X(LibAVFilter, avfilter_version)                                                                                   \
    X(LibAVFormat, avformat_version)                                                                                   \
    X(LibAVFormat, avformat_alloc_context)                                                                             \
    X(LibAVFormat, avformat_free_context)                                                                              \
    X(LibAVFormat, avio_alloc_context)                                                                                 \
    X(LibAVFormat, avformat_open_input)                                                                                \
    X(LibAVFormat, avformat_close_input)                                                                               \
    X(LibAVFormat, avformat_find_stream_info)                                                                          \
    X(LibAVFormat, av_read_frame)                                                                                      \
    X(LibAVUtil, avutil_version)                                                                                       \
    X(LibAVUtil, av_malloc)                                                                                            \
    X(LibAVUtil, av_mallocz)                                                                                           \
    X(LibAVUtil, av_freep)                                                                                             \
    X(LibAVUtil, av_free)                                                                                              \
    X(LibAVUtil, av_frame_alloc)                                                                                       \
    X(LibAVUtil, av_frame_free)                                                                                        \
    X(LibAVUtil, av_frame_unref)                                                                                       \
    X(LibAVUtil, av_image_copy_to_buffer)                                                                              \
    X(LibAVUtil, av_log_set_level)                                                                                     \
    X(LibAVUtil, av_log_set_callback)                                                                                  \
    X(LibAVUtil, av_image_alloc)                                                                                       \
    X(LibAVCodec, avcodec_version)                                                                                     \
    X(LibAVCodec, avcodec_find_decoder)                                                                                \
    X(LibAVCodec, avcodec_open2)                                                                                       \
    X(LibAVCodec, avcodec_close)                                                                                       \
    X(LibAVCodec, avcodec_free_context)                                                                                \
    X(LibAVCodec, avcodec_flush_buffers)                                                                               \
    X(LibAVCodec, av_packet_alloc)                                                                                     \
    X(LibAVCodec, av_packet_free)                                                                                      \
    X(LibAVCodec, av_new_packet)                                                                                       \
    X(LibAVCodec, avcodec_send_packet)                                                                                 \
    X(LibAVCodec, avcodec_receive_frame)                                                                               \
    X(LibAVCodec, avcodec_alloc_context3)                                                                              \
    X(LibAVCodec, avcodec_parameters_to_context)                                                                       \
    X(LibAVCodec, avcodec_default_get_buffer2)                                                                         \
    X(LibAVCodec, avcodec_default_execute)                                                                             \
    X(LibSWScale, swscale_version)                                                                                     \
    X(LibSWScale, sws_getContext)                                                                                      \
    X(LibSWScale, sws_setColorspaceDetails)                                                                            \
    X(LibSWScale, sws_getCoefficients)                                                                                 \
    X(LibSWScale, sws_scale)                                                                                           \
    X(LibSWScale, sws_freeContext)

namespace
{
YThreadTools::ITLock g_ffMemLock;
platform::ForkSafeLock const g_ffMemFork(platform::ForkRank::FFmpegCalls, g_ffMemLock.Section());

struct ILibrary
{
    // The libraries stay mapped until the process ends: unloading them at exit frees nothing of ours.
    ~ILibrary() { m_Dll.SetUnloadOnFree(false); }

    char const* m_ShortName;
    char const* m_SoName;
    unsigned m_Major;
    YDll m_Dll;
};

// Load order of the libraries.
enum ILibIndex
{
    LibAVDevice,
    LibAVFilter,
    LibAVCodec,
    LibAVFormat,
    LibAVUtil,
    LibSWScale,
    LibCount
};

#define VQ_STR2(x) #x
#define VQ_STR(x) VQ_STR2(x)

ILibrary g_Libs[LibCount] = {
    {"avdevice", "libavdevice.so." VQ_STR(LIBAVDEVICE_VERSION_MAJOR), LIBAVDEVICE_VERSION_MAJOR, {}},
    {"avfilter", "libavfilter.so." VQ_STR(LIBAVFILTER_VERSION_MAJOR), LIBAVFILTER_VERSION_MAJOR, {}},
    {"avcodec", "libavcodec.so." VQ_STR(LIBAVCODEC_VERSION_MAJOR), LIBAVCODEC_VERSION_MAJOR, {}},
    {"avformat", "libavformat.so." VQ_STR(LIBAVFORMAT_VERSION_MAJOR), LIBAVFORMAT_VERSION_MAJOR, {}},
    {"avutil", "libavutil.so." VQ_STR(LIBAVUTIL_VERSION_MAJOR), LIBAVUTIL_VERSION_MAJOR, {}},
    {"swscale", "libswscale.so." VQ_STR(LIBSWSCALE_VERSION_MAJOR), LIBSWSCALE_VERSION_MAJOR, {}},
};

YThreadTools::ITLock g_LoadLock;
std::atomic<int> g_IsLoaded{0}; // changed under g_LoadLock
// A child made by fork finds the libraries loaded, or not begun, or failed: never half loaded.
platform::ForkSafeLock const g_LoadFork(platform::ForkRank::FFmpegLoad, g_LoadLock.Section());
// Built on first use: its default names the module's folder, which other files' statics describe.
YFFmpeg::ILoadConfig& Config()
{
    static YFFmpeg::ILoadConfig config = YFFmpeg::DefaultLoadConfig();
    return config;
}

#define VQ_DECLARE_ENTRY(lib, name) decltype(&::name) f##name = nullptr;
VQ_FFMPEG_ENTRY_POINTS(VQ_DECLARE_ENTRY)
#undef VQ_DECLARE_ENTRY

template <class Fn> bool LoadFunction(YDll& dll, Fn& pointer, char const* name, bool log)
{
    pointer = Config().m_HiddenEntryPoint == name ? nullptr : reinterpret_cast<Fn>(dll.GetProcAddress(name));
    if (pointer)
        return true;
    if (log)
    {
        DWORD code = Config().m_HiddenEntryPoint == name ? ERROR_PROC_NOT_FOUND : dll.GetLastError();
        YLogLine(LOG_CH_INFO) << "Load function - FAILED - can't find function - " << name << " - "
                              << YOSHelper_MSWindows::ErrorMessageW(code, true);
    }
    return false;
}

// Calls made under the allocation lock. What is freed is freed without it: a frame's or a scaler's buffers may be
// unmapped, and a fork waits for no unmap.
AVFrame* pav_frame_alloc()
{
    YThreadTools::ITAutoLock guard(&g_ffMemLock);
    return fav_frame_alloc();
}

AVPacket* pav_packet_alloc()
{
    YThreadTools::ITAutoLock guard(&g_ffMemLock);
    return fav_packet_alloc();
}

SwsContext* psws_getContext(int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH, AVPixelFormat dstFormat,
                            int flags)
{
    YThreadTools::ITAutoLock guard(&g_ffMemLock);
    return fsws_getContext(srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, nullptr, nullptr, nullptr);
}

void av_frame_release(AVFrame* frame)
{
    fav_frame_free(&frame);
}

void pav_packet_free(AVPacket* packet)
{
    fav_packet_free(&packet);
}

// Rows of the scaler's output, kept between pictures.
class IScratch
{
public:
    ~IScratch() { std::free(m_pData); }

    // A block of at least the given size, 64-byte aligned; null when it cannot be had.
    unsigned char* Get(std::size_t size)
    {
        if (size <= m_Size)
            return m_pData;
        std::free(m_pData);
        m_Size = 0;
        std::size_t const rounded = (size + 63) / 64 * 64;
        m_pData = static_cast<unsigned char*>(std::aligned_alloc(64, rounded));
        if (m_pData)
            m_Size = rounded;
        return m_pData;
    }

    // Gives the block back when it is larger than the given size.
    void Trim(std::size_t size)
    {
        if (m_Size <= size)
            return;
        std::free(m_pData);
        m_pData = nullptr;
        m_Size = 0;
    }

private:
    unsigned char* m_pData = nullptr;
    std::size_t m_Size = 0;
};

// The scaler of the last picture converted with it, reused while size and formats stay the same.
class IScalerCache
{
public:
    ~IScalerCache() { Reset(); }

    SwsContext* Get(int width, int height, AVPixelFormat source, AVPixelFormat target)
    {
        if (m_pContext && width == m_Width && height == m_Height && source == m_Source && target == m_Target)
            return m_pContext;
        Reset();
        m_pContext = psws_getContext(width, height, source, width, height, target, SWS_BILINEAR);
        m_Width = width;
        m_Height = height;
        m_Source = source;
        m_Target = target;
        return m_pContext;
    }

private:
    void Reset()
    {
        if (m_pContext && fsws_freeContext)
            fsws_freeContext(m_pContext);
        m_pContext = nullptr;
    }

    SwsContext* m_pContext = nullptr;
    int m_Width = 0;
    int m_Height = 0;
    AVPixelFormat m_Source = AV_PIX_FMT_NONE;
    AVPixelFormat m_Target = AV_PIX_FMT_NONE;
};

// NAL unit types of parameter sets.
constexpr unsigned kVPS = 32, kSPS = 33, kPPS = 34;

bool IsParameterSet(unsigned type)
{
    return type == kVPS || type == kSPS || type == kPPS;
}

// The NAL units of an Annex-B stream: a unit begins behind a 00 00 01 that has a byte after it and ends where the
// next 00 00 01 begins, or with the stream, with the zero bytes in front of it (a four-byte start code's first, zeros
// a unit ended in), which a decoder drops from the unit's end. The HEIC model hands no unit that holds 00 00 00,
// 00 00 01 or 00 00 02 before those zeros, so every decoder version splits its packets here too. In other streams a
// decoder may end a unit sooner (FFmpeg 5.1 at 00 00 02), never later: units that are the same here are the same to
// it, and the zeros kept only make units that a decoder reads alike differ here.
class INalUnits
{
public:
    INalUnits(unsigned char const* data, unsigned long long size) : m_pData(data), m_Size(size) {}

    bool Next(unsigned char const*& unit, unsigned long long& size)
    {
        unsigned char const* const d = m_pData;
        while (m_At + 3 < m_Size && !(d[m_At] == 0 && d[m_At + 1] == 0 && d[m_At + 2] == 1))
            ++m_At;
        if (m_At + 3 >= m_Size)
            return false;
        unsigned long long const begin = m_At + 3;
        unsigned long long end = begin;
        while (end + 2 < m_Size && !(d[end] == 0 && d[end + 1] == 0 && d[end + 2] == 1))
            end += d[end + 2] > 1 ? 3 : 1; // no unit can end in front of a byte above 1
        if (end + 2 >= m_Size)
            end = m_Size;
        m_At = end;
        unit = d + begin;
        size = end - begin;
        return true;
    }

private:
    unsigned char const* m_pData;
    unsigned long long m_Size;
    unsigned long long m_At = 0;
};

unsigned TypeOf(unsigned char const* unit)
{
    return (unit[0] >> 1) & 63;
}

// A two-byte header the decoder reads as a unit of the base layer: forbidden bit clear, nuh_layer_id 0 and a
// temporal id.
bool InBaseLayer(unsigned char const* unit, unsigned long long size)
{
    return size >= 2 && (unit[0] & 0x81) == 0 && (unit[1] & 0xF8) == 0 && (unit[1] & 7) != 0;
}

// The parameter sets of a stream, every VPS, SPS and PPS unit of every layer in order, each behind its length in
// 4 bytes. False when they take more than a kept decoder remembers, or when the stream holds more units than an item
// may: a decoder keeps tables for as many units as its packets held.
bool RecordParameterSets(unsigned char const* data, unsigned long long size, std::vector<unsigned char>& record)
{
    record.clear();
    INalUnits units(data, size);
    unsigned char const* unit = nullptr;
    unsigned long long length = 0;
    std::uint32_t count = 0;
    while (units.Next(unit, length))
    {
        if (++count > YLimits::MaxItemUnits)
            return false;
        if (length == 0 || !IsParameterSet(TypeOf(unit)))
            continue;
        if (length > YLimits::MaxKeptParameterSetBytes ||
            record.size() + 4 + length > YLimits::MaxKeptParameterSetBytes)
            return false;
        for (int shift = 24; shift >= 0; shift -= 8)
            record.push_back(static_cast<unsigned char>(length >> shift));
        record.insert(record.end(), unit, unit + length);
    }
    return true;
}

// True when the stream's parameter sets are byte for byte, and in order, those of the record.
bool SameParameterSets(unsigned char const* data, unsigned long long size, std::vector<unsigned char> const& record)
{
    std::vector<unsigned char> sets;
    return RecordParameterSets(data, size, sets) && sets == record;
}

std::atomic<unsigned long long> g_KeptDecoderUses{0};

// A decoder kept between pictures, with its buffer pools, and the parameter sets of the stream it was made for:
// the decoder keeps every set it has parsed, so it serves only streams that bring exactly these. It serves only
// pictures taken as it delivers them: whole, or cut by their conformance window.
class IDecoderCache
{
public:
    ~IDecoderCache() { Free(m_pContext); }

    // The kept decoder when the stream's parameter sets are its own and it delivers pictures as asked. One made for
    // other sets, or delivering otherwise, is freed, so that no more than one decoder per kit is held while the
    // stream's own decoder works; null is answered then.
    AVCodecContext* TakeFor(unsigned char const* data, unsigned long long size, bool whole)
    {
        AVCodecContext* context = m_pContext;
        m_pContext = nullptr;
        if (context && (m_Whole != whole || !SameParameterSets(data, size, m_Sets)))
        {
            Free(context);
            return nullptr;
        }
        if (context)
            ++g_KeptDecoderUses;
        return context;
    }

    // Keeps a decoder that decoded the stream cleanly in place of the kept one. A decoder taken for this stream has
    // its sets recorded already; one whose sets are too large to remember is freed.
    void Keep(AVCodecContext* context, unsigned char const* data, unsigned long long size, bool recorded, bool whole)
    {
        Free(m_pContext);
        m_pContext = nullptr;
        if (!recorded)
        {
            try
            {
                recorded = RecordParameterSets(data, size, m_Sets);
            }
            catch (std::bad_alloc const&)
            {
                recorded = false;
            }
        }
        if (!recorded)
        {
            std::vector<unsigned char>().swap(m_Sets);
            Free(context);
            return;
        }
        m_pContext = context;
        m_Whole = whole;
    }

    static void Free(AVCodecContext* context)
    {
        if (context && favcodec_free_context)
            favcodec_free_context(&context);
    }

private:
    AVCodecContext* m_pContext = nullptr;
    std::vector<unsigned char> m_Sets;
    // The kept decoder delivers coded pictures whole.
    bool m_Whole = false;
};

// The decoder of one call, delivering the picture whole or cut by its window: handed back to its cache after a
// clean decode, freed otherwise.
class IDecoderLease
{
public:
    // A self-contained stream may take the kept decoder made for its parameter sets.
    IDecoderLease(IDecoderCache& cache, unsigned char const* data, unsigned long long size, bool selfContained,
                  bool whole)
        : m_Cache(cache), m_pData(data), m_Size(size),
          m_pContext(selfContained ? cache.TakeFor(data, size, whole) : nullptr), m_Taken(m_pContext != nullptr),
          m_Whole(whole)
    {
    }
    ~IDecoderLease()
    {
        if (m_pContext && m_Keep)
        {
            favcodec_flush_buffers(m_pContext);
            m_Cache.Keep(m_pContext, m_pData, m_Size, m_Taken, m_Whole);
        }
        else
            IDecoderCache::Free(m_pContext);
    }
    IDecoderLease(IDecoderLease const&) = delete;
    IDecoderLease& operator=(IDecoderLease const&) = delete;

    AVCodecContext* Get() const { return m_pContext; }
    // Whether the decoder was kept from an earlier stream.
    bool Taken() const { return m_Taken; }
    // Whether it delivers the coded picture whole, its conformance window left in.
    bool Whole() const { return m_Whole; }
    void Reset(AVCodecContext* context)
    {
        IDecoderCache::Free(m_pContext);
        m_pContext = context;
        m_Taken = false;
    }
    void KeepFor(bool keep) { m_Keep = keep; }

private:
    IDecoderCache& m_Cache;
    unsigned char const* m_pData;
    unsigned long long m_Size;
    AVCodecContext* m_pContext = nullptr;
    bool m_Taken = false;
    bool const m_Whole;
    bool m_Keep = false;
};

// What one decode uses besides its picture: a decoder, the scaler and the scaler's rows. Kits are kept between
// decodes by every thread alike, so the threads of a new worker pool start with warm decoders and buffers.
struct IDecodeKit
{
    IDecoderCache m_Decoder;
    IScalerCache m_Scaler;
    IScratch m_Scratch;
};

// The kits kept between decodes, as many as decodes run at once on the worker pools. The one given back last is taken
// first: its thread's caches still hold it.
class IKitStash
{
public:
    std::unique_ptr<IDecodeKit> Take()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (!m_Kits.empty())
            {
                std::unique_ptr<IDecodeKit> kit = std::move(m_Kits.back());
                m_Kits.pop_back();
                return kit;
            }
        }
        return std::make_unique<IDecodeKit>();
    }

    // The rows of a large picture are not kept.
    void Give(std::unique_ptr<IDecodeKit> kit)
    {
        kit->m_Scratch.Trim(static_cast<std::size_t>(YLimits::MaxCachedDecoderPixels) * 4 + 64 * 1024);
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Kits.size() < platform::ProcessorsToRunOn())
            m_Kits.push_back(std::move(kit));
    }

    // Lets go of the kits kept, freed outside the lock.
    void Clear()
    {
        std::vector<std::unique_ptr<IDecodeKit>> kits;
        std::lock_guard<std::mutex> lock(m_Mutex);
        kits.swap(m_Kits);
    }

private:
    // The kits of a child made by fork are those its parent kept: those its parent's threads were using are gone with
    // them.
    std::mutex m_Mutex;
    platform::ForkSafeLock const m_Fork{platform::ForkRank::DecodeKits, m_Mutex};
    std::vector<std::unique_ptr<IDecodeKit>> m_Kits;
};

IKitStash g_Kits;

// The kit of one call, given back when the call ends.
class IKitLease
{
public:
    IKitLease() : m_Kit(g_Kits.Take()) {}
    ~IKitLease() { g_Kits.Give(std::move(m_Kit)); }
    IKitLease(IKitLease const&) = delete;
    IKitLease& operator=(IKitLease const&) = delete;
    IDecodeKit* operator->() const { return m_Kit.get(); }

private:
    std::unique_ptr<IDecodeKit> m_Kit;
};

// Frames the last decode on each thread asked its decoder for, and what its slice calls did.
thread_local unsigned long long t_FramesAsked = 0;
thread_local YFFmpeg::ISegmentWork t_SegmentWork;

// What one decode lets its decoder do, bound to the decoder for one call (a kept decoder starts afresh); a decoder
// outside a call gets nothing.
// Frames: every frame the decoder makes, the picture's own and any it makes up for a reference the stream names, comes
// through its get_buffer2, whatever the stream says. An item codes one picture, so a frame beyond
// YLimits::MaxDecoderFramesPerItem is refused and the decode fails.
// Slice segments: with one thread, the decoder decodes every slice segment through its execute call, once a segment,
// from the segment's first block to where its data ends or the picture does, and answers the tile-scan address where
// it stopped. The call is ours: it runs the segments of the plan in order, each from where the plan says it begins,
// and refuses (the decode then fails) a call beyond them, a segment that begins at a block already decoded, and any
// segment once the picture's blocks are all decoded or a segment failed. So the decoder decodes each block at most
// once, whatever the stream's syntax. A segment that begins beyond the blocks decoded so far is not run, nor any after
// it: the picture ends there, its blocks up to the gap decoded, the rest a new frame's zeros, and no filter reads the
// tables of the blocks between. A segment that stops at or before where the plan says it begins was decoded from
// elsewhere: the plan and the decoder disagree, and nothing further runs.
class IDecodeWatch
{
public:
    IDecodeWatch(AVCodecContext* context, YFFmpeg::ISegmentPlan const* plan) : m_pContext(context), m_pPlan(plan)
    {
        m_pContext->opaque = this;
    }
    ~IDecodeWatch()
    {
        m_pContext->opaque = nullptr;
        t_FramesAsked = m_Asked;
        t_SegmentWork = m_Work;
    }
    IDecodeWatch(IDecodeWatch const&) = delete;
    IDecodeWatch& operator=(IDecodeWatch const&) = delete;

    bool Refused() const { return m_Work.m_Refused; }
    // Whether the plan's segments decoded every block of the picture, each from where the one before it ended, and
    // none failed: every sample of the picture was then written by this decode. Never without a plan.
    bool Complete() const
    {
        return m_pPlan && !m_Work.m_Refused && !m_Failed && !m_Gap && m_Reached >= m_pPlan->m_Blocks;
    }

    // Set on a decoder before it opens.
    static void Bind(AVCodecContext* context)
    {
        context->get_buffer2 = &GetBuffer;
        context->execute = &Execute;
        context->execute2 = &Execute2;
    }

private:
    static int GetBuffer(AVCodecContext* context, AVFrame* frame, int flags)
    {
        auto* const watch = static_cast<IDecodeWatch*>(context->opaque);
        if (!watch)
            return AVERROR(EINVAL);
        if (++watch->m_Asked > YLimits::MaxDecoderFramesPerItem)
        {
            if (watch->m_Asked == YLimits::MaxDecoderFramesPerItem + 1ull)
                YLogLine(LOG_CH_ERROR) << "CHPTR - FAILED - get buffer - frames beyond the picture's - at most "
                                       << YLimits::MaxDecoderFramesPerItem;
            return AVERROR_INVALIDDATA;
        }
        return favcodec_default_get_buffer2(context, frame, flags);
    }

    using IJob = int (*)(AVCodecContext*, void*);
    static int Execute(AVCodecContext* context, IJob job, void* arg, int* ret, int count, int size)
    {
        auto* const watch = static_cast<IDecodeWatch*>(context->opaque);
        for (int i = 0; i < count; ++i)
        {
            void* const one = static_cast<char*>(arg) + static_cast<std::ptrdiff_t>(i) * size;
            int const result = watch ? watch->Segment(context, job, one, size) : AVERROR(EINVAL);
            if (ret)
                ret[i] = result;
        }
        return 0;
    }

    // Threads the decoder runs rows of a segment on; it has one thread, and none beyond the plan runs.
    static int Execute2(AVCodecContext* context, int (*)(AVCodecContext*, void*, int, int), void*, int* ret, int count)
    {
        if (auto* const watch = static_cast<IDecodeWatch*>(context->opaque))
            watch->Refuse("run on threads");
        for (int i = 0; ret && i < count; ++i)
            ret[i] = AVERROR_INVALIDDATA;
        return 0;
    }

    int Segment(AVCodecContext* context, IJob job, void* arg, int size)
    {
        ++m_Work.m_Calls;
        int result = 0;
        if (!m_pPlan)
        {
            favcodec_default_execute(context, job, arg, &result, 1, size);
            return result;
        }
        std::vector<unsigned long long> const& starts = m_pPlan->m_Starts;
        unsigned long long const blocks = m_pPlan->m_Blocks;
        if (m_Stopped)
            return Refuse(m_Failed ? "after a segment that failed" : "after the picture's last block");
        if (m_Next >= starts.size())
            return Refuse("beyond those of the stream");
        unsigned long long const start = starts[m_Next++];
        if (m_Gap)
            return AVERROR_INVALIDDATA;
        if (start < m_Reached)
            return Refuse("at a block already decoded");
        if (start > m_Reached)
        {
            // The blocks between were never decoded: the loop filter would read their tables (a QP no coding unit
            // wrote) across the edge. The picture ends at the gap, as if its data did.
            m_Gap = true;
            YLogLine(LOG_CH_WARNING)
                << "CHPTR - WARN - execute - slice segment begins beyond the blocks decoded - segment "
                << m_Work.m_Calls << " - at block " << start << " - the picture ends at block " << m_Reached;
            return AVERROR_INVALIDDATA;
        }
        ++m_Work.m_Run;
        favcodec_default_execute(context, job, arg, &result, 1, size);
        unsigned long long const stop =
            result < 0 ? blocks : std::min<unsigned long long>(static_cast<unsigned long long>(result), blocks);
        unsigned long long const decoded = stop > start ? stop - start : 0;
        m_Work.m_Blocks += decoded;
        m_Work.m_Largest = std::max(m_Work.m_Largest, decoded);
        if (result >= 0 && stop <= start)
        {
            m_Work.m_Disagreed = true;
            Refuse("decoded from another block than its own");
        }
        m_Reached = std::max(m_Reached, stop);
        m_Failed = m_Failed || result < 0;
        m_Stopped = m_Stopped || m_Failed || m_Reached >= blocks;
        return result;
    }

    int Refuse(char const* why)
    {
        if (!m_Work.m_Refused)
            YLogLine(LOG_CH_ERROR) << "CHPTR - FAILED - execute - slice segment " << why << " - segment "
                                   << m_Work.m_Calls << " - at most " << (m_pPlan ? m_pPlan->m_Starts.size() : 0)
                                   << " segments";
        m_Work.m_Refused = true;
        m_Stopped = true;
        return AVERROR_INVALIDDATA;
    }

    AVCodecContext* m_pContext;
    YFFmpeg::ISegmentPlan const* m_pPlan;
    unsigned long long m_Asked = 0;
    YFFmpeg::ISegmentWork m_Work;
    std::size_t m_Next = 0;
    unsigned long long m_Reached = 0;
    bool m_Stopped = false;
    bool m_Failed = false;
    // A segment began beyond the blocks decoded before it: neither it nor any later one runs.
    bool m_Gap = false;
};

AVPixelFormat ToAVPixelFormat(YFFmpeg::IEPixelFormat format)
{
    switch (format)
    {
    case YFFmpeg::IE_PF_RGB24:
        return AV_PIX_FMT_RGB24;
    case YFFmpeg::IE_PF_BGR24:
        return AV_PIX_FMT_BGR24;
    case YFFmpeg::IE_PF_RGBA:
        return AV_PIX_FMT_RGBA;
    case YFFmpeg::IE_PF_BGRA:
        return AV_PIX_FMT_BGRA;
    }
    // logged name differs from __func__
    throw YException("Unknown pixel format", static_cast<int>(format), "ConvertHEICPartToRAW", Y_SRC_FILE, __LINE__);
}

// The decoder's range and matrix, so full-range pictures keep their levels.
void SetColorspace(SwsContext* context, AVFrame const* frame)
{
    int colorspace = frame->colorspace;
    if (colorspace == AVCOL_SPC_UNSPECIFIED || colorspace == AVCOL_SPC_RGB || colorspace > AVCOL_SPC_BT2020_CL)
        colorspace = SWS_CS_DEFAULT;
    int const* coefficients = fsws_getCoefficients(colorspace);
    int srcRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    fsws_setColorspaceDetails(context, coefficients, srcRange, coefficients, 1, 0, 1 << 16, 1 << 16);
}

bool Fail(char const* step)
{
    YLogLine(LOG_CH_ERROR) << "CHPTR - FAILED - " << step;
    return false;
}

bool Fail(char const* step, long long result)
{
    YLogLine(LOG_CH_ERROR) << "CHPTR - FAILED - " << step << " - " << result;
    return false;
}

// A new decoder for the lease, opened; false, with its line, when it cannot be had.
bool OpenDecoder(AVCodec const* codec, IDecoderLease& decoder)
{
    decoder.Reset(favcodec_alloc_context3(codec));
    if (!decoder.Get())
        return Fail("allocated decode context");
    // Tiles decode in parallel on the worker pool: one thread per decoder. The picture size is capped before
    // anything is allocated for it.
    decoder.Get()->thread_count = 1;
    decoder.Get()->max_pixels = static_cast<int64_t>(YLimits::MaxImageSide) * YLimits::MaxImageSide;
    // Film grain a stream describes is handed over as side data, never synthesised: no second frame, and no
    // grain drawn over the whole picture at every segment that reaches its end. The picture stays as coded.
    decoder.Get()->export_side_data |= AV_CODEC_EXPORT_DATA_FILM_GRAIN;
    // The conformance window is cut whole: without this, columns it cuts on the left stay in the frame where cutting
    // them would leave a plane's rows off their 32-byte alignment. Or it is not cut at all: the frame is the coded
    // picture (its window only described), for a caller that cuts another part of it.
    decoder.Get()->flags |= AV_CODEC_FLAG_UNALIGNED;
    decoder.Get()->apply_cropping = decoder.Whole() ? 0 : 1;
    // Every frame it makes, and every slice segment it decodes, is counted against the call's.
    IDecodeWatch::Bind(decoder.Get());
    int const result = favcodec_open2(decoder.Get(), codec, nullptr);
    if (result < 0)
        return Fail("open codec", result);
    return true;
}

// The packet's picture into the frame: the stream sent, then drained when the decoder holds the picture back; false,
// with its line, when no picture comes.
bool DecodePicture(AVCodecContext* context, AVPacket const* packet, AVFrame* frame)
{
    // The decode lines carry the send or receive call's result, where the single decode call's would stand.
    int result = favcodec_send_packet(context, packet);
    if (result < 0)
        return Fail("decode frame", result);
    result = favcodec_receive_frame(context, frame);
    if (result == AVERROR(EAGAIN))
    {
        // The picture is held back until the stream is drained.
        result = favcodec_send_packet(context, nullptr);
        if (result >= 0)
            result = favcodec_receive_frame(context, frame);
    }
    if (result < 0)
        return Fail("decode frame", result);
    return true;
}
} // namespace

YFFmpeg::ILoadConfig YFFmpeg::DefaultLoadConfig()
{
    ILoadConfig config;
    config.m_Folder = YFileToolsV2::GetModulePath();
    for (auto const& lib : g_Libs)
        config.m_FileNames.push_back(YStringTools::StrToWStr(lib.m_SoName));
    return config;
}

void YFFmpeg::ResetForTests(ILoadConfig const& config)
{
    YThreadTools::ITAutoLock guard(&g_LoadLock);
    for (auto& lib : g_Libs)
        lib.m_Dll.FreeButNotUnload();
    Config() = config;
    g_IsLoaded = 0;
}

bool YFFmpeg::Load()
{
    if (g_IsLoaded.load() == 1)
        return true;
    YThreadTools::ITAutoLock guard(&g_LoadLock);
    if (g_IsLoaded != 0)
        return g_IsLoaded == 1;

    g_IsLoaded = -1;
    YLogLine(LOG_CH_INFO) << "Load from - " << Config().m_Folder;

    // A folder or library file that another user could change is not loaded from: the system search alone is used.
    std::wstring folder = Config().m_Folder;
    if (!folder.empty() && platform::IsWritableByOthers(folder))
    {
        YLogLine(LOG_CH_WARNING) << "Load from - skipped - folder writable by other users - " << folder;
        folder.clear();
    }
    for (int i = 0; i < LibCount; ++i)
    {
        std::wstring const name = i < static_cast<int>(Config().m_FileNames.size()) ? Config().m_FileNames[i] : L"";
        YDll::IDllLocation location(name, false, L"", L"", L"");
        location.m_SearchFolders.clear();
        if (!folder.empty())
        {
            std::wstring const file = (folder.back() == L'\\' ? folder : folder + L'\\') + name;
            if (platform::IsWritableByOthers(file))
                YLogLine(LOG_CH_WARNING) << "Load from - skipped - file writable by other users - " << file;
            else
                location.m_SearchFolders.push_back(folder);
        }
        if (!g_Libs[i].m_Dll.Load(location, L"", true))
        {
            // The loader's reason tells a missing library from one that is there but does not load.
            std::wstring const reason = g_Libs[i].m_Dll.GetExtendedErrorMessage();
            YLogLine(LOG_CH_ERROR) << "Load FFmpeg lib - FAILED - load " << g_Libs[i].m_ShortName
                                   << (reason.empty() ? L"" : L" - ") << reason;
            return false;
        }
    }

    bool resolved = true;
#define VQ_RESOLVE_ENTRY(lib, name) resolved = LoadFunction(g_Libs[lib].m_Dll, f##name, #name, true) && resolved;
    VQ_FFMPEG_ENTRY_POINTS(VQ_RESOLVE_ENTRY)
#undef VQ_RESOLVE_ENTRY
    if (!resolved)
    {
        YLogLine(LOG_CH_ERROR) << "Load FFmpeg lib - FAILED - method loading";
        return false;
    }

    // Structure layouts are those of the build's headers: the loaded majors must match.
    unsigned const loaded[LibCount] = {favdevice_version() >> 16, favfilter_version() >> 16, favcodec_version() >> 16,
                                       favformat_version() >> 16, favutil_version() >> 16,   fswscale_version() >> 16};
    for (int i = 0; i < LibCount; ++i)
    {
        if (loaded[i] != g_Libs[i].m_Major)
        {
            YLogLine(LOG_CH_ERROR) << "Load FFmpeg lib - FAILED - version " << g_Libs[i].m_ShortName << " - "
                                   << loaded[i] << " - expected - " << g_Libs[i].m_Major;
            return false;
        }
    }

    if (Initialize())
        g_IsLoaded = 1;
    return true;
}

void YFFmpeg::ReleaseKept()
{
    g_Kits.Clear();
}

int YFFmpeg::IsLoaded()
{
    // Loaded is final: every decode asks, and none waits for the load's lock once the libraries are in.
    if (g_IsLoaded.load() == 1)
        return 1;
    YThreadTools::ITAutoLock guard(&g_LoadLock);
    return g_IsLoaded;
}

bool YFFmpeg::Initialize()
{
    Y_ASSERT(favdevice_register_all);
    Y_ASSERT(fav_log_set_level);
    Y_ASSERT(fav_log_set_callback);
    favdevice_register_all();
    fav_log_set_level(AV_LOG_PANIC);
    return true;
}

bool YFFmpeg::ConvertHEICPartToRAW(YBuffer& input, IEPixelFormat format, IFrameInfo& info, YBuffer& output)
{
    // Packed rows, no padding, written to the output in one call.
    unsigned const bytesPerPixel = BytesPerPixel(format);
    IPixelSink sink = [&output, bytesPerPixel](unsigned char const* rows, unsigned long long stride, long long width,
                                               long long height) {
        unsigned long long const rowBytes = static_cast<unsigned long long>(width) * bytesPerPixel;
        unsigned long long const total = rowBytes * static_cast<unsigned long long>(height);
        if (stride == rowBytes)
        {
            output.Write(rows, total);
            return true;
        }
        std::unique_ptr<unsigned char[]> block(new unsigned char[static_cast<std::size_t>(total)]);
        for (long long y = 0; y < height; ++y)
            std::memcpy(block.get() + static_cast<unsigned long long>(y) * rowBytes,
                        rows + static_cast<unsigned long long>(y) * stride, static_cast<std::size_t>(rowBytes));
        output.Write(block.get(), total);
        return true;
    };
    return ConvertHEICPartToPixels(input, format, info, sink);
}

bool YFFmpeg::CarriesParameterSets(unsigned char const* data, unsigned long long size)
{
    bool vps = false, sps = false, pps = false;
    INalUnits units(data, size);
    unsigned char const* unit = nullptr;
    unsigned long long length = 0;
    while (units.Next(unit, length))
    {
        if (length == 0)
            continue;
        unsigned const type = TypeOf(unit);
        if (type < kVPS)
            break;
        bool const base = InBaseLayer(unit, length);
        vps = vps || (base && type == kVPS);
        sps = sps || (base && type == kSPS);
        pps = pps || (base && type == kPPS);
    }
    return vps && sps && pps;
}

unsigned long long YFFmpeg::KeptDecoderUses()
{
    return g_KeptDecoderUses.load();
}

unsigned long long YFFmpeg::FramesAskedByLastDecode()
{
    return t_FramesAsked;
}

YFFmpeg::ISegmentWork YFFmpeg::SegmentWorkOfLastDecode()
{
    return t_SegmentWork;
}

unsigned YFFmpeg::BytesPerPixel(IEPixelFormat format)
{
    return format == IE_PF_RGBA || format == IE_PF_BGRA ? 4u : 3u;
}

unsigned long long YFFmpeg::ScalerStride(unsigned long long width, unsigned bytesPerPixel)
{
    return ((width + 15) / 16 * 16 * bytesPerPixel + 63) / 64 * 64;
}

bool YFFmpeg::ConvertHEICPartToPixels(YBuffer& input, IEPixelFormat format, IFrameInfo& info, IPixelSink const& sink,
                                      unsigned long long maxPixels)
{
    unsigned long long const p0 = input.CurrentOffset();
    unsigned long long const size = input.Size();
    unsigned long long const left = size > p0 ? size - p0 : 0;
    return ConvertHEICPacketToPixels(
        left,
        [&input, left](unsigned char* data) {
            input.Read(data, left);
            return true;
        },
        format, info, sink, maxPixels);
}

bool YFFmpeg::ConvertHEICPacketToPixels(unsigned long long left, IPacketFill const& fill, IEPixelFormat format,
                                        IFrameInfo& info, IPixelSink const& sink, unsigned long long maxPixels,
                                        ISegmentPlan const* segments)
{
    t_FramesAsked = 0;
    t_SegmentWork = ISegmentWork();
    if (IsLoaded() != 1)
        return Fail("not loaded");

    // The whole item is one packet: an Annex-B stream the decoder splits itself, no demuxer probing.
    // No packet is read from a demuxer: the packet lines carry what reading it would have answered.
    if (left == 0)
        return Fail("read frame", AVERROR_EOF); // nothing to read
    if (left > static_cast<unsigned long long>(std::numeric_limits<int>::max() - AV_INPUT_BUFFER_PADDING_SIZE))
        return Fail("read frame", AVERROR(EINVAL)); // larger than a packet can be
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(pav_packet_alloc(), &pav_packet_free);
    if (!packet)
        return Fail("alloc packet");
    int result = fav_new_packet(packet.get(), static_cast<int>(left));
    if (result < 0)
        return Fail("read frame", result); // av_new_packet's result
    if (!fill(packet->data))
        return false;

    AVCodec const* codec = favcodec_find_decoder(AV_CODEC_ID_HEVC);
    if (!codec)
        return Fail("find codec");
    // A stream that brings its own parameter sets, and whose slice segments are planned, may use a decoder kept from a
    // stream that brought exactly the same: nothing of an earlier picture can stand in for what it lacks or name.
    bool const selfContained = segments && CarriesParameterSets(packet->data, left);
    IKitLease const kit;
    IDecoderLease decoder(kit->m_Decoder, packet->data, left, selfContained, segments && segments->m_WholeCodedPicture);
    if (!decoder.Get() && !OpenDecoder(codec, decoder))
        return false;
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(pav_frame_alloc(), &av_frame_release);
    if (!frame)
        return Fail("alloc frame");
    // Read when the picture's buffers are made, so a leased decoder takes this call's bound too.
    unsigned long long const largest = static_cast<unsigned long long>(YLimits::MaxImageSide) * YLimits::MaxImageSide;
    int64_t const pixelBound = static_cast<int64_t>(maxPixels != 0 && maxPixels < largest ? maxPixels : largest);
    bool complete = false;
    for (;;)
    {
        {
            decoder.Get()->max_pixels = pixelBound;
            IDecodeWatch const watch(decoder.Get(), segments);
            if (!DecodePicture(decoder.Get(), packet.get(), frame.get()))
                return false;
            // A picture some of whose segments were refused is none the stream codes.
            if (watch.Refused())
                return Fail("decode frame", AVERROR_INVALIDDATA);
            complete = watch.Complete();
        }
        // A kept decoder hands out frames, tables and loop-filter lines an earlier picture wrote: a picture it left
        // incomplete (blocks no segment decoded) is decoded again by a new decoder, whose buffers hold nothing, as
        // in a fresh process.
        if (complete || !decoder.Taken())
            break;
        fav_frame_unref(frame.get());
        decoder.Reset(nullptr);
        if (!OpenDecoder(codec, decoder))
            return false;
    }

    AVPixelFormat const pixelFormat = ToAVPixelFormat(format);
    unsigned const bytesPerPixel = BytesPerPixel(format);
    int const width = frame->width;
    int const height = frame->height;
    if (width <= 0 || height <= 0)
        return Fail("alloc image frame", 0); // the size of an image block for an empty picture

    // The scaler writes into rows aligned and padded for its vector code; they are then copied packed.
    unsigned long long const rowBytes = static_cast<unsigned long long>(width) * bytesPerPixel;
    unsigned long long const scratchStride = ScalerStride(static_cast<unsigned long long>(width), bytesPerPixel);
    unsigned long long const scratchBytes = scratchStride * static_cast<unsigned long long>(height) + 64;
    if (rowBytes * static_cast<unsigned long long>(height) > YLimits::MaxImageBytes ||
        scratchStride > static_cast<unsigned long long>(std::numeric_limits<int>::max()))
        return Fail("alloc image frame", AVERROR(EINVAL)); // what av_image_alloc answers for a size out of range
    unsigned char* scratch = kit->m_Scratch.Get(static_cast<std::size_t>(scratchBytes));
    if (!scratch)
        return Fail("alloc image frame", AVERROR(ENOMEM)); // what av_image_alloc answers without memory

    SwsContext* scaler = kit->m_Scaler.Get(width, height, static_cast<AVPixelFormat>(frame->format), pixelFormat);
    if (!scaler)
        return Fail("get sws context", 0); // the decoder's last result: the receive call's, which succeeded
    SetColorspace(scaler, frame.get());
    uint8_t* planes[4] = {scratch, nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(scratchStride), 0, 0, 0};
    result = fsws_scale(scaler, frame->data, frame->linesize, 0, height, planes, strides);
    if (result < 0)
        return Fail("scale", result);

    if (bytesPerPixel == 4)
    {
        // Coded pictures carry no alpha.
        for (int y = 0; y < height; ++y)
        {
            unsigned char* row = scratch + static_cast<unsigned long long>(y) * scratchStride;
            for (unsigned long long i = 3; i < rowBytes; i += 4)
                row[i] = 0xFF;
        }
    }
    if (!sink(scratch, scratchStride, width, height))
        return false;
    // A decoder keeps a buffer the size of the largest packet it split (its units are counted where its sets are
    // recorded).
    decoder.KeepFor(selfContained && complete &&
                    static_cast<long long>(width) * height <= YLimits::MaxCachedDecoderPixels &&
                    left <= YLimits::MaxKeptDecoderPacketBytes);
    info.width = width;
    info.height = height;
    return true;
}
