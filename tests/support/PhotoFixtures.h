// Small files shaped as phones, cameras and editors write their photos: pairs of images with a thumbnail each,
// property lists with empty slots, turned pictures with and without an orientation entry, JPEG-coded items,
// overlays. Both roads (the export and the imaging decoder) are tested on them.
#pragma once

#include "HevcFixture.h"

#include <cstdint>
#include <string>

class YHeic;

namespace testsupport
{
// Reads the file into the model, which owns its copy (as the imaging decoder reads one): ReadOwn's answer.
int ReadBytes(YHeic& heic, Bytes const& bytes);

// A 128 x 48 grid primary of two 64 x 48 tiles (red, blue) whose property lists each hold an index 0 (no property)
// between real ones, in the 8-bit or the 16-bit association form.
Bytes GridWithEmptyAssociations(bool wide);

// Two images (the primary 128 x 48 red, the other 64 x 48 blue) each with a thumbnail of its own: the primary's
// 32 x 24, the other's 24 x 16. The other image's items come first in the file, or last; with primaryThumb clear
// only the other image has one.
Bytes ImagePair(bool otherFirst, bool primaryThumb = true);

// A 64 x 48 picture (a single item of colour bars, or a grid of two 32 x 48 tiles: colour bars, blue) stored turned
// by irot, with an Exif item holding the TIFF data when it is not empty, and with a mirror property (imir, axis 0)
// after the irot when asked. Unlike itself under every turn and mirror.
Bytes TurnedPicture(int irot, Bytes const& tiff, bool grid = false, bool imir = false);

// TIFF data without an orientation entry (make and model only), and with one.
Bytes TiffWithoutOrientation();
Bytes TiffWithOrientation(std::uint16_t orientation);

// A JPEG coded 64 x 48, left half red, right half blue, whose own APP1 EXIF holds the orientation (0: none).
Bytes TwoColourJpeg(std::uint16_t orientation);
// A JPEG-coded primary item holding that JPEG, declared 64 x 48.
Bytes JpegItemPicture(std::uint16_t orientation);

// A single 4:2:0 picture of width x height with an Exif item (orientation 1).
Bytes PictureWithExif(int width, int height);

// An overlay ("iovl") primary over one 64 x 48 picture.
Bytes OverlayPicture();

// A single picture coded 64 x 48 that declares width x height.
Bytes DeclaredPicture(std::uint32_t width, std::uint32_t height);

// Items whose HEVC streams crop them to their clean aperture with their conformance window, as some phones write
// them: coded in whole blocks of 64 x 48 (a thumbnail 32 x 24), declared so by ispe, and cropped to 64 x 44
// (32 x 20) both by the stream and by a clap. The thumbnail of a 64 x 48 primary, the primary itself, or the two
// tiles of a 128 x 44 grid primary (the tiles without a clap of their own). With an Exif item (orientation 1).
enum class CroppedItem
{
    Thumbnail,
    Primary,
    Tiles
};
Bytes CroppedByTheirStreams(CroppedItem what);

// How a 64 x 48 picture whose stream's conformance window crops it is declared: by the window's size, as
// it decodes; by the coded size with a clean aperture of the window, as phones declare what their streams crop; by the
// coded size alone; or, its stream without the window, by the coded size with that clean aperture (its twin: the same
// pixels shown).
enum class WindowDeclared
{
    Window,
    CodedWithAperture,
    Coded,
    ApertureAlone
};
// The picture of the lavfi source in the pixel format (yuv444p, yuv420p10le, gray...), its window's offsets in chroma
// samples.
Bytes WindowedPicture(std::string const& pixelFormat, ConformanceWindow const& window, WindowDeclared how,
                      std::string const& source = "testsrc");
// The same picture declared by its coded size with a clean aperture of the window's size standing at (left, top), in
// pixels, wherever the window stands; or, not windowed, its stream without the window (its twin).
Bytes WindowedPictureWithApertureAt(std::string const& pixelFormat, ConformanceWindow const& window, std::uint32_t left,
                                    std::uint32_t top, std::string const& source = "testsrc", bool windowed = true);
// The window's size in pixels.
void WindowSize(std::string const& pixelFormat, ConformanceWindow const& window, std::uint32_t& width,
                std::uint32_t& height);

// A JPEG-coded primary item of 100 x 50 whose own APP1 EXIF holds the orientation (0: none), declared so by ispe,
// with a clean aperture of 60 x 30 at (10, 15), then an irot when `irot` is not 0 and an imir (axis 0) when asked.
// Its stored pixels are a smooth gradient, ApertureGradient.
Bytes JpegItemWithAperture(std::uint16_t orientation, int irot, bool imir);
struct ApertureOfJpegItem
{
    static constexpr std::uint32_t width = 100, height = 50;
    static constexpr std::uint32_t left = 10, top = 15, clapWidth = 60, clapHeight = 30;
};
// The stored pixel (x, y) of that JPEG: red, green and blue.
void ApertureGradient(std::uint32_t x, std::uint32_t y, unsigned char rgb[3]);

// A 64 x 48 picture whose thumbnail item is of a kind the model does not decode ("av01", 32 x 24), with an Exif item.
Bytes ThumbnailOfAnotherKind();

// A 64 x 48 picture with an Exif item whose JPEG thumbnail item (32 x 24) holds the file's last bytes, cut short
// by half its length: the boxes are whole (mdat ends with the file), the thumbnail's extent runs past its end.
Bytes JpegThumbnailPastTheEnd();

// A JPEG primary item holding the JPEG and declaring width x height.
Bytes JpegPrimaryPicture(Bytes const& jpeg, std::uint32_t width = 64, std::uint32_t height = 48);

// A single picture without a declared size (no ispe): HEVC coded 64 x 48, or a 64 x 48 JPEG.
Bytes UndeclaredPicture(bool jpeg);

// Declared sizes whose products wrap in 64 bits (4294967295 x 2973438648): a 1 x 2 grid declaring them, or a
// 128 x 48 grid whose two tiles (coded 64 x 48) declare them.
Bytes WrappingGrid(bool tiles);

// A 128 x 48 grid primary (tiles red, blue) whose thumbnail is a 32 x 16 grid of two green tiles of its own; with
// lastTileCut, the thumbnail's second tile holds only the first 10 bytes of its data and fails to decode.
Bytes GridThumbnailWithItsOwnTiles(bool lastTileCut = false);
} // namespace testsupport
