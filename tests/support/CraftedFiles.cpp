/*
 * Builds JPEG streams and HEIF file models whose declared sizes, layout or sharing of data the
 * caller controls. The grid builders fill a HeifFile in memory: each property is added first, and
 * its returned index goes into the items that use it. Nothing is serialized here, so item data
 * gets its place in the file only when HeifFile::Build runs.
 */
#include "CraftedFiles.h"

#include "JpegFixtures.h"

#include <limits>
#include <stdexcept>

namespace testsupport
{
Bytes JpegClaiming(std::uint16_t width, std::uint16_t height, int quality)
{
    JpegPicture picture;
    picture.width = 64;
    picture.height = 48;
    picture.quality = quality;
    picture.level = 128;
    Bytes jpeg = EncodeJpeg(picture);
    if (jpeg.empty())
        throw std::runtime_error("cannot encode a JPEG");
    // Starts behind the SOI and stops at the first baseline (C0) or progressive (C2) frame marker.
    // Marker, length and precision take five bytes, so the height is at i + 5 and the width, which
    // comes second, at i + 7. Only these four bytes change; the coded data still describes 64 x
    // 48.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2))
        {
            jpeg[i + 5] = std::uint8_t(height >> 8);
            jpeg[i + 6] = std::uint8_t(height);
            jpeg[i + 7] = std::uint8_t(width >> 8);
            jpeg[i + 8] = std::uint8_t(width);
            break;
        }
    return jpeg;
}

HeifItem JpegItem(HeifFile& f, std::uint32_t id, Bytes const& jpeg, std::uint32_t width, std::uint32_t height)
{
    HeifItem item;
    item.id = id;
    item.type = "jpeg";
    item.data = jpeg;
    item.properties = {f.AddProperty(Ispe(width, height))};
    return item;
}

HeifFile JpegTileGrid(int rows, int columns, Bytes const& tile, std::uint32_t tileWidth, std::uint32_t tileHeight)
{
    std::uint32_t const tiles = static_cast<std::uint32_t>(rows) * static_cast<std::uint32_t>(columns);
    // The grid itself is item 10, so a tenth tile would take its id.
    if (rows < 1 || columns < 1 || tiles > 9)
        throw std::invalid_argument("a jpeg tile grid holds 1 to 9 tiles");
    std::uint32_t const width = tileWidth * static_cast<std::uint32_t>(columns);
    std::uint32_t const height = tileHeight * static_cast<std::uint32_t>(rows);
    HeifFile f;
    f.primary = 10;
    f.items.push_back(GridItem(f, 10, rows, columns, width, height, false));
    for (std::uint32_t id = 1; id <= tiles; ++id)
    {
        f.items.push_back(JpegItem(f, id, tile, tileWidth, tileHeight));
        f.items.back().hidden = true;
    }
    // The order of the ids in dimg is the order in which tiles fill the grid, row by row.
    f.references.push_back({"dimg", 10, ItemIds(static_cast<int>(tiles))});
    return f;
}

Bytes WithAppSegments(Bytes const& jpeg, std::size_t bytes)
{
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        throw std::invalid_argument("not a JPEG stream");
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.reserve(jpeg.size() + bytes + bytes / 65535 * 4 + 4);
    // Each round adds 65537 bytes, the two of the marker and the 65535 its length counts. Asking
    // for 100000 bytes gives two segments, 131074 bytes; asking for 0 gives an unchanged copy.
    for (std::size_t written = 0; written < bytes;)
    {
        // The largest segment: a length of 65535 counts itself.
        out.insert(out.end(), {0xFF, 0xE2, 0xFF, 0xFF});
        out.insert(out.end(), 65533, 0x5A);
        written += 65537;
    }
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

HeifFile SharedJpegTileGrid(int rows, int columns, Bytes const& tile, std::uint32_t tileWidth, std::uint32_t tileHeight,
                            bool split)
{
    if (rows < 1 || columns < 1 || rows > 256 || columns > 256)
        throw std::invalid_argument("a grid holds 1 to 256 rows and columns");
    std::uint32_t const tiles = static_cast<std::uint32_t>(rows) * static_cast<std::uint32_t>(columns);
    HeifFile f;
    f.primary = tiles + 1;
    std::uint16_t const ispe = f.AddProperty(Ispe(tileWidth, tileHeight));
    for (std::uint32_t id = 1; id <= tiles; ++id)
    {
        HeifItem item;
        item.id = id;
        item.type = "jpeg";
        item.hidden = true;
        item.properties = {ispe};
        if (id == 1)
            item.data = tile;
        else
        {
            item.dataOf = 1;
            // Tile 5 of a 1000-byte JPEG gets extents of 5 and 995 bytes. HeifFile::Build ignores
            // a split at or past the end of the data, so the tile must be longer than the highest
            // tile id for all extents to differ.
            item.splitAt = split ? id : 0;
        }
        f.items.push_back(item);
    }
    f.items.push_back(GridItem(f, f.primary, rows, columns, tileWidth * static_cast<std::uint32_t>(columns),
                               tileHeight * static_cast<std::uint32_t>(rows)));
    f.references.push_back({"dimg", f.primary, ItemIds(static_cast<int>(tiles))});
    return f;
}

Bytes EmptyTiff()
{
    // The header's offset 8 points just behind itself, at an entry count of 0 and a next-IFD
    // offset of 0: 14 bytes in all.
    return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
}

double MeanDifference(unsigned char const* a, unsigned char const* b, std::size_t count)
{
    if (count == 0)
        return std::numeric_limits<double>::quiet_NaN();
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / static_cast<double>(count);
}
} // namespace testsupport
