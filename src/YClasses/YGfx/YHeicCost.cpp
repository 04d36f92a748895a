#include "YGfx/YHeicCost.h"

#include "YGfx/YHeic.h"
#include "YLimits.h"
#include "YMedia/YFFmpeg/YFFmpeg.h"

#include <algorithm>
#include <utility>

namespace
{
// The rows a coded picture may have beyond its visible ones, and its columns, per side: a coding block and the
// aligned rows of the frame it is stored in.
constexpr std::uint64_t kCodedMargin = 128;

// What FFmpeg's HEVC decoder allocates for a picture of W x H coded pixels, from its frame pool and its tables.
// The frame: the pool widens its rows until every plane's stride is a multiple of 64 bytes, at most to a multiple of
// 128 pixels, and makes them a multiple of 32 rows; chroma planes are subsampled as the format says.
constexpr std::uint64_t kFrameColumns = 128;
constexpr std::uint64_t kFrameRows = 32;
// Per coding tree block: its SAO (148 bytes) and deblocking (8) parameters, slice edge flag (1) and the frame's
// reference lists (528); each picture parameter set's block addresses and tile ids (12).
constexpr std::uint64_t kPerCtb = 148 + 8 + 1 + 528;
constexpr std::uint64_t kPerCtbEachPictureSet = 12;
// Per smallest coding block: slice address and QP (5 bytes, over one more row and column), skip flag and depth (2).
// Per smallest transform block: the coded luma flag (1). Per smallest prediction block (half a coding block's side):
// the intra mode (1), the PCM flag (1, over one more row and column) and the frame's motion field (12). Per 4 x 4:
// deblocking strengths, both ways (2, over one more row and column).
constexpr std::uint64_t kPerMinCbEdged = 5, kPerMinCb = 2, kPerMinTb = 1, kPerMinPuEdged = 1, kPerMinPu = 1 + 12,
                        kPerFourEdged = 2;
// Per unit of the packet: the frame's reference lists of its slices (528).
constexpr std::uint64_t kPerUnit = 528;
// The decoder's contexts, parameter sets and the scaler's state, whatever the size; the scaler's line buffers and
// filters, per column and per row.
constexpr std::uint64_t kFixed = 512 * 1024;
constexpr std::uint64_t kScalerPerColumn = 160, kScalerPerRow = 64;
// A side beyond this is no picture any decoder takes: its work is more than any budget holds.
constexpr std::uint64_t kLargestSide = 1ull << 24;

std::uint64_t AlignUp(std::uint64_t n, std::uint64_t to)
{
    return (n + to - 1) / to * to;
}

// Blocks of a side of 2^log2 along n pixels, the last one partly outside.
std::uint64_t Blocks(std::uint64_t n, unsigned log2)
{
    return (n + (1ull << log2) - 1) >> log2;
}

// What an HEVC decoder allocates for a coded picture of width x height (each under kLargestSide), the converted rows
// of bytesPerPixel included.
std::uint64_t HevcWork(std::uint64_t width, std::uint64_t height, YHeicCost::IFormat const& format,
                       unsigned bytesPerPixel)
{
    unsigned const chroma = std::min<unsigned>(format.m_Chroma, 3);
    unsigned const across = chroma == 1 || chroma == 2 ? 1 : 0, down = chroma == 1 ? 1 : 0;
    std::uint64_t const sample = format.m_SampleBytes;
    std::uint64_t const frameWidth = AlignUp(width, kFrameColumns), frameHeight = AlignUp(height, kFrameRows);
    std::uint64_t frame = frameWidth * frameHeight;
    // SAO keeps two rows of every plane per coding tree block row, and two columns per coding tree block column.
    unsigned const ctb = format.m_CtbLog2;
    std::uint64_t const ctbColumns = Blocks(width, ctb), ctbRows = Blocks(height, ctb);
    std::uint64_t saoLines = 2 * (width * ctbRows + height * ctbColumns);
    if (chroma != 0)
    {
        frame += 2 * Blocks(frameWidth, across) * Blocks(frameHeight, down);
        saoLines += 2 * 2 * ((width >> across) * ctbRows + (height >> down) * ctbColumns);
    }
    unsigned const cb = format.m_MinCbLog2, tb = format.m_MinTbLog2, pu = cb - 1;
    std::uint64_t const tables =
        ctbColumns * ctbRows * (kPerCtb + kPerCtbEachPictureSet * format.m_PictureSets) +
        ((width >> cb) + 1) * ((height >> cb) + 1) * kPerMinCbEdged + (width >> cb) * (height >> cb) * kPerMinCb +
        (width >> tb) * (height >> tb) * kPerMinTb + ((width >> pu) + 1) * ((height >> pu) + 1) * kPerMinPuEdged +
        (width >> pu) * (height >> pu) * kPerMinPu + ((width >> 2) + 1) * ((height >> 2) + 1) * kPerFourEdged +
        YLimits::MaxItemUnits * kPerUnit;
    std::uint64_t const rows = YFFmpeg::ScalerStride(width, bytesPerPixel) * height;
    return (frame + saoLines) * sample + tables + rows + width * kScalerPerColumn + height * kScalerPerRow + kFixed;
}
} // namespace

YHeicCost::IFormat YHeicCost::IFormat::Hevc(std::uint32_t chroma, std::uint32_t bitDepth, std::uint32_t ctbLog2,
                                            std::uint32_t minCbLog2, std::uint32_t minTbLog2, std::uint32_t pictureSets)
{
    IFormat format;
    format.m_Chroma = static_cast<std::uint8_t>(std::min<std::uint32_t>(chroma, 3));
    format.m_SampleBytes = bitDepth != 0 && bitDepth <= 8 ? 1 : 2;
    format.m_BitDepth = static_cast<std::uint8_t>(std::min<std::uint32_t>(bitDepth, 16));
    format.m_CtbLog2 = static_cast<std::uint8_t>(std::clamp<std::uint32_t>(ctbLog2, 4, 6));
    format.m_MinCbLog2 = static_cast<std::uint8_t>(std::clamp<std::uint32_t>(minCbLog2, 3, format.m_CtbLog2));
    format.m_MinTbLog2 = static_cast<std::uint8_t>(std::clamp<std::uint32_t>(minTbLog2, 2, format.m_MinCbLog2 - 1u));
    format.m_PictureSets = static_cast<std::uint8_t>(std::clamp<std::uint32_t>(pictureSets, 1, 64));
    return format;
}

YHeicCost::IFormat YHeicCost::IFormat::Jpeg()
{
    IFormat format;
    format.m_Hevc = false;
    return format;
}

YHeicCost::IFormat YHeicCost::IFormat::Dearer(IFormat const& a, IFormat const& b)
{
    IFormat format;
    format.m_Hevc = a.m_Hevc || b.m_Hevc;
    format.m_Chroma = std::max(a.m_Chroma, b.m_Chroma);
    format.m_SampleBytes = std::max(a.m_SampleBytes, b.m_SampleBytes);
    format.m_BitDepth = a.m_BitDepth == 0 || b.m_BitDepth == 0 ? 0 : std::max(a.m_BitDepth, b.m_BitDepth);
    format.m_CtbLog2 = std::min(a.m_CtbLog2, b.m_CtbLog2);
    format.m_MinCbLog2 = std::min(a.m_MinCbLog2, b.m_MinCbLog2);
    format.m_MinTbLog2 = std::min(a.m_MinTbLog2, b.m_MinTbLog2);
    format.m_PictureSets = std::max(a.m_PictureSets, b.m_PictureSets);
    return format;
}

bool YHeicCost::IFormat::operator==(IFormat const& other) const
{
    return m_Hevc == other.m_Hevc && m_Chroma == other.m_Chroma && m_SampleBytes == other.m_SampleBytes &&
           m_BitDepth == other.m_BitDepth && m_CtbLog2 == other.m_CtbLog2 && m_MinCbLog2 == other.m_MinCbLog2 &&
           m_MinTbLog2 == other.m_MinTbLog2 && m_PictureSets == other.m_PictureSets;
}

bool YHeicCost::IFormat::SamplesDearerThan(IFormat const& other) const
{
    return (m_Hevc && !other.m_Hevc) || m_Chroma > other.m_Chroma || m_SampleBytes > other.m_SampleBytes;
}

bool YHeicCost::IFormat::BlocksSmallerThan(IFormat const& other) const
{
    return m_CtbLog2 < other.m_CtbLog2 || m_MinCbLog2 < other.m_MinCbLog2 || m_MinTbLog2 < other.m_MinTbLog2;
}

std::string YHeicCost::IFormat::Samples() const
{
    static char const* const kChroma[4] = {"4:0:0", "4:2:0", "4:2:2", "4:4:4"};
    std::string text = kChroma[std::min<unsigned>(m_Chroma, 3)];
    if (m_BitDepth != 0)
        return text + " " + std::to_string(m_BitDepth) + "-bit";
    return text + (m_SampleBytes == 1 ? " 8-bit" : " over 8-bit");
}

std::string YHeicCost::IFormat::Blocks() const
{
    return "CTB " + std::to_string(1u << m_CtbLog2) + ", CB " + std::to_string(1u << m_MinCbLog2) + ", TB " +
           std::to_string(1u << m_MinTbLog2);
}

std::uint64_t YHeicCost::Add(std::uint64_t a, std::uint64_t b)
{
    return a > TooMuch - b ? TooMuch : a + b;
}

std::uint64_t YHeicCost::Mul(std::uint64_t a, std::uint64_t b)
{
    return a != 0 && b > TooMuch / a ? TooMuch : a * b;
}

bool YHeicCost::SidesWithin(std::uint64_t width, std::uint64_t height)
{
    return width <= YLimits::MaxImageSide && height <= YLimits::MaxImageSide;
}

unsigned YHeicCost::BytesPerPixel(std::uint8_t bitCount)
{
    return bitCount <= 24 ? 3u : 4u;
}

std::uint64_t YHeicCost::PictureBytes(std::uint64_t width, std::uint64_t height, std::uint8_t bitCount)
{
    return Mul(Mul(width, height), BytesPerPixel(bitCount));
}

std::uint64_t YHeicCost::CodedPixels(std::uint64_t width, std::uint64_t height)
{
    return Mul(Add(width, kCodedMargin), Add(height, kCodedMargin));
}

std::uint64_t YHeicCost::DecoderWorkBytes(std::uint64_t codedWidth, std::uint64_t codedHeight, IFormat const& format,
                                          std::uint8_t bitCount)
{
    std::uint64_t const floor = Mul(CodedPixels(codedWidth, codedHeight), YLimits::DecoderWorkBytesPerPixel);
    if (!format.m_Hevc || floor == TooMuch)
        return floor;
    return std::max(floor, HevcWorkBytes(codedWidth, codedHeight, format, bitCount));
}

std::uint64_t YHeicCost::HevcWorkBytes(std::uint64_t codedWidth, std::uint64_t codedHeight, IFormat const& format,
                                       std::uint8_t bitCount)
{
    if (codedWidth >= kLargestSide || codedHeight >= kLargestSide)
        return TooMuch;
    return HevcWork(codedWidth, codedHeight, format, BytesPerPixel(bitCount));
}

std::uint64_t YHeicCost::MostDecoderWorkBytes(std::uint64_t width, std::uint64_t height, IFormat const& format,
                                              std::uint8_t bitCount)
{
    return DecoderWorkBytes(Add(width, YLimits::MaxCodedSizeOverhang), Add(height, YLimits::MaxCodedSizeOverhang),
                            format, bitCount);
}

std::uint64_t YHeicCost::TileBytes(std::uint64_t width, std::uint64_t height, std::uint8_t bitCount,
                                   IFormat const& format)
{
    return Add(MostDecoderWorkBytes(width, height, format, bitCount),
               Mul(CodedPixels(width, height), BytesPerPixel(bitCount)));
}

std::uint64_t YHeicCost::GridCodedPixels(std::uint64_t width, std::uint64_t height)
{
    auto const side = [](std::uint64_t n) {
        return Add(Mul(n, YLimits::MaxGridCodedSideFactor), YLimits::GridCodedSideMargin);
    };
    auto const floor = [](std::uint64_t n) { return Add(n, YLimits::GridCodedFloorMargin); };
    return std::max(Mul(side(width), side(height)), Mul(floor(width), floor(height)));
}

std::uint64_t YHeicCost::HeldCodedBytes(std::uint64_t bytes, unsigned copies)
{
    return Mul(bytes, copies);
}

std::size_t YHeicCost::TilesAtOnce(std::uint64_t perTile, std::uint64_t bytesLeft, std::size_t most)
{
    if (perTile == 0)
        return most;
    return static_cast<std::size_t>(std::min<std::uint64_t>(bytesLeft / perTile, most));
}

// ---------------------------------------------------------------------------------------------------------------
// Budget and charges

bool YHeic::IByteBudget::Take(unsigned long long bytes)
{
    platform::ThreadsInside::Entry const inside(m_Inside);
    if (!inside)
        return false;
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (bytes > m_Left)
        return false;
    m_Left -= bytes;
    return true;
}

void YHeic::IByteBudget::Give(unsigned long long bytes)
{
    platform::ThreadsInside::Entry const inside(m_Inside);
    if (!inside)
        return;
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Left += bytes;
}

unsigned long long YHeic::IByteBudget::Left()
{
    platform::ThreadsInside::Entry const inside(m_Inside);
    if (!inside)
        return 0;
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Left;
}

YHeic::ICharge::ICharge(IByteBudget* budget) : m_pBudget(budget) {}

YHeic::ICharge::ICharge(std::shared_ptr<IByteBudget> budget) : m_pOwner(std::move(budget)), m_pBudget(m_pOwner.get()) {}

YHeic::ICharge::~ICharge()
{
    Release();
}

YHeic::ICharge::ICharge(ICharge&& other) noexcept
    : m_pOwner(std::move(other.m_pOwner)), m_pBudget(other.m_pBudget), m_Bytes(other.m_Bytes),
      m_Room(std::move(other.m_Room))
{
    other.m_pBudget = nullptr;
    other.m_Bytes = 0;
}

YHeic::ICharge& YHeic::ICharge::operator=(ICharge&& other) noexcept
{
    if (this != &other)
    {
        Release();
        m_pOwner = std::move(other.m_pOwner);
        m_pBudget = other.m_pBudget;
        m_Bytes = other.m_Bytes;
        m_Room = std::move(other.m_Room);
        other.m_pBudget = nullptr;
        other.m_Bytes = 0;
    }
    return *this;
}

bool YHeic::ICharge::Take(unsigned long long bytes)
{
    if (!m_pBudget || bytes == 0)
        return true;
    if (!m_pBudget->Take(bytes))
        return false;
    m_Bytes += bytes;
    return true;
}

void YHeic::ICharge::KeepOnly(unsigned long long bytes)
{
    if (!m_pBudget || bytes >= m_Bytes)
        return;
    m_pBudget->Give(m_Bytes - bytes);
    m_Bytes = bytes;
}

void YHeic::ICharge::Release()
{
    if (m_pBudget && m_Bytes != 0)
        m_pBudget->Give(m_Bytes);
    m_Bytes = 0;
    m_Room.Release();
}
