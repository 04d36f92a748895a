// HEVC syntax as an item's units are walked before they reach the decoder: the bits of a NAL unit's payload, what a
// sequence or picture parameter set says, a slice segment header read field by field with the sets it names, and the
// messages of an SEI unit, each read as FFmpeg's decoder reads it. Pure functions over bytes.
#pragma once

#include "YLimits.h"

#include <cstdint>
#include <vector>

class YHevcSyntax
{
public:
    YHevcSyntax() = delete;

    // Intra random access point pictures (their slice segments carry no_output_of_prior_pics_flag), and of those the
    // instantaneous decoding refreshes (their slice segments carry no picture order count and no reference sets).
    static bool IsIrap(unsigned type) { return type >= 16 && type <= 23; }
    static bool IsIdr(unsigned type) { return type == 19 || type == 20; }
    // The slice segments an item may hold: those of BLA, IDR and CRA pictures (16 to 21), which FFmpeg decodes with
    // no picture before them. It skips the reserved types, drops RASL pictures that open the stream once their header
    // is read, and decodes the others with pictures an item does not hold.
    static bool IsItemSegment(unsigned type) { return type >= 16 && type <= 21; }
    // Bits of a value below 2^bits that counts up to `count` things: Ceil(Log2(count)).
    static unsigned CeilLog2(std::uint64_t count);

    // Bits of a NAL unit's payload as FFmpeg takes them: emulation-prevention bytes dropped as they are read, and no
    // bit read from its stop bit on (the last one bit of the unit without the 00 00 03 it may end in). The unit holds
    // no 00 00 00, 00 00 01 or 00 00 02 before the zero bytes it ends in. Reads past its end fail.
    class IBitReader
    {
    public:
        IBitReader(unsigned char const* data, std::uint64_t size);

        // Up to 32 bits.
        bool Bits(unsigned count, std::uint32_t& value);
        // Up to 64 bits.
        bool Bits(unsigned count, std::uint64_t& value);
        bool Skip(std::uint64_t count);
        // The next bits, left to read.
        bool Peek(unsigned count, std::uint32_t& value) const;
        // An Exp-Golomb code as get_ue_golomb_long reads it; false for 32 zeros or more (Overlong() then says so),
        // which FFmpeg reads as a value of the 32 bits behind its 31st zero and no conforming value needs.
        bool UE(std::uint32_t& value);
        bool SkipUE(unsigned count = 1);
        // get_ue_golomb: false beyond 12 zeros, which it refuses.
        bool ShortUE(std::uint32_t& value);
        // get_se_golomb: false beyond 24 zeros, past which it may read other bits than the code's.
        bool SE(std::int32_t& value);
        // get_se_golomb_long.
        bool LongSE(std::int32_t& value);
        // The bits left before the stop bit.
        std::uint64_t BitsLeft() const;
        // At most this many more bits are read: for a part of the payload of a known size.
        void Limit(std::uint64_t bits) { m_Budget = bits; }
        // A code of 32 zeros or more was met.
        bool Overlong() const { return m_Overlong; }

    private:
        bool NextByte();
        bool CodeZeros(unsigned most, unsigned& zeros);

        unsigned char const* m_pData;
        std::uint64_t m_Size;
        std::uint64_t m_At = 0;
        unsigned m_Zeros = 0;
        unsigned m_Byte = 0;
        unsigned m_Left = 0;
        // The bytes before m_End hold the payload's bits: all 8 of each but the last, whose stop bit and the zeros
        // behind it (its m_LastFloor lowest bits) are none of them. m_Floor: the bits of the byte read that are not.
        std::uint64_t m_End = 0;
        unsigned m_LastFloor = 0;
        unsigned m_Floor = 0;
        std::uint64_t m_Budget = UINT64_MAX;
        bool m_Overlong = false;
    };

    // What a slice segment header is read with from its sequence parameter set: the picture order count's bits,
    // sample adaptive offset, the short-term reference picture sets (how many pictures each names), the long-term
    // pictures it lists, temporal motion vector prediction.
    struct ISliceFields
    {
        std::uint32_t m_PocBits = 0;
        bool m_Sao = false;
        std::uint32_t m_ShortTermSets = 0;
        std::uint8_t m_SetNames[YLimits::MaxShortTermRefPicSets] = {};
        bool m_LongTerm = false;
        std::uint32_t m_LongTermSps = 0;
        bool m_TemporalMvp = false;

        bool operator==(ISliceFields const& other) const;
    };

    // A video parameter set's payload, read as FFmpeg reads it: false when it cannot be read through
    // vps_extension_flag or FFmpeg refuses it. Its id is read first.
    static bool ReadVideoSet(IBitReader& bits, std::uint32_t& id);

    // What a sequence parameter set's payload (behind its two-byte header) says, read in order as far as it can be.
    struct ISequenceFields
    {
        std::uint32_t m_VpsId = 0;
        std::uint32_t m_Id = 0;
        std::uint32_t m_SubLayers = 0;
        // general_profile_idc, or when 0 the first profile its compatibility flags name.
        std::uint32_t m_Profile = 0;
        std::uint32_t m_Chroma = 0;
        std::uint32_t m_SeparatePlanes = 0;
        std::uint32_t m_CodedWidth = 0;
        std::uint32_t m_CodedHeight = 0;
        // The conformance window, in chroma samples, when it was read.
        bool m_WindowRead = false;
        std::uint32_t m_Left = 0, m_Right = 0, m_Top = 0, m_Bottom = 0;
        // log2 of the coding tree block's side, and of the smallest coding and transform blocks'; 0 when not read.
        std::uint64_t m_CtbLog2 = 0;
        std::uint64_t m_MinCbLog2 = 0;
        std::uint64_t m_MinTbLog2 = 0;
        bool m_IdRead = false;
        // Read through strong_intra_smoothing_enabled_flag: everything a slice segment header depends on.
        bool m_Complete = false;
        ISliceFields m_Slices;
        // Bit depths, log2_diff_max_min_luma_coding_block_size: what a picture set is read with.
        std::uint32_t m_BitDepth = 0;
        std::uint32_t m_BitDepthChroma = 0;
        std::uint32_t m_CtbLog2Diff = 0;
        // Read as far as FFmpeg reads it (through the range extension's flags) and kept: none of its checks refuses it.
        bool m_Kept = false;
    };
    // False when the fields up to the coded size cannot be read; the others are read as far as they can be.
    static bool ReadSequence(unsigned char const* payload, std::uint64_t size, ISequenceFields& fields);
    static bool ReadSequence(IBitReader& bits, ISequenceFields& fields);

    // What the walk reads of a sequence parameter set: the picture in coding tree blocks and what a slice segment
    // header or a picture parameter set is read with. Usable when FFmpeg keeps it.
    struct ISequenceReading
    {
        bool m_Usable = false;
        std::uint32_t m_VpsId = 0;
        std::uint64_t m_WidthInCtbs = 0;
        std::uint64_t m_HeightInCtbs = 0;
        unsigned m_CtbLog2 = 0;
        std::uint32_t m_Profile = 0;
        // ChromaArrayType is not 0.
        bool m_ChromaPlanes = false;
        bool m_SeparatePlanes = false;
        std::uint32_t m_BitDepth = 0;
        std::uint32_t m_BitDepthChroma = 0;
        std::uint32_t m_CtbLog2Diff = 0;
        ISliceFields m_Slices;
        // The picture FFmpeg delivers: the coded one less the conformance window (none when the window does not fit),
        // and how much of it the window crops on the left and at the top; and the coded picture, which it delivers
        // when asked to leave the window in.
        std::uint32_t m_Width = 0;
        std::uint32_t m_Height = 0;
        std::uint32_t m_LeftCrop = 0;
        std::uint32_t m_TopCrop = 0;
        std::uint32_t m_CodedWidth = 0;
        std::uint32_t m_CodedHeight = 0;

        // The pixels of the picture's coding tree blocks.
        std::uint64_t Pixels() const { return m_WidthInCtbs * m_HeightInCtbs << (2 * m_CtbLog2); }
        bool operator==(ISequenceReading const& other) const;
    };
    static ISequenceReading SequenceReading(ISequenceFields const& fields, bool read);

    // What the walk reads of a picture parameter set: the sequence set it names and what a slice segment header is
    // read with, its tiles (one without tiles) included. Usable when FFmpeg keeps it: read through its range
    // extension with a sequence set, within its checks and within the tiles any level allows.
    struct IPictureReading
    {
        bool m_Usable = false;
        std::uint32_t m_SpsId = 0;
        bool m_Dependent = false;
        bool m_OutputFlag = false;
        std::uint32_t m_ExtraBits = 0;
        std::int32_t m_InitQp = 0;
        bool m_SliceChromaQp = false;
        bool m_ChromaQpList = false;
        bool m_DeblockingOverride = false;
        bool m_DeblockingDisabled = false;
        bool m_LoopFilterAcrossSlices = false;
        bool m_TilesEnabled = false;
        bool m_Wavefronts = false;
        bool m_HeaderExtension = false;
        // The tile columns and rows as read (up to 8191 each); their sizes only within the level's bounds.
        bool m_TilesRead = false;
        std::uint32_t m_Columns = 1;
        std::uint32_t m_Rows = 1;
        // Without uniform spacing, the columns' widths and the rows' heights in coding tree blocks, but the last.
        bool m_Uniform = true;
        std::uint32_t m_Widths[YLimits::MaxTileColumns] = {};
        std::uint32_t m_Heights[YLimits::MaxTileRows] = {};

        bool Tiled() const { return m_Columns > 1 || m_Rows > 1; }
        bool TooManyTiles() const { return m_Columns > YLimits::MaxTileColumns || m_Rows > YLimits::MaxTileRows; }
        bool operator==(IPictureReading const& other) const;
    };
    // The ids (the sequence set's into the reading); false when they cannot be read or lie beyond HEVC's (FFmpeg keeps
    // no such set).
    static bool ReadPictureIds(IBitReader& bits, std::uint32_t& id, IPictureReading& reading);
    // The rest, read with the sequence set of its id that the decoder holds (null: none), as far as FFmpeg reads it.
    static void ReadPictureRest(IBitReader& bits, ISequenceReading const* sequence, IPictureReading& reading);
    // The picture set's tile boundaries on the sequence set's picture, in coding tree blocks (count + 1 of them on
    // each side, from 0 to the side), as FFmpeg sets them; none without tiles. False when its tiles do not fit.
    static bool TileGrid(ISequenceReading const& sequence, IPictureReading const& picture,
                         std::vector<std::uint64_t>& columns, std::vector<std::uint64_t>& rows);
    // Whether the picture set's tiles fit the sequence set's picture.
    static bool TilesFit(ISequenceReading const& sequence, IPictureReading const& picture);
    // How many entry points a slice segment of the picture may list.
    static std::uint64_t MostEntryPoints(ISequenceReading const& sequence, IPictureReading const& picture);

    // A slice segment header as far as it is read, in order.
    struct ISliceHeader
    {
        bool m_First = false;
        std::uint32_t m_PpsId = 0;
        bool m_Dependent = false;
        std::uint64_t m_Address = 0;
        // Of an independent segment: its slice_type, and the pictures its reference picture sets name (the header's
        // own short-term set, or the sequence set's it chooses, and its long-term entries). The header is read no
        // further than the first of these that is not intra or names a picture.
        std::uint32_t m_Type = 2;
        bool m_SetInHeader = false;
        std::uint32_t m_SetIndex = 0;
        std::uint32_t m_ShortTermNames = 0;
        std::uint64_t m_LongTermNames = 0;
        // Entry points and the bits of each offset; read no further when beyond the picture's bounds.
        std::uint64_t m_EntryPoints = 0;
        std::uint32_t m_OffsetBits = 0;

        bool NamesPictures() const { return m_ShortTermNames != 0 || m_LongTermNames != 0; }
    };
    // first_slice_segment_in_pic_flag.
    static bool ReadSliceFirst(IBitReader& bits, ISliceHeader& header);
    // no_output_of_prior_pics_flag of an intra random access point, then slice_pic_parameter_set_id.
    static bool ReadSliceParameterSet(IBitReader& bits, unsigned type, ISliceHeader& header);
    // A later segment's dependent_slice_segment_flag (where the picture set allows it) and slice_segment_address.
    static bool ReadSliceAddress(IBitReader& bits, IPictureReading const& picture, unsigned addressBits,
                                 ISliceHeader& header);
    // The rest of the header, with the sets it names; false when it cannot be read or FFmpeg refuses a field.
    static bool ReadSliceRest(IBitReader& bits, unsigned type, ISequenceReading const& sequence,
                              IPictureReading const& picture, ISliceHeader& header);

    // The messages of an SEI unit's payload (behind its header, without the zero bytes it ends in), each a payload type
    // and a payload size coded as runs of ff bytes and the payload, counted until more than `most`; false when one
    // runs past the unit's data (the bytes before the one that holds its stop bit). With `prefix`, the payloads FFmpeg
    // reads bit by bit in a prefix unit (film grain characteristics, frame packing, active parameter sets) are read
    // as it reads them too: false when one cannot be read within its payload or FFmpeg refuses it.
    static bool CountSeiMessages(unsigned char const* payload, std::uint64_t size, std::uint32_t most,
                                 std::uint32_t& count, bool prefix = false);
};
