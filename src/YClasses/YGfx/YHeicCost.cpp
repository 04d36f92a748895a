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
} // namespace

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

std::uint64_t YHeicCost::DecoderWorkBytes(std::uint64_t codedWidth, std::uint64_t codedHeight)
{
    return Mul(CodedPixels(codedWidth, codedHeight), YLimits::DecoderWorkBytesPerPixel);
}

std::uint64_t YHeicCost::MostDecoderWorkBytes(std::uint64_t width, std::uint64_t height)
{
    return DecoderWorkBytes(Add(width, YLimits::MaxCodedSizeOverhang), Add(height, YLimits::MaxCodedSizeOverhang));
}

std::uint64_t YHeicCost::TileBytes(std::uint64_t width, std::uint64_t height, std::uint8_t bitCount)
{
    return Add(MostDecoderWorkBytes(width, height), Mul(CodedPixels(width, height), BytesPerPixel(bitCount)));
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
