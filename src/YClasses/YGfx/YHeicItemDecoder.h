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
    // A grid, its tiles on the worker pool (multithread) or one after another; exceptions pass.
    bool DecodeGrid(IImageInfo const& source, YImage& canvas, std::uint32_t rotation, bool multithread,
                    YHeic::IWhileDecoding const* whileDecoding = nullptr) const;

private:
    bool DecodeHEVC(IImageInfo const& info, std::uint32_t itemID, YImage& image, YHeicGrid::ITilePlace* place,
                    YHeic::IDecodeBounds const& bounds) const;
    bool DecodeJPEG(IImageInfo const& info, std::uint32_t itemID, YImage& image, YHeicGrid::ITilePlace* place,
                    YHeic::IDecodeBounds const& bounds) const;
    static void Crop(IImageInfo const& info, YImage& image);

    YHeicItems const& m_Items;
    std::function<YBoostMultiExecutor&()> m_Pool;
};
