#include "YGfx/YHeicGrid.h"

#include "YGfx/YHeicItems.h"
#include "YGfx/YImage.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "YThreadTools/YBoostMultiExecutor.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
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

unsigned YHeicGrid::BytesPerPixelFor(std::uint8_t bitCount)
{
    return bitCount <= 24 ? 3u : 4u;
}

unsigned long long YHeicGrid::CodedPixels(unsigned long long width, unsigned long long height)
{
    return (width + 128) * (height + 128);
}

unsigned long long YHeicGrid::WorkBytes(unsigned long long width, unsigned long long height)
{
    return CodedPixels(width, height) * YLimits::DecoderWorkBytesPerPixel;
}

bool YHeicGrid::Compose(IImageInfo const& source, YImage& canvas, std::uint32_t rotation, IExecutor& executor,
                        YHeic::IByteBudget& budget, YHeic::IWhileDecoding const* whileDecoding) const
{
    std::vector<ITileSize> sizes;
    bool conforming = false;
    if (!Check(source, sizes, conforming))
        return false;
    std::size_t const atOnce = TilesAtOnce(source, sizes, budget.Left(), executor.Width());
    if (atOnce == 0)
        return false;
    if (conforming)
    {
        int const placed = PlaceTiles(source, sizes, canvas, rotation, executor, atOnce, budget, whileDecoding);
        if (placed >= 0)
            return placed == 1;
    }
    return AssembleTileByTile(source, sizes, canvas, rotation, executor, atOnce, budget);
}

bool YHeicGrid::Admit(IImageInfo const& source, unsigned long long bytesLeft) const
{
    std::vector<ITileSize> sizes;
    bool conforming = false;
    return Check(source, sizes, conforming) && TilesAtOnce(source, sizes, bytesLeft, 1) != 0;
}

std::size_t YHeicGrid::TilesAtOnce(IImageInfo const& source, std::vector<ITileSize> const& sizes,
                                   unsigned long long bytesLeft, std::size_t most)
{
    // A tile's decoder works on at most its declared size (the canvas's, when it declares none) and the coding
    // blocks beyond; assembled tile by tile, its picture is held until it is copied in.
    unsigned long long const bytesPerPixel = BytesPerPixelFor(source.m_BitCount);
    unsigned long long perTile = 0;
    for (auto const& size : sizes)
    {
        bool const declared = size.m_Width != 0 && size.m_Height != 0;
        unsigned long long const w = declared ? size.m_Width : source.m_Width;
        unsigned long long const h = declared ? size.m_Height : source.m_Height;
        perTile = std::max(perTile, WorkBytes(w + YLimits::MaxCodedSizeOverhang, h + YLimits::MaxCodedSizeOverhang) +
                                        CodedPixels(w, h) * bytesPerPixel);
    }
    std::size_t const fit = perTile == 0 ? most
                                         : static_cast<std::size_t>(std::min<unsigned long long>(
                                               bytesLeft / perTile, static_cast<unsigned long long>(most)));
    if (fit == 0)
        YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - over the decoded-bytes budget - " << source.m_Width << "x"
                               << source.m_Height << " - tiles - " << static_cast<unsigned>(source.m_pGrid->m_Rows)
                               << "x" << static_cast<unsigned>(source.m_pGrid->m_Columns);
    return fit;
}

bool YHeicGrid::Check(IImageInfo const& source, std::vector<ITileSize>& sizes, bool& conforming) const
{
    if (!source.m_pGrid)
    {
        YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - grid not set";
        return false;
    }
    unsigned const rows = source.m_pGrid->m_Rows;
    unsigned const columns = source.m_pGrid->m_Columns;
    if (rows == 0 || columns == 0 || source.m_Width == 0 || source.m_Height == 0)
    {
        YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - empty grid - " << rows << "x" << columns << " - "
                               << source.m_Width << "x" << source.m_Height;
        return false;
    }
    if (source.m_Width > YLimits::MaxImageSide || source.m_Height > YLimits::MaxImageSide ||
        static_cast<unsigned long long>(source.m_Width) * source.m_Height * 4 > YLimits::MaxImageBytes ||
        rows * columns > YLimits::MaxGridTiles)
    {
        YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - grid too large - " << source.m_Width << "x"
                               << source.m_Height << " - tiles - " << rows << "x" << columns;
        return false;
    }
    if (source.m_ComponentIDs.size() < static_cast<std::size_t>(rows) * columns)
    {
        YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - grid out of bounds, no more tiles left";
        return false;
    }
    // The grid conforms when every tile's ispe fits it: (columns - 1) x tile width < width <= columns x tile width,
    // and so for rows. Other grids are still assembled, tile by tile by their decoded sizes.
    sizes.clear();
    conforming = true;
    for (std::size_t k = 0; k < static_cast<std::size_t>(rows) * columns; ++k)
    {
        std::uint32_t tileWidth = 0, tileHeight = 0;
        m_Items.SpatialExtents(source.m_ComponentIDs[k], tileWidth, tileHeight);
        unsigned long long const w = tileWidth, h = tileHeight;
        conforming = conforming && (columns - 1) * w < source.m_Width && source.m_Width <= columns * w &&
                     (rows - 1) * h < source.m_Height && source.m_Height <= rows * h;
        sizes.push_back({tileWidth, tileHeight});
    }
    return true;
}

int YHeicGrid::PlaceTiles(IImageInfo const& source, std::vector<ITileSize> const& sizes, YImage& canvas,
                          std::uint32_t rotation, IExecutor& executor, std::size_t atOnce, YHeic::IByteBudget& budget,
                          YHeic::IWhileDecoding const* whileDecoding) const
{
    bool const covered = TilesCoverCanvas(sizes);
    PrepareCanvas(source, canvas, rotation, covered);
    std::vector<ITilePlace> places = PlanTiles(source, sizes, canvas, rotation);
    std::size_t const count = places.size();
    std::unique_ptr<bool[]> flags(new bool[count]());
    unsigned const columns = source.m_pGrid->m_Columns;
    unsigned const rows = source.m_pGrid->m_Rows;
    // Tiles finished per tile row; a failed tile stops readers of the canvas rows.
    struct IProgress
    {
        std::mutex m_Mutex;
        std::condition_variable m_Changed;
        std::vector<unsigned> m_Done;
        bool m_Failed = false;
    } progress;
    progress.m_Done.assign(rows, 0);
    // No more tiles decode at once than the budget leaves room for.
    struct IGate
    {
        std::mutex m_Mutex;
        std::condition_variable m_Free;
        std::size_t m_Left;
    } gate{{}, {}, atOnce};
    YHeic::IDecodeBounds bounds;
    bounds.m_pBudget = &budget;
    {
        IWaitOnExit const waitAll{executor};
        for (std::size_t n = 0; n < count; ++n)
        {
            if (executor.StopsAtFailure() && progress.m_Failed)
                break;
            std::uint32_t const tileID = source.m_ComponentIDs[n];
            ITilePlace* place = &places[n];
            bool* flag = &flags[n];
            std::size_t const row = n / columns;
            executor.Post([this, tileID, place, flag, row, &progress, &gate, &bounds] {
                struct IReport
                {
                    IProgress& m_Progress;
                    std::size_t m_Row;
                    bool const& m_Ok;
                    ~IReport()
                    {
                        {
                            std::lock_guard<std::mutex> lock(m_Progress.m_Mutex);
                            ++m_Progress.m_Done[m_Row];
                            m_Progress.m_Failed = m_Progress.m_Failed || !m_Ok;
                        }
                        m_Progress.m_Changed.notify_all();
                    }
                } report{progress, row, *flag};
                struct ISlot
                {
                    IGate& m_Gate;
                    explicit ISlot(IGate& gate) : m_Gate(gate)
                    {
                        std::unique_lock<std::mutex> lock(m_Gate.m_Mutex);
                        m_Gate.m_Free.wait(lock, [&] { return m_Gate.m_Left != 0; });
                        --m_Gate.m_Left;
                    }
                    ~ISlot()
                    {
                        {
                            std::lock_guard<std::mutex> lock(m_Gate.m_Mutex);
                            ++m_Gate.m_Left;
                        }
                        m_Gate.m_Free.notify_one();
                    }
                } const slot(gate);
                YImage tile;
                *flag = m_DecodeTile(tileID, tile, place, bounds);
            });
        }
        if (whileDecoding && rotation == 0)
        {
            YHeic::IRowsReady rowsReady = [&](unsigned long long endRow) {
                std::unique_lock<std::mutex> lock(progress.m_Mutex);
                for (std::size_t r = 0; r < rows && places[r * columns].m_Y < endRow; ++r)
                {
                    progress.m_Changed.wait(lock, [&] { return progress.m_Failed || progress.m_Done[r] == columns; });
                    if (progress.m_Failed)
                        return false;
                }
                return !progress.m_Failed;
            };
            (*whileDecoding)(rowsReady);
        }
    }
    for (auto const& place : places)
    {
        if (place.m_SizeDiffers)
            return -1;
    }
    for (std::size_t n = 0; n < count; ++n)
    {
        if (!flags[n])
        {
            // The tiles that did decode are not left beside memory no tile wrote.
            if (covered)
                ClearCanvas(canvas);
            return 0;
        }
    }
    return 1;
}

bool YHeicGrid::AssembleTileByTile(IImageInfo const& source, std::vector<ITileSize> const& sizes, YImage& canvas,
                                   std::uint32_t rotation, IExecutor& executor, std::size_t atOnce,
                                   YHeic::IByteBudget& budget) const
{
    // Tiles go in row-major order by their decoded sizes, each as soon as those before it are in; a tile's image is
    // freed once it has been copied, so only the tiles of the decoding window are held at any time.
    PrepareCanvas(source, canvas, 0, false);
    unsigned const columns = source.m_pGrid->m_Columns;
    std::size_t const count = static_cast<std::size_t>(source.m_pGrid->m_Rows) * columns;
    // The canvas is turned into a copy of its own at the end.
    unsigned long long const canvasBytes =
        static_cast<unsigned long long>(canvas.GetWidth()) * canvas.GetHeight() * canvas.GetBytesPerPixel();
    if (rotation != 0 && !budget.Take(canvasBytes))
    {
        YLogLine(LOG_CH_ERROR) << "Get HEIC image - FAILED - over the decoded-bytes budget - " << source.m_Width << "x"
                               << source.m_Height;
        return false;
    }
    atOnce = TilesAtOnce(source, sizes, budget.Left(), atOnce);
    if (atOnce == 0)
        return false;
    // No tile is larger than the canvas it is clipped into or the largest size a tile of the grid promises.
    YHeic::IDecodeBounds bounds;
    bounds.m_MaxPixels = CodedPixels(source.m_Width, source.m_Height);
    for (auto const& size : sizes)
        bounds.m_MaxPixels = std::max(bounds.m_MaxPixels, CodedPixels(size.m_Width, size.m_Height));
    bounds.m_pBudget = &budget;
    auto const tileBytes = [](YImage const& tile) {
        return static_cast<unsigned long long>(tile.GetWidth()) * tile.GetHeight() * tile.GetBytesPerPixel();
    };

    struct ISlots
    {
        std::mutex m_Mutex;
        std::condition_variable m_Ready;
        std::vector<std::unique_ptr<YImage>> m_Tiles;
        std::vector<signed char> m_State; // 0 decoding, 1 decoded, -1 failed
    } slots;
    slots.m_Tiles.resize(count);
    slots.m_State.assign(count, 0);
    // No more tiles are held than decode at once.
    std::size_t const window = atOnce;
    std::uint32_t x = 0, y = 0, rowHeight = 0;
    bool ok = true;
    {
        IWaitOnExit const waitAll{executor};
        std::size_t posted = 0;
        for (std::size_t next = 0; next < count && ok; ++next)
        {
            for (; posted < count && posted < next + window; ++posted)
            {
                std::uint32_t const tileID = source.m_ComponentIDs[posted];
                std::size_t const n = posted;
                executor.Post([this, &slots, &bounds, tileID, n] {
                    struct IReport
                    {
                        ISlots& m_Slots;
                        std::size_t m_N;
                        std::unique_ptr<YImage>& m_Tile;
                        bool const& m_Ok;
                        ~IReport()
                        {
                            {
                                std::lock_guard<std::mutex> lock(m_Slots.m_Mutex);
                                m_Slots.m_State[m_N] = m_Ok ? 1 : -1;
                                m_Slots.m_Tiles[m_N] = std::move(m_Tile);
                            }
                            m_Slots.m_Ready.notify_all();
                        }
                    };
                    std::unique_ptr<YImage> tile;
                    bool decoded = false;
                    IReport const report{slots, n, tile, decoded};
                    tile = std::make_unique<YImage>();
                    decoded = m_DecodeTile(tileID, *tile, nullptr, bounds);
                });
            }
            std::unique_ptr<YImage> tile;
            {
                std::unique_lock<std::mutex> lock(slots.m_Mutex);
                slots.m_Ready.wait(lock, [&] { return slots.m_State[next] != 0; });
                ok = slots.m_State[next] > 0;
                tile = std::move(slots.m_Tiles[next]);
            }
            if (ok)
            {
                if (next % columns == 0)
                {
                    y += rowHeight;
                    x = 0;
                }
                CopyTile(*tile, x, y, rowHeight, canvas);
                budget.Give(tileBytes(*tile));
            }
        }
    }
    if (!ok)
    {
        ClearCanvas(canvas);
        return false;
    }
    Turn(canvas, rotation);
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

bool YHeicGrid::TilesCoverCanvas(std::vector<ITileSize> const& sizes)
{
    // Tiles of one size that fit the grid cover the whole canvas once each has been copied in.
    for (auto const& size : sizes)
    {
        if (size.m_Width != sizes.front().m_Width || size.m_Height != sizes.front().m_Height)
            return false;
    }
    return !sizes.empty();
}

void YHeicGrid::CopyTile(YImage const& tile, std::uint32_t& x, std::uint32_t y, std::uint32_t& rowHeight,
                         YImage& canvas)
{
    std::uint32_t const W = canvas.GetWidth(), H = canvas.GetHeight();
    std::uint32_t const w = std::min(tile.GetWidth(), W - std::min(x, W));
    std::uint32_t const h = std::min(tile.GetHeight(), H - std::min(y, H));
    tile.Blit(canvas, YRect<int>(0, 0, static_cast<int>(w), static_cast<int>(h)),
              YRect<int>(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + w), static_cast<int>(y + h)));
    x += w;
    rowHeight = h;
}

std::vector<YHeicGrid::ITilePlace> YHeicGrid::PlanTiles(IImageInfo const& source, std::vector<ITileSize> const& sizes,
                                                        YImage& canvas, std::uint32_t rotation) const
{
    // The places CopyTile gives tiles of these sizes, in row-major order.
    unsigned const rows = source.m_pGrid->m_Rows;
    unsigned const columns = source.m_pGrid->m_Columns;
    std::uint32_t const W = source.m_Width, H = source.m_Height;
    std::vector<ITilePlace> places(static_cast<std::size_t>(rows) * columns);
    std::uint32_t y = 0;
    for (unsigned r = 0; r < rows; ++r)
    {
        std::uint32_t x = 0, rowHeight = 0;
        for (unsigned c = 0; c < columns; ++c)
        {
            std::size_t const n = static_cast<std::size_t>(r) * columns + c;
            ITilePlace& place = places[n];
            place.m_pCanvas = &canvas;
            place.m_X = x;
            place.m_Y = y;
            place.m_Width = sizes[n].m_Width;
            place.m_Height = sizes[n].m_Height;
            place.m_PictureWidth = W;
            place.m_PictureHeight = H;
            place.m_Rotation = rotation;
            x += std::min(sizes[n].m_Width, W - std::min(x, W));
            rowHeight = std::min(sizes[n].m_Height, H - std::min(y, H));
        }
        y += rowHeight;
    }
    return places;
}
