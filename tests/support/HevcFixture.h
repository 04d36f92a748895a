// HEVC elementary streams made at test time with the ffmpeg command (libx265).
#pragma once

#include "HeifWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport
{
struct HevcOptions
{
    int width = 64;
    int height = 48;
    // An ffmpeg lavfi source, e.g. "testsrc", "color=c=red", "gradients".
    std::string source = "testsrc";
    // yuv420p, yuvj420p (full range), yuv420p10le (10 bits)...
    std::string pixelFormat = "yuv420p";
    // Filters run on the source's frames (a filtergraph chain, commas inside a filter's options escaped); empty: none.
    std::string filter = "";
    // Frames coded; more than one are each an IDR picture with parameter sets of its own.
    int frames = 1;
};

// Annex-B stream of one coded picture; throws std::runtime_error when ffmpeg fails. x265Params are libx265's
// parameters besides its log level, e.g. "ctu=16:slices=2".
std::vector<unsigned char> MakeHevcStream(HevcOptions const& options, std::string const& x265Params = "");

// A NAL unit's bytes with emulation prevention: 03 put in front of any byte up to 03 that follows two zero bytes.
Bytes EscapeUnit(Bytes const& raw);

// The units of an Annex-B stream, each without its start code (zeros in front of a start code belong to it), and
// units joined behind start codes of 00 00 00 01.
std::vector<Bytes> AnnexBUnits(Bytes const& annexB);
Bytes JoinAnnexB(std::vector<Bytes> const& units);
// The first unit of a NAL unit type in an Annex-B stream, without its start code; std::runtime_error when none.
Bytes FirstUnitOfType(Bytes const& annexB, unsigned type);
// The stream with the bytes put behind every unit of a NAL unit type.
Bytes WithTail(Bytes const& annexB, unsigned type, Bytes const& tail);
// An access unit delimiter (an intra picture's, 3 bytes).
Bytes AccessUnitDelimiter();
// The bytes of the item's packet as a decoder is handed it: the first VPS, SPS and PPS of its hvcC, each behind a
// 4-byte start code, then its data.
std::size_t PacketBytes(HevcItemParts const& parts);
// A filler data unit of `bytes` ff bytes (and its header and trailing bits): legal, and walked for nothing.
Bytes FillerUnit(std::size_t bytes);
// The item with copies of a unit put in front of its own units, each behind a length of lengthSize bytes.
HevcItemParts UnitsInFront(HevcItemParts parts, Bytes const& unit, std::size_t copies, int lengthSize = 4);

// One full-range 4:2:0 picture of an lavfi source, split into an hvc1 item's hvcC and data.
HevcItemParts CodedPicture(int width, int height, std::string const& source = "testsrc", int lengthSize = 4);
// The same of the options (their pixel format as they say) and libx265's parameters.
HevcItemParts CodedPicture(HevcOptions const& options, std::string const& x265Params, int lengthSize = 4);

// The units of an item's data, each without its length, and the item with other units, each behind a length of the
// size its hvcC says. The same of its hvcC's parameter sets: each run of one type becomes one array.
std::vector<Bytes> ItemUnits(HevcItemParts const& parts);
HevcItemParts WithItemUnits(HevcItemParts parts, std::vector<Bytes> const& units);
std::vector<Bytes> RecordUnits(HevcItemParts const& parts);
HevcItemParts WithRecordUnits(HevcItemParts parts, std::vector<Bytes> const& units);
// The item whose hvcC holds the PPS in place of its own.
HevcItemParts WithRecordPps(HevcItemParts const& parts, Bytes const& pps);

// How a slice segment's header begins: first_slice_segment_in_pic_flag and, for a later segment,
// dependent_slice_segment_flag (where the PPS allows it) and slice_segment_address.
struct SliceSegmentStart
{
    bool first = false;
    bool dependent = false;
    std::uint32_t address = 0;
};
// A slice segment of the item (a unit of its data) whose header begins as `start` says, read with the item's hvcC
// parameter sets and rewritten bit by bit: the rest of the header is kept (a segment made dependent drops the fields
// it takes from the segment before), then the byte alignment and the slice data as they were. What libx265 writes
// for one picture is read (an IDR's intra slices, without scaling lists or extensions); std::runtime_error
// otherwise.
Bytes RewriteSliceSegment(HevcItemParts const& parts, Bytes const& segment, SliceSegmentStart const& start);
// The item with copies of its first slice segment behind its units: a later segment at each of the addresses, the
// first of another picture where one is negative.
HevcItemParts WithSliceSegmentCopies(HevcItemParts const& parts, std::vector<int> const& addresses);
// A slice segment of the item's picture that holds a header and nothing more: its first segment's header begun as
// `start` says (an independent segment), with slice QP `qp`, closed by its byte alignment, then 8 zero bytes (which
// the walk drops, and an item converted in place keeps in front of the next start code). A decoder decodes it from its
// address to the picture's end out of the zero bytes behind the header: at QP 0, every block split into the smallest,
// each of all its coefficients, the dearest a block can be.
Bytes NoDataSegment(HevcItemParts const& parts, SliceSegmentStart const& start, int qp = 0);
// The item with such segments at the addresses behind its first (the first of another picture where one is negative),
// its first segment itself one of them unless `ownFirst`.
HevcItemParts WithNoDataSegments(HevcItemParts const& parts, std::vector<int> const& addresses, int qp = 0,
                                 bool ownFirst = false);
// Addresses of such copies: first to last; and runs from 1 to last, each run after the first behind the first
// segment of another picture (-1), `count` addresses in all.
std::vector<int> RisingAddresses(int first, int last);
std::vector<int> PicturesStartingAgain(int last, std::size_t count);
// The same item with dependent slice segments allowed: its PPS says so, and the header of every segment but a
// picture's first carries dependent_slice_segment_flag, clear.
HevcItemParts AllowDependentSegments(HevcItemParts const& parts);

// The same picture with its parameter-set ids renumbered: every SPS gets sps_seq_parameter_set_id `spsId` and every
// PPS names SPS `ppsSpsId` (its pps_seq_parameter_set_id); everything else is left as it is. The ids are Exp-Golomb
// codes, so each such unit is unescaped, rewritten bit by bit, closed with fresh RBSP trailing bits and escaped
// again. An SPS must list no sub-layers (max_sub_layers_minus1 0, as x265 writes a single picture: the id then
// follows 12 bytes of profile_tier_level); std::runtime_error otherwise. The Annex-B form keeps its start codes; the
// item form rewrites the hvcC's units and the item's length-prefixed units.
Bytes RenumberParameterSets(Bytes const& annexB, unsigned spsId, unsigned ppsSpsId);
HevcItemParts RenumberParameterSets(HevcItemParts const& parts, unsigned spsId, unsigned ppsSpsId);

// The same picture with every SPS declaring a coded picture of codedWidth x codedHeight that a conformance window
// crops to shownWidth x shownHeight, at the right and bottom (a window in 4:2:0 only, its differences even; without
// one, in any chroma format). The slices still
// code the original picture: the item is fit for what is decided from its parameter sets before it decodes.
HevcItemParts ResizeParameterSets(HevcItemParts const& parts, std::uint32_t codedWidth, std::uint32_t codedHeight,
                                  std::uint32_t shownWidth, std::uint32_t shownHeight);
// The same picture with every SPS's conformance window set to these offsets, in chroma samples (all 0: no window), in
// any chroma format: the coded size and the slices are kept, so it decodes to the window of the picture coded.
struct ConformanceWindow
{
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    std::uint32_t top = 0;
    std::uint32_t bottom = 0;
};
HevcItemParts WithConformanceWindow(HevcItemParts const& parts, ConformanceWindow const& window);

// The item's intra picture as a picture that names references. A short-term reference picture set, coded explicitly:
// `before` pictures preceding the current one (picture order count deltas -1, -2, ...) and `after` following it (+1,
// +2, ...), each used by the current picture or, with `used` clear, kept for later pictures only.
struct ShortTermSet
{
    unsigned before = 0;
    unsigned after = 0;
    bool used = true;
};
struct PictureReferences
{
    // The NAL unit type every slice segment gets: TRAIL_R (1), CRA (21), IDR_W_RADL (19)...
    unsigned unitType = 1;
    // The SPS's sets (num_short_term_ref_pic_sets of them).
    std::vector<ShortTermSet> spsSets;
    // A set in the slice header; without one, the SPS's set `spsIndex` is chosen by index (no bits when it has one).
    bool inHeader = true;
    ShortTermSet header;
    std::uint32_t spsIndex = 0;
    // Long-term entries in the slice header (the SPS then says long_term_ref_pics_present_flag), each used or not.
    unsigned longTerm = 0;
    bool longTermUsed = true;
};
// Every SPS declares the sets given (and long-term pictures present with long-term entries), and every slice
// segment's header, rewritten bit by bit, gets the unit type and, but for an IDR's, picture order count 0 and the
// references. The slices stay intra, coded as they were.
HevcItemParts WithReferences(HevcItemParts const& parts, PictureReferences const& references);

// The second picture of a stream of two that libx265 codes without B frames (the first an IDR picture): P slices that
// name the first picture, which the item does not hold, behind the stream's parameter sets.
HevcItemParts PredictedPicture(HevcOptions const& options, std::string const& x265Params = "");

// A prefix SEI unit (type 39; a suffix one, 40) of the messages, each behind its payload type and size.
struct SeiMessage
{
    unsigned type = 0;
    Bytes payload;
    // The payload size written; -1: the payload's own.
    std::int64_t size = -1;
};
Bytes SeiUnit(std::vector<SeiMessage> const& messages, bool suffix = false, unsigned layer = 0);
// A prefix SEI unit of `count` user_data_unregistered messages (payload type 5) of a 16-byte UUID each: 18 bytes a
// message with its type and size.
Bytes UserDataSei(std::size_t count);
// A film_grain_characteristics message (payload type 19): the frequency-filtering model, grain of luma alone over
// one interval of every intensity, persistent.
SeiMessage FilmGrain();

// The item with `pairs` pairs of slice segment units behind its own: a unit of nothing but a header that says it
// begins a picture (which a decoder holding a picture skips), then a copy of the item's first slice segment at the
// picture's last address, which decodes its one block there and so ends the picture.
HevcItemParts WithPictureEnds(HevcItemParts const& parts, std::size_t pairs);

// The item whose first slice segment lists `count` entry points (num_entry_point_offsets) of `lengthMinus1` + 1 bits
// (offset_len_minus1, at most 32 here): with lengthMinus1 negative, the encoder's own offsets in the length it wrote,
// then offsets of all ones beyond them; otherwise offsets of all ones. The rest of the segment is kept. The PPS must
// enable tiles or wavefronts; std::runtime_error otherwise.
HevcItemParts WithEntryPoints(HevcItemParts const& parts, std::uint32_t count, int lengthMinus1 = -1);

// How an Exp-Golomb code (ue(v)) is written: as HEVC codes it; as the 63-bit code of 31 zeros and then the value plus
// one in 32 bits, which FFmpeg's get_ue_golomb_long reads as the value; as a code of 40 zeros and 40 bits, which no
// value below 2^32 has.
enum class GolombForm
{
    Plain,
    ThirtyOneZeros,
    FortyZeros
};

// The item's SPS as set `id` declaring a picture of width x height, shown whole: without a conformance window, or
// with one of four zero offsets written in `window`'s form.
Bytes SequenceSet(HevcItemParts const& parts, unsigned id, std::uint32_t width, std::uint32_t height,
                  GolombForm window = GolombForm::Plain);
// How a PPS's codes are written: its pps_pic_parameter_set_id, and num_ref_idx_l0_default_active_minus1 (a code behind
// the ids); entropy_coding_sync_enabled_flag (-1: as the item's PPS says).
struct PictureSetCodes
{
    GolombForm id = GolombForm::Plain;
    GolombForm behindIds = GolombForm::Plain;
    int wavefronts = -1;
};
// The item's PPS as set `id` naming SPS `spsId`, with tiles of uniform spacing in columns x rows (1 x 1: none).
Bytes TiledPictureSet(HevcItemParts const& parts, unsigned id, unsigned spsId, std::uint32_t columns,
                      std::uint32_t rows, PictureSetCodes const& codes = {});
// The item's first slice segment as the first of a picture of the NAL unit type whose reference set, in the header,
// names no picture (WithReferences): a decoy of a type FFmpeg skips (reserved ones) or drops once it read its header
// (RASL ones opening the stream).
Bytes DecoySegment(HevcItemParts const& parts, unsigned type);

// A picture of the options coded in coding tree blocks of ctbSize in `slices` slices of whole rows of blocks, placed
// as libx265 places them (slice k begins at row floor(k x rows / slices)), the independent segments of one picture.
// libx265 (which aborts beyond 12 slices a picture) codes each slice as a picture of its own rows, all of one
// height by one ffmpeg run that crops them out of the options' picture: their heights must be multiples of 8 and at
// least a block (libx265 crops or refuses others). Each slice's header is then rewritten as a segment of the whole
// picture, whose SPS is theirs with the whole picture's size and whose PPS filters across no slice, as libx265 writes
// a picture of many slices. The bands are those pictures, each an item of its own; they decode as the whole
// picture's rows do, since neither prediction nor loop filters cross a slice. With acrossSlices, the whole picture's
// PPS and every slice say the loop filters cross slices: its rows are then filtered at each slice's top edge with the
// rows above.
struct SlicedPicture
{
    HevcItemParts whole;
    std::vector<HevcItemParts> bands;
    std::vector<std::uint32_t> firstRows; // of coding tree blocks, each slice's
    std::vector<std::uint32_t> heights;   // in pixels, each band's
};
SlicedPicture CodedInSlices(HevcOptions const& options, unsigned ctbSize, std::uint32_t slices,
                            std::string const& x265Params = "", bool acrossSlices = false);

// A 64 x 48 picture in blocks of 16, coded in three slices of a row each that filter across slices: whole; with its
// middle slice missing (its first segment codes row 0, its second begins at row 2); with its first slice alone.
struct GappedPicture
{
    HevcItemParts whole;
    HevcItemParts gapped;
    HevcItemParts firstAlone;
};
GappedPicture SlicesWithAGap();
} // namespace testsupport
