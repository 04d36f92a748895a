/*
 * Builds small HEIF files (and a plain JPEG) in memory as inputs for reading tests, several of
 * them bending one rule, such as a declared size the stream does not have. A builder fills a
 * HeifFile with items, registers their properties in the file's one table, links items by typed
 * references and ends with Build(), which gives the bytes; ReadBytes hands such bytes to a YHeic.
 * Items hold indexes into that table, so an item must be made against the HeifFile it is pushed
 * into. For the same reason a grid's result is assigned to f before anything is added to it.
 * Differing colours and sizes let a test tell which picture it was given.
 */
#include "PhotoFixtures.h"

#include "CraftedFiles.h"
#include "ExifBuilder.h"
#include "HevcFixture.h"
#include "JpegFixtures.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YHeic.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>

namespace testsupport
{
int ReadBytes(YHeic& heic, Bytes const& bytes)
{
    auto buffer = std::make_unique<YMemoryBuffer>();
    buffer->Write(bytes.data(), bytes.size());
    // Writing leaves the position behind the last byte, so the buffer goes back to its start
    // before the reader takes it over.
    buffer->Seek2(0);
    return heic.ReadOwn(std::move(buffer));
}

namespace
{
// Works on a copy, so the caller's item keeps its own flag.
HeifItem Hidden(HeifItem item)
{
    item.hidden = true;
    return item;
}
} // namespace

// Gives every item, tiles and grid alike, an association with index 0, which in HEIF means no
// property. It goes second where the item has two or more properties, so {1, 2} becomes {1, 0, 2},
// and a reader that stops at the 0 or counts it as a property loses what follows; otherwise it
// goes first.
Bytes GridWithEmptyAssociations(bool wide)
{
    HeifFile f = HeifGrid{1, 2, 128, 48, 64, 48, 2, {}, 100}.Build(CodedPicture(64, 48, "color=c=red"),
                                                                   CodedPicture(64, 48, "color=c=blue"));
    f.wideAssociations = wide;
    for (auto& item : f.items)
        item.properties.insert(item.properties.begin() + (item.properties.size() > 1 ? 1 : 0), 0);
    return f.Build();
}

// Two pictures, each with a thumbnail of its own (the primary's only on request), in either file
// order. Item 1 is the primary in both orders, so a reader that takes the first item or the first
// thmb reference gets the blue or green picture. The sizes differ too: 128x48 and 32x24 for the
// primary, 64x48 and 24x16 for the other.
Bytes ImagePair(bool otherFirst, bool primaryThumb)
{
    HeifFile f;
    f.primary = 1;
    // The four items are made before the order is chosen, so their property indexes do not depend
    // on the arguments.
    HeifItem const primary = PictureItem(f, 1, CodedPicture(128, 48, "color=c=red"), 128, 48);
    HeifItem const other = PictureItem(f, 2, CodedPicture(64, 48, "color=c=blue"), 64, 48);
    HeifItem const primaryThumbItem = Hidden(PictureItem(f, 3, CodedPicture(32, 24, "color=c=red"), 32, 24));
    HeifItem const otherThumbItem = Hidden(PictureItem(f, 4, CodedPicture(24, 16, "color=c=green"), 24, 16));
    HeifReference const primaryRef{"thmb", 3, {1}};
    HeifReference const otherRef{"thmb", 4, {2}};
    if (otherFirst)
    {
        f.items = {other, otherThumbItem, primary};
        f.references = {otherRef};
    }
    else
    {
        f.items = {primary};
        f.references = {};
    }
    if (primaryThumb)
    {
        f.items.push_back(primaryThumbItem);
        f.references.push_back(primaryRef);
    }
    if (!otherFirst)
    {
        f.items.push_back(other);
        f.items.push_back(otherThumbItem);
        f.references.push_back(otherRef);
    }
    AddExif(f, 5, 1, TiffWithOrientation(1));
    return f.Build();
}

// The turn goes on the primary item: for a grid that is the grid item, not its tiles. An irot is
// written even for 0, and an empty tiff leaves the Exif item out.
Bytes TurnedPicture(int irot, Bytes const& tiff, bool grid, bool imir)
{
    HeifFile f;
    if (grid)
        f = HeifGrid{1, 2, 64, 48, 32, 48, 2, {}, 100}.Build(CodedPicture(32, 48, "smptebars"),
                                                             CodedPicture(32, 48, "color=c=blue"));
    else
        f.items.push_back(PictureItem(f, 1, CodedPicture(64, 48, "smptebars"), 64, 48));
    // The item is found by f.primary, which the grid builder sets for a grid; the single picture
    // has id 1 and relies on the default being the same.
    for (auto& item : f.items)
        if (item.id == f.primary)
        {
            // Readers apply these properties in the order they are associated, so the picture is
            // turned first and mirrored after; swapped, a quarter turn would give another result.
            item.properties.push_back(f.AddProperty(Irot(irot)));
            if (imir)
                item.properties.push_back(f.AddProperty(Imir(0)));
        }
    if (!tiff.empty())
        AddExif(f, 500, f.primary, tiff);
    return f.Build();
}

Bytes TiffWithoutOrientation()
{
    Block block(true);
    block.chain = {{Ascii(0x010F, "Maker"), Ascii(0x0110, "Model")}};
    return block.Build();
}

Bytes TiffWithOrientation(std::uint16_t orientation)
{
    Block block(true);
    block.chain = {{Ascii(0x010F, "Maker"), Ascii(0x0110, "Model"), Short(0x0112, orientation)}};
    return block.Build();
}

namespace
{
// The JPEG with an APP1 EXIF segment holding the orientation behind its SOI marker (0: as it is).
Bytes WithOwnOrientation(Bytes jpeg, std::uint16_t orientation)
{
    if (orientation != 0)
    {
        // The APP1 segment of WrapInJPEG.
        Bytes const wrapped = WrapInJPEG(TiffWithOrientation(orientation));
        // Two bytes are dropped at either end of the wrapped file, its SOI and EOI markers; an EOI
        // carried along would end the picture before its own data.
        jpeg.insert(jpeg.begin() + 2, wrapped.begin() + 2, wrapped.end() - 2);
    }
    return jpeg;
}
} // namespace

// Red on the left half (x below 32) and blue on the right, so a quarter turn, a half turn or a
// left-right mirror shows in where the red lies. The rows are all alike, so a flip from top to
// bottom alone (orientation 4) cannot be seen.
Bytes TwoColourJpeg(std::uint16_t orientation)
{
    JpegPicture picture;
    picture.width = 64;
    picture.height = 48;
    picture.quality = 95;
    picture.row = [](unsigned, unsigned char* row) {
        for (unsigned x = 0; x < 64; ++x)
        {
            row[x * 3] = x < 32 ? 255 : 0;
            row[x * 3 + 1] = 0;
            row[x * 3 + 2] = x < 32 ? 0 : 255;
        }
    };
    return WithOwnOrientation(EncodeJpeg(picture), orientation);
}

// The orientation is only inside the JPEG's own EXIF: the file has no irot and no Exif item. The
// ispe stays 64x48, the size before any turn.
Bytes JpegItemPicture(std::uint16_t orientation)
{
    HeifFile f;
    HeifItem item;
    item.id = 1;
    item.type = "jpeg";
    item.data = TwoColourJpeg(orientation);
    item.properties = {f.AddProperty(Ispe(64, 48))};
    f.items.push_back(item);
    return f.Build();
}

Bytes PictureWithExif(int width, int height)
{
    HeifFile f;
    f.items.push_back(PictureItem(f, 1, CodedPicture(width, height, "testsrc"), static_cast<std::uint32_t>(width),
                                  static_cast<std::uint32_t>(height)));
    AddExif(f, 2, 1, TiffWithOrientation(1));
    return f.Build();
}

Bytes OverlayPicture()
{
    HeifFile f;
    f.primary = 1;
    HeifItem overlay;
    overlay.id = 1;
    overlay.type = "iovl";
    // Version 0, 16-bit fields: the canvas fill (RGBA), its size, and the one picture's place.
    overlay.data = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 64, 0, 48, 0, 0, 0, 0};
    overlay.properties = {f.AddProperty(Ispe(64, 48))};
    f.items.push_back(overlay);
    f.items.push_back(Hidden(PictureItem(f, 2, CodedPicture(64, 48, "testsrc"), 64, 48)));
    // A reader takes the number of offset pairs at the end of the overlay's data from the count of
    // dimg targets. One target goes with the four zero bytes there, which put the picture at 0,0,
    // where it covers the whole canvas; another target needs four more bytes.
    f.references.push_back({"dimg", 1, {2}});
    return f.Build();
}

// The stream is 64x48 whatever the arguments say; only the declared size follows them.
Bytes DeclaredPicture(std::uint32_t width, std::uint32_t height)
{
    HeifFile f;
    f.items.push_back(PictureItem(f, 1, CodedPicture(64, 48, "testsrc"), width, height));
    return f.Build();
}

// HEVC codes in blocks of at least 8 samples, so pictures 20 or 44 high are coded 24 or 48 high
// and cropped by the stream. The items declare the height before that crop: a 64x44 primary has an
// ispe of 64x48.
Bytes CroppedByTheirStreams(CroppedItem what)
{
    HeifFile f;
    auto const cropped = [&f](std::uint32_t id, HevcItemParts const& parts, std::uint32_t width, std::uint32_t height,
                              bool clap) {
        // The 4 added rows bring 20 to 24 and 44 to 48; another height would need its own padding.
        // The clap then states the size that the stream itself shows.
        HeifItem item = PictureItem(f, id, parts, width, height + 4);
        if (clap)
            item.properties.push_back(f.AddProperty(Clap(width, height)));
        return item;
    };
    switch (what)
    {
    case CroppedItem::Thumbnail:
        f.items.push_back(PictureItem(f, 1, CodedPicture(64, 48, "smptebars"), 64, 48));
        f.items.push_back(Hidden(cropped(2, CodedPicture(32, 20, "color=c=green"), 32, 20, true)));
        f.references.push_back({"thmb", 2, {1}});
        break;
    case CroppedItem::Primary:
        f.items.push_back(cropped(1, CodedPicture(64, 44, "color=c=orange"), 64, 44, true));
        break;
    case CroppedItem::Tiles:
        // Here the tiles declare 64x48 and decode to 64x44, while the canvas is 128x44; no clap
        // tells of the difference.
        f = HeifGrid{1, 2, 128, 44, 64, 48, 2, {}, 100}.Build(CodedPicture(64, 44, "color=c=red"),
                                                              CodedPicture(64, 44, "color=c=blue"));
        break;
    }
    AddExif(f, 300, f.primary, TiffWithOrientation(1));
    return f.Build();
}

namespace
{
// The sides of a chroma sample in luma samples.
void ChromaSides(std::string const& pixelFormat, std::uint32_t& across, std::uint32_t& down)
{
    // A format naming neither 420 nor 422 counts as unsubsampled, 1 by 1.
    bool const half = pixelFormat.find("420") != std::string::npos;
    across = half || pixelFormat.find("422") != std::string::npos ? 2 : 1;
    down = half ? 2 : 1;
}
} // namespace

// The window's offsets count chroma samples, the result luma samples of the 64x48 picture. With
// left 1, right 2 and bottom 3, 4:2:0 gives 64 - 3 * 2 = 58 by 48 - 3 * 2 = 42, and 4:2:2 gives 58
// by 45. The arithmetic is unsigned, so offsets that add up to more than the picture would wrap.
void WindowSize(std::string const& pixelFormat, ConformanceWindow const& window, std::uint32_t& width,
                std::uint32_t& height)
{
    std::uint32_t across = 1, down = 1;
    ChromaSides(pixelFormat, across, down);
    width = 64 - (window.left + window.right) * across;
    height = 48 - (window.top + window.bottom) * down;
}

// The two ways with an aperture place it exactly over the window, its corner converted to luma
// samples. Of the others, Window declares the cropped size, and what remains declares the full
// 64x48 over a cropped stream, with no clap.
Bytes WindowedPicture(std::string const& pixelFormat, ConformanceWindow const& window, WindowDeclared how,
                      std::string const& source)
{
    std::uint32_t across = 1, down = 1, width = 0, height = 0;
    ChromaSides(pixelFormat, across, down);
    if (how == WindowDeclared::CodedWithAperture || how == WindowDeclared::ApertureAlone)
        return WindowedPictureWithApertureAt(pixelFormat, window, window.left * across, window.top * down, source,
                                             how == WindowDeclared::CodedWithAperture);
    WindowSize(pixelFormat, window, width, height);
    HevcItemParts const parts = WithConformanceWindow(CodedPicture({64, 48, source, pixelFormat}, ""), window);
    HeifFile f;
    if (how == WindowDeclared::Window)
        f.items.push_back(PictureItem(f, 1, parts, width, height));
    else
        f.items.push_back(PictureItem(f, 1, parts, 64, 48));
    return f.Build();
}

// The aperture has the window's size, but its corner, in luma samples, is the caller's and may
// differ from the window's. Without `windowed` the stream keeps its full picture and the clap
// alone crops.
Bytes WindowedPictureWithApertureAt(std::string const& pixelFormat, ConformanceWindow const& window, std::uint32_t left,
                                    std::uint32_t top, std::string const& source, bool windowed)
{
    std::uint32_t width = 0, height = 0;
    WindowSize(pixelFormat, window, width, height);
    HevcItemParts parts = CodedPicture({64, 48, source, pixelFormat}, "");
    if (windowed)
        parts = WithConformanceWindow(parts, window);
    HeifFile f;
    f.items.push_back(PictureItem(f, 1, parts, 64, 48));
    f.items.back().properties.push_back(f.AddProperty(Clap(width, height, 64, 48, left, top)));
    return f.Build();
}

// Red tells the column and green the row, so a decoded pixel shows where it came from: x 40, y 30
// gives 100, 150, 100. The values fit a byte up to x 102 and y 51 (both 255); beyond that they
// wrap and positions become ambiguous.
void ApertureGradient(std::uint32_t x, std::uint32_t y, unsigned char rgb[3])
{
    rgb[0] = static_cast<unsigned char>(x * 5 / 2);
    rgb[1] = static_cast<unsigned char>(y * 5);
    rgb[2] = 100;
}

Bytes JpegItemWithAperture(std::uint16_t orientation, int irot, bool imir)
{
    using A = ApertureOfJpegItem;
    JpegPicture picture;
    picture.width = A::width;
    picture.height = A::height;
    picture.quality = 95;
    picture.row = [](unsigned y, unsigned char* row) {
        for (unsigned x = 0; x < A::width; ++x)
            ApertureGradient(x, y, row + x * 3);
    };
    Bytes const jpeg = WithOwnOrientation(EncodeJpeg(picture), orientation);
    HeifFile f;
    f.items.push_back(JpegItem(f, 1, jpeg, A::width, A::height));
    std::vector<std::uint16_t>& properties = f.items.back().properties;
    // The clap comes before the turn and the mirror, so its corner and size are in the coordinates
    // of the unturned picture. Unlike TurnedPicture, an irot of 0 adds no property here.
    properties.push_back(f.AddProperty(Clap(A::clapWidth, A::clapHeight, A::width, A::height, A::left, A::top)));
    if (irot != 0)
        properties.push_back(f.AddProperty(Irot(irot)));
    if (imir)
        properties.push_back(f.AddProperty(Imir(0)));
    return f.Build();
}

// The thumbnail is linked and sized like a real one, but its data is 64 equal bytes and it has no
// decoder configuration, so it can be found and not decoded. The primary stays readable.
Bytes ThumbnailOfAnotherKind()
{
    HeifFile f;
    f.items.push_back(PictureItem(f, 1, CodedPicture(64, 48, "testsrc"), 64, 48));
    HeifItem thumb;
    thumb.id = 2;
    thumb.type = "av01";
    thumb.hidden = true;
    thumb.data = Bytes(64, 0x5A);
    thumb.properties = {f.AddProperty(Ispe(32, 24))};
    f.items.push_back(thumb);
    f.references.push_back({"thmb", 2, {1}});
    AddExif(f, 3, 1, TiffWithOrientation(1));
    return f.Build();
}

Bytes JpegThumbnailPastTheEnd()
{
    JpegPicture picture;
    picture.width = 32;
    picture.height = 24;
    picture.level = 160;
    Bytes const jpeg = EncodeJpeg(picture);
    HeifFile f;
    f.items.push_back(PictureItem(f, 1, CodedPicture(64, 48, "testsrc"), 64, 48));
    AddExif(f, 3, 1, TiffWithOrientation(1));
    // The thumbnail's data comes last in the file.
    f.items.push_back(Hidden(JpegItem(f, 2, jpeg, 32, 24)));
    f.references.push_back({"thmb", 2, {1}});
    Bytes bytes = f.Build();
    // Half of the JPEG's length is cut off the end, which touches the thumbnail's data alone; the
    // item's recorded place and length were written before and now reach past the end.
    bytes.resize(bytes.size() - jpeg.size() / 2);
    // The boxes stay whole: the last one, mdat, ends with the file.
    std::size_t at = 0;
    // Walks the top-level boxes by their 32-bit big-endian sizes to the one that reaches the end.
    // If 1000 bytes were cut to 800 and mdat starts at 300 claiming 700, the walk stops there and
    // the size becomes 500. It relies on plain sizes: a 0 would never advance, and a 1 announces a
    // 64-bit size elsewhere.
    while (true)
    {
        std::size_t const size = (std::size_t(bytes[at]) << 24) | (std::size_t(bytes[at + 1]) << 16) |
                                 (std::size_t(bytes[at + 2]) << 8) | bytes[at + 3];
        if (at + size >= bytes.size())
            break;
        at += size;
    }
    Bytes size;
    PutU32(size, static_cast<std::uint32_t>(bytes.size() - at));
    std::copy(size.begin(), size.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

Bytes JpegPrimaryPicture(Bytes const& jpeg, std::uint32_t width, std::uint32_t height)
{
    HeifFile f;
    f.items.push_back(JpegItem(f, 1, jpeg, width, height));
    return f.Build();
}

Bytes UndeclaredPicture(bool jpeg)
{
    HeifFile f;
    HeifItem item = jpeg ? JpegItem(f, 1, JpegClaiming(64, 48), 64, 48)
                         : PictureItem(f, 1, CodedPicture(64, 48, "smptebars"), 64, 48);
    // Every property but the ispe.
    std::vector<std::uint16_t> kept;
    // Indexes count from 1, hence the subtraction. The ispe is recognised by its bytes, so the
    // size compared must be the one the item was made with; it stays in the file's table with no
    // item using it.
    for (std::uint16_t index : item.properties)
        if (f.properties[index - 1u] != Ispe(64, 48))
            kept.push_back(index);
    item.properties = kept;
    f.items.push_back(item);
    return f.Build();
}

// The huge size is declared by the tiles or by the canvas, the other keeping its normal size, and
// the streams are 64x48 either way. The width is the largest 32-bit value: one more wraps to 0,
// and its product with the height leaves 1321528648 in 32 bits.
Bytes WrappingGrid(bool tiles)
{
    std::uint32_t const w = 4294967295u, h = 2973438648u;
    HeifGrid const grid{1, 2, tiles ? 128u : w, tiles ? 48u : h, tiles ? w : 64u, tiles ? h : 48u, 2, {}, 100};
    return grid.Build(CodedPicture(64, 48)).Build();
}

// The thumbnail is itself a grid, of two green 16x16 tiles making 32x16, beside the primary grid
// 100. Ids 3 and 4 must stay clear of those the primary grid's tiles have.
Bytes GridThumbnailWithItsOwnTiles(bool lastTileCut)
{
    HeifFile f = HeifGrid{1, 2, 128, 48, 64, 48, 2, {}, 100}.Build(CodedPicture(64, 48, "color=c=red"),
                                                                   CodedPicture(64, 48, "color=c=blue"));
    HevcItemParts const green = CodedPicture(16, 16, "color=c=green");
    std::uint16_t const hvcC = f.AddProperty(green.hvcC);
    std::uint16_t const tileSize = f.AddProperty(Ispe(16, 16));
    for (std::uint32_t id : {3u, 4u})
    {
        HeifItem tile;
        tile.id = id;
        tile.type = "hvc1";
        tile.hidden = true;
        tile.data = green.data;
        tile.properties = {hvcC, tileSize};
        f.items.push_back(tile);
    }
    // Must run before the grid item is pushed, while the last item is still tile 4; tile 3 stays
    // whole.
    if (lastTileCut)
        f.items.back().data.resize(10);
    f.items.push_back(Hidden(GridItem(f, 200, 1, 2, 32, 16)));
    f.references.push_back({"dimg", 200, {3, 4}});
    f.references.push_back({"thmb", 200, {100}});
    AddExif(f, 300, 100, TiffWithOrientation(1));
    return f.Build();
}
} // namespace testsupport
