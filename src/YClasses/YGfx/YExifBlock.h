// The EXIF block the JPEG export writes: the file's TIFF data with a thumbnail added when one fits the budget
// of an APP1 segment.
#pragma once

class YBoostMultiExecutor;
class YBuffer;
class YImage;
class YMemoryBuffer;

class YExifBlock
{
public:
    YExifBlock() = delete;

    // Reduces the thumbnail to fit the thumbnail side (into spare when it is larger, so the thumbnail's own pixels
    // stay), encodes it at falling qualities and adds it to a copy of the TIFF data in exif until the whole fits.
    // When none fits, unreferenced bytes at the end of the TIFF data are dropped (from tiff itself) and it is tried
    // once more. Answers whether exif holds the block with its thumbnail.
    static bool AddThumb(YMemoryBuffer& tiff, YImage& thumb, YImage& spare, YBoostMultiExecutor* pool,
                         YMemoryBuffer& exif);

    // The block an APP1 segment can carry: exif when the thumbnail went in, else tiff when it fits; null for none.
    static YMemoryBuffer* Choose(bool thumbAdded, YMemoryBuffer& tiff, YMemoryBuffer& exif);

    // Whether the TIFF data goes into an APP1 segment at all: as it is, or once AddThumb has dropped the unreferenced
    // bytes at its end. The data is left as it was, its position at 0.
    static bool GoesIn(YMemoryBuffer& tiff);
};
