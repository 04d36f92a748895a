// The grid compositor of a HEIC model: checks a grid, lays its tiles out and places them in one canvas, turned on
// the way when asked. One path for every executor: inline (tile after tile) or a worker pool.
#pragma once

#include "YGfx/EPixelFormat.h"
#include "YGfx/YHeic.h"
#include "YGfx/YHeicCost.h"
#include "YGfx/YHeicRoom.h"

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

    // Where a grid tile's pixels go: its place in the unturned picture, the size its coded picture is bounded by (its
    // ispe; without one, its cell's or, when larger, what it codes), the size it codes as far as its parameter sets or
    // JPEG header tell (never less than its declaration), the size it delivers, and how the canvas is turned (irot
    // degrees).
    struct ITilePlace
    {
        YImage* m_pCanvas = nullptr;
        std::uint32_t m_X = 0;
        std::uint32_t m_Y = 0;
        std::uint32_t m_DeclaredWidth = 0;
        std::uint32_t m_DeclaredHeight = 0;
        std::uint32_t m_CodedWidth = 0;
        std::uint32_t m_CodedHeight = 0;
        std::uint32_t m_Width = 0;
        std::uint32_t m_Height = 0;
        std::uint32_t m_PictureWidth = 0;
        std::uint32_t m_PictureHeight = 0;
        std::uint32_t m_Rotation = 0;
        // How its decoder holds it, as its parameter sets say.
        YHeicCost::IFormat m_Format;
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

    // Decodes one tile straight into the canvas at its place; false (with its line) when it fails or does not
    // deliver the place's size. Never throws.
    using IDecodeTile =
        std::function<bool(std::uint32_t tileID, ITilePlace const& place, YHeic::IDecodeBounds const& bounds)>;

    YHeicGrid(YHeicItems const& items, IDecodeTile decodeTile);

    // The room a grid's decode holds under a limit: its reservation, which holds the canvas and tileBytes of the
    // tiles' work. Without one the grid sets its tiles' room aside by itself.
    struct IRoom
    {
        YHeicRoom::IReservation* m_pReservation;
        unsigned long long m_TileBytes;
    };

    // Assembles the grid into the canvas, turned by rotation (0, 90, 180, 270) as GetImage turns a picture;
    // whileDecoding runs on the calling thread while the tiles decode (only unturned). The tiles' decoders work
    // within room set aside from what the budget has left beside the canvas, which the caller has taken from it.
    bool Compose(IImageInfo const& source, YImage& canvas, std::uint32_t rotation, IExecutor& executor,
                 YHeic::IByteBudget& budget, YHeic::IWhileDecoding const* whileDecoding = nullptr,
                 IRoom const& reserved = IRoom{}) const;
    // Whether the grid can be assembled within bytesLeft beside its canvas: the checks Compose makes before it
    // decodes anything, with their lines. perTile, when given, receives what one tile holds while it decodes.
    bool Admit(IImageInfo const& source, unsigned long long bytesLeft, unsigned long long* perTile = nullptr) const;

    // Copies a block of decoded rows into the canvas at the tile's place, clipped and turned.
    static void PlaceRows(unsigned char const* rows, unsigned long long stride, std::uint32_t width,
                          std::uint32_t height, ITilePlace const& place);
    static void Turn(YImage& image, std::uint32_t rotation);
    static EPixelFormat PixelFormatFor(std::uint8_t bitCount);

private:
    // The tiles by their places, as they are copied in row-major order by the sizes they deliver, each row as high
    // as its last tile; only tiles that begin inside the canvas decode.
    struct ILayout
    {
        std::vector<ITilePlace> m_Places;
        std::vector<bool> m_Decoded;
        // Every canvas pixel is written by exactly one tile.
        bool m_Covered = false;
        // A tile reaches into a later row of tiles: the later tile must be placed after it.
        bool m_Overlap = false;
        // What each decoded tile's decode holds of its coded bytes (its packet and the decoder's copy of it).
        std::vector<unsigned long long> m_HeldBytes;
        // What the largest decoded tile holds while it decodes: its decoder's work, its picture and its coded bytes.
        unsigned long long m_PerTile = 0;
    };

    // Checks the grid and lays its tiles out before anything is decoded, with the lines of what it refuses.
    bool Lay(IImageInfo const& source, ILayout& layout) const;
    void Measure(IImageInfo const& source, std::uint32_t tileID, ITilePlace& place) const;
    static bool CheckArea(IImageInfo const& source, ILayout& layout);
    // How many tiles may decode at once within bytesLeft (at most `most`); 0, with its line, when not one.
    static std::size_t TilesAtOnce(IImageInfo const& source, ILayout const& layout, unsigned long long bytesLeft,
                                   std::size_t most);
    // Under a limit, sets aside what the tiles that decode at once hold beside the tileBytes the room already holds,
    // fewer at once when that is all the room holds (a pool's threads are mapped when it is made); false, with its
    // line, when not even one tile fits.
    static bool SetRoomAside(IImageInfo const& source, ILayout const& layout, unsigned long long tileBytes,
                             std::size_t& atOnce, YHeicRoom::IReservation& room);
    // Decodes the tiles straight into their places. In the room that holds the tiles' work, each decoding slot's work
    // counts as mapped and touched once its first tile is in, and, when it holds the canvas too, the canvas as mapped
    // once made and as touched as it is written, cleared or tile by tile.
    bool PlaceTiles(IImageInfo const& source, ILayout& layout, YImage& canvas, std::uint32_t rotation,
                    IExecutor& executor, std::size_t atOnce, YHeic::IByteBudget& tileBudget,
                    YHeic::IWhileDecoding const* whileDecoding, YHeicRoom::IReservation& room, bool holdsCanvas) const;
    // Sizes and allocates the canvas; it is cleared unless every pixel will be written by a tile.
    static void PrepareCanvas(IImageInfo const& source, YImage& canvas, std::uint32_t rotation, bool covered);
    static void ClearCanvas(YImage& canvas);

    YHeicItems const& m_Items;
    IDecodeTile m_DecodeTile;
};
