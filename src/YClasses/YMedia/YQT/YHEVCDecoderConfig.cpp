/*
 * Converts the HEVC decoder configuration record between its packed big-endian form and plain
 * fields, one per bit group. Read unpacks the fixed part with shifts and masks, then flattens the
 * nested NAL unit arrays into m_NalArrays, each unit carrying a copy of its array's header bits.
 * Write packs the same fields back and rebuilds the arrays by grouping neighbouring units whose
 * header bits match, so the order of m_NalArrays decides how many arrays come out. GetParameterSet
 * searches that same flat list.
 */
#include "YMedia/YQT/YHEVCDecoderConfig.h"

#include "YBuffer/YBuffer.h"
#include "YMedia/YQT/YQT_Exception.h"

#include <ostream>

YHEVCDecoderConfig::YHEVCDecoderConfig()
{
    Clear();
}

// The reserved fields start as all ones rather than zero: Write masks each to its own width, so a
// cleared record is written with its reserved bits set. For example m_Reserved1 = 0xFF gives 0xF
// in the top four bits of its word.
void YHEVCDecoderConfig::Clear()
{
    m_ConfigurationVersion = 0;
    m_GeneralProfileSpace = 0;
    m_GeneralTierFlag = 0;
    m_GeneralProfileIdc = 0;
    m_GeneralProfileCompatibilityFlags = 0;
    m_GeneralConstraintIndicatorFlags.clear();
    m_GeneralLevelIdc = 0;
    m_Reserved1 = 0xFF;
    m_MinSpatialSegmentationIdc = 0;
    m_Reserved2 = 0xFF;
    m_ParallelismType = 0;
    m_Reserved3 = 0xFF;
    m_ChromaFormat = 0;
    m_Reserved4 = 0xFF;
    m_BitDepthLumaMinus8 = 0;
    m_Reserved5 = 0xFF;
    m_BitDepthChromaMinus8 = 0;
    m_AvgFrameRate = 0;
    m_ConstantFrameRate = 0;
    m_NumTemporalLayers = 0;
    m_TemporalIdNested = 0;
    m_LengthSizeMinusOne = 0;
    m_NalArrays.clear();
}

void YHEVCDecoderConfig::Read(YBuffer& buffer, std::uint64_t limitOffset)
{
    std::uint8_t byte = 0;
    std::uint16_t word = 0;

    // The order of the reads is the layout of the record. Each packed byte or word is read whole
    // and then split from its high bits down; a first packed byte of 0x21, for instance, gives
    // profile space 0, tier flag 1 and profile 1.
    buffer.ReadTBE(m_ConfigurationVersion);
    buffer.ReadTBE(byte);
    m_GeneralProfileSpace = byte >> 6;
    m_GeneralTierFlag = (byte >> 5) & 1;
    m_GeneralProfileIdc = byte & 0x1F;
    buffer.ReadTBE(m_GeneralProfileCompatibilityFlags);
    for (int i = 0; i < 6; ++i)
    {
        buffer.ReadTBE(byte);
        m_GeneralConstraintIndicatorFlags.push_back(byte);
    }
    buffer.ReadTBE(m_GeneralLevelIdc);
    buffer.ReadTBE(word);
    m_Reserved1 = static_cast<std::uint8_t>(word >> 12);
    m_MinSpatialSegmentationIdc = word & 0x0FFF;
    buffer.ReadTBE(byte);
    m_Reserved2 = byte >> 2;
    m_ParallelismType = byte & 3;
    buffer.ReadTBE(byte);
    m_Reserved3 = byte >> 2;
    m_ChromaFormat = byte & 3;
    // One word carries both bit depths, each under five reserved bits. 0xFAFA splits into reserved
    // 0x1F, luma 2, reserved 0x1F, chroma 2, which means 10 bits for both.
    buffer.ReadTBE(word);
    m_Reserved4 = static_cast<std::uint8_t>(word >> 11);
    m_BitDepthLumaMinus8 = (word >> 8) & 7;
    m_Reserved5 = static_cast<std::uint8_t>((word >> 3) & 0x1F);
    m_BitDepthChromaMinus8 = word & 7;
    buffer.ReadTBE(m_AvgFrameRate);
    buffer.ReadTBE(byte);
    m_ConstantFrameRate = byte >> 6;
    m_NumTemporalLayers = (byte >> 3) & 7;
    m_TemporalIdNested = (byte >> 2) & 1;
    m_LengthSizeMinusOne = byte & 3;

    std::uint8_t arrays = 0;
    buffer.ReadTBE(arrays);
    // The limit is tested only between arrays and between units, so a unit that has been started
    // is read whole even when it ends beyond limitOffset. An array with no units leaves no entry
    // in m_NalArrays.
    for (unsigned a = 0; a < arrays && buffer.CurrentOffset() <= limitOffset; ++a)
    {
        buffer.ReadTBE(byte);
        std::uint16_t units = 0;
        buffer.ReadTBE(units);
        for (unsigned u = 0; u < units && buffer.CurrentOffset() <= limitOffset; ++u)
        {
            std::uint16_t length = 0;
            buffer.ReadTBE(length);
            INALArray entry;
            // The array's header byte is decoded again for each unit, because the flat list has no
            // array object to hold it. 0xA1 gives completeness true, reserved 0 and type 33, an
            // SPS.
            entry.m_ArrayCompleteness = (byte & 0x80) != 0;
            entry.m_Reserved = (byte >> 6) & 1;
            entry.m_NalUnitType = static_cast<EHevcNalUnitType>(byte & 0x3F);
            // The unit must be there before its bytes are allocated.
            if (length > buffer.Size() - std::min(buffer.CurrentOffset(), buffer.Size()))
                throw YBuffer::IException(E_IOE_ReadOverflow,
                                          "NAL unit past the end of the buffer - length - " + std::to_string(length),
                                          buffer.CurrentOffset(), "Read", Y_SRC_FILE, __LINE__);
            entry.m_NalUnit.resize(length);
            if (length)
                buffer.Read(entry.m_NalUnit.data(), length);
            m_NalArrays.push_back(std::move(entry));
        }
    }
}

// The values are masked to their widths before they are packed, so an oversized field loses its
// high bits instead of spilling into its neighbour. The two size checks throw after earlier parts
// of the record have been written, so the output holds a partial record when this throws.
void YHEVCDecoderConfig::Write(YBuffer& buffer) const
{
    buffer.WriteTBE(m_ConfigurationVersion);
    buffer.WriteTBE(static_cast<std::uint8_t>(((m_GeneralProfileSpace & 3) << 6) | ((m_GeneralTierFlag & 1) << 5) |
                                              (m_GeneralProfileIdc & 0x1F)));
    buffer.WriteTBE(m_GeneralProfileCompatibilityFlags);
    // The record has room for exactly six constraint bytes: missing ones are written as zero and
    // those after the sixth are ignored.
    for (std::size_t i = 0; i < 6; ++i)
    {
        std::uint8_t const flags =
            i < m_GeneralConstraintIndicatorFlags.size() ? m_GeneralConstraintIndicatorFlags[i] : 0;
        buffer.WriteTBE(flags);
    }
    buffer.WriteTBE(m_GeneralLevelIdc);
    buffer.WriteTBE(static_cast<std::uint16_t>(((m_Reserved1 & 0xF) << 12) | (m_MinSpatialSegmentationIdc & 0x0FFF)));
    buffer.WriteTBE(static_cast<std::uint8_t>(((m_Reserved2 & 0x3F) << 2) | (m_ParallelismType & 3)));
    buffer.WriteTBE(static_cast<std::uint8_t>(((m_Reserved3 & 0x3F) << 2) | (m_ChromaFormat & 3)));
    buffer.WriteTBE(static_cast<std::uint16_t>(((m_Reserved4 & 0x1F) << 11) | ((m_BitDepthLumaMinus8 & 7) << 8) |
                                               ((m_Reserved5 & 0x1F) << 3) | (m_BitDepthChromaMinus8 & 7)));
    buffer.WriteTBE(m_AvgFrameRate);
    buffer.WriteTBE(static_cast<std::uint8_t>(((m_ConstantFrameRate & 3) << 6) | ((m_NumTemporalLayers & 7) << 3) |
                                              ((m_TemporalIdNested & 1) << 2) | (m_LengthSizeMinusOne & 3)));

    // Consecutive units that share type, completeness flag and reserved bit form one array.
    auto sameArray = [](INALArray const& a, INALArray const& b) {
        return a.m_NalUnitType == b.m_NalUnitType && a.m_ArrayCompleteness == b.m_ArrayCompleteness &&
               a.m_Reserved == b.m_Reserved;
    };
    std::vector<std::pair<std::size_t, std::size_t>> groups;
    // Each group is a half-open index range [i, j). It is capped at 0xFFFF units because the unit
    // count is a 16-bit field: 70000 alike units become one group of 65535 and one of 4465. Alike
    // units that are not neighbours stay in separate groups.
    for (std::size_t i = 0; i < m_NalArrays.size();)
    {
        std::size_t j = i + 1;
        while (j < m_NalArrays.size() && j - i < 0xFFFF && sameArray(m_NalArrays[i], m_NalArrays[j]))
            ++j;
        groups.emplace_back(i, j);
        i = j;
    }
    // The array count is a single byte, so the groups must be counted before any array is written.
    if (groups.size() > 0xFF)
        YQT_THROW("NAL unit array count > 8bit", YQT_Error::WriteSizeTooBig, buffer.CurrentOffset(), "hvcC");
    buffer.WriteTBE(static_cast<std::uint8_t>(groups.size()));
    for (auto const& group : groups)
    {
        INALArray const& first = m_NalArrays[group.first];
        buffer.WriteTBE(static_cast<std::uint8_t>((first.m_ArrayCompleteness ? 0x80 : 0) |
                                                  ((first.m_Reserved & 1) << 6) |
                                                  (static_cast<unsigned>(first.m_NalUnitType) & 0x3F)));
        buffer.WriteTBE(static_cast<std::uint16_t>(group.second - group.first));
        for (std::size_t i = group.first; i < group.second; ++i)
        {
            std::vector<std::uint8_t> const& unit = m_NalArrays[i].m_NalUnit;
            // The length prefix of a unit is 16 bits wide; a longer unit would be cut by the cast
            // and every later unit misplaced.
            if (unit.size() > 0xFFFF)
                YQT_THROW("NAL unit length > 16bit", YQT_Error::WriteSizeTooBig, buffer.CurrentOffset(), "hvcC");
            buffer.WriteTBE(static_cast<std::uint16_t>(unit.size()));
            if (!unit.empty())
                buffer.Write(unit.data(), unit.size());
        }
    }
}

// Later units of the same type are ignored, and nothing is written when no entry matches. A
// matching entry without bytes still yields the start code and true.
bool YHEVCDecoderConfig::GetParameterSet(EHevcNalUnitType type, YBuffer& output) const
{
    for (INALArray const& entry : m_NalArrays)
    {
        if (entry.m_NalUnitType != type)
            continue;
        output.WriteTBE(static_cast<std::uint32_t>(1));
        if (!entry.m_NalUnit.empty())
            output.Write(entry.m_NalUnit.data(), entry.m_NalUnit.size());
        return true;
    }
    return false;
}

void YHEVCDecoderConfig::Dump(std::ostream& os) const
{
    // The 8-bit fields are widened first, since a stream would print them as characters.
    os << " profile " << unsigned(m_GeneralProfileIdc) << " level " << unsigned(m_GeneralLevelIdc) << " chroma "
       << unsigned(m_ChromaFormat) << " depth " << (8u + m_BitDepthLumaMinus8) << '/' << (8u + m_BitDepthChromaMinus8)
       << " nal";
    for (INALArray const& entry : m_NalArrays)
        os << ' ' << static_cast<int>(entry.m_NalUnitType) << ':' << entry.m_NalUnit.size();
}
