// The grid compositor with a tile decoder of its own: how many tiles decode at once within the budget, and the
// budget whole again afterwards, whatever the tiles answer.
#include "YGfx/YHeicGrid.h"

#include "HeifWriter.h"
#include "CraftedFiles.h"
#include "HevcFixture.h"
#include "JpegFixtures.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YHeicCost.h"
#include "YGfx/YHeicItems.h"
#include "YGfx/YHeicRoom.h"
#include "YGfx/YImage.h"
#include "YMedia/YQT/YQT.h"
#include "YThreadTools/YBoostMultiExecutor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
// The format of the tiles made here: x265 codes pictures this small in coding tree blocks of 32.
YHeicCost::IFormat const kTileFormat = YHeicCost::IFormat::Hevc(1, 8, 5);

// A 4 x 4 grid of 64 x 48 tiles, all one item.
testsupport::Bytes OneItemGrid(testsupport::HevcItemParts const& tile)
{
    return testsupport::HeifGrid{4, 4, 256, 192, 64, 48, 1, std::vector<std::uint32_t>(16, 1), 100}.Build(tile).Build();
}

// A read grid, by default 4 x 4 tiles of one 64 x 48 item.
struct IReadGrid
{
    YMemoryBuffer m_Bytes;
    YQT m_Tree;
    YHeicItems m_Items;

    explicit IReadGrid(testsupport::Bytes const& bytes = OneItemGrid(testsupport::CodedPicture(64, 48)))
    {
        m_Bytes.Write(bytes.data(), bytes.size());
        m_Bytes.Seek2(0);
        m_Tree.Read(m_Bytes);
        EXPECT_EQ(m_Items.Read(m_Tree), 1);
    }
};

// Takes what a decoder of the tile would work with, for a while, counting the tiles in flight.
struct IFakeTiles
{
    std::atomic<int> m_InFlight{0};
    std::atomic<int> m_Most{0};
    std::atomic<int> m_Calls{0};
    int m_Failing = -1;

    bool Decode(YHeicGrid::ITilePlace const& place, YHeic::IDecodeBounds const& bounds)
    {
        int const call = m_Calls++;
        int const now = ++m_InFlight;
        int most = m_Most.load();
        while (now > most && !m_Most.compare_exchange_weak(most, now))
        {
        }
        unsigned long long const work =
            YHeicCost::MostDecoderWorkBytes(place.m_DeclaredWidth, place.m_DeclaredHeight, place.m_Format, 24);
        bool const taken = bounds.m_pBudget && bounds.m_pBudget->Take(work);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (taken)
            bounds.m_pBudget->Give(work);
        --m_InFlight;
        return taken && call != m_Failing;
    }
};
} // namespace

TEST(HeicGridCompose, TilesInFlightStayWithinTheBudgetWhichIsWholeAfterwards)
{
    IReadGrid grid;
    YHeic::IImageInfo const* source = grid.m_Items.GetPrimary();
    ASSERT_NE(source, nullptr);
    // Each tile's pixels and its packet, which it holds twice.
    unsigned long long const perTile =
        YHeicCost::TileBytes(64, 48, 24, kTileFormat) + 2 * testsupport::PacketBytes(testsupport::CodedPicture(64, 48));
    YBoostMultiExecutor pool(0);
    struct Row
    {
        char const* name;
        bool parallel;
        unsigned long long budget;
        int failing;
    };
    Row const rows[] = {
        {"room for three, on the pool", true, 3 * perTile + 100, -1},
        {"room for three, a tile failing", true, 3 * perTile + 100, 5},
        {"room for one, on the pool", true, perTile, -1},
        {"in turn, a tile failing", false, 3 * perTile, 0},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        IFakeTiles fake;
        fake.m_Failing = row.failing;
        YHeicGrid const compositor(grid.m_Items,
                                   [&fake](std::uint32_t, YHeicGrid::ITilePlace const& place,
                                           YHeic::IDecodeBounds const& bounds) { return fake.Decode(place, bounds); });
        YHeic::IByteBudget budget(row.budget);
        YHeicGrid::IPoolExecutor onPool(pool);
        YHeicGrid::IInlineExecutor inTurn;
        YHeicGrid::IExecutor& executor = row.parallel ? static_cast<YHeicGrid::IExecutor&>(onPool) : inTurn;
        YImage canvas;
        EXPECT_EQ(compositor.Compose(*source, canvas, 0, executor, budget), row.failing < 0);
        EXPECT_EQ(budget.Left(), row.budget);
        int const fit = static_cast<int>(std::min<unsigned long long>(row.budget / perTile, executor.Width()));
        EXPECT_LE(fake.m_Most.load(), fit);
        EXPECT_GE(fake.m_Most.load(), 1);
        // Every tile was tried, but in turn, where the first failure stops the rest.
        EXPECT_EQ(fake.m_Calls.load(), row.parallel ? 16 : row.failing + 1);
    }
    // No room for one tile: nothing decodes, and the budget is as it was.
    IFakeTiles fake;
    YHeicGrid const compositor(grid.m_Items,
                               [&fake](std::uint32_t, YHeicGrid::ITilePlace const& place,
                                       YHeic::IDecodeBounds const& bounds) { return fake.Decode(place, bounds); });
    YHeic::IByteBudget budget(perTile - 1);
    YHeicGrid::IInlineExecutor inTurn;
    YImage canvas;
    EXPECT_FALSE(compositor.Compose(*source, canvas, 0, inTurn, budget));
    EXPECT_FALSE(compositor.Admit(*source, perTile - 1));
    EXPECT_TRUE(compositor.Admit(*source, perTile));
    EXPECT_EQ(fake.m_Calls.load(), 0);
    EXPECT_EQ(budget.Left(), perTile - 1);
}

// What a tile's decode holds of its coded bytes is set aside beside its pixels before any tile decodes: an HEVC
// tile's packet (its parameter sets and units) twice, three times when its unit lengths take fewer than 4 bytes (its
// converted units beside), a JPEG tile's item once.
TEST(HeicGridCompose, ATilesCodedBytesAreSetAsideBesideItsPixels)
{
    auto const filler =
        testsupport::UnitsInFront(testsupport::CodedPicture(64, 48), testsupport::FillerUnit(1u << 20), 1);
    auto const shortLengths = testsupport::CodedPicture(64, 48, "testsrc", 2);
    testsupport::Bytes const jpeg = testsupport::EncodeJPEG(64, 48);
    struct Row
    {
        char const* name;
        testsupport::Bytes file;
        unsigned long long bytes;
        unsigned copies;
        YHeicCost::IFormat format;
    };
    Row const rows[] = {
        {"behind a filler unit", OneItemGrid(filler), testsupport::PacketBytes(filler), 2, kTileFormat},
        {"unit lengths of 2 bytes", OneItemGrid(shortLengths), testsupport::PacketBytes(shortLengths), 3, kTileFormat},
        {"jpeg tiles", testsupport::JpegTileGrid(3, 3, jpeg, 64, 48).Build(), jpeg.size(), 1,
         YHeicCost::IFormat::Jpeg()},
    };
    YBoostMultiExecutor pool(0);
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        IReadGrid grid(row.file);
        YHeic::IImageInfo const* source = grid.m_Items.GetPrimary();
        ASSERT_NE(source, nullptr);
        unsigned long long const perTile = YHeicCost::TileBytes(64, 48, 24, row.format) + row.copies * row.bytes;
        IFakeTiles fake;
        YHeicGrid const compositor(grid.m_Items,
                                   [&fake](std::uint32_t, YHeicGrid::ITilePlace const& place,
                                           YHeic::IDecodeBounds const& bounds) { return fake.Decode(place, bounds); });
        EXPECT_TRUE(compositor.Admit(*source, perTile));
        EXPECT_FALSE(compositor.Admit(*source, perTile - 1));
        // Room for two tiles: no more than two decode at once.
        YHeic::IByteBudget budget(2 * perTile + 100);
        YHeicGrid::IPoolExecutor onPool(pool);
        YImage canvas;
        EXPECT_TRUE(compositor.Compose(*source, canvas, 0, onPool, budget));
        EXPECT_LE(fake.m_Most.load(), 2);
        EXPECT_EQ(budget.Left(), 2 * perTile + 100);
    }
}

// In a memory group the others read what a decode has set aside and not yet touched: each tile written into the canvas
// counts as touched at once, not only once the whole grid is in (two large decodes beside each other would otherwise
// count the first one's canvas twice, in the group's usage and as untouched, and the second would be refused).
TEST(HeicGridCompose, EachTileWrittenCountsAsTouchedAtOnce)
{
    YHeicRoom::IMeasureHook const previous = YHeicRoom::SetMeasureHook([](YHeicRoom::IMeasure& measure, bool) {
        measure = YHeicRoom::IMeasure();
        measure.m_Group = true;
        measure.m_GroupLimit = 1000ull << 20;
        measure.m_GroupUsage = 100ull << 20;
    });
    IReadGrid grid;
    YHeic::IImageInfo const* source = grid.m_Items.GetPrimary();
    ASSERT_NE(source, nullptr);
    unsigned long long const canvasBytes = 256ull * 192 * 3, tileBytes = 64ull << 20;
    std::vector<unsigned long long> lefts;
    IFakeTiles fake;
    YHeicGrid const compositor(
        grid.m_Items, [&](std::uint32_t, YHeicGrid::ITilePlace const& place, YHeic::IDecodeBounds const& bounds) {
            unsigned long long left = 0;
            EXPECT_TRUE(YHeicRoom::Left(left));
            lefts.push_back(left);
            return fake.Decode(place, bounds);
        });
    {
        YHeicRoom::IReservation reservation;
        ASSERT_TRUE(reservation.Take(canvasBytes + tileBytes));
        YHeic::IByteBudget budget(tileBytes);
        YHeicGrid::IInlineExecutor inTurn;
        YImage canvas;
        EXPECT_TRUE(compositor.Compose(*source, canvas, 0, inTurn, budget, nullptr, {&reservation, tileBytes}));
    }
    YHeicRoom::SetMeasureHook(previous);
    ASSERT_EQ(lefts.size(), 16u);
    // Before the last tile, the fifteen written before it count as touched.
    EXPECT_EQ(lefts.back() - lefts.front(), 15 * (canvasBytes / 16));
}
