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
#include "YLimits.h"
#include "YMedia/YQT/YQT.h"
#include "YThreadTools/YBoostMultiExecutor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// The format of the tiles made here: x265 codes pictures this small in coding tree blocks of 32.
YHeicCost::IFormat const kTileFormat = YHeicCost::IFormat::Hevc(1, 8, 5);
// What one 64 x 48 tile holds while it decodes: its pixels and its packet, which it holds twice.
unsigned long long PerTile()
{
    return YHeicCost::TileBytes(64, 48, 24, kTileFormat) +
           2 * testsupport::PacketBytes(testsupport::CodedPicture(64, 48));
}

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
    unsigned long long const perTile = PerTile();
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
    // Before the last tile, the fifteen written before it count as touched, and the work of the decoder they shared.
    EXPECT_EQ(lefts.back() - lefts.front(), 15 * (canvasBytes / 16) + PerTile());
}

namespace
{
// Tiles that do nothing but meet: the first `together` wait until as many are in flight, and with `holdLater` the
// tiles below the first row wait until let go.
struct IHeldTiles
{
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    int m_Together = 1;
    bool m_HoldLater = false;
    int m_Calls = 0;
    bool m_LetGo = false;

    bool Decode(YHeicGrid::ITilePlace const& place)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (++m_Calls <= m_Together)
        {
            m_Changed.notify_all();
            m_Changed.wait(lock, [this] { return m_Calls >= m_Together; });
        }
        if (m_HoldLater && place.m_Y != 0)
            m_Changed.wait(lock, [this] { return m_LetGo; });
        return true;
    }
    void LetGo()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_LetGo = true;
        m_Changed.notify_all();
    }
};

// The room the fake limits leave: 1000 MiB of address space or of a group using 100 MiB (less their margins).
std::atomic<bool> g_AddressSpace{false};
constexpr unsigned long long kRoom = 1000ull << 20, kUsage = 100ull << 20;

void AnswerFakeLimit(YHeicRoom::IMeasure& measure, bool)
{
    measure = YHeicRoom::IMeasure();
    if (g_AddressSpace)
    {
        measure.m_AddressSpace = true;
        measure.m_AddressSpaceRoom = kRoom;
        return;
    }
    measure.m_Group = true;
    measure.m_GroupLimit = kRoom;
    measure.m_GroupUsage = kUsage;
}

// What the process has set aside and not yet mapped, and not yet touched.
void Pending(unsigned long long& unmapped, unsigned long long& untouched)
{
    unsigned long long left = 0;
    g_AddressSpace = true;
    EXPECT_TRUE(YHeicRoom::Left(left));
    unmapped = kRoom - YLimits::AddressSpaceMargin - left;
    g_AddressSpace = false;
    EXPECT_TRUE(YHeicRoom::Left(left));
    untouched = kRoom - kUsage - YLimits::MemoryGroupMargin - left;
}
} // namespace

// The tiles' decoders write their work with their first tiles and work in it for the later ones: once a decoding slot's
// first tile is in, its work counts as mapped and touched, as the canvas does once made and written, whatever the
// executor and the layout, so that while the grid decodes no more counts as set aside than the canvas still to be
// written (the group's usage and the process's mapped size show the rest). Each slot's work counts once, and no more is
// reported than the decode set aside (the picture's copy stays aside).
TEST(HeicGridCompose, EachSlotsDecoderWorkCountsAsWrittenOnceItsFirstTileIsIn)
{
    YHeicRoom::IMeasureHook const previous = YHeicRoom::SetMeasureHook(&AnswerFakeLimit);
    YBoostMultiExecutor pool(3);
    int const threads = static_cast<int>(std::min<unsigned long long>(3, pool.GetThreadCount()));
    ASSERT_GE(threads, 1);
    struct Row
    {
        char const* name;
        std::uint32_t width; // of a 4 x 4 grid of 64 x 48 tiles: 256 covers it, 260 leaves a black band
        bool parallel;
    };
    Row const rows[] = {
        {"covered, on the pool", 256, true},
        {"covered, in turn", 256, false},
        {"not covered, on the pool", 260, true},
    };
    unsigned long long const copyBytes = 1ull << 20;
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        IReadGrid grid(testsupport::HeifGrid{4, 4, row.width, 192, 64, 48, 1, std::vector<std::uint32_t>(16, 1), 100}
                           .Build(testsupport::CodedPicture(64, 48))
                           .Build());
        YHeic::IImageInfo const* source = grid.m_Items.GetPrimary();
        ASSERT_NE(source, nullptr);
        bool const covered = row.width == 256;
        unsigned long long const canvasBytes = row.width * 192ull * 3;
        IHeldTiles tiles;
        tiles.m_Together = row.parallel ? threads : 1;
        tiles.m_HoldLater = row.parallel;
        YHeicGrid const compositor(grid.m_Items, [&tiles](std::uint32_t, YHeicGrid::ITilePlace const& place,
                                                          YHeic::IDecodeBounds const&) { return tiles.Decode(place); });
        // Held once the first row is in: on the pool `threads` slots have decoded a tile each and 4 tiles are in; in
        // turn, all are.
        unsigned long long heldUnmapped = 0, heldUntouched = 0;
        YHeic::IWhileDecoding const whileDecoding = [&](YHeic::IRowsReady const& rowsReady) {
            EXPECT_TRUE(rowsReady(48));
            Pending(heldUnmapped, heldUntouched);
            tiles.LetGo();
        };
        YHeicGrid::IPoolExecutor onPool(pool);
        YHeicGrid::IInlineExecutor inTurn;
        YHeicGrid::IExecutor& executor = row.parallel ? static_cast<YHeicGrid::IExecutor&>(onPool) : inTurn;
        int const slots = row.parallel ? threads : 1;
        unsigned long long const perTile = PerTile();
        unsigned long long unmapped = 0, untouched = 0;
        {
            // The decode's reservation: the canvas, the copy and the first tile; the grid sets the others aside.
            YHeicRoom::IReservation reservation;
            ASSERT_TRUE(reservation.Take(canvasBytes + copyBytes + perTile));
            YHeic::IByteBudget budget(slots * perTile);
            YImage canvas;
            EXPECT_TRUE(
                compositor.Compose(*source, canvas, 0, executor, budget, &whileDecoding, {&reservation, perTile}));
            EXPECT_EQ(reservation.Bytes(), canvasBytes + copyBytes + slots * perTile);
            Pending(unmapped, untouched);
        }
        int const tilesIn = row.parallel ? 4 : 16;
        EXPECT_EQ(heldUnmapped, copyBytes);
        EXPECT_EQ(heldUntouched, copyBytes + (covered ? canvasBytes - tilesIn * (canvasBytes / 16) : 0));
        EXPECT_EQ(unmapped, copyBytes);
        EXPECT_EQ(untouched, copyBytes);
    }
    YHeicRoom::SetMeasureHook(previous);
}
