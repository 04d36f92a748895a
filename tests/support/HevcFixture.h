// HEVC elementary streams made at test time with the ffmpeg command (libx265).
#pragma once

#include "HeifWriter.h"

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

// Annex-B stream of one coded picture; throws std::runtime_error when ffmpeg fails.
std::vector<unsigned char> MakeHevcStream(HevcOptions const& options);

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

// The same picture with its parameter-set ids renumbered: every SPS gets sps_seq_parameter_set_id `spsId` and every
// PPS names SPS `ppsSpsId` (its pps_seq_parameter_set_id); everything else is left as it is. The ids are Exp-Golomb
// codes, so each such unit is unescaped, rewritten bit by bit, closed with fresh RBSP trailing bits and escaped
// again. An SPS must list no sub-layers (max_sub_layers_minus1 0, as x265 writes a single picture: the id then
// follows 12 bytes of profile_tier_level); std::runtime_error otherwise. The Annex-B form keeps its start codes; the
// item form rewrites the hvcC's units and the item's length-prefixed units.
Bytes RenumberParameterSets(Bytes const& annexB, unsigned spsId, unsigned ppsSpsId);
HevcItemParts RenumberParameterSets(HevcItemParts const& parts, unsigned spsId, unsigned ppsSpsId);

// The same picture with every SPS declaring a coded picture of codedWidth x codedHeight that a conformance window
// crops to shownWidth x shownHeight, at the right and bottom (4:2:0: the differences must be even). The slices still
// code the original picture: the item is fit for what is decided from its parameter sets before it decodes.
HevcItemParts ResizeParameterSets(HevcItemParts const& parts, std::uint32_t codedWidth, std::uint32_t codedHeight,
                                  std::uint32_t shownWidth, std::uint32_t shownHeight);
} // namespace testsupport
