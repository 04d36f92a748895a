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
    X(LibAVUtil, av_image_copy_to_buffer)                                                                              \
    X(LibAVUtil, av_log_set_level)                                                                                     \
    X(LibAVUtil, av_log_set_callback)                                                                                  \
    X(LibAVUtil, av_image_alloc)                                                                                       \
    X(LibAVCodec, avcodec_version)                                                                                     \
    X(LibAVCodec, avcodec_find_decoder)                                                                                \
    X(LibAVCodec, avcodec_open2)                                                                                       \
    X(LibAVCodec, avcodec_close)                                                                                       \
    X(LibAVCodec, avcodec_free_context)                                                                                \
    X(LibAVCodec, av_packet_alloc)                                                                                     \
    X(LibAVCodec, av_packet_free)                                                                                      \
    X(LibAVCodec, avcodec_send_packet)                                                                                 \
    X(LibAVCodec, avcodec_receive_frame)                                                                               \
    X(LibAVCodec, avcodec_alloc_context3)                                                                              \
    X(LibAVCodec, avcodec_parameters_to_context)                                                                       \
    X(LibSWScale, swscale_version)                                                                                     \
    X(LibSWScale, sws_getContext)                                                                                      \
    X(LibSWScale, sws_setColorspaceDetails)                                                                            \
    X(LibSWScale, sws_getCoefficients)                                                                                 \
    X(LibSWScale, sws_scale)                                                                                           \
    X(LibSWScale, sws_freeContext)

namespace
{
YThreadTools::ITLock g_ffMemLock;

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
YFFmpeg::ILoadConfig g_Config = YFFmpeg::DefaultLoadConfig();

#define VQ_DECLARE_ENTRY(lib, name) decltype(&::name) f##name = nullptr;
VQ_FFMPEG_ENTRY_POINTS(VQ_DECLARE_ENTRY)
#undef VQ_DECLARE_ENTRY

template <class Fn> bool LoadFunction(YDll& dll, Fn& pointer, char const* name, bool log)
{
    pointer = g_Config.m_HiddenEntryPoint == name ? nullptr : reinterpret_cast<Fn>(dll.GetProcAddress(name));
    if (pointer)
        return true;
    if (log)
    {
        DWORD code = g_Config.m_HiddenEntryPoint == name ? ERROR_PROC_NOT_FOUND : dll.GetLastError();
        YLogLine(LOG_CH_INFO) << "Load function - FAILED - can't find function - " << name << " - "
                              << YOSHelper_MSWindows::ErrorMessageW(code, true);
    }
    return false;
}

// Calls made under the allocation lock.
AVFrame* pav_frame_alloc()
{
    YThreadTools::ITAutoLock guard(&g_ffMemLock);
    return fav_frame_alloc();
}

void pav_freep(void* ptr)
{
    YThreadTools::ITAutoLock guard(&g_ffMemLock);
    fav_freep(ptr);
}

void pav_free(void* ptr)
{
    YThreadTools::ITAutoLock guard(&g_ffMemLock);
    fav_free(ptr);
}

// Frees the image buffer that pav_image_alloc gave the frame, then the frame.
void pav_frame_free(AVFrame* frame)
{
    YThreadTools::ITAutoLock guard(&g_ffMemLock);
    if (frame)
        pav_freep(&frame->data[0]);
    fav_frame_free(&frame);
}

void av_frame_release(AVFrame* frame)
{
    YThreadTools::ITAutoLock guard(&g_ffMemLock);
    fav_frame_free(&frame);
}

AVFormatContext* pavformat_alloc_context()
{
    YThreadTools::ITAutoLock guard(&g_ffMemLock);
    return favformat_alloc_context();
}

void pavformat_free_context(AVFormatContext* context)
{
    YThreadTools::ITAutoLock guard(&g_ffMemLock);
    favformat_free_context(context);
}

AVIOContext* pavio_alloc_context(unsigned char* buffer, int size, int writeFlag, void* opaque,
                                 int (*read)(void*, uint8_t*, int), int (*write)(void*, uint8_t*, int),
                                 int64_t (*seek)(void*, int64_t, int))
{
    YThreadTools::ITAutoLock guard(&g_ffMemLock);
    return favio_alloc_context(buffer, size, writeFlag, opaque, read, write, seek);
}

// Rows aligned for the scaler's vector code; the copy-out packs them.
int pav_image_alloc(AVFrame* frame, AVPixelFormat format, int width, int height)
{
    YThreadTools::ITAutoLock guard(&g_ffMemLock);
    return fav_image_alloc(frame->data, frame->linesize, width, height, format, 32);
}

SwsContext* psws_getContext(int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH, AVPixelFormat dstFormat,
                            int flags)
{
    YThreadTools::ITAutoLock guard(&g_ffMemLock);
    return fsws_getContext(srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, nullptr, nullptr, nullptr);
}

void psws_freeContext(SwsContext* context)
{
    YThreadTools::ITAutoLock guard(&g_ffMemLock);
    fsws_freeContext(context);
}

AVPacket* pav_packet_alloc()
{
    YThreadTools::ITAutoLock guard(&g_ffMemLock);
    return fav_packet_alloc();
}

void pav_packet_free(AVPacket* packet)
{
    YThreadTools::ITAutoLock guard(&g_ffMemLock);
    fav_packet_free(&packet);
}

// Releases a custom I/O context with the buffer it holds now (FFmpeg may have replaced the first one).
void custom_aviocontext_free(AVIOContext* context)
{
    if (!context)
        return;
    if (context->buffer && context->buffer_size != 0)
    {
        fav_free(context->buffer);
        context->buffer = nullptr;
        context->buffer_size = 0;
    }
    pav_free(context);
}

int custom_favformat_close_input(AVFormatContext** context)
{
    favformat_close_input(context);
    return 0;
}

// Reads from the input buffer; AVERROR_EOF once it is exhausted.
int part_to_raw_callback(void* opaque, uint8_t* destination, int count)
{
    auto* input = static_cast<YBuffer*>(opaque);
    if (count <= 0)
        return 0;
    unsigned long long p0 = input->Tell();
    unsigned long long size = input->Size();
    unsigned long long remaining = size > p0 ? size - p0 : 0;
    unsigned long long n = std::min<unsigned long long>(static_cast<unsigned long long>(count), remaining);
    if (n == 0)
        return AVERROR_EOF;
    try
    {
        input->Read(destination, n);
    }
    catch (...)
    {
        return AVERROR(EIO);
    }
    return static_cast<int>(input->Tell() - p0);
}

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
    g_Config = config;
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
    YLogLine(LOG_CH_INFO) << "Load from - " << g_Config.m_Folder;

    YDll::IDllLocation location(L"", false, g_Config.m_Folder, L"", L"");
    for (int i = 0; i < LibCount; ++i)
    {
        location.m_Path = i < static_cast<int>(g_Config.m_FileNames.size()) ? g_Config.m_FileNames[i] : L"";
        if (!g_Libs[i].m_Dll.Load(location, L"", true))
        {
            YLogLine(LOG_CH_ERROR) << "Load FFmpeg lib - FAILED - load " << g_Libs[i].m_ShortName;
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

int YFFmpeg::IsLoaded()
{
    YThreadTools::ITAutoLock guard(&g_LoadLock);
    return g_IsLoaded;
}

bool YFFmpeg::Initialize()
{
    if (!favdevice_register_all)
        throw YException("Assertion FAILED - favdevice_register_all", "Initialize", Y_SRC_FILE, __LINE__);
    if (!fav_log_set_level)
        throw YException("Assertion FAILED - fav_log_set_level", "Initialize", Y_SRC_FILE, __LINE__);
    if (!fav_log_set_callback)
        throw YException("Assertion FAILED - fav_log_set_callback", "Initialize", Y_SRC_FILE, __LINE__);
    favdevice_register_all();
    fav_log_set_level(AV_LOG_PANIC);
    return true;
}

bool YFFmpeg::ConvertHEICPartToRAW(YBuffer& input, IEPixelFormat format, IFrameInfo& info, YBuffer& output)
{
    if (IsLoaded() != 1)
        return Fail("not loaded");

    constexpr int kIOBufferSize = 8192;
    auto* ioBuffer = static_cast<unsigned char*>(fav_malloc(kIOBufferSize));
    if (!ioBuffer)
        return Fail("alloc io buffer");
    AVIOContext* rawIO =
        pavio_alloc_context(ioBuffer, kIOBufferSize, 0, &input, &part_to_raw_callback, nullptr, nullptr);
    if (!rawIO)
    {
        fav_free(ioBuffer);
        return Fail("alloc io context");
    }
    std::unique_ptr<AVIOContext, void (*)(AVIOContext*)> io(rawIO, &custom_aviocontext_free);

    AVFormatContext* rawFormat = pavformat_alloc_context();
    if (!rawFormat)
        return Fail("alloc format context");
    rawFormat->pb = io.get();
    rawFormat->flags |= AVFMT_FLAG_CUSTOM_IO;

    // On failure FFmpeg frees the context and nulls the pointer.
    int result = favformat_open_input(&rawFormat, "dummyFilename", nullptr, nullptr);
    if (result < 0)
    {
        pavformat_free_context(rawFormat);
        return Fail("open input", result);
    }
    std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> format_(
        &rawFormat, [](AVFormatContext** p) { custom_favformat_close_input(p); });
    AVFormatContext* formatContext = rawFormat;

    result = favformat_find_stream_info(formatContext, nullptr);
    if (result < 0)
        return Fail("find stream info", result);

    AVStream* stream = nullptr;
    for (unsigned i = 0; i < formatContext->nb_streams; ++i)
    {
        if (formatContext->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        {
            stream = formatContext->streams[i];
            break;
        }
    }
    if (!stream)
        return Fail("find frame idx");

    AVCodec const* codec = favcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return Fail("find codec");

    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> decoder(
        favcodec_alloc_context3(codec), [](AVCodecContext* c) { favcodec_free_context(&c); });
    if (!decoder)
        return Fail("allocated decode context");
    result = favcodec_parameters_to_context(decoder.get(), stream->codecpar);
    if (result < 0)
        return Fail("param to context", result);
    result = favcodec_open2(decoder.get(), codec, nullptr);
    if (result < 0)
        return Fail("open codec", result);

    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(pav_packet_alloc(), &pav_packet_free);
    if (!packet)
        return Fail("alloc packet");
    result = fav_read_frame(formatContext, packet.get());
    if (result < 0)
        return Fail("read frame", result);

    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(pav_frame_alloc(), &av_frame_release);
    if (!frame)
        return Fail("alloc frame");
    result = favcodec_send_packet(decoder.get(), packet.get());
    if (result < 0)
        return Fail("decode frame", result);
    result = favcodec_receive_frame(decoder.get(), frame.get());
    if (result == AVERROR(EAGAIN))
    {
        // The picture is held back until the stream is drained.
        result = favcodec_send_packet(decoder.get(), nullptr);
        if (result >= 0)
            result = favcodec_receive_frame(decoder.get(), frame.get());
    }
    if (result < 0)
        return Fail("decode frame", result);

    AVPixelFormat target = ToAVPixelFormat(format);
    bool const fourBytes = target == AV_PIX_FMT_BGRA || target == AV_PIX_FMT_RGBA;
    int const width = frame->width;
    int const height = frame->height;

    std::unique_ptr<AVFrame, void (*)(AVFrame*)> converted(pav_frame_alloc(), &pav_frame_free);
    if (!converted)
        return Fail("alloc frame");
    int blockSize = width > 0 && height > 0 ? pav_image_alloc(converted.get(), target, width, height) : 0;
    if (blockSize <= 0)
        return Fail("alloc image frame", blockSize);

    std::unique_ptr<SwsContext, void (*)(SwsContext*)> scaler(
        psws_getContext(width, height, static_cast<AVPixelFormat>(frame->format), width, height, target, SWS_BILINEAR),
        &psws_freeContext);
    if (!scaler)
        return Fail("get sws context", result);
    SetColorspace(scaler.get(), frame.get());
    result = fsws_scale(scaler.get(), frame->data, frame->linesize, 0, height, converted->data, converted->linesize);
    if (result < 0)
        return Fail("scale", result);

    // Packed rows, no padding.
    unsigned long long const packed =
        static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) * (fourBytes ? 4u : 3u);
    if (packed > YLimits::MaxImageBytes || packed > static_cast<unsigned long long>(std::numeric_limits<int>::max()))
        return Fail("get copy to buffer", -1);
    std::unique_ptr<unsigned char[]> block(new unsigned char[static_cast<std::size_t>(packed)]);
    result = fav_image_copy_to_buffer(block.get(), static_cast<int>(packed), converted->data, converted->linesize,
                                      target, width, height, 1);
    if (result < 0)
        return Fail("get copy to buffer", result);
    if (fourBytes)
    {
        // Coded pictures carry no alpha.
        for (unsigned long long i = 3; i < packed; i += 4)
            block[static_cast<std::size_t>(i)] = 0xFF;
    }
    output.Write(block.get(), packed);
    info.width = width;
    info.height = height;
    return true;
}
