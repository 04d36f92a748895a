/*
 * Fills in a grid description and has it built around a single coded 512 x 512 picture.
 */
#include "TiledPhoto.h"

#include "HevcFixture.h"

namespace testsupport
{
HeifFile TiledPhoto(int rows, int columns)
{
    HeifGrid grid;
    grid.rows = rows;
    grid.columns = columns;
    grid.width = 512u * static_cast<std::uint32_t>(columns);
    grid.height = 512u * static_cast<std::uint32_t>(rows);
    grid.tileWidth = grid.tileHeight = 512;
    grid.tiles = rows * columns;
    // One past the tile count: 2 rows of 3 columns give 7.
    grid.id = static_cast<std::uint32_t>(grid.tiles) + 1;
    return grid.Build(CodedPicture(512, 512));
}
} // namespace testsupport
