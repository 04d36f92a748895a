// The grid compositor with a tile decoder of its own: how many tiles decode at once within the budget, and the
// budget whole again afterwards, whatever the tiles answer.
#include "YGfx/YHeicGrid.h"

#include "HeifWriter.h"
#include "HevcFixture.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YHeicCost.h"
#include "YGfx/YHeicItems.h"
#include "YGfx/YImage.h"
#include "YMedia/YQT/YQT.h"
#include "YThreadTools/YBoostMultiExecutor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// A read 4 x 4 grid of 64 x 48 tiles, all one item.
struct IReadGrid
{
    YMemoryBuffer m_Bytes;
    YQT m_Tree;
    YHeicItems m_Items;

    IReadGrid()
    {
        testsupport::Bytes const bytes =
            testsupport::HeifGrid{4, 4, 256, 192, 64, 48, 1, std::vector<std::uint32_t>(16, 1), 100}
                .Build(testsupport::CodedPicture(64, 48))
                .Build();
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
        unsigned long long const work = YHeicCost::MostDecoderWorkBytes(place.m_DeclaredWidth, place.m_DeclaredHeight);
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
    unsigned long long const perTile = YHeicCost::TileBytes(64, 48, 24);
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
