// Decoding of a HEIC model's images: one coded item (HEVC through FFmpeg, JPEG through libjpeg) into an image or
// straight into a grid's canvas, and a whole image record with its grid, crop and turn, within the model's budget.
#pragma once

#include "YGfx/YHeic.h"
#include "YGfx/YHeicGrid.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class YBoostMultiExecutor;
class YHeicItems;
class YImage;

class YHeicItemDecoder
{
public:
    using IImageInfo = YHeic::IImageInfo;

    // What DecodeImage is asked for.
    struct IRequest
    {
        bool m_Rotate = false;
        bool m_Multithread = false;
        YHeic::IWhileDecoding const* m_pWhileDecoding = nullptr;
        // Receives the charge of the decoded picture's bytes; given back at return when null.
        YHeic::ICharge* m_pHeld = nullptr;
        // A thumbnail: a kind the model does not decode fails nothing, so it writes no line.
        bool m_Thumbnail = false;
        // What the request (the model's picture and its thumbnail) may still wait for room; null: a request of its own.
        YHeicRoom::IWait* m_pWait = nullptr;
    };

    // pool: the model's worker pool, made on first use (null: none, the calling thread works alone); budget: what the
    // model's decodes hold at one time.
    YHeicItemDecoder(YHeicItems const& items, std::function<YBoostMultiExecutor*()> pool,
                     std::shared_ptr<YHeic::IByteBudget> budget);

    // Decodes one item of the record into the image or, with a place, straight into its canvas. Catches and logs
    // what it meets ("DecodeImageItem") and answers false.
    bool DecodeItem(IImageInfo const& info, std::uint32_t itemID, YImage& image, YHeicGrid::ITilePlace const* place,
                    YHeic::IDecodeBounds const& bounds) const;
    // The image of a record: loads FFmpeg for HEVC, decodes, crops to the clean aperture and turns on request.
    // Exceptions pass.
    bool DecodeImage(IImageInfo const& info, YImage& image, IRequest const& request) const;
    // Whether DecodeImage would take the record on: a kind it decodes, a coded size that agrees with the
    // declaration, within what the budget has left. Nothing is decoded; a refusal writes the line DecodeImage
    // would. Exceptions pass.
    bool Admit(IImageInfo const& info, bool rotate, bool thumbnail) const;
    // A grid, its tiles on the worker pool (multithread) or one after another, within the budget (which already
    // holds the canvas; null: the model's, charged with the canvas meanwhile); exceptions pass.
    // room: the decode's reservation, which holds the canvas and one tile (none: the grid sets the canvas aside).
    bool DecodeGrid(IImageInfo const& source, YImage& canvas, std::uint32_t rotation, bool multithread,
                    YHeic::IWhileDecoding const* whileDecoding = nullptr, YHeic::IByteBudget* budget = nullptr,
                    YHeicGrid::IRoom room = YHeicGrid::IRoom{}) const;
    // The model's worker pool: one thread per processor the process may run on without a limit; under one, as many as
    // the room holds (YHeicRoom::StartThreads) beside the primary picture and its copy, each with a tile's work, and no
    // more than the primary grid's tiles. None (null) when fewer than two fit, or before the FFmpeg libraries an HEVC
    // picture needs are in. format: how a decoder holds the primary picture's tiles. room receives the hold of the
    // pool's stacks, to be given back once its threads have ended.
    static std::unique_ptr<YBoostMultiExecutor> MakePool(IImageInfo const* primary, YHeicCost::IFormat const& format,
                                                         YHeicRoom::IHold& room);

private:
    // What DecodeImage holds beside the tiles or the picture's decoder: the picture and the copy a crop or a turn
    // makes of it.
    struct IPlan
    {
        bool m_TurnTiles = false;
        unsigned long long m_PictureBytes = 0;
        unsigned long long m_CopyBytes = 0;
        // What a single picture's decoder works with, as its format takes it.
        unsigned long long m_WorkBytes = 0;
        // What one of a grid's tiles holds while it decodes.
        unsigned long long m_TileBytes = 0;
    };
    bool Plan(IImageInfo const& info, bool rotate, bool thumbnail, IPlan& plan) const;
    // A single picture's coded size, from its JPEG header or its parameter sets, against its declaration.
    bool AdmitSingle(IImageInfo const& info) const;
    // The size an item declares for a decode of the record: a tile's place, or the record's size.
    static void Declared(IImageInfo const& info, YHeicGrid::ITilePlace const* place, std::uint32_t& width,
                         std::uint32_t& height);

    // An HEVC item as one decoder packet: the parameter sets, then the item's units, read by position straight
    // into the packet and given their start codes in place when their lengths take 4 bytes, converted on the way
    // into the head otherwise. Every unit is checked and counted on the way; an item refused throws.
    struct IHevcPacket;
    void GatherPacket(std::uint32_t itemID, IHevcPacket& packet) const;
    bool DecodeHEVC(IImageInfo const& info, std::uint32_t itemID, YImage& image, YHeicGrid::ITilePlace const* place,
                    YHeic::IDecodeBounds const& bounds) const;
    bool DecodeJPEG(IImageInfo const& info, std::uint32_t itemID, YImage& image, YHeicGrid::ITilePlace const* place,
                    YHeic::IDecodeBounds const& bounds) const;
    static void Crop(IImageInfo const& info, YImage& image);

    YHeicItems const& m_Items;
    std::function<YBoostMultiExecutor*()> m_Pool;
    std::shared_ptr<YHeic::IByteBudget> m_pBudget;
};
