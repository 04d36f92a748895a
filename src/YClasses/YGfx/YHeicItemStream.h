// The HEVC item stream: an hvcC's parameter sets and an item's length-prefixed NAL units turned into the Annex-B
// byte stream a decoder takes. Pure functions over bytes.
#pragma once

#include <cstdint>
#include <memory>

class YBuffer;
class YHEVCDecoderConfig;

class YHeicItemStream
{
public:
    YHeicItemStream() = delete;

    // The NAL units of one item's stream as its decoder receives them, the parameter sets written in front included:
    // each unit is checked as it comes, counted by kind against the bounds of YLimits and, for the decoder's stream,
    // read as FFmpeg reads it: what the parameter sets say of the picture, and where each slice segment begins.
    class IUnitCheck
    {
    public:
        // The whole check, for the stream a decoder receives.
        IUnitCheck();
        // Bytes and counts only: for an item's units without the parameter sets their slice segments need.
        static IUnitCheck BytesAndCounts();
        IUnitCheck(IUnitCheck&&) noexcept;
        IUnitCheck& operator=(IUnitCheck&&) noexcept;
        ~IUnitCheck();

        // Answers the unit's size without the zero bytes it ends in, which a byte stream may carry in front of the
        // next start code and every decoder drops. Throws when the rest (its header first) is empty or holds 00 00 00,
        // 00 00 01 or 00 00 02 (which emulation prevention keeps out of every conforming unit, so that every decoder
        // splits the stream at the same places), when it is one unit of its kind too many, or when the item's slice
        // segments do not partition one picture within the reach of YLimits::MaxSliceSegmentReach.
        std::uint64_t Add(unsigned char const* unit, std::uint64_t size);

    private:
        struct ISlices;

        explicit IUnitCheck(bool slices);

        std::uint32_t m_Counts[5] = {};
        std::uint32_t m_Units = 0;
        // What the parameter sets say and where the slice segments stand; null when only bytes and counts are
        // checked.
        std::unique_ptr<ISlices> m_pSlices;
    };

    // VPS, SPS and PPS (the first of each type the record holds), each behind 00 00 00 01; answers the bytes
    // written. The sets are not checked: for reading their sizes.
    static std::uint64_t AppendParameterSets(YHEVCDecoderConfig const& config, YBuffer& output);
    // The same for a decoder: each set passes the check before it is written, without the zero bytes it ends in.
    static std::uint64_t AppendParameterSets(YHEVCDecoderConfig const& config, YBuffer& output, IUnitCheck& units);
    // Appends units whose lengths take lengthSize (1, 2 or 4) bytes, each without the zero bytes it ends in: the
    // first unit and parameter sets behind 00 00 00 01, the others behind 00 00 01. A unit that runs past the data, a
    // length of 0 or a unit the check refuses throws after the units before it were appended. Without a check, the
    // item's units are checked alone, by their bytes and counts.
    static void AppendUnits(unsigned char const* data, std::uint64_t size, unsigned lengthSize, YBuffer& output);
    static void AppendUnits(unsigned char const* data, std::uint64_t size, unsigned lengthSize, YBuffer& output,
                            IUnitCheck& units);
    // The same stream in place for 4-byte lengths: every length becomes the start code 00 00 00 01, which a
    // decoder takes as it takes 00 00 01; the zero bytes a unit ends in stay in front of the next start code, where
    // every decoder drops them. Throws as AppendUnits, the units before the fault converted.
    static void ToStartCodes(unsigned char* data, std::uint64_t size);
    static void ToStartCodes(unsigned char* data, std::uint64_t size, IUnitCheck& units);
    // The sizes a stream's sequence parameter sets give: the coded picture a decoder allocates for, and the picture
    // it delivers (the coded one less the conformance window).
    struct IPictureSize
    {
        std::uint32_t m_CodedWidth = 0;
        std::uint32_t m_CodedHeight = 0;
        std::uint32_t m_Width = 0;
        std::uint32_t m_Height = 0;
    };
    // The largest coded picture size that the stream's sequence parameter sets (of the base layer) declare, each unit
    // taken from its 00 00 01 to the next: the picture a decoder allocates for. 0 x 0 without one; false
    // when one cannot be read.
    static bool CodedSize(unsigned char const* data, std::uint64_t size, std::uint32_t& width, std::uint32_t& height);
    // Both sizes, each the largest of the stream's (base-layer) sequence parameter sets; zero without one, false when
    // one cannot be read.
    static bool PictureSize(unsigned char const* data, std::uint64_t size, IPictureSize& picture);

private:
    static bool ReadSizes(unsigned char const* data, std::uint64_t size, IPictureSize& picture, bool& shown);
};
