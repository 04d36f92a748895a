#include "YGfx/YHeicCost.h"

#include "YGfx/YHeic.h"
#include "YLimits.h"

#include <algorithm>
#include <utility>

namespace
{
// The rows a coded picture may have beyond its visible ones, and its columns, per side: a coding block and the
// aligned rows of the frame it is stored in.
constexpr std::uint64_t kCodedMargin = 128;

// What FFmpeg's HEVC decoder holds per coded pixel, in 64ths of a byte, by chroma format (4:0:0, 4:2:0, 4:2:2,
// 4:4:4) and per byte of a sample: the frame's planes; the SAO line buffers, two rows and two columns of each plane's
// samples per coding tree block, at the smallest block (16 x 16).
constexpr std::uint64_t kFrame64[4] = {64, 96, 128, 192};
constexpr std::uint64_t kSaoLines64[4] = {16, 32, 40, 48};
// Whatever the format: the frame's motion field (12 bytes per 4 x 4 block) and the per-picture tables, at the
// smallest blocks (coding blocks of 8, transform and prediction blocks of 4, coding tree blocks of 16): 27 bytes per
// 8 x 8 block (split and depth flags, slice addresses, QPs, coded-block and PCM flags, intra modes, deblocking
// strengths) and 697 per coding tree block (the frame's reference lists, 528; SAO and deblocking parameters, slice
// edges; the picture set's block addresses and tile ids).
constexpr std::uint64_t kMotionField64 = 48;
constexpr std::uint64_t kPictureTables64 = 202;
} // namespace

YHeicCost::IFormat YHeicCost::IFormat::Hevc(std::uint32_t chroma, std::uint32_t bitDepth)
{
    IFormat format;
    format.m_Chroma = static_cast<std::uint8_t>(std::min<std::uint32_t>(chroma, 3));
    format.m_SampleBytes = bitDepth != 0 && bitDepth <= 8 ? 1 : 2;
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
    return format;
}

bool YHeicCost::IFormat::operator==(IFormat const& other) const
{
    return m_Hevc == other.m_Hevc && m_Chroma == other.m_Chroma && m_SampleBytes == other.m_SampleBytes;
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

std::uint64_t YHeicCost::DecoderWorkPerPixel64(IFormat const& format, std::uint8_t bitCount)
{
    std::uint64_t const floor = YLimits::DecoderWorkBytesPerPixel * 64;
    if (!format.m_Hevc)
        return floor;
    unsigned const chroma = std::min<unsigned>(format.m_Chroma, 3);
    std::uint64_t const held = (kFrame64[chroma] + kSaoLines64[chroma]) * format.m_SampleBytes + kMotionField64 +
                               kPictureTables64 + BytesPerPixel(bitCount) * 64ull;
    return std::max(held, floor);
}

std::uint64_t YHeicCost::DecoderWorkBytes(std::uint64_t codedWidth, std::uint64_t codedHeight, IFormat const& format,
                                          std::uint8_t bitCount)
{
    std::uint64_t const sixtyfourths =
        Mul(CodedPixels(codedWidth, codedHeight), DecoderWorkPerPixel64(format, bitCount));
    return sixtyfourths == TooMuch ? TooMuch : (sixtyfourths + 63) / 64;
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
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (bytes > m_Left)
        return false;
    m_Left -= bytes;
    return true;
}

void YHeic::IByteBudget::Give(unsigned long long bytes)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Left += bytes;
}

unsigned long long YHeic::IByteBudget::Left()
{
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
