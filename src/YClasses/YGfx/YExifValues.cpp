/*
 * Turns parsed directory entries into typed values and text. Get picks the directory that answers
 * for a tag and passes its entry to GetTagData, which decodes it by format into an ITagValue;
 * Print runs the same decoding over every entry. Small values come from the entry itself, while
 * doubles and rationals are read from the shared buffer at an offset from the TIFF header, which
 * moves the buffer's position. Exceptions in GetTagData and Get are logged and become false.
 */
#include "YGfx/YExif.h"

#include "YBuffer/YBuffer.h"
#include "YGfx/YExifInternal.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"

#include <cstring>

using namespace YExifInternal;

// m_Format is left alone here; GetTagData sets it right after clearing.
void YExif::ITagValue::Clear()
{
    m_Values.clear();
    m_Rationals.clear();
}

// Rationals appear as pairs, such as 72 / 1, 300 / 1. No separator is put between the two lists,
// since GetTagData fills just one of them for a given format.
std::wstring YExif::ITagValue::ToStr() const
{
    std::wstring out;
    bool first = true;
    for (auto const& r : m_Rationals)
    {
        if (!first)
            out += L", ";
        first = false;
        out += r.first.Get(L"READ_FAILED") + L" / " + r.second.Get(L"READ_FAILED");
    }
    first = true;
    for (auto const& v : m_Values)
    {
        if (!first)
            out += L", ";
        first = false;
        out += v.Get(L"READ_FAILED");
    }
    return out;
}

bool YExif::GetTagData(ITag const& tag, ITagValue& value) const
{
    try
    {
        // Clearing first keeps an earlier result from mixing with this one. If a read fails
        // halfway through a list, the elements decoded so far stay in value, so its content counts
        // only when the result is true.
        value.Clear();
        value.m_Format = static_cast<YExifDefs::IEIDFDataFormat>(tag.m_Type);
        switch (tag.m_Type)
        {
        case YExifDefs::IE_Fmt_Byte:
            value.m_Values.emplace_back(static_cast<unsigned char>(tag.ValueU8()));
            return true;
        case YExifDefs::IE_Fmt_Short:
            value.m_Values.emplace_back(static_cast<unsigned short>(tag.ValueU16()));
            return true;
        case YExifDefs::IE_Fmt_Long:
            value.m_Values.emplace_back(static_cast<unsigned int>(tag.ValueU32()));
            return true;
        case YExifDefs::IE_Fmt_SByte:
            value.m_Values.emplace_back(static_cast<char>(tag.ValueU8()));
            return true;
        case YExifDefs::IE_Fmt_SShort:
            // The signed formats reuse the unsigned accessors and reinterpret the bits: 0xFFFF
            // becomes -1.
            value.m_Values.emplace_back(static_cast<short>(tag.ValueU16()));
            return true;
        case YExifDefs::IE_Fmt_SLong:
            value.m_Values.emplace_back(static_cast<int>(tag.ValueU32()));
            return true;
        case YExifDefs::IE_Fmt_Float: {
            float f = 0;
            std::uint32_t const bits = tag.ValueU32();
            // The bits are copied, not converted: 0x3F800000 gives 1.0, where a cast would give
            // the integer's value.
            std::memcpy(&f, &bits, sizeof f);
            value.m_Values.emplace_back(f);
            return true;
        }
        case YExifDefs::IE_Fmt_Undefined:
            // Up to four bytes stand in the value field itself. The string is built with an
            // explicit length, so zero bytes are kept: 30 32 33 30 gives the text 0230.
            if (tag.m_Count > 4)
                return false;
            value.m_Values.emplace_back(std::string(reinterpret_cast<char const*>(tag.m_Value), tag.m_Count));
            return true;
        case YExifDefs::IE_Fmt_Ascii:
            value.m_Values.emplace_back(ReadStr(tag));
            return true;
        case YExifDefs::IE_Fmt_Double:
        case YExifDefs::IE_Fmt_Rational:
        case YExifDefs::IE_Fmt_SRational: {
            // The limit is tested before the loop, as the count comes from the file and decides
            // how many elements are stored. A count of 0 passes and gives true with empty lists.
            if (tag.m_Count > YLimits::MaxExifValueCount)
            {
                YLogLine(LOG_CH_ERROR) << L"YExif::Get data - FAILED - count too big - " << tag.m_Count
                                       << L" - fromat - " << tag.m_Type;
                return false;
            }
            // Values behind an offset need the buffer of a successful parse.
            if (m_pBuffer == nullptr)
                return false;
            YBuffer& buffer = *m_pBuffer;
            // The offset is untrusted: a checked seek from the TIFF start, in 64 bits.
            buffer.SeekRead(m_TIFFOffset, tag.ValueU32());
            bool const big = m_Endianness == YMemTools::IE_BigEndian;
            for (std::uint32_t i = 0; i < tag.m_Count; ++i)
            {
                if (tag.m_Type == YExifDefs::IE_Fmt_Double)
                {
                    std::uint8_t bytes[8];
                    RequireBytes(buffer, 8);
                    buffer.Read(bytes, 8);
                    // The copy into d needs the bytes in the host's little-endian order, so
                    // big-endian data is turned round: 3F F0 and six zeros give 1.0.
                    if (big)
                        std::reverse(bytes, bytes + 8);
                    double d = 0;
                    std::memcpy(&d, bytes, 8);
                    value.m_Values.emplace_back(d);
                    continue;
                }
                // Numerator comes first, then denominator. For signed rationals both are
                // reinterpreted: FF FF FF FF over 3 becomes -1 / 3. A denominator of 0 is kept, as
                // nothing is divided here.
                std::uint32_t const num = ReadU32(buffer, m_Endianness);
                std::uint32_t const den = ReadU32(buffer, m_Endianness);
                if (tag.m_Type == YExifDefs::IE_Fmt_Rational)
                    value.m_Rationals.emplace_back(YMetaData(static_cast<unsigned int>(num)),
                                                   YMetaData(static_cast<unsigned int>(den)));
                else
                    value.m_Rationals.emplace_back(YMetaData(static_cast<int>(num)), YMetaData(static_cast<int>(den)));
            }
            return true;
        }
        default:
            YLogLine(LOG_CH_ERROR) << L"YExif::Get data - FAILED - unknown data type - " << tag.m_Type;
            return false;
        }
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

bool YExif::Get(YExifDefs::IEExifTag tag, ITagValue& value) const
{
    try
    {
        // A tag is answered by the directory that defines it: the GPS tags by the GPS IFD alone, whatever other
        // directories hold those numbers (an Interop directory's index and version are tags 1 and 2); the others by
        // the chain and the Exif sub-IFD, in that order.
        std::uint16_t const number = static_cast<std::uint16_t>(tag);
        if (number <= YExifDefs::Tag_GPSHPositioningError)
        {
            ITag const* entry = FindInGPSIFD(number);
            return entry != nullptr && GetTagData(*entry, value);
        }
        bool const hasGPS = HasUsableGPSIFD();
        for (std::size_t i = 0; i < m_IFDs.size(); ++i)
        {
            if (hasGPS && i == m_GPSIFDIndex)
                continue;
            // The first directory with the tag decides, even if its value cannot be decoded: a tag
            // in both IFD0 and IFD1 is answered by IFD0. If no directory has it, value keeps its
            // former content.
            if (ITag const* entry = m_IFDs[i].Find(number))
                return GetTagData(*entry, value);
        }
        return false;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

std::wstring YExif::Print() const
{
    std::wstring out;
    for (std::size_t i = 0; i < m_IFDs.size(); ++i)
    {
        // The offset is tested as well because 0 means the directory is absent; an index of 0
        // alone would put the heading on IFD0.
        if (m_SubIFDOffset != 0 && i == m_SubIFDIndex)
            out += L"SUB IFD\r\n";
        if (m_GPSIFDOffset != 0 && i == m_GPSIFDIndex)
            out += L"GPS IFD\r\n";
        for (auto const& entry : m_IFDs[i].m_Tags)
        {
            ITagValue value;
            // An entry that cannot be decoded keeps its line, with READ_FAILED in place of the
            // value, and the listing goes on.
            bool const ok = GetTagData(entry.second, value);
            out += entry.second.ToStr() + L" - " + (ok ? value.ToStr() : std::wstring(L"READ_FAILED")) + L"\r\n";
        }
    }
    return out;
}
