// HEVC pictures written bit by bit whose every 16 x 16 coding tree block is coded as PCM samples: no prediction, no
// residual and no loop filter, so the samples are the picture and any partition of it into slices, dependent slice
// segments and tiles decodes to the same pixels. Any shape an encoder may write, without an encoder.
#pragma once

#include "HeifWriter.h"

#include <cstdint>
#include <vector>

namespace testsupport
{
struct PcmLayout
{
    // A multiple of 16 on each side.
    std::uint32_t width = 64;
    std::uint32_t height = 64;
    // The tile columns' widths and the tile rows' heights, in blocks of 16, all of them (empty: one column, one row).
    std::vector<std::uint32_t> columns;
    std::vector<std::uint32_t> rows;
    // The slice segments in decoding order: where each begins (the raster address of its first block) and whether it
    // is dependent; each runs to the next one's start in tile-scan order, the last to the picture's end. A segment
    // lies within one tile. Empty: one segment.
    struct Segment
    {
        std::uint32_t address = 0;
        bool dependent = false;
    };
    std::vector<Segment> segments;
};

// The Annex-B stream of the picture: its VPS, SPS and PPS, then the slice segments of an IDR picture. A layout an
// encoder could not write throws std::runtime_error.
Bytes PcmStream(PcmLayout const& layout);
HevcItemParts PcmPicture(PcmLayout const& layout);

// Layouts: slices beginning at the blocks (raster addresses), the first at 0; a slice whose segments begin at the
// blocks, each after the first dependent; one slice a tile of uniformly spaced tiles.
PcmLayout PcmSlices(std::uint32_t width, std::uint32_t height, std::vector<std::uint32_t> const& starts,
                    bool dependent = false);
PcmLayout PcmTileSlices(std::uint32_t width, std::uint32_t height, std::uint32_t columns, std::uint32_t rows);
} // namespace testsupport
