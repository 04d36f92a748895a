// The HEVC item stream: an hvcC's parameter sets and an item's length-prefixed NAL units turned into the Annex-B
// byte stream a decoder takes. Pure functions over bytes.
#pragma once

#include <cstdint>

class YBuffer;
class YHEVCDecoderConfig;

class YHeicItemStream
{
public:
    YHeicItemStream() = delete;

    // VPS, SPS and PPS (the first of each type the record holds), each behind 00 00 00 01; answers the bytes
    // written.
    static std::uint64_t AppendParameterSets(YHEVCDecoderConfig const& config, YBuffer& output);
    // Appends units whose lengths take lengthSize (1, 2 or 4) bytes: the first unit and parameter sets behind
    // 00 00 00 01, the others behind 00 00 01. A unit that runs past the data, or a length of 0, throws after the
    // units before it were appended.
    static void AppendUnits(unsigned char const* data, std::uint64_t size, unsigned lengthSize, YBuffer& output);
    // The same stream in place for 4-byte lengths: every length becomes the start code 00 00 00 01, which a
    // decoder takes as it takes 00 00 01. Throws as AppendUnits, the units before the fault converted.
    static void ToStartCodes(unsigned char* data, std::uint64_t size);
    // The sizes a stream's sequence parameter sets give: the coded picture a decoder allocates for, and the picture
    // it delivers (the coded one less the conformance window).
    struct IPictureSize
    {
        std::uint32_t m_CodedWidth = 0;
        std::uint32_t m_CodedHeight = 0;
        std::uint32_t m_Width = 0;
        std::uint32_t m_Height = 0;
    };
    // The largest coded picture size that the stream's sequence parameter sets (of the base layer) declare, as a
    // decoder splits the stream at its start codes: the picture a decoder allocates for. 0 x 0 without one; false
    // when one cannot be read.
    static bool CodedSize(unsigned char const* data, std::uint64_t size, std::uint32_t& width, std::uint32_t& height);
    // Both sizes, each the largest of the stream's (base-layer) sequence parameter sets; zero without one, false when
    // one cannot be read.
    static bool PictureSize(unsigned char const* data, std::uint64_t size, IPictureSize& picture);

private:
    static bool ReadSizes(unsigned char const* data, std::uint64_t size, IPictureSize& picture, bool& shown);
};
