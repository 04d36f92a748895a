// Crafted fixtures shared by the tests and the bench (heifwriter library): a JPEG whose frame header lies about its
// size, jpeg items and grids of them, an empty TIFF block, and the mean difference of two pictures' samples.
#pragma once

#include "HeifWriter.h"

#include <cstddef>
#include <cstdint>

namespace testsupport
{
// A 64 x 48 mid-grey JPEG (libjpeg, quality -1: libjpeg's default) whose frame header claims width x height.
Bytes JpegClaiming(std::uint16_t width, std::uint16_t height, int quality = -1);

// A jpeg item holding the JPEG, with an ispe of the declared size (added to f).
HeifItem JpegItem(HeifFile& f, std::uint32_t id, Bytes const& jpeg, std::uint32_t width, std::uint32_t height);

// A rows x columns grid (item 10, the primary) of hidden jpeg tiles 1..rows * columns, each holding `tile` and
// declaring tileWidth x tileHeight; at most 9 tiles.
HeifFile JpegTileGrid(int rows, int columns, Bytes const& tile, std::uint32_t tileWidth, std::uint32_t tileHeight);

// The JPEG with APP2 segments put behind its SOI, at least `bytes` of them in all: its frame header then lies that
// far in. Of the SOI alone ({0xFF, 0xD8}): a stream of segments without a frame.
Bytes WithAppSegments(Bytes const& jpeg, std::size_t bytes);

// A rows x columns grid (item rows * columns + 1, the primary) of hidden jpeg tiles 1..rows * columns, each declaring
// tileWidth x tileHeight and all located at the one copy of `tile` in the file. Split: tile k (from 2 on) names it as
// two extents, the first k bytes long, so that no two tiles name the same extents.
HeifFile SharedJpegTileGrid(int rows, int columns, Bytes const& tile, std::uint32_t tileWidth, std::uint32_t tileHeight,
                            bool split = false);

// Big-endian TIFF data with an empty IFD0.
Bytes EmptyTiff();

// Mean absolute difference of two runs of count samples; NaN when there are none, so that no bound holds.
double MeanDifference(unsigned char const* a, unsigned char const* b, std::size_t count);
} // namespace testsupport
