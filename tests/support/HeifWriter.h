// A small HEIF writer for test fixtures: ftyp, meta (hdlr, pitm, iinf, iloc, iref, iprp, idat) and mdat.
// Part of the heifwriter library, which the tests, the bench and tools/makesample link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport
{
using Bytes = std::vector<unsigned char>;

struct HeifItem
{
    std::uint32_t id = 0;
    std::string type;                      // "hvc1", "grid", "Exif", "jpeg", "mime"...
    Bytes data;                            // the item's payload as iloc locates it
    bool inIdat = false;                   // payload in meta's idat (construction method 1) instead of mdat
    bool located = true;                   // false: no iloc entry
    bool hasInfe = true;                   // false: no infe entry
    bool hidden = false;                   // infe flag: not a displayable image of its own (grid tiles)
    std::vector<std::uint16_t> properties; // 1-based ipco indices
    std::uint32_t dataOf = 0;              // nonzero: located at that item's data (its own data is not written)
    std::uint32_t splitAt = 0;             // nonzero: located as two extents, the first of this many bytes
};

struct HeifReference
{
    std::string type; // "dimg", "thmb", "cdsc"...
    std::uint32_t from = 0;
    std::vector<std::uint32_t> to;
};

struct HeifFile
{
    std::string majorBrand = "heic";
    std::vector<std::string> compatibleBrands = {"mif1", "heic"};
    std::uint32_t primary = 1;
    bool writePitm = true;
    bool writeIinf = true;
    bool writeIloc = true;
    bool writeIprp = true;
    bool writeMeta = true;
    std::vector<HeifItem> items;
    std::vector<Bytes> properties; // ipco children, whole boxes
    std::vector<HeifReference> references;
    bool wideAssociations = false; // ipma flag 1: 16-bit property indices

    Bytes Build() const;
    // Adds a property box and answers its 1-based index.
    std::uint16_t AddProperty(Bytes const& box);
};

// Whole boxes.
Bytes Box(std::string const& type, Bytes const& payload);
Bytes FullBox(std::string const& type, std::uint8_t version, std::uint32_t flags, Bytes const& payload);
Bytes Ispe(std::uint32_t width, std::uint32_t height);
Bytes Irot(int degreesAnticlockwise);
// A mirror about the vertical axis (0: left and right exchanged) or the horizontal one (1), in the byte's lowest bit.
Bytes Imir(int axis);
Bytes Pixi(std::vector<std::uint8_t> const& bitsPerChannel);
// A clean aperture of width x height pixels, centred (offsets 0).
Bytes Clap(std::uint32_t width, std::uint32_t height);
// A clean aperture of width x height pixels whose top left pixel is (left, top) of a pictureWidth x pictureHeight
// picture.
Bytes Clap(std::uint32_t width, std::uint32_t height, std::uint32_t pictureWidth, std::uint32_t pictureHeight,
           std::uint32_t left, std::uint32_t top);

// An Annex-B stream split into its hvcC property and the item's length-prefixed units.
struct HevcItemParts
{
    Bytes hvcC;
    Bytes data;
};
HevcItemParts SplitAnnexB(Bytes const& stream, int lengthSize = 4);

// An hvc1 picture item with its hvcC and an ispe of the declared size (properties added to f).
HeifItem PictureItem(HeifFile& f, std::uint32_t id, HevcItemParts const& parts, std::uint32_t declaredWidth,
                     std::uint32_t declaredHeight);

// A grid picture: item `id` (the primary) of rows x columns cells making width x height, over hidden hvc1 tiles
// 1..tiles that each declare tileWidth x tileHeight whatever their coded size. Odd-numbered tiles carry `odd`, even
// ones `even`; all share odd's hvcC. dimg names `refs` in order (empty: every tile once).
struct HeifGrid
{
    int rows = 1;
    int columns = 1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    int tiles = 0;
    std::vector<std::uint32_t> refs;
    std::uint32_t id = 100;

    HeifFile Build(HevcItemParts const& odd, HevcItemParts const& even) const;
    HeifFile Build(HevcItemParts const& tile) const { return Build(tile, tile); }
};

// A grid item of rows x columns cells making width x height, its payload in idat (or mdat), with its ispe (added to
// f).
HeifItem GridItem(HeifFile& f, std::uint32_t id, int rows, int columns, std::uint32_t width, std::uint32_t height,
                  bool inIdat = true);

// Adds an Exif item (id) holding the TIFF data, and its cdsc reference to the item it describes.
void AddExif(HeifFile& f, std::uint32_t id, std::uint32_t describes, Bytes const& tiff, bool hidden = false);

// Item ids 1..count.
std::vector<std::uint32_t> ItemIds(int count);

// ImageGrid payload with 16-bit or 32-bit output sizes.
Bytes GridPayload(int rows, int columns, std::uint32_t outputWidth, std::uint32_t outputHeight, bool large = false);
// Exif item payload: offset field, "Exif\0\0" and the TIFF data.
Bytes ExifPayload(Bytes const& tiff);

void PutU16(Bytes& out, std::uint32_t value);
void PutU32(Bytes& out, std::uint32_t value);
} // namespace testsupport
