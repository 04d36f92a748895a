// The grid compositor of a HEIC model: checks a grid, plans where its tiles go and places them in one canvas,
// turned on the way when asked. One path for every executor: inline (tile after tile) or a worker pool.
#pragma once

#include "YGfx/EPixelFormat.h"
#include "YGfx/YHeic.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class YBoostMultiExecutor;
class YHeicItems;
class YImage;

class YHeicGrid
{
public:
    using IImageInfo = YHeic::IImageInfo;

    // Where a grid tile's pixels go: its place in the unturned picture, the size its ispe promises, and how the
    // canvas is turned (irot degrees).
    struct ITilePlace
    {
        YImage* m_pCanvas = nullptr;
        std::uint32_t m_X = 0;
        std::uint32_t m_Y = 0;
        std::uint32_t m_Width = 0;
        std::uint32_t m_Height = 0;
        std::uint32_t m_PictureWidth = 0;
        std::uint32_t m_PictureHeight = 0;
        std::uint32_t m_Rotation = 0;
        // Set when the decoded tile is not the promised size: nothing of it was written.
        bool m_SizeDiffers = false;
    };

    // Runs the tile tasks.
    class IExecutor
    {
    public:
        virtual ~IExecutor() = default;
        virtual void Post(std::function<void()> const& task) = 0;
        // Returns once every posted task has finished.
        virtual void Wait() = 0;
        // How many tasks run at once.
        virtual std::size_t Width() const = 0;
        // Whether no further tile is started once one has failed.
        virtual bool StopsAtFailure() const = 0;
    };
    // Runs each task at once on the calling thread.
    class IInlineExecutor : public IExecutor
    {
    public:
        void Post(std::function<void()> const& task) override { task(); }
        void Wait() override {}
        std::size_t Width() const override { return 1; }
        bool StopsAtFailure() const override { return true; }
    };
    // Runs the tasks on a worker pool, as one group of its own.
    class IPoolExecutor : public IExecutor
    {
    public:
        explicit IPoolExecutor(YBoostMultiExecutor& pool);
        ~IPoolExecutor() override;
        void Post(std::function<void()> const& task) override;
        void Wait() override;
        std::size_t Width() const override;
        bool StopsAtFailure() const override { return false; }

    private:
        YBoostMultiExecutor& m_Pool;
        unsigned long long m_Group;
    };

    // Decodes one tile: into the image, or with a place straight into the canvas. Never throws.
    using IDecodeTile =
        std::function<bool(std::uint32_t tileID, YImage& tile, ITilePlace* place, YHeic::IDecodeBounds const& bounds)>;

    YHeicGrid(YHeicItems const& items, IDecodeTile decodeTile);

    // Assembles the grid into the canvas, turned by rotation (0, 90, 180, 270) as GetImage turns a picture;
    // whileDecoding runs on the calling thread while the tiles decode (only unturned). The tiles' decoders work
    // within what the budget has left beside the canvas, which the caller has taken from it.
    bool Compose(IImageInfo const& source, YImage& canvas, std::uint32_t rotation, IExecutor& executor,
                 YHeic::IByteBudget& budget, YHeic::IWhileDecoding const* whileDecoding = nullptr) const;
    // Whether the grid can be assembled within bytesLeft beside its canvas: the checks Compose makes before it
    // decodes anything, with their lines.
    bool Admit(IImageInfo const& source, unsigned long long bytesLeft) const;

    // Copies a block of decoded rows into the canvas at the tile's place, clipped and turned.
    static void PlaceRows(unsigned char const* rows, unsigned long long stride, std::uint32_t width,
                          std::uint32_t height, ITilePlace const& place);
    static void Turn(YImage& image, std::uint32_t rotation);
    static EPixelFormat PixelFormatFor(std::uint8_t bitCount);
    // Bytes per pixel of that format.
    static unsigned BytesPerPixelFor(std::uint8_t bitCount);
    // Pixels a decoder may allocate for a picture of this size: frames are coded in blocks and stored with aligned
    // rows, so what it allocates is somewhat larger than what it hands out.
    static unsigned long long CodedPixels(unsigned long long width, unsigned long long height);
    // Bytes a decoder may work with beside the picture it delivers, for a picture of this size.
    static unsigned long long WorkBytes(unsigned long long width, unsigned long long height);

private:
    struct ITileSize
    {
        std::uint32_t m_Width = 0;
        std::uint32_t m_Height = 0;
    };

    // Checks the grid before anything is decoded; answers the tiles' ispe sizes and whether they fit the grid.
    bool Check(IImageInfo const& source, std::vector<ITileSize>& sizes, bool& conforming) const;
    // How many tiles may decode at once within bytesLeft (at most `most`); 0, with its line, when not one.
    static std::size_t TilesAtOnce(IImageInfo const& source, std::vector<ITileSize> const& sizes,
                                   unsigned long long bytesLeft, std::size_t most);
    // Decodes the tiles straight into their places: 1 done, 0 failed, -1 a tile missed its promised size.
    int PlaceTiles(IImageInfo const& source, std::vector<ITileSize> const& sizes, YImage& canvas,
                   std::uint32_t rotation, IExecutor& executor, std::size_t atOnce, YHeic::IByteBudget& budget,
                   YHeic::IWhileDecoding const* whileDecoding) const;
    // Decodes the tiles into images of their own and copies each in by its decoded size, in row-major order, as
    // soon as the tiles before it are in; only a window of decoded tiles is held at a time.
    bool AssembleTileByTile(IImageInfo const& source, std::vector<ITileSize> const& sizes, YImage& canvas,
                            std::uint32_t rotation, IExecutor& executor, std::size_t atOnce,
                            YHeic::IByteBudget& budget) const;
    std::vector<ITilePlace> PlanTiles(IImageInfo const& source, std::vector<ITileSize> const& sizes, YImage& canvas,
                                      std::uint32_t rotation) const;
    // Sizes and allocates the canvas; it is cleared unless every pixel will be written by a tile.
    static void PrepareCanvas(IImageInfo const& source, YImage& canvas, std::uint32_t rotation, bool covered);
    static void ClearCanvas(YImage& canvas);
    static bool TilesCoverCanvas(std::vector<ITileSize> const& sizes);
    static void CopyTile(YImage const& tile, std::uint32_t& x, std::uint32_t y, std::uint32_t& rowHeight,
                         YImage& canvas);

    YHeicItems const& m_Items;
    IDecodeTile m_DecodeTile;
};
