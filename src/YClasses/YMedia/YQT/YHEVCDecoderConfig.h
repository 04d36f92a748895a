// The HEVC decoder configuration record and its parameter sets in start-code form.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <vector>

class YBuffer;

// NAL unit types as HEVC numbers them (6 bits).
enum EHevcNalUnitType : std::int32_t
{
    HEVC_NAL_TRAIL_N = 0,
    HEVC_NAL_TRAIL_R = 1,
    HEVC_NAL_IDR_W_RADL = 19,
    HEVC_NAL_IDR_N_LP = 20,
    HEVC_NAL_CRA = 21,
    HEVC_NAL_VPS = 32,
    HEVC_NAL_SPS = 33,
    HEVC_NAL_PPS = 34,
    HEVC_NAL_AUD = 35,
    HEVC_NAL_EOS = 36,
    HEVC_NAL_EOB = 37,
    HEVC_NAL_FD = 38,
    HEVC_NAL_SEI_PREFIX = 39,
    HEVC_NAL_SEI_SUFFIX = 40,
};

class YHEVCDecoderConfig
{
public:
    // One NAL unit with the type, completeness flag and reserved bit of the array that held it.
    struct INALArray
    {
        EHevcNalUnitType m_NalUnitType = HEVC_NAL_TRAIL_N;
        bool m_ArrayCompleteness = false;
        std::uint8_t m_Reserved = 0;
        std::vector<std::uint8_t> m_NalUnit;
    };

    YHEVCDecoderConfig();

    void Clear();
    // Reads one record at the buffer position, appending to the constraint flags and the NAL unit list.
    // The NAL unit arrays stop once the position has passed limitOffset.
    void Read(YBuffer& buffer, std::uint64_t limitOffset = std::numeric_limits<std::uint64_t>::max());
    // Writes the record in the layout Read takes: the fixed fields, six constraint bytes, then the
    // NAL unit arrays (consecutive units of one type, flag and reserved bit form one array).
    void Write(YBuffer& buffer) const;
    // Writes 00 00 00 01 and the first NAL unit of the type at the output's position; false when none.
    bool GetParameterSet(EHevcNalUnitType type, YBuffer& output) const;

    void Dump(std::ostream& os) const;

    std::uint8_t m_ConfigurationVersion;
    std::uint8_t m_GeneralProfileSpace;
    std::uint8_t m_GeneralTierFlag;
    std::uint8_t m_GeneralProfileIdc;
    std::uint32_t m_GeneralProfileCompatibilityFlags;
    std::vector<std::uint8_t> m_GeneralConstraintIndicatorFlags;
    std::uint8_t m_GeneralLevelIdc;
    std::uint8_t m_Reserved1;
    std::uint16_t m_MinSpatialSegmentationIdc;
    std::uint8_t m_Reserved2;
    std::uint8_t m_ParallelismType;
    std::uint8_t m_Reserved3;
    std::uint8_t m_ChromaFormat;
    std::uint8_t m_Reserved4;
    std::uint8_t m_BitDepthLumaMinus8;
    std::uint8_t m_Reserved5;
    std::uint8_t m_BitDepthChromaMinus8;
    std::uint16_t m_AvgFrameRate;
    std::uint8_t m_ConstantFrameRate;
    std::uint8_t m_NumTemporalLayers;
    std::uint8_t m_TemporalIdNested;
    std::uint8_t m_LengthSizeMinusOne;
    std::vector<INALArray> m_NalArrays;
};
