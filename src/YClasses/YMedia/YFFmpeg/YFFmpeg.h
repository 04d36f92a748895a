// Bridge to the FFmpeg libraries, loaded at run time from the module's own folder or by soname.
#pragma once

#include <functional>
#include <string>
#include <vector>

class YBuffer;

class YFFmpeg
{
public:
    // Output layout of a decode.
    enum IEPixelFormat
    {
        IE_PF_RGB24 = 0,
        IE_PF_BGR24 = 1,
        IE_PF_RGBA = 2,
        IE_PF_BGRA = 3
    };

    struct IFrameInfo
    {
        long long width = 0;
        long long height = 0;
    };

    // Where and what Load loads; the default is the module's folder and the sonames of the build's headers.
    struct ILoadConfig
    {
        std::wstring m_Folder;
        std::vector<std::wstring> m_FileNames; // avdevice, avfilter, avcodec, avformat, avutil, swscale
        std::string m_HiddenEntryPoint;        // an entry point to treat as missing (tests)
    };

    YFFmpeg() = delete;

    // Loads the six libraries and resolves the entry points once per process.
    static bool Load();
    // 0: not tried, 1: loaded, -1: the attempt failed (final).
    static int IsLoaded();
    static bool Initialize();
    // Lets go of the decoders, scalers and rows kept between decodes (those in use stay with their decodes).
    static void ReleaseKept();

    // Decodes one HEVC item (Annex-B stream from the input's position) and appends the packed pixel rows
    // (no padding) to the output.
    static bool ConvertHEICPartToRAW(YBuffer& input, IEPixelFormat format, IFrameInfo& info, YBuffer& output);

    // Receives the converted picture: rows of the output layout, `stride` bytes apart, valid only during the
    // call. False refuses the picture.
    using IPixelSink =
        std::function<bool(unsigned char const* rows, unsigned long long stride, long long width, long long height)>;
    // The same decode, the rows handed to the sink instead of a buffer. A picture of more than maxPixels pixels
    // (0: the largest image side squared) is refused before the decoder allocates it.
    static bool ConvertHEICPartToPixels(YBuffer& input, IEPixelFormat format, IFrameInfo& info, IPixelSink const& sink,
                                        unsigned long long maxPixels = 0);
    // Fills a decoder packet of the size asked with one Annex-B stream; false refuses the stream before anything is
    // decoded (the caller says why). It may throw, and the decode then ends.
    using IPacketFill = std::function<bool(unsigned char* data)>;
    // The slice segments of the picture a stream codes, as the caller's reading of its units found them: the
    // picture's coding tree blocks, and where each segment begins among them in tile-scan order, in the order the
    // decoder decodes them; and whether the caller takes the coded picture whole, its conformance window left in
    // (the caller cuts what it shows), or, as by default, cut by the window.
    struct ISegmentPlan
    {
        unsigned long long m_Blocks = 0;
        std::vector<unsigned long long> m_Starts;
        bool m_WholeCodedPicture = false;
    };
    // The same decode with the packet filled in place by the caller: no copy of the stream on the way. With a plan
    // (read once the packet is filled), the decoder's slice call runs the segments it lists, one call each, and no
    // other: none beyond them, none that begins at a block already decoded, none once the picture's blocks are all
    // decoded or a segment failed; a segment refused fails the decode. A segment that begins beyond the blocks decoded
    // so far is not run, nor any later one: the picture ends there, as a picture whose data stops early does, and
    // holds no sample the blocks between would have filtered. Without a plan, the decoder runs what it finds.
    // A decoder is kept for the next stream of the same parameter sets only after a planned picture whose segments
    // decoded every block, and a kept decoder that leaves a picture incomplete gives way to a new one, which decodes
    // it again: the picture holds no sample of an earlier decode. A decoder that delivers coded pictures whole serves
    // only streams whose pictures are taken whole, and one that cuts them only the others.
    static bool ConvertHEICPacketToPixels(unsigned long long size, IPacketFill const& fill, IEPixelFormat format,
                                          IFrameInfo& info, IPixelSink const& sink, unsigned long long maxPixels = 0,
                                          ISegmentPlan const* segments = nullptr);
    static unsigned BytesPerPixel(IEPixelFormat format);
    // The bytes between the rows the scaler writes a picture of this width into: whole blocks of 16 pixels, which its
    // vector code converts at a time (it leaves out a block that would pass the stride), rounded to 64 bytes.
    static unsigned long long ScalerStride(unsigned long long width, unsigned bytesPerPixel);
    // True when the Annex-B stream has a VPS, an SPS and a PPS of the base layer (nuh_layer_id 0) before its first
    // picture unit, the units taken as the decoder splits the stream at its start codes.
    static bool CarriesParameterSets(unsigned char const* data, unsigned long long size);
    // Decodes so far that reused a kept decoder (tests).
    static unsigned long long KeptDecoderUses();
    // Frames the last decode on the calling thread asked its decoder for, the refused ones included: 1 for a stream
    // of one picture, 0 when the call ended before its decoder was handed the stream (tests, fuzzing).
    static unsigned long long FramesAskedByLastDecode();
    // What the slice calls of the last decode on the calling thread did with its plan (tests, fuzzing): the calls,
    // the segments run, the blocks they decoded (a failed segment's counted to the picture's end), the most one
    // segment decoded, whether a segment was refused, and whether a segment ended where the plan said it began (the
    // plan and the decoder disagree).
    struct ISegmentWork
    {
        unsigned long long m_Calls = 0;
        unsigned long long m_Run = 0;
        unsigned long long m_Blocks = 0;
        unsigned long long m_Largest = 0;
        bool m_Refused = false;
        bool m_Disagreed = false;
    };
    static ISegmentWork SegmentWorkOfLastDecode();

    static ILoadConfig DefaultLoadConfig();
    // Forgets the load state so the next Load uses the given configuration (tests only).
    static void ResetForTests(ILoadConfig const& config);
};
