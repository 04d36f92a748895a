#include "TiledPhoto.h"

#include "HevcFixture.h"

namespace testsupport
{
HeifFile TiledPhoto(int rows, int columns)
{
    HevcOptions options;
    options.width = options.height = 512;
    options.pixelFormat = "yuvj420p";
    HeifGrid grid;
    grid.rows = rows;
    grid.columns = columns;
    grid.width = 512u * static_cast<std::uint32_t>(columns);
    grid.height = 512u * static_cast<std::uint32_t>(rows);
    grid.tileWidth = grid.tileHeight = 512;
    grid.tiles = rows * columns;
    grid.id = static_cast<std::uint32_t>(grid.tiles) + 1;
    return grid.Build(SplitAnnexB(MakeHevcStream(options)));
}
} // namespace testsupport
