// makesample OUT.heic
// Makes a phone-style HEIC file from ffmpeg's testsrc2 picture: a 1024x768 image stored as a 2x2 grid of
// 512x512 HEVC tiles (clipped at the bottom), turned by irot 270 (EXIF orientation 6), a 320x240 HEVC thumbnail
// and an Exif item (Make, Model, Orientation, DateTimeOriginal). Needs the ffmpeg command with libx265.
#include "ExifBuilder.h"
#include "Files.h"
#include "HeifWriter.h"
#include "TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

using testsupport::Bytes;

namespace
{
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// Rows and columns times kTile must cover the picture: 2 * 512 matches the width of 1024 exactly,
// but runs 256 lines past the height of 768.
constexpr int kTile = 512;
constexpr int kColumns = 2;
constexpr int kRows = 2;

// The command goes through the shell, which is why callers put paths and filters in single quotes.
// Any status other than 0 throws, so a missing or failing ffmpeg ends the run.
void Run(std::string const& command)
{
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

// One HEVC picture of the picture file after the given filter.
Bytes Encode(testsupport::TempFolder const& folder, std::string const& picture, std::string const& filter,
             std::string const& name)
{
    std::string const out = folder.Path(name + ".hevc");
    // yuvj420p asks for full-range 4:2:0 samples, and the raw hevc format yields the Annex B
    // stream that the callers split.
    Run("ffmpeg -nostdin -hide_banner -loglevel error -i '" + picture + "' -vf '" + filter +
        "' -frames:v 1 -pix_fmt yuvj420p -c:v libx265 -x265-params log-level=error:crf=26 -f hevc -y '" + out + "'");
    Bytes bytes = testsupport::ReadFileBytes(out);
    // Catches a run that reported success but left no data.
    if (bytes.empty())
        throw std::runtime_error("nothing written: " + out);
    return bytes;
}

// Big-endian TIFF block: IFD0 (Make, Model, Orientation, Exif pointer) and the Exif IFD (DateTimeOriginal).
Bytes ExifTiff()
{
    testsupport::Block block(true);
    block.wordAligned = true;
    // Tags are listed in ascending order, as TIFF requires within a directory. Orientation 6 says
    // the same as the irot of 270 in MakeHeic, so the two must change together.
    block.chain = {{testsupport::Ascii(0x010F, "Velquin"), testsupport::Ascii(0x0110, "makesample"),
                    testsupport::Short(0x0112, 6)}};
    block.exif = {testsupport::Ascii(0x9003, "2026:12:13 12:00:00")};
    return block.Build();
}

// Draws the test picture once, then encodes the tiles and the thumbnail from it. Items are
// numbered 1 to 4 for the tiles, 5 for the grid, 6 for the thumbnail and 7 for Exif, and the
// references at the end tie them together by these numbers.
Bytes MakeHeic(testsupport::TempFolder const& folder)
{
    std::string const picture = folder.Path("picture.png");
    Run("ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=" + std::to_string(kWidth) + "x" +
        std::to_string(kHeight) + " -frames:v 1 -y '" + picture + "'");

    testsupport::HeifFile file;
    // Size properties are added once and shared by index; each tile adds only its own hvcC.
    std::uint16_t const tileSize = file.AddProperty(testsupport::Ispe(kTile, kTile));
    std::uint16_t const gridSize = file.AddProperty(testsupport::Ispe(kWidth, kHeight));
    std::uint16_t const rotation = file.AddProperty(testsupport::Irot(270));
    std::uint16_t const thumbSize = file.AddProperty(testsupport::Ispe(320, 240));

    std::uint32_t const gridId = kRows * kColumns + 1;
    // The order of this list places the tiles: a grid is filled row by row, left to right, so the
    // loops must run rows outside and columns inside.
    testsupport::HeifReference tiles{"dimg", gridId, {}};
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
        {
            // Row 1, column 0 gives id 3, and its crop starts at x 0, y 512, where the lower half
            // of the tile is padding.
            std::uint32_t const id = static_cast<std::uint32_t>(r * kColumns + c + 1);
            // The bottom row runs past the picture: pad it with black before cutting the tile.
            std::string const filter = "pad=" + std::to_string(kColumns * kTile) + ":" + std::to_string(kRows * kTile) +
                                       ":0:0:black,crop=" + std::to_string(kTile) + ":" + std::to_string(kTile) + ":" +
                                       std::to_string(c * kTile) + ":" + std::to_string(r * kTile);
            testsupport::HevcItemParts parts =
                testsupport::SplitAnnexB(Encode(folder, picture, filter, "tile" + std::to_string(id)));
            testsupport::HeifItem tile;
            tile.id = id;
            tile.type = "hvc1";
            // Tiles are parts of the grid, not pictures to be shown by themselves.
            tile.hidden = true;
            tile.data = parts.data;
            tile.properties = {file.AddProperty(parts.hvcC), tileSize};
            file.items.push_back(tile);
            tiles.to.push_back(id);
        }

    testsupport::HeifItem grid;
    grid.id = gridId;
    grid.type = "grid";
    grid.inIdat = true;
    grid.data = testsupport::GridPayload(kRows, kColumns, kWidth, kHeight);
    // The size is that before turning: 1024x768 is shown as 768x1024. The rotation comes after it
    // because HEIF lists transformations after descriptive properties.
    grid.properties = {gridSize, rotation};
    file.items.push_back(grid);
    file.primary = gridId;

    testsupport::HevcItemParts thumbParts = testsupport::SplitAnnexB(Encode(folder, picture, "scale=320:240", "thumb"));
    testsupport::HeifItem thumb;
    thumb.id = gridId + 1;
    thumb.type = "hvc1";
    thumb.data = thumbParts.data;
    // The thumbnail is scaled from the unturned picture, so it needs the same rotation as the
    // grid.
    thumb.properties = {file.AddProperty(thumbParts.hvcC), thumbSize, rotation};
    file.items.push_back(thumb);

    testsupport::HeifItem exif;
    exif.id = gridId + 2;
    exif.type = "Exif";
    exif.hidden = true;
    exif.data = testsupport::ExifPayload(ExifTiff());
    file.items.push_back(exif);

    // Added only now, because the loop above had to fill in the tile ids first.
    file.references.push_back(tiles);
    // Both references run from the helper item to the grid it describes.
    file.references.push_back({"thmb", thumb.id, {gridId}});
    file.references.push_back({"cdsc", exif.id, {gridId}});
    return file.Build();
}
} // namespace

// Exits with 2 for a wrong argument count, 1 when any step throws and 0 on success.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: makesample OUT.heic\n");
        return 2;
    }
    try
    {
        testsupport::TempFolder folder;
        // The whole file is built in memory before the write starts, so a failed encode leaves an
        // existing OUT.heic untouched.
        testsupport::WriteFileBytes(argv[1], MakeHeic(folder));
    }
    catch (std::exception const& e)
    {
        std::fprintf(stderr, "makesample: %s\n", e.what());
        return 1;
    }
    return 0;
}
