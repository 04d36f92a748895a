// What decoding a HEIC picture costs, in pixels and bytes: the one place where sizes are multiplied, by the
// admission of a picture and by the charges its decode makes. Products and sums saturate: a cost that would wrap
// is TooMuch, which no budget holds.
#pragma once

#include <cstddef>
#include <cstdint>

class YHeicCost
{
public:
    YHeicCost() = delete;

    static constexpr std::uint64_t TooMuch = ~std::uint64_t(0);

    // How a decoder holds the picture it decodes. An HEVC decoder's frame, loop-filter buffers and tables follow the
    // stream's chroma format (chroma_format_idc as FFmpeg takes it: 0 with separate colour planes) and its bytes per
    // sample (1 up to 8 bits, 2 above), as its sequence parameter sets say; unknown, the dearest. A JPEG decoder's
    // work is charged alike whatever its format.
    struct IFormat
    {
        bool m_Hevc = true;
        std::uint8_t m_Chroma = 3;
        std::uint8_t m_SampleBytes = 2;

        static IFormat Hevc(std::uint32_t chroma, std::uint32_t bitDepth);
        static IFormat Jpeg();
        // Each field at the dearer of the two.
        static IFormat Dearer(IFormat const& a, IFormat const& b);
        bool operator==(IFormat const& other) const;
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
    // Bytes a decoder works with per coded pixel beside the picture it delivers, in 64ths of a byte, for a stream of
    // the format converted into rows of the bit count's pixels.
    static std::uint64_t DecoderWorkPerPixel64(IFormat const& format, std::uint8_t bitCount);
    // Bytes a decoder works with beside the picture it delivers, for a coded picture of this size.
    static std::uint64_t DecoderWorkBytes(std::uint64_t codedWidth, std::uint64_t codedHeight, IFormat const& format,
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
