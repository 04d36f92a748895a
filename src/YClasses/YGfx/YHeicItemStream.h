// The HEVC item stream: an hvcC's parameter sets and an item's length-prefixed NAL units turned into the Annex-B
// byte stream a decoder takes. Pure functions over bytes.
#pragma once

#include "YGfx/YHeicCost.h"

#include <cstdint>
#include <memory>
#include <vector>

class YBuffer;
class YHEVCDecoderConfig;

class YHeicItemStream
{
public:
    YHeicItemStream() = delete;

    // The tables FFmpeg builds for every picture parameter set unit it reads, named by a slice or not: a few entries
    // for each coding tree block of the picture of the sequence set the unit names. Counted in the pixels of those
    // pictures, an item may build them for YLimits::MaxItemPictureSetTables pictures of the largest it may code.
    class ITableWork
    {
    public:
        // largest: the pixels of the largest picture the item may code (its declared size with a coding block's
        // reach on each side).
        explicit ITableWork(std::uint64_t largest);
        ITableWork(ITableWork const&) = delete;
        ITableWork& operator=(ITableWork const&) = delete;

        // Takes the pixels; false (nothing taken) when the tables would pass their bound.
        bool Take(std::uint64_t pixels);
        // What was taken so far, and the bound.
        std::uint64_t Taken() const { return m_Taken; }
        std::uint64_t Most() const { return m_Most; }

    private:
        std::uint64_t const m_Most;
        std::uint64_t m_Taken = 0;
    };

    // The picture an item's slice segments code, as its decoder decodes it: its coding tree blocks, where each
    // segment begins among them in the order the decoder decodes them (tile by tile, each tile row by row), one
    // after another, and the size the decoder delivers.
    struct ICodedPicture
    {
        std::uint64_t m_Blocks = 0;
        std::vector<std::uint64_t> m_Starts;
        // The coded picture less its conformance window, which the decoder cuts whole, on every side, and where the
        // window stands in the coded picture; and the coded picture, which the decoder delivers when asked to leave
        // the window in.
        std::uint32_t m_Width = 0;
        std::uint32_t m_Height = 0;
        std::uint32_t m_Left = 0;
        std::uint32_t m_Top = 0;
        std::uint32_t m_CodedWidth = 0;
        std::uint32_t m_CodedHeight = 0;

        // Whether the decoder delivers a picture of the size.
        bool Delivers(std::uint64_t width, std::uint64_t height) const
        {
            return width == m_Width && height == m_Height;
        }
        // Whether the coded picture holds the rectangle.
        bool CodedHolds(std::uint64_t left, std::uint64_t top, std::uint64_t width, std::uint64_t height) const
        {
            return left + width <= m_CodedWidth && top + height <= m_CodedHeight;
        }
    };

    // The NAL units of one item's stream as its decoder receives them, the parameter sets written in front included:
    // each unit is checked as it comes, counted by kind against the bounds of YLimits and, for the decoder's stream,
    // walked as FFmpeg reads it: its parameter sets, its slice segments with the sets they name, its SEI messages.
    class IUnitCheck
    {
    public:
        // The whole check, for the stream a decoder receives, its tables bounded as for the largest picture a
        // decoder takes.
        IUnitCheck();
        // The whole check, its tables taken from the given.
        explicit IUnitCheck(ITableWork& tables);
        // Bytes and counts only: for an item's units without the parameter sets their slice segments need.
        static IUnitCheck BytesAndCounts();
        IUnitCheck(IUnitCheck&&) noexcept;
        IUnitCheck& operator=(IUnitCheck&&) noexcept;
        ~IUnitCheck();

        // Answers the unit's size without the zero bytes it ends in, which a byte stream may carry in front of the
        // next start code and every decoder drops. Throws when the rest (its header first) is empty or holds 00 00 00,
        // 00 00 01 or 00 00 02 (which emulation prevention keeps out of every conforming unit, so that every decoder
        // splits the stream at the same places), when it begins with the byte E0 behind another unit (FFmpeg then
        // reads the zero bytes in front of its start code as the other unit's data), when it is one unit of its kind
        // too many, and for the whole check when the item is more than one self-contained picture can be: a parameter
        // set beyond its bounds, slice segments that do not partition one picture, a slice that is not intra or whose
        // reference sets name a picture, entry points beyond the picture's, SEI messages beyond
        // YLimits::MaxItemSeiMessages or past their unit, or picture parameter sets' tables beyond their bound.
        std::uint64_t Add(unsigned char const* unit, std::uint64_t size);
        // The picture the slice segments added so far code; null when none began one, or when only bytes and counts
        // are checked.
        ICodedPicture const* Picture() const;

    private:
        struct IWalk;

        IUnitCheck(bool walk, ITableWork* tables);

        std::uint32_t m_Counts[5] = {};
        std::uint32_t m_Units = 0;
        // What the parameter sets say and where the slice segments stand; null when only bytes and counts are
        // checked.
        std::unique_ptr<IWalk> m_pWalk;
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
        // How a decoder holds the picture: the dearest format of the sets (the dearest of all without one).
        YHeicCost::IFormat m_Format;
    };
    // The largest coded picture size that the stream's sequence parameter sets (of the base layer) declare, each unit
    // taken from its 00 00 01 to the next: the picture a decoder allocates for. 0 x 0 without one; false
    // when one cannot be read.
    static bool CodedSize(unsigned char const* data, std::uint64_t size, std::uint32_t& width, std::uint32_t& height);
    // The same with the format a decoder holds it in.
    static bool CodedSize(unsigned char const* data, std::uint64_t size, std::uint32_t& width, std::uint32_t& height,
                          YHeicCost::IFormat& format);
    // Both sizes, each the largest of the stream's (base-layer) sequence parameter sets; zero without one, false when
    // one cannot be read.
    static bool PictureSize(unsigned char const* data, std::uint64_t size, IPictureSize& picture);

private:
    static bool ReadSizes(unsigned char const* data, std::uint64_t size, IPictureSize& picture, bool& shown);
};
