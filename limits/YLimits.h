// Bounds applied to untrusted input (HEIC, EXIF, JPEG, zip). Every parser takes its limits from here.
#pragma once

#include <cstdint>

namespace YLimits
{
// ---------------------------------------------------------------------------------------------------------------
// Pictures

// Largest image side accepted by any decoder, in pixels.
constexpr std::uint32_t MaxImageSide = 32768;
// Largest pixel buffer any decoder allocates, in bytes (32768 x 32768 x 4).
constexpr std::uint64_t MaxImageBytes = 32768ull * 32768ull * 4ull;
// Most bytes of decoded pixels one image may hold at once: its canvas, the tiles being decoded and a turned copy.
// A 200 MP photo at 24 bits needs about 0.6 GB of canvas.
constexpr std::uint64_t MaxDecodedBytesPerImage = 2ull << 30;
// How far a coded picture may reach beyond the size its item declares, per side: coded pictures are whole coding
// blocks (up to 64 x 64), cropped to the declared size.
constexpr std::uint32_t MaxCodedSizeOverhang = 64;
// Most pixels the decoded tiles of a grid may code together, at their coded sizes (the larger of what they declare
// and what their parameter sets or JPEG headers code): (2 W + 64) x (2 H + 64) of a W x H canvas, or
// (W + 2048) x (H + 2048) when that is more. Real grids code at most 1.35 times a side of a large canvas, and a small
// picture in one larger tile (16 x 16 in a 64 x 64 tile) stays within the 64. Encoders that always tile at a fixed
// size write small and thin pictures in tiles far larger than them (one 512 x 512 tile under 16 x 16, a row of
// 512 x 512 tiles under 4096 x 16): the 2048 beside each side keeps a tile of up to 2048 x 2048 under any smaller
// canvas, and a row or column of such tiles along any side, while a canvas cut far smaller than what its tiles code
// (tiles coded 4096 x 4096 cropped to 16 x 16, tiles 524288 wide on a 64-wide canvas) stays refused.
constexpr std::uint64_t MaxGridCodedSideFactor = 2;
constexpr std::uint64_t GridCodedSideMargin = 64;
constexpr std::uint64_t GridCodedFloorMargin = 2048;
// Most bytes the decodable tiles of a grid may name together beyond the size of the file: what their items hold (by
// their extents) and, for HEVC tiles, the parameter sets written in front of each. Every named byte is copied and
// walked by its tile's decoder, so a grid naming one large item in every cell costs its decoders many times the
// file. An honest grid names each tile item once and stays within the file (each tile's parameter sets are a few
// hundred bytes: 4096 tiles add about 1 MiB); a legal grid that repeats one small tile (a plain background) names it
// at most MaxGridTiles times, 4096 tiles of 8 KiB in all.
constexpr std::uint64_t MaxGridTileBytesBeyondFile = 32ull << 20;
// Copies of a tile's coded bytes that its decode holds at once, charged per byte beside the tile's pixels when a grid
// chooses how many tiles decode at once: an HEVC tile's packet (its parameter sets and units) and the decoder's
// unescaped copy of it; an item whose unit lengths take fewer than 4 bytes also keeps its converted units beside the
// packet (one more). A JPEG tile holds its item's bytes once (libjpeg reads them where they are).
constexpr unsigned HevcPacketCopies = 2;
constexpr unsigned ConvertedHevcPacketCopies = HevcPacketCopies + 1;
constexpr unsigned JpegItemCopies = 1;
// Bytes a decoder works with beside the picture it delivers, per coded pixel, charged to the budget before it
// starts, at the least: a JPEG's coefficient buffers and a turned copy take less. An HEVC decoder is charged as its
// stream's format takes it (its frame by chroma format and bytes per sample, its motion field, loop-filter lines and
// tables at the stream's block sizes, and the converted rows of 3 or 4 bytes), and never less than this.
constexpr std::uint64_t DecoderWorkBytesPerPixel = 10;
// Largest picture, in pixels, whose HEVC decoder a thread keeps for its next decode; a larger picture's frame
// pools would stay with the thread.
constexpr std::int64_t MaxCachedDecoderPixels = 1024 * 1024;
// Most bytes of parameter sets (with 4 bytes of length each) a kept HEVC decoder remembers of the stream it was made
// for; a stream that brings more gets a decoder that is not kept. Real pictures bring about a hundred.
constexpr std::uint64_t MaxKeptParameterSetBytes = 64 * 1024;
// Largest packet after which an HEVC decoder is kept: a decoder keeps a buffer the size of the largest packet it
// split (and tables for each of its units: MaxItemUnits). Among real photos the largest item of a picture of up to
// MaxCachedDecoderPixels holds 344 KB (a 1216 x 832 camera preview); a larger packet's decoder is freed.
constexpr std::uint64_t MaxKeptDecoderPacketBytes = 4ull << 20;

// NAL units one HEVC item hands its decoder, the hvcC's parameter sets written in front of it counted with the
// item's own units, repeats included. The decoder allocates about 4 KiB of tables per unit (sized from the bytes left
// in the packet, not from the unit) and rebuilds a picture parameter set's per-block tables for every PPS unit, so a
// flood of units costs memory and time for nothing. HEVC numbers 16 VPS, 16 SPS and 64 PPS ids: more sets only
// repeat one. A picture of the highest level has at most 600 slice segments (VCL unit types 0 to 31). The other
// units (delimiters, SEI, end of sequence or stream, filler, reserved and unspecified types) carry nothing a picture
// needs in such numbers. An item beyond any of these is refused, its units never dropped. Real photos hold at most
// 6 units per item.
constexpr std::uint32_t MaxItemVPS = 16;
constexpr std::uint32_t MaxItemSPS = 16;
constexpr std::uint32_t MaxItemPPS = 64;
constexpr std::uint32_t MaxItemSliceSegments = 600;
constexpr std::uint32_t MaxItemOtherUnits = 64;
// Most units of one item in all; a kept decoder serves no stream of more.
constexpr std::uint32_t MaxItemUnits = MaxItemVPS + MaxItemSPS + MaxItemPPS + MaxItemSliceSegments + MaxItemOtherUnits;
// Frames one HEVC item's decoder may make: an item codes one picture. FFmpeg makes a frame for every picture it
// begins and for every reference picture a slice names that it does not hold (each as large as the picture), however
// the stream got past the unit walk; a frame beyond this fails the decode before anything is made for it.
constexpr unsigned MaxDecoderFramesPerItem = 1;
// What FFmpeg builds for every picture parameter set unit it reads, named by a slice or not: tables of a few entries
// per coding tree block of the picture of the sequence set the unit names (12 bytes a block, and a walk of the tile
// columns and rows for each). Counted at the pixels of those pictures, an item's units may build them for this many
// pictures of the largest it may code (its declared size with a coding block's reach on each side, which every
// sequence set it carries stays within). Real photos carry at most 2 PPSs of their own picture per item.
// The slice segments themselves are bounded where FFmpeg decodes them: the decoder's slice call is the bridge's own
// and runs the segments the unit walk found, each from where the walk says it begins, none that begins at a block
// already decoded and none once the picture's blocks are all decoded (or a segment failed). A conforming picture
// decodes each block once, so an item works at most its picture and one segment, whatever its syntax.
constexpr std::uint64_t MaxItemPictureSetTables = 8;
// SEI messages of one item, its prefix and suffix units together. FFmpeg keeps a buffer and a frame side-data entry
// for every user-data message, and an SEI unit may hold any number of messages. Real items carry at most 2; x265 adds
// a decoded-picture-hash suffix to its own message.
constexpr std::uint32_t MaxItemSeiMessages = 16;
// Short-term reference picture sets a sequence parameter set declares, and the long-term pictures it lists: HEVC's
// own bounds (64 and 32), which size what the slice segment headers are read with.
constexpr std::uint32_t MaxShortTermRefPicSets = 64;
constexpr std::uint32_t MaxLongTermRefPicsSps = 32;
// Bits of an entry point offset: HEVC's own bound (offset_len_minus1 of 0 to 31). How many entry points a slice
// segment lists is bounded by its picture, as HEVC bounds it: PicHeightInCtbs - 1 with wavefronts, tile columns times
// rows less one with tiles, tile columns times PicHeightInCtbs less one with both.
constexpr std::uint32_t MaxEntryPointOffsetBits = 32;
// Most tile columns and rows of a picture parameter set, named by a slice segment or not: the most any HEVC level
// allows. FFmpeg builds its tables walking the tile columns and rows for every coding tree block.
constexpr std::uint32_t MaxTileColumns = 20;
constexpr std::uint32_t MaxTileRows = 22;

// Room a decode sets aside under an address-space limit (RLIMIT_AS) or a memory group's limit, beside the bytes the
// budget counts. A thread started beside the calling one maps its stack (8 MiB, the usual default) and, at its first
// allocation, an allocator heap: glibc reserves 64 MiB of address space for each thread arena on 64-bit systems, keeps
// it when the thread ends and hands it to the next thread that starts, so only a thread that finds no such heap maps a
// new one. Neither is touched beyond a few pages, so neither counts in a memory group. The process keeps some room free
// meanwhile for what else it maps or touches (the JPEG encoder, the thumbnail, file buffers, a decoder's contexts and
// tables).
constexpr std::uint64_t ThreadStackAddressSpace = 8ull << 20;
constexpr std::uint64_t ThreadHeapAddressSpace = 64ull << 20;
constexpr std::uint64_t AddressSpaceMargin = 32ull << 20;
constexpr std::uint64_t MemoryGroupMargin = 32ull << 20;
// What a process's first HEVC decode sets aside for loading the FFmpeg libraries: their relocated data and tables take
// about 9 MiB of each process's own pages (the libraries' file pages are the group's once, and reclaimable). No more
// than a load touches, so a decode that fits once the libraries are in is not refused for their load.
constexpr std::uint64_t LibraryLoadBytes = 8ull << 20;
// Longest a request (a picture and its thumbnail, together) waits for room that decodes on other threads hold (while
// they decode, and their pictures while their callers hold them) when it would fit once they give it back. Past it the
// decode is refused, as at once when nothing else holds room: a client that keeps decoded frames open for good stalls
// another thread's request no longer than a large picture takes to decode and hand over.
constexpr unsigned RoomWaitSeconds = 60;
// The processes of one memory group share what they set aside through a record of the group's (a file in a folder of
// this user's that any process of this user may write, so read as untrusted): a header of 64 bytes and one entry of 56
// bytes for each process that holds or sets aside room, one page in all. Most services and containers run a few
// workers, one per core at most.
constexpr unsigned MemoryGroupRecordEntries = 72;
// The names a group's record may stand at in each record folder: its own and as many more after it (NAME.1, NAME.2,
// ...). A process that cannot take an entry at one (every entry kept, the record being removed by a process stopped
// inside its removal, anything but a record of this user at the name) takes it at the next; every process reads them
// all.
constexpr unsigned MemoryGroupRecordNames = 4;
// Most folders of a user's own in /dev/shm read for its records when another user holds the name of its record folder
// there (each made under a name drawn at random, and only where none made before it sorts first: of processes making
// theirs at once, a few keep theirs).
constexpr unsigned MemoryGroupPrivateFolders = 8;
// A decode waiting for room that other processes of its group hold reads the record again this often: their
// reservations end in other processes, which cannot wake its threads.
constexpr unsigned MemoryGroupRecheckMilliseconds = 50;
// A process of a memory group whose decodes all ended where the room was tight gives its allocator's free heap pages
// back once it has had no decode in flight this long: one converting photo after photo uses them again at once (the
// JPEG encoder of a 12 MP photo takes a few hundred milliseconds on a busy core between two decodes).
constexpr unsigned MemoryGroupIdleGiveBackMilliseconds = 1000;
// A decode short of the group's room only by what other processes announced (their decisions in progress, each kept or
// withdrawn at once) lets them finish this many times, a few milliseconds apart, before it waits or is refused.
constexpr unsigned MemoryGroupDecisionAttempts = 5;
// Of the margin a process of a shared group keeps (the others count it while it holds room), what its decodes may set
// aside at once when the room measured beside the others' is short: a file's thumbnail of a few megabytes, decoded
// beside the picture its frame holds.
constexpr std::uint64_t MemoryGroupMarginLent = 16ull << 20;
// How many children made by fork of one parent that began to wait for room in their group before a child was forked may
// still wait for it to wait too (else it is refused at once): each keeps what it made before it measured, which no
// plan counts, and a host that forks children while those before still wait would pile them up. Children forked
// before any of them waited (a pool's workers, made together) may all wait, up to ForkedChildPlaces.
constexpr unsigned ForkedChildrenWaiting = 2;
// The places for waiting children a parent keeps in the page it shares with them.
constexpr unsigned ForkedChildPlaces = 32;
// A waiting child marks its place each time it measures again; a place not marked for this long is free (its child
// stopped, or hung), as is one whose child ended, reaped or not.
constexpr unsigned ForkedChildPlaceMilliseconds = 3000;
// Most records a process looks at in its user's record folder when it removes those whose processes have all ended.
constexpr unsigned MemoryGroupRecordSweepFiles = 256;
// Most folders of a memory hierarchy's mount looked into for the one that lists the process, when the process's cgroup
// namespace lies below the mount's root (its own group then shows as "/", the mount's root as "/..").
constexpr unsigned MemoryGroupSearchFolders = 4096;
// Most links followed on the way to a user's record folder in the home, when judging from the mount table whether the
// home lies on a local file system (the kernel's own bound on a path's links).
constexpr unsigned MemoryGroupHomeLinks = 40;

// ---------------------------------------------------------------------------------------------------------------
// HEIF box reader and item model

// Deepest nesting of boxes the HEIF box reader follows.
constexpr unsigned MaxBoxDepth = 32;
// Most boxes read into one box (or into the top level of a file).
constexpr std::uint64_t MaxChildBoxes = 1u << 15;
// Most compatible brands read from a file type box.
constexpr std::uint64_t MaxCompatibleBrands = 1024;
// Most items one file declares: entries of its item-info, item-location and property-map boxes, and item
// references.
constexpr std::uint32_t MaxItemsPerFile = 1u << 14;
// Most extents one item's location lists.
constexpr std::uint32_t MaxExtentsPerItem = 4096;
// Most properties associated with one item.
constexpr std::uint32_t MaxPropertiesPerItem = 1024;
// Most tiles of one grid (a 32768 x 32768 picture in tiles of 512 x 512), and so most items one item reference
// names.
constexpr std::uint32_t MaxGridTiles = 4096;
// Bytes read from the front of a JPEG item when the file is read, for its header and its own EXIF orientation: its
// APP segments (64 KiB each at most) and its frame header lie there; the whole item is read only when they do not.
// Fronts are read once per distinct list of extents, and those whole reads together come out of an allowance of the
// file's size once (what distinct items hold): past it, a front's header counts as unread.
constexpr std::uint64_t JpegItemFrontBytes = 1u << 20;
// Largest side of a thumbnail item; a larger one (or one larger than its primary image) counts as no thumbnail.
constexpr std::uint32_t MaxThumbnailSide = 4096;

// ---------------------------------------------------------------------------------------------------------------
// EXIF/TIFF blocks

// Directories must lie within this many bytes behind the TIFF header.
constexpr std::uint64_t MaxExifDirectorySpan = 0xFFFF;
// Longest IFD chain followed (IFD0, IFD1, ...); real blocks hold two.
constexpr std::uint64_t MaxExifChainIFDs = 256;
// Largest TIFF data an APP1 segment can carry (segment length 65535 less 8); the budget of EXIF data with the
// thumbnail that the JPEG export adds.
constexpr std::uint64_t MaxJPEGExifTIFFBytes = 65527;
// Window in which a thumbnail's JPEG signature is looked for behind its recorded offset.
constexpr std::uint64_t ExifThumbSignatureWindow = 16;
// Most values read behind one rational or double entry.
constexpr std::uint32_t MaxExifValueCount = 1000;
// Largest maker note copied out of an EXIF block, in bytes.
constexpr std::uint32_t MaxExifMakerNoteBytes = 16u * 1024u * 1024u;
// Largest side of the thumbnail the JPEG export puts into the EXIF block, in pixels.
constexpr std::uint32_t ExifThumbSide = 320;
// JPEG qualities the export tries for that thumbnail, from the first down to the last in steps, until it fits the
// budget.
constexpr unsigned ExifThumbQualityFirst = 80;
constexpr unsigned ExifThumbQualityLast = 60;
constexpr unsigned ExifThumbQualityStep = 10;

// ---------------------------------------------------------------------------------------------------------------
// Imaging component

// Most bytes the imaging decoder copies out of a caller's stream before it gives up.
constexpr std::uint64_t MaxWICStreamBytes = 1ull << 30;
// Piece size of those copies.
constexpr std::uint64_t WICStreamChunkBytes = 1ull << 20;

// ---------------------------------------------------------------------------------------------------------------
// JPEG decoding

// Most working memory libjpeg may take for one decode or lossless transform (the whole-image coefficient
// buffers of multi-scan files), in bytes.
constexpr std::uint64_t MaxJPEGDecoderMemory = 1ull << 30;
// Most scans read from one JPEG file; encoders write about ten.
constexpr int MaxJPEGScans = 100;
// Work of the scans of a JPEG file, counted from their headers and as they arrive. A scan visits every block of its
// components; a visit costs about as much as 16 coefficients of a band, and then the coefficients of its band (1 to
// 64). libjpeg reads every scan of a multi-scan file before it delivers the first row, so scans that hold nothing
// but end-of-band runs still cost their visits.
constexpr std::uint64_t JPEGScanBlockVisitCost = 16;
// Most scan work per block of the image (the blocks of all components). libjpeg's own progression takes about 290
// on the luma blocks and less on the chroma; a 15-scan script that refines four bands twice about 430; a sequential
// file 80.
constexpr std::uint64_t MaxJPEGScanWorkPerBlock = 512;

// The work of one scan over the given number of blocks, coefficients first to last of its band.
constexpr std::uint64_t JPEGScanWork(std::uint64_t blocks, int first, int last)
{
    std::uint64_t const band =
        last >= first && first >= 0 && last < 64 ? static_cast<std::uint64_t>(last - first + 1) : 64;
    return blocks * (JPEGScanBlockVisitCost + band);
}

// Pixels of the largest 24-bit picture the decoded-bytes budget admits with its decoder's work (about 165 million).
constexpr std::uint64_t LargestBudgetPixels = MaxDecodedBytesPerImage / (3 + DecoderWorkBytesPerPixel);
// Scan work that is never refused, whatever the image size: one full-band scan over the blocks of that picture
// (about 206 million). Scripts that send one coefficient a scan take small pictures past the ratio above (2048 x
// 1536: 56 million against 38). This much costs libjpeg about a third of a second at most: a grey 3440 x 3440
// picture sent one coefficient a scan (201 million) 0.32 s of CPU, 99 scans of nothing over 2432 x 2432 (210
// million) 0.24 s.
constexpr std::uint64_t MinJPEGScanWorkBudget = JPEGScanWork(LargestBudgetPixels / 64, 0, 63);

// The scan work allowed for an image of the given number of blocks.
constexpr std::uint64_t JPEGScanWorkBudget(std::uint64_t imageBlocks)
{
    std::uint64_t const budget = imageBlocks * MaxJPEGScanWorkPerBlock;
    return budget > MinJPEGScanWorkBudget ? budget : MinJPEGScanWorkBudget;
}

// The scans of one JPEG file charged as they arrive, against the count and the work bounds.
struct JPEGScanCharge
{
    int m_Scans = 0;
    std::uint64_t m_Work = 0;
    std::uint64_t m_Allowed = 0;

    // One more scan over the given blocks; false once the scans are past either bound.
    constexpr bool Add(std::uint64_t blocks, int first, int last, std::uint64_t imageBlocks)
    {
        ++m_Scans;
        m_Work += JPEGScanWork(blocks, first, last);
        m_Allowed = JPEGScanWorkBudget(imageBlocks);
        return !TooMany() && m_Work <= m_Allowed;
    }
    constexpr bool TooMany() const { return m_Scans > MaxJPEGScans; }
};

// ---------------------------------------------------------------------------------------------------------------
// Zip archives, zlib streams and captured output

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
