// Decoding of a HEIC model's images: one coded item (HEVC through FFmpeg, JPEG through the bitmap's loader) into
// an image or straight into a grid's canvas, and a whole image record with its grid, crop and turn.
#pragma once

#include "YGfx/YHeic.h"
#include "YGfx/YHeicGrid.h"

#include <cstdint>
#include <functional>

class YBoostMultiExecutor;
class YHeicItems;
class YImage;

class YHeicItemDecoder
{
public:
    using IImageInfo = YHeic::IImageInfo;

    // pool: the model's worker pool, made on first use.
    YHeicItemDecoder(YHeicItems const& items, std::function<YBoostMultiExecutor&()> pool);

    // Decodes one item of the record into the image or, with a place, straight into its canvas. Catches and logs
    // what it meets ("DecodeImageItem") and answers false.
    bool DecodeItem(IImageInfo const& info, std::uint32_t itemID, YImage& image, YHeicGrid::ITilePlace* place,
                    YHeic::IDecodeBounds const& bounds) const;
    // The image of a record: loads FFmpeg for HEVC, decodes, crops to the clean aperture and turns on request.
    // Exceptions pass.
    bool DecodeImage(IImageInfo const& info, YImage& image, bool rotate, bool multithread,
                     YHeic::IWhileDecoding const* whileDecoding) const;
    // Whether DecodeImage would take the record on: a kind it decodes, within the decoded-bytes budget. Nothing is
    // decoded; a refusal writes the line DecodeImage would. Exceptions pass.
    bool Admit(IImageInfo const& info, bool rotate) const;
    // A grid, its tiles on the worker pool (multithread) or one after another, within the budget (which already
    // holds the canvas; null: a budget of its own); exceptions pass.
    bool DecodeGrid(IImageInfo const& source, YImage& canvas, std::uint32_t rotation, bool multithread,
                    YHeic::IWhileDecoding const* whileDecoding = nullptr, YHeic::IByteBudget* budget = nullptr) const;

private:
    // What DecodeImage holds beside the tiles or the picture's decoder: the picture and the copy a crop or a turn
    // makes of it.
    struct IPlan
    {
        bool m_TurnTiles = false;
        unsigned long long m_PictureBytes = 0;
        unsigned long long m_CopyBytes = 0;
    };
    bool Plan(IImageInfo const& info, bool rotate, IPlan& plan) const;
    // The size an item declares for a decode of the record: a tile's own ispe, or the record's size.
    void Declared(IImageInfo const& info, std::uint32_t itemID, std::uint32_t& width, std::uint32_t& height) const;

    bool DecodeHEVC(IImageInfo const& info, std::uint32_t itemID, YImage& image, YHeicGrid::ITilePlace* place,
                    YHeic::IDecodeBounds const& bounds) const;
    bool DecodeJPEG(IImageInfo const& info, std::uint32_t itemID, YImage& image, YHeicGrid::ITilePlace* place,
                    YHeic::IDecodeBounds const& bounds) const;
    static void Crop(IImageInfo const& info, YImage& image);

    YHeicItems const& m_Items;
    std::function<YBoostMultiExecutor&()> m_Pool;
};
