// What decoding a HEIC picture costs, in pixels and bytes: the one place where sizes are multiplied, by the
// admission of a picture and by the charges its decode makes. Products and sums saturate: a cost that would wrap
// is TooMuch, which no budget holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class YHeicCost
{
public:
    YHeicCost() = delete;

    static constexpr std::uint64_t TooMuch = ~std::uint64_t(0);

    // How a decoder holds the picture it decodes. An HEVC decoder's frame, loop-filter buffers and tables follow the
    // stream's chroma format (chroma_format_idc as FFmpeg takes it: 0 with separate colour planes), its bytes per
    // sample (1 up to 8 bits, 2 above), its block sizes (log2 of the coding tree block's side and of the smallest
    // coding and transform blocks') and its picture parameter sets, as its parameter sets say; unknown, the dearest.
    // A JPEG decoder's work is charged alike whatever its format.
    struct IFormat
    {
        bool m_Hevc = true;
        std::uint8_t m_Chroma = 3;
        std::uint8_t m_SampleBytes = 2;
        // The deeper of luma and chroma; 0 when unknown.
        std::uint8_t m_BitDepth = 0;
        std::uint8_t m_CtbLog2 = 4;
        std::uint8_t m_MinCbLog2 = 3;
        std::uint8_t m_MinTbLog2 = 2;
        // Picture parameter sets of distinct ids, each with tables of its own.
        std::uint8_t m_PictureSets = 64;

        // Blocks of sides as FFmpeg takes them: coding tree blocks of 16 to 64, coding blocks of 8 up to them,
        // transform blocks of 4 up to below them; a side beyond these counts as the nearest one taken.
        static IFormat Hevc(std::uint32_t chroma, std::uint32_t bitDepth, std::uint32_t ctbLog2 = 4,
                            std::uint32_t minCbLog2 = 3, std::uint32_t minTbLog2 = 2, std::uint32_t pictureSets = 1);
        static IFormat Jpeg();
        // Each field at the dearer of the two.
        static IFormat Dearer(IFormat const& a, IFormat const& b);
        bool operator==(IFormat const& other) const;
        // Whether its samples take more room than those of the other: more chroma samples or more bytes a sample.
        bool SamplesDearerThan(IFormat const& other) const;
        // Whether any of its blocks is smaller than the other's.
        bool BlocksSmallerThan(IFormat const& other) const;
        // "4:2:0 10-bit" and "CTB 64, CB 8, TB 4", for log lines.
        std::string Samples() const;
        std::string Blocks() const;
    };

    static std::uint64_t Add(std::uint64_t a, std::uint64_t b);
    static std::uint64_t Mul(std::uint64_t a, std::uint64_t b);

    // Whether both sides are within the largest side any decoder takes.
    static bool SidesWithin(std::uint64_t width, std::uint64_t height);
    // Bytes per pixel of a decoded picture of the given bit count: 24-bit BGR, or 32-bit BGRA above 24 bits.
    static unsigned BytesPerPixel(std::uint8_t bitCount);
    // Bytes of a decoded picture.
    static std::uint64_t PictureBytes(std::uint64_t width, std::uint64_t height, std::uint8_t bitCount);
    // Pixels a decoder may allocate for a picture of this size: frames are coded in blocks and stored with aligned
    // rows, so what it allocates is somewhat larger than what it hands out.
    static std::uint64_t CodedPixels(std::uint64_t width, std::uint64_t height);
    // Bytes a decoder works with beside the picture it delivers, for a coded picture of this size converted into rows
    // of the bit count's pixels: an HEVC decoder's frame, motion field, tables and loop-filter lines as its format
    // takes them, and the converted rows; never less than YLimits::DecoderWorkBytesPerPixel a coded pixel.
    static std::uint64_t DecoderWorkBytes(std::uint64_t codedWidth, std::uint64_t codedHeight, IFormat const& format,
                                          std::uint8_t bitCount);
    // What an HEVC decoder of the format allocates for a coded picture of this size, the converted rows included: the
    // part of its work that follows the format, above the least charged.
    static std::uint64_t HevcWorkBytes(std::uint64_t codedWidth, std::uint64_t codedHeight, IFormat const& format,
                                       std::uint8_t bitCount);
    // The most a decoder may work with for a picture declared this size: it may be coded up to the coding blocks
    // beyond it.
    static std::uint64_t MostDecoderWorkBytes(std::uint64_t width, std::uint64_t height, IFormat const& format,
                                              std::uint8_t bitCount);
    // What one grid tile declared this size holds while it decodes: its decoder's work and, until it is placed,
    // its picture.
    static std::uint64_t TileBytes(std::uint64_t width, std::uint64_t height, std::uint8_t bitCount,
                                   IFormat const& format);
    // The most pixels the tiles of a grid on a canvas of this size may code together.
    static std::uint64_t GridCodedPixels(std::uint64_t width, std::uint64_t height);
    // What a decode holds of its coded bytes: that many copies of them.
    static std::uint64_t HeldCodedBytes(std::uint64_t bytes, unsigned copies);
    // How many tiles of perTile bytes fit in bytesLeft, at most `most`.
    static std::size_t TilesAtOnce(std::uint64_t perTile, std::uint64_t bytesLeft, std::size_t most);
};
