#include "YGfx/YHeicGrid.h"

#include "YGfx/YHeicCost.h"
#include "YGfx/YHeicItems.h"
#include "YGfx/YHeicSource.h"
#include "YGfx/YImage.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "YThreadTools/YBoostMultiExecutor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "win32/VirtualMemory.h"

namespace
{
// Waits for every posted task when the scope ends, on every way out: tasks refer to the caller's stack.
struct IWaitOnExit
{
    YHeicGrid::IExecutor& m_Executor;
    ~IWaitOnExit() { m_Executor.Wait(); }
};

// Large canvases are asked for in huge pages: touching them page by page costs more than filling them.
void PreferHugePages(unsigned char* data, std::uint64_t size)
{
    constexpr std::uintptr_t kHuge = 2u << 20;
    if (size < 4 * kHuge)
        return;
    std::uintptr_t const begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    std::uintptr_t const end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
    if (begin < end)
        platform::AdviseHugePages(reinterpret_cast<void*>(begin), end - begin);
}

// Copies n pixels, source pixels step bytes apart, to neighbouring destination pixels. With readAhead, the byte
// behind each 3-byte source pixel may be read (a neighbour in its row).
template <unsigned N>
inline void CopyRun(unsigned char* dst, unsigned char const* src, long long step, std::uint32_t n, bool readAhead)
{
    if (n == 0)
        return;
    if (N == 3)
    {
        // Whole words where the next pixel overwrites the spare byte; the last pixel exactly.
        if (readAhead)
            for (std::uint32_t k = 0; k + 1 < n; ++k)
                std::memcpy(dst + k * 3, src + k * step, 4);
        else
            for (std::uint32_t k = 0; k + 1 < n; ++k)
            {
                unsigned char const* p = src + k * step;
                std::uint32_t const v = p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
                std::memcpy(dst + k * 3, &v, 4);
            }
        std::memcpy(dst + (n - 1) * 3, src + (n - 1) * step, 3);
        return;
    }
    for (std::uint32_t k = 0; k < n; ++k)
        std::memcpy(dst + k * N, src + k * step, N);
}

// Copies a block of rows of one pixel size into the canvas, turned as Rotate90CW (270), Rotate180 (180) or
// Rotate90CCW (90) turn the whole picture. (x, y): the block's place in the unturned picture of pw x ph pixels.
template <unsigned N>
void PlacePixels(unsigned char const* rows, unsigned long long stride, std::uint32_t w, std::uint32_t h,
                 std::uint32_t x, std::uint32_t y, std::uint32_t pw, std::uint32_t ph, std::uint32_t rotation,
                 unsigned char* canvas)
{
    using U = unsigned long long;
    if (rotation == 0)
    {
        for (std::uint32_t j = 0; j < h; ++j)
            std::memcpy(canvas + ((U)(y + j) * pw + x) * N, rows + j * stride, (std::size_t)w * N);
        return;
    }
    if (rotation == 180)
    {
        for (std::uint32_t j = 0; j < h; ++j)
        {
            unsigned char const* src = rows + j * stride;
            unsigned char* dst = canvas + ((U)(ph - 1 - (y + j)) * pw + (pw - 1 - x)) * N;
            for (std::uint32_t i = 0; i < w; ++i)
                std::memcpy(dst - (U)i * N, src + (U)i * N, N);
        }
        return;
    }
    // Quarter turns, in bands of source rows: each column of a band becomes a run of neighbouring pixels in one
    // destination row, written in rising address order.
    constexpr std::uint32_t kBand = 32;
    long long const step = rotation == 270 ? -static_cast<long long>(stride) : static_cast<long long>(stride);
    for (std::uint32_t j0 = 0; j0 < h; j0 += kBand)
    {
        std::uint32_t const n = std::min(h - j0, kBand);
        // 270: (px, py) -> row px, column ph-1-py of a ph-wide picture; 90: row pw-1-px, column py.
        U const column = rotation == 270 ? ph - (y + j0 + n) : y + j0;
        unsigned char const* first = rows + (U)(rotation == 270 ? j0 + n - 1 : j0) * stride;
        for (std::uint32_t i = 0; i < w; ++i)
        {
            U const px = x + i;
            U const row = rotation == 270 ? px : pw - 1 - px;
            // The last column's pixels have no neighbour behind them in their rows.
            CopyRun<N>(canvas + (row * ph + column) * N, first + (U)i * N, step, n, i + 1 < w);
        }
    }
}
// Tiles finished per tile row; a failed tile stops readers of the canvas rows.
class IRowProgress
{
public:
    explicit IRowProgress(std::size_t rows) : m_Done(rows, 0) {}

    void Finish(std::size_t row, bool ok)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            ++m_Done[row];
            m_Failed = m_Failed || !ok;
        }
        m_Changed.notify_all();
    }

    bool Failed()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Failed;
    }

    // Waits until the tile rows that begin above endRow are done; false when a tile failed.
    bool WaitRows(std::vector<YHeicGrid::ITilePlace> const& places, unsigned columns, unsigned long long endRow)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (std::size_t r = 0; r < m_Done.size() && places[r * columns].m_Y < endRow; ++r)
        {
            m_Changed.wait(lock, [&] { return m_Failed || m_Done[r] == columns; });
            if (m_Failed)
                return false;
        }
        return !m_Failed;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<unsigned> m_Done;
    bool m_Failed = false;
};

// No more tiles decode at once than the budget leaves room for: a slot is held while a tile decodes, the free one
// numbered lowest, so that no more slots are ever used than tiles have decoded at once.
class ITileGate
{
public:
    explicit ITileGate(std::size_t slots) : m_Busy(slots, false), m_Written(slots, false) {}

    class ISlot
    {
    public:
        explicit ISlot(ITileGate& gate) : m_Gate(gate)
        {
            std::unique_lock<std::mutex> lock(m_Gate.m_Mutex);
            std::vector<bool>& busy = m_Gate.m_Busy;
            auto const lowestFree = [&busy] { return std::find(busy.begin(), busy.end(), false); };
            m_Gate.m_Free.wait(lock, [&] { return lowestFree() != busy.end(); });
            auto const found = lowestFree();
            *found = true;
            m_Index = static_cast<std::size_t>(found - busy.begin());
        }
        ~ISlot()
        {
            {
                std::lock_guard<std::mutex> lock(m_Gate.m_Mutex);
                m_Gate.m_Busy[m_Index] = false;
            }
            m_Gate.m_Free.notify_one();
        }
        ISlot(ISlot const&) = delete;
        ISlot& operator=(ISlot const&) = delete;

        // Whether the tile it decoded is the slot's first: its decoder's work is written then, and the slot's later
        // tiles reuse it (decoders are kept between tiles).
        bool FirstDecoded() const
        {
            std::lock_guard<std::mutex> lock(m_Gate.m_Mutex);
            bool const first = !m_Gate.m_Written[m_Index];
            m_Gate.m_Written[m_Index] = true;
            return first;
        }

    private:
        ITileGate& m_Gate;
        std::size_t m_Index = 0;
    };

private:
    std::mutex m_Mutex;
    std::condition_variable m_Free;
    std::vector<bool> m_Busy;
    std::vector<bool> m_Written;
};

// Reports a tile's outcome to its row when the task ends, on every way out.
struct IRowReport
{
    IRowProgress& m_Progress;
    std::size_t m_Row;
    bool const& m_Ok;
    ~IRowReport() { m_Progress.Finish(m_Row, m_Ok); }
};
} // namespace

YHeicGrid::IPoolExecutor::IPoolExecutor(YBoostMultiExecutor& pool)
    : m_Pool(pool), m_Group(YBoostMultiExecutorBase::NewGroupID())
{
}

YHeicGrid::IPoolExecutor::~IPoolExecutor()
{
    Wait();
}

void YHeicGrid::IPoolExecutor::Post(std::function<void()> const& task)
{
    m_Pool.Add(task, m_Group);
}

void YHeicGrid::IPoolExecutor::Wait()
{
    m_Pool.WaitUntilDone(m_Group);
}

std::size_t YHeicGrid::IPoolExecutor::Width() const
{
    return std::max<std::size_t>(1, static_cast<std::size_t>(m_Pool.GetThreadCount()));
}

YHeicGrid::YHeicGrid(YHeicItems const& items, IDecodeTile decodeTile)
    : m_Items(items), m_DecodeTile(std::move(decodeTile))
{
}

EPixelFormat YHeicGrid::PixelFormatFor(std::uint8_t bitCount)
{
    return bitCount <= 24 ? static_cast<EPixelFormat>(15) : static_cast<EPixelFormat>(18);
}

bool YHeicGrid::Compose(IImageInfo const& source, YImage& canvas, std::uint32_t rotation, IExecutor& executor,
                        YHeic::IByteBudget& budget, YHeic::IWhileDecoding const* whileDecoding,
                        IRoom const& reserved) const
{
    ILayout layout;
    if (!Lay(source, layout))
        return false;
    // Tiles that reach into a later row go in one after another, in order.
    IInlineExecutor inOrder;
    IExecutor& run = layout.m_Overlap ? static_cast<IExecutor&>(inOrder) : executor;
    std::size_t atOnce = TilesAtOnce(source, layout, budget.Left(), run.Width());
    if (atOnce == 0)
        return false;
    YHeicRoom::IReservation tilesAlone;
    YHeicRoom::IReservation& tilesRoom = reserved.m_pReservation ? *reserved.m_pReservation : tilesAlone;
    if (!SetRoomAside(source, layout, reserved.m_TileBytes, atOnce, tilesRoom))
        return false;
    // The tiles' room is set aside at once, so nothing that decodes beside the grid takes it from them meanwhile.
    YHeic::ICharge room(&budget);
    if (!room.Take(YHeicCost::Mul(atOnce, layout.m_PerTile)))
    {
        TilesAtOnce(source, layout, 0, 1);
        return false;
    }
    YHeic::IByteBudget tileBudget(room.Bytes());
    return PlaceTiles(source, layout, canvas, rotation, run, atOnce, tileBudget, whileDecoding, tilesRoom,
                      reserved.m_pReservation != nullptr);
}

bool YHeicGrid::Admit(IImageInfo const& source, unsigned long long bytesLeft, unsigned long long* perTile) const
{
    ILayout layout;
    if (!Lay(source, layout) || TilesAtOnce(source, layout, bytesLeft, 1) == 0)
        return false;
    if (perTile)
        *perTile = layout.m_PerTile;
    return true;
}

bool YHeicGrid::Lay(IImageInfo const& source, ILayout& layout) const
{
    if (!source.m_pGrid)
    {
        YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - grid not set";
        return false;
    }
    unsigned const rows = source.m_pGrid->m_Rows;
    unsigned const columns = source.m_pGrid->m_Columns;
    std::uint32_t const W = source.m_Width, H = source.m_Height;
    if (rows == 0 || columns == 0 || W == 0 || H == 0)
    {
        YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - empty grid - " << rows << "x" << columns << " - " << W
                               << "x" << H;
        return false;
    }
    if (!YHeicCost::SidesWithin(W, H) || YHeicCost::PictureBytes(W, H, 32) > YLimits::MaxImageBytes ||
        rows * columns > YLimits::MaxGridTiles)
    {
        YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - grid too large - " << W << "x" << H << " - tiles - "
                               << rows << "x" << columns;
        return false;
    }
    std::size_t const count = static_cast<std::size_t>(rows) * columns;
    if (source.m_ComponentIDs.size() < count)
    {
        YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - grid out of bounds, no more tiles left";
        return false;
    }
    // Row-major, each tile beside the one before by the width it delivers, clipped at the canvas's right edge; a
    // row as high as its last tile, clipped at the bottom.
    layout.m_Places.assign(count, ITilePlace());
    layout.m_Decoded.assign(count, false);
    layout.m_HeldBytes.assign(count, 0);
    // What the decodable tiles name together may exceed the file only by a margin; told from their extents, each
    // before the tile is measured, so a grid naming too much reads nothing more.
    YHeicSource const* const file = m_Items.Source();
    std::uint64_t const mostNamed = YHeicCost::Add(file ? file->Size() : 0, YLimits::MaxGridTileBytesBeyondFile);
    std::uint64_t named = 0;
    std::map<std::uint32_t, YHeicItems::IPacket> packets;
    std::uint32_t y = 0;
    for (unsigned r = 0; r < rows; ++r)
    {
        std::uint32_t x = 0, rowHeight = 0;
        for (unsigned c = 0; c < columns; ++c)
        {
            std::size_t const n = static_cast<std::size_t>(r) * columns + c;
            std::uint32_t const tileID = source.m_ComponentIDs[n];
            // A tile that begins outside the canvas gives it nothing.
            layout.m_Decoded[n] = x < W && y < H;
            if (layout.m_Decoded[n])
            {
                auto found = packets.find(tileID);
                if (found == packets.end())
                    found = packets.emplace(tileID, m_Items.Packet(tileID)).first;
                named = YHeicCost::Add(named, found->second.m_Bytes);
                if (named > mostNamed)
                {
                    YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - grid tiles name too many bytes - " << W << "x"
                                           << H << " - tiles - " << rows << "x" << columns << " - bytes - " << named;
                    return false;
                }
                layout.m_HeldBytes[n] = YHeicCost::HeldCodedBytes(found->second.m_Bytes, found->second.m_Copies);
            }
            ITilePlace& place = layout.m_Places[n];
            place.m_X = x;
            place.m_Y = y;
            place.m_PictureWidth = W;
            place.m_PictureHeight = H;
            Measure(source, tileID, place);
            x += std::min(place.m_Width, W - std::min(x, W));
            rowHeight = std::min(place.m_Height, H - std::min(y, H));
        }
        y += rowHeight;
    }
    return CheckArea(source, layout);
}

void YHeicGrid::Measure(IImageInfo const& source, std::uint32_t tileID, ITilePlace& place) const
{
    // Declared by its ispe; without one, by its cell: the grid divided evenly, rounded up.
    m_Items.SpatialExtents(tileID, place.m_DeclaredWidth, place.m_DeclaredHeight);
    bool const hasExtents = place.m_DeclaredWidth != 0 && place.m_DeclaredHeight != 0;
    if (!hasExtents)
    {
        place.m_DeclaredWidth = (source.m_Width + source.m_pGrid->m_Columns - 1u) / source.m_pGrid->m_Columns;
        place.m_DeclaredHeight = (source.m_Height + source.m_pGrid->m_Rows - 1u) / source.m_pGrid->m_Rows;
    }
    // What it delivers and codes: an HEVC tile as its parameter sets say (the coded picture less its conformance
    // window), a JPEG tile as its header says, turned by its own orientation; else as declared.
    place.m_Width = place.m_DeclaredWidth;
    place.m_Height = place.m_DeclaredHeight;
    std::uint32_t codedWidth = 0, codedHeight = 0;
    YHeic::IEItemKind const kind = m_Items.Kind(tileID);
    if (kind == YHeic::IEItemKind::HEVC)
    {
        std::uint32_t shownWidth = 0, shownHeight = 0;
        if (m_Items.ParameterSetSizes(tileID, shownWidth, shownHeight, codedWidth, codedHeight, &place.m_Format))
        {
            place.m_Width = shownWidth;
            place.m_Height = shownHeight;
        }
    }
    else if (kind == YHeic::IEItemKind::JPEG)
    {
        place.m_Format = YHeicCost::IFormat::Jpeg();
        YHeicItems::IJpegFront const front = m_Items.JpegFront(tileID);
        if (front.m_HeaderRead)
        {
            codedWidth = front.m_Width;
            codedHeight = front.m_Height;
            place.m_Width = front.QuarterTurn() ? codedHeight : codedWidth;
            place.m_Height = front.QuarterTurn() ? codedWidth : codedHeight;
        }
    }
    place.m_CodedWidth = std::max(place.m_DeclaredWidth, codedWidth);
    place.m_CodedHeight = std::max(place.m_DeclaredHeight, codedHeight);
    // A cell is no declaration: a tile without ispe is bounded by what it codes, and the grid by all its tiles code.
    if (!hasExtents)
    {
        place.m_DeclaredWidth = place.m_CodedWidth;
        place.m_DeclaredHeight = place.m_CodedHeight;
    }
}

bool YHeicGrid::CheckArea(IImageInfo const& source, ILayout& layout)
{
    // The decoded tiles, clipped to the canvas, may not together exceed it: what they declare beyond it is only
    // what the edge tiles overhang. A tile reaching below its row's height overlaps the next row.
    unsigned const rows = source.m_pGrid->m_Rows;
    unsigned const columns = source.m_pGrid->m_Columns;
    std::uint32_t const W = source.m_Width, H = source.m_Height;
    std::uint64_t area = 0;
    std::uint64_t coded = 0;
    std::uint64_t reach = 0;
    layout.m_PerTile = 0;
    for (unsigned r = 0; r < rows; ++r)
    {
        std::uint64_t const rowTop = layout.m_Places[static_cast<std::size_t>(r) * columns].m_Y;
        bool rowDecodes = false;
        for (unsigned c = 0; c < columns; ++c)
        {
            std::size_t const n = static_cast<std::size_t>(r) * columns + c;
            if (!layout.m_Decoded[n])
                continue;
            ITilePlace const& place = layout.m_Places[n];
            std::uint64_t const w = std::min<std::uint64_t>(place.m_Width, W - place.m_X);
            std::uint64_t const h = std::min<std::uint64_t>(place.m_Height, H - place.m_Y);
            area = YHeicCost::Add(area, w * h);
            coded = YHeicCost::Add(coded, YHeicCost::Mul(place.m_CodedWidth, place.m_CodedHeight));
            rowDecodes = true;
            layout.m_PerTile = std::max<unsigned long long>(
                layout.m_PerTile, YHeicCost::Add(YHeicCost::TileBytes(place.m_DeclaredWidth, place.m_DeclaredHeight,
                                                                      source.m_BitCount, place.m_Format),
                                                 layout.m_HeldBytes[n]));
        }
        if (rowDecodes && rowTop < reach)
            layout.m_Overlap = true;
        for (unsigned c = 0; c < columns; ++c)
        {
            std::size_t const n = static_cast<std::size_t>(r) * columns + c;
            if (layout.m_Decoded[n])
                reach = std::max<std::uint64_t>(
                    reach, rowTop + std::min<std::uint64_t>(layout.m_Places[n].m_Height, H - rowTop));
        }
    }
    std::uint64_t const canvas = std::uint64_t(W) * H;
    if (area > canvas)
    {
        YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - grid tiles exceed the canvas - " << W << "x" << H
                               << " - tiles - " << rows << "x" << columns;
        return false;
    }
    // Their decoders work on the pictures they code, however little of them is shown.
    if (coded > YHeicCost::GridCodedPixels(W, H))
    {
        YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - grid tiles code too many pixels - " << W << "x" << H
                               << " - tiles - " << rows << "x" << columns << " - coded - " << coded;
        return false;
    }
    layout.m_Covered = !layout.m_Overlap && area == canvas;
    return true;
}

std::size_t YHeicGrid::TilesAtOnce(IImageInfo const& source, ILayout const& layout, unsigned long long bytesLeft,
                                   std::size_t most)
{
    std::size_t const fit = YHeicCost::TilesAtOnce(layout.m_PerTile, bytesLeft, most);
    if (fit == 0)
        YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - over the decoded-bytes budget - " << source.m_Width << "x"
                               << source.m_Height << " - tiles - " << static_cast<unsigned>(source.m_pGrid->m_Rows)
                               << "x" << static_cast<unsigned>(source.m_pGrid->m_Columns);
    return fit;
}

bool YHeicGrid::SetRoomAside(IImageInfo const& source, ILayout const& layout, unsigned long long tileBytes,
                             std::size_t& atOnce, YHeicRoom::IReservation& room)
{
    unsigned long long left = 0;
    char const* shortOf = nullptr;
    if (!YHeicRoom::Left(left, shortOf))
        return true;
    for (std::size_t n = atOnce; n >= 1; --n)
    {
        unsigned long long const tiles = YHeicCost::Mul(n, layout.m_PerTile);
        if (room.Take(tiles > tileBytes ? tiles - tileBytes : 0))
        {
            atOnce = n;
            return true;
        }
    }
    // Read before the line: the room's lock is never taken under the log's (a fork takes them the other way).
    std::string const note = YHeicRoom::RefusalNote();
    YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - not enough " << shortOf << " - " << source.m_Width << "x"
                           << source.m_Height << " - tiles - " << static_cast<unsigned>(source.m_pGrid->m_Rows) << "x"
                           << static_cast<unsigned>(source.m_pGrid->m_Columns) << " - needs - " << layout.m_PerTile
                           << " - left - " << left << note;
    return false;
}

bool YHeicGrid::PlaceTiles(IImageInfo const& source, ILayout& layout, YImage& canvas, std::uint32_t rotation,
                           IExecutor& executor, std::size_t atOnce, YHeic::IByteBudget& tileBudget,
                           YHeic::IWhileDecoding const* whileDecoding, YHeicRoom::IReservation& room,
                           bool holdsCanvas) const
{
    PrepareCanvas(source, canvas, rotation, layout.m_Covered);
    // What the decode has written counts as mapped and touched as it is written: the canvas once made, cleared or tile
    // by tile, and each slot's decoder work once its first tile is in. The group's usage shows it then, and the
    // group's other processes read what is still untouched while they wait for it: it is reported in steps of at
    // least a sixteenth of the canvas, each of which rewrites the process's entry in its group's record.
    std::size_t const count = layout.m_Places.size();
    unsigned long long const perTile = count != 0 ? canvas.Size() / count : 0;
    unsigned long long const step = std::max<unsigned long long>(perTile, canvas.Size() / 16);
    bool const canvasByTile = holdsCanvas && layout.m_Covered;
    unsigned long long const canvasPerTile = canvasByTile ? perTile : 0;
    if (holdsCanvas)
    {
        room.Mapped(canvas.Size());
        if (!layout.m_Covered)
            room.Touched(canvas.Size());
    }
    std::atomic<unsigned long long> unreported{0};
    auto const written = [&room, &layout, canvasPerTile, step, &unreported](bool firstInSlot) {
        unsigned long long bytes = canvasPerTile;
        if (firstInSlot)
        {
            room.Mapped(layout.m_PerTile);
            bytes += layout.m_PerTile;
        }
        if ((unreported += bytes) < step)
            return;
        if (unsigned long long const all = unreported.exchange(0); all != 0)
            room.Touched(all);
    };
    std::vector<ITilePlace>& places = layout.m_Places;
    unsigned const columns = source.m_pGrid->m_Columns;
    std::unique_ptr<bool[]> flags(new bool[count]());
    IRowProgress progress(source.m_pGrid->m_Rows);
    ITileGate gate(atOnce);
    YHeic::IDecodeBounds bounds;
    bounds.m_pBudget = &tileBudget;
    std::size_t decoded = 0;
    {
        IWaitOnExit const waitAll{executor};
        for (std::size_t n = 0; n < count; ++n)
        {
            places[n].m_pCanvas = &canvas;
            places[n].m_Rotation = rotation;
            if (!layout.m_Decoded[n])
            {
                flags[n] = true;
                progress.Finish(n / columns, true);
                continue;
            }
            if (executor.StopsAtFailure() && progress.Failed())
                break;
            ++decoded;
            std::uint32_t const tileID = source.m_ComponentIDs[n];
            ITilePlace const* place = &places[n];
            bool* flag = &flags[n];
            std::size_t const row = n / columns;
            executor.Post([this, tileID, place, flag, row, &progress, &gate, &bounds, &written] {
                IRowReport const report{progress, row, *flag};
                ITileGate::ISlot const slot(gate);
                *flag = m_DecodeTile(tileID, *place, bounds);
                if (*flag)
                    written(slot.FirstDecoded());
            });
        }
        if (whileDecoding && rotation == 0)
        {
            YHeic::IRowsReady rowsReady = [&](unsigned long long endRow) {
                return progress.WaitRows(places, columns, endRow);
            };
            (*whileDecoding)(rowsReady);
        }
    }
    for (std::size_t n = 0; n < count; ++n)
    {
        if (!flags[n])
        {
            // The tiles that did decode are not left beside memory no tile wrote.
            if (layout.m_Covered)
                ClearCanvas(canvas);
            return false;
        }
    }
    // The rest: the last step, and what the tiles' shares leave of a canvas written tile by tile.
    unsigned long long const canvasLeft = canvasByTile ? canvas.Size() - perTile * decoded : 0;
    if (unsigned long long const rest = unreported.exchange(0) + canvasLeft; rest != 0)
        room.Touched(rest);
    return true;
}

void YHeicGrid::PlaceRows(unsigned char const* rows, unsigned long long stride, std::uint32_t width,
                          std::uint32_t height, ITilePlace const& place)
{
    std::uint32_t const pw = place.m_PictureWidth, ph = place.m_PictureHeight;
    // Clipped at the picture's right and bottom edges.
    std::uint32_t const w = std::min(width, pw - std::min(place.m_X, pw));
    std::uint32_t const h = std::min(height, ph - std::min(place.m_Y, ph));
    if (w == 0 || h == 0)
        return;
    unsigned char* canvas = place.m_pCanvas->GetData();
    if (place.m_pCanvas->GetBytesPerPixel() == 4)
        PlacePixels<4>(rows, stride, w, h, place.m_X, place.m_Y, pw, ph, place.m_Rotation, canvas);
    else
        PlacePixels<3>(rows, stride, w, h, place.m_X, place.m_Y, pw, ph, place.m_Rotation, canvas);
}

void YHeicGrid::Turn(YImage& image, std::uint32_t rotation)
{
    switch (rotation)
    {
    case 270:
        image.Rotate90CW();
        break;
    case 180:
        image.Rotate180();
        break;
    case 90:
        image.Rotate90CCW();
        break;
    default:
        break;
    }
}

void YHeicGrid::PrepareCanvas(IImageInfo const& source, YImage& canvas, std::uint32_t rotation, bool covered)
{
    bool const quarter = rotation == 90 || rotation == 270;
    canvas.SetDimensions(quarter ? source.m_Height : source.m_Width, quarter ? source.m_Width : source.m_Height);
    canvas.SetFormat(PixelFormatFor(source.m_BitCount));
    canvas.AllocateMemory();
    PreferHugePages(canvas.GetData(), canvas.Size());
    if (!covered)
        ClearCanvas(canvas);
}

void YHeicGrid::ClearCanvas(YImage& canvas)
{
    // Areas no tile covers are black, never stale memory.
    std::memset(canvas.GetData(), 0, static_cast<std::size_t>(canvas.Size()));
}
