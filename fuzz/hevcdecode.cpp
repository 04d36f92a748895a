// libFuzzer target for what FFmpeg makes of an item the unit walk takes: the first byte picks the length size, the
// rest are an item's length-prefixed units, its parameter sets among them. The whole walk reads them as the model
// does (in place for 4-byte lengths, copied otherwise); a stream it takes goes to FFmpeg's decoder through the
// bridge, set up as the model sets it up (one thread, the picture bounded, film grain exported), for a picture of up
// to MaxPixels, with the slice segments the walk found as the plan of the decoder's slice calls. FFmpeg must ask for no
// frame beyond the picture's own and decode no more blocks than the picture has and one segment, and every segment
// must decode from where the walk says it begins: a walk that takes what FFmpeg reads otherwise aborts here, and
// libFuzzer's memory and time limits catch work nothing bounded.
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YHeicItemStream.h"
#include "YLimits.h"
#include "YMedia/YFFmpeg/YFFmpeg.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// The largest picture handed to the decoder, as an item declared 4096 x 4096 would bound it, and the tables of its
// parameter sets.
constexpr unsigned long long MaxPixels = 4096ull * 4096;
constexpr std::uint64_t LargestPicture = (4096ull + 128) * (4096ull + 128);

// The decoder's stream as the model makes it, and the slice segments the walk found: false when the walk refuses the
// units.
bool Walked(std::vector<unsigned char> const& units, unsigned lengthSize, std::vector<unsigned char>& stream,
            YFFmpeg::ISegmentPlan& plan)
{
    try
    {
        YHeicItemStream::ITableWork tables(LargestPicture);
        YHeicItemStream::IUnitCheck check(tables);
        if (lengthSize == 4)
        {
            stream = units;
            YHeicItemStream::ToStartCodes(stream.data(), stream.size(), check);
        }
        else
        {
            YMemoryBuffer copied;
            YHeicItemStream::AppendUnits(units.data(), units.size(), lengthSize, copied, check);
            stream.assign(copied.GetData(), copied.GetData() + copied.Size());
        }
        if (YHeicItemStream::ICodedPicture const* picture = check.Picture())
        {
            plan.m_Blocks = picture->m_Blocks;
            plan.m_Starts.assign(picture->m_Starts.begin(), picture->m_Starts.end());
        }
        return true;
    }
    catch (...)
    {
        return false;
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!YFFmpeg::Load())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 2)
        return 0;
    unsigned const lengthSize = data[0] & 3 ? (data[0] & 3) == 3 ? 4 : data[0] & 3 : 4;
    std::vector<unsigned char> stream;
    YFFmpeg::ISegmentPlan plan;
    if (!Walked(std::vector<unsigned char>(data + 1, data + size), lengthSize, stream, plan) || stream.empty())
        return 0;
    YFFmpeg::IFrameInfo info;
    YFFmpeg::IPixelSink const sink = [](unsigned char const*, unsigned long long, long long, long long) {
        return true;
    };
    YFFmpeg::ConvertHEICPacketToPixels(
        stream.size(),
        [&stream](unsigned char* packet) {
            std::memcpy(packet, stream.data(), stream.size());
            return true;
        },
        YFFmpeg::IE_PF_BGR24, info, sink, MaxPixels, &plan);
    if (YFFmpeg::FramesAskedByLastDecode() > YLimits::MaxDecoderFramesPerItem)
        std::abort();
    YFFmpeg::ISegmentWork const work = YFFmpeg::SegmentWorkOfLastDecode();
    if (work.m_Disagreed || work.m_Blocks > plan.m_Blocks + work.m_Largest)
        std::abort();
    return 0;
}
