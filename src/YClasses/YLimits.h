// Bounds applied to untrusted input (HEIC, EXIF, JPEG, zip). Every parser takes its limits from here.
#pragma once

#include <cstdint>

namespace YLimits
{
// Largest image side accepted by any decoder, in pixels.
constexpr std::uint32_t MaxImageSide = 32768;
// Largest pixel buffer any decoder allocates, in bytes (32768 x 32768 x 4).
constexpr std::uint64_t MaxImageBytes = 32768ull * 32768ull * 4ull;
// EXIF/TIFF blocks
// Directories must lie within this many bytes behind the TIFF header.
constexpr std::uint64_t MaxExifDirectorySpan = 0xFFFF;
// Longest IFD chain followed (IFD0, IFD1, ...); real blocks hold two.
constexpr std::uint64_t MaxExifChainIFDs = 256;
// Largest TIFF data an APP1 segment can carry (segment length 65535 less 8).
constexpr std::uint64_t MaxJPEGExifTIFFBytes = 65527;
// Window in which a thumbnail's JPEG signature is looked for behind its recorded offset.
constexpr std::uint64_t ExifThumbSignatureWindow = 16;
// Most values read behind one rational or double entry.
constexpr std::uint32_t MaxExifValueCount = 1000;
// Largest maker note copied out of an EXIF block, in bytes.
constexpr std::uint32_t MaxExifMakerNoteBytes = 16u * 1024u * 1024u;
} // namespace YLimits

namespace YLimits
{
// Most bytes of decoded pixels one image may hold at once: its canvas, the tiles being decoded and a turned copy.
// A 200 MP photo at 24 bits needs about 0.6 GB of canvas.
constexpr std::uint64_t MaxDecodedBytesPerImage = 2ull << 30;
// Largest side of a thumbnail item; a larger one (or one larger than its primary image) counts as no thumbnail.
constexpr std::uint32_t MaxThumbnailSide = 4096;
} // namespace YLimits

namespace YLimits
{
// Deepest nesting of boxes the HEIF box reader follows.
constexpr unsigned MaxBoxDepth = 32;
} // namespace YLimits

namespace YLimits
{
// Most bytes the imaging decoder copies out of a caller's stream before it gives up.
constexpr std::uint64_t MaxWICStreamBytes = 1ull << 30;
// Piece size of those copies.
constexpr std::uint64_t WICStreamChunkBytes = 1ull << 20;
} // namespace YLimits

namespace YLimits
{
// Most working memory libjpeg may take for one decode or lossless transform (the whole-image coefficient
// buffers of multi-scan files), in bytes.
constexpr std::uint64_t MaxJPEGDecoderMemory = 1ull << 30;
// Most scans read from one JPEG file; encoders write about ten.
constexpr int MaxJPEGScans = 100;
} // namespace YLimits

namespace YLimits
{
// Zip archives and zlib streams
// Largest declared uncompressed size of one zip entry that is extracted.
constexpr std::uint64_t MaxZipEntryBytes = 4ull << 30;
// Largest sum of declared sizes that one folder extraction writes.
constexpr std::uint64_t MaxZipExtractBytes = 16ull << 30;
// Most entries indexed from one archive.
constexpr std::uint64_t MaxZipEntries = 1000000;
// Most bytes one inflate run writes.
constexpr std::uint64_t MaxInflateBytes = 4ull << 30;
// Most output a started program may write into a capture (standard output and error together).
constexpr std::uint64_t MaxCapturedProcessOutput = 64ull << 20;
} // namespace YLimits

namespace YLimits
{
// HEIF item model
// Most items one file may list; a phone photo has about fifty, a 200 MP grid about eight hundred.
constexpr std::uint32_t MaxItemsPerFile = 1u << 14;
// Most extents one item's location may list; writers use one or a few.
constexpr std::uint32_t MaxExtentsPerItem = 4096;
// Most property associations of one item.
constexpr std::uint32_t MaxPropertiesPerItem = 1024;
// Most tiles of one grid; a 200 MP photo has 768.
constexpr std::uint32_t MaxGridTiles = 4096;
} // namespace YLimits
