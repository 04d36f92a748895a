// GPS position of an EXIF block: latitude, longitude and altitude of the GPS IFD.
#include "YGfx/YExif.h"
#include "YGfx/YExifInternal.h"

#include "YBuffer/YBuffer.h"
#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"

#include <cmath>

using namespace YExifInternal;

namespace
{
// Each value tag directly follows the tag of its reference, which carries the hemisphere or the
// side of sea level.
constexpr std::uint16_t kLatitudeRef = 1;
constexpr std::uint16_t kLatitude = 2;
constexpr std::uint16_t kLongitudeRef = 3;
constexpr std::uint16_t kLongitude = 4;
constexpr std::uint16_t kAltitudeRef = 5;
constexpr std::uint16_t kAltitude = 6;

// A zero denominator gives 0 instead of infinity or NaN, so a 0/0 pair counts as zero.
double Quotient(std::uint32_t numerator, std::uint32_t denominator)
{
    return denominator == 0 ? 0.0 : double(numerator) / double(denominator);
}
} // namespace

// FindInGPSIFD indexes m_IFDs without a check of its own and relies on this test. An offset of 0
// means that no GPS IFD was found.
bool YExif::HasUsableGPSIFD() const
{
    // IFD0 never counts as the GPS IFD.
    return m_GPSIFDOffset != 0 && m_GPSIFDIndex != 0 && m_GPSIFDIndex < m_IFDs.size();
}

// Null stands both for a missing GPS IFD and for a missing tag, so callers need only one test.
YExif::ITag const* YExif::FindInGPSIFD(std::uint16_t tag) const
{
    return HasUsableGPSIFD() ? m_IFDs[m_GPSIFDIndex].Find(tag) : nullptr;
}

// Looks at the entry's type alone. The numbers are not read, so GetLongitude can still return an
// unset value when they lie outside the buffer.
bool YExif::HasLongitude() const
{
    ITag const* tag = FindInGPSIFD(kLongitude);
    return tag != nullptr && tag->m_Type == YExifDefs::IE_Fmt_Rational;
}

bool YExif::HasLatitude() const
{
    ITag const* tag = FindInGPSIFD(kLatitude);
    return tag != nullptr && tag->m_Type == YExifDefs::IE_Fmt_Rational;
}

bool YExif::HasAltitude() const
{
    ITag const* tag = FindInGPSIFD(kAltitude);
    return tag != nullptr && tag->m_Type == YExifDefs::IE_Fmt_Rational;
}

YGPSValue YExif::GetLongitude() const
{
    return GetGPSValue(IE_GPS_Longitude);
}

YGPSValue YExif::GetLatitude() const
{
    return GetGPSValue(IE_GPS_Latitude);
}

// Reads the position in two steps: three rationals for degrees, minutes and seconds, then the
// hemisphere letters. The numbers come from unsigned fields and are never negative; the direction
// is held only in m_Reference.
YGPSValue YExif::GetGPSValue(EGPSValueType type) const
{
    try
    {
        if (m_pBuffer == nullptr || !HasUsableGPSIFD())
            return YGPSValue();
        std::uint16_t valueTag = 0;
        std::uint16_t referenceTag = 0;
        char positive = 0;
        char negative = 0;
        switch (type)
        {
        case IE_GPS_Longitude:
            valueTag = kLongitude;
            referenceTag = kLongitudeRef;
            positive = 'E';
            negative = 'W';
            break;
        case IE_GPS_Latitude:
            valueTag = kLatitude;
            referenceTag = kLatitudeRef;
            positive = 'N';
            negative = 'S';
            break;
        default:
            Y_THROW("Unknown GPS value type", static_cast<int>(type));
        }
        ITag const* entry = FindInGPSIFD(valueTag);
        if (entry == nullptr || entry->m_Type != YExifDefs::IE_Fmt_Rational)
            return YGPSValue();

        YBuffer& buffer = *m_pBuffer;
        // Three rationals, whatever the count says; the offset is untrusted.
        buffer.SeekRead(m_TIFFOffset, entry->ValueU32());
        // Three rationals of two 4-byte numbers each make 24 bytes.
        RequireBytes(buffer, 24);
        // Numerators sit at even indexes and denominators at odd ones: degrees in 0 and 1, minutes
        // in 2 and 3, seconds in 4 and 5.
        std::uint32_t n[6];
        for (auto& v : n)
            v = ReadU32(buffer, m_Endianness);

        YGPSValue value;
        // Whole minutes (denominator 1) or a non-zero seconds numerator mean that the three parts
        // can be taken as written: 48/1, 30/1, 15/1 gives 48, 30, 15.
        if (n[3] == 1 || n[4] != 0)
        {
            value.m_Degrees = Quotient(n[0], n[1]);
            value.m_Minutes = Quotient(n[2], n[3]);
            value.m_Seconds = Quotient(n[4], n[5]);
        }
        else
        {
            // Minutes written as a fraction and no seconds: the fraction becomes seconds.
            double const minutes = Quotient(n[2], n[3]);
            // 48/1, 3075/100, 0/1 has 30.75 minutes, which becomes 30 minutes and 0.75 * 60 = 45
            // seconds.
            value.m_Degrees = Quotient(n[0], n[1]);
            value.m_Minutes = std::floor(minutes);
            value.m_Seconds = (minutes - std::floor(minutes)) * 60.0;
        }

        // Without a usable reference the numbers are still returned, with no hemisphere set here.
        ITag const* ref = FindInGPSIFD(referenceTag);
        if (ref == nullptr || ref->m_Type != YExifDefs::IE_Fmt_Ascii)
            return value;

        // Each pass reads two bytes from the entry's value field on; the count is untrusted, so the whole
        // span must lie inside the buffer before the first pass.
        buffer.SeekRead(ref->m_EntryOffset, 8);
        // The product is formed in 64 bits; in 32 bits a count of 0x80000000 would wrap to 0 and
        // pass the check.
        RequireBytes(buffer, 2ull * ref->m_Count);
        std::string reference;
        for (std::uint32_t i = 0; i < ref->m_Count; ++i)
        {
            std::string text;
            buffer.ReadStr(text, 2, false);
            text = YStringTools::ToUpperCaseAZ(text);
            if (text.empty())
                continue;
            // The text is already upper case, so "n" counts as "N". Letters of the other axis do
            // not match and go on to the number test.
            if (text[0] == positive || text[0] == negative)
            {
                reference += text[0];
                continue;
            }
            // A reference may also be written as a number: 1 or more is taken as east or north,
            // below 0 as west or south, and 0 adds nothing.
            int const number = YStringTools::StrTo<int>(text, 0);
            if (number >= 1)
                reference += positive;
            else if (number < 0)
                reference += negative;
        }
        value.m_Reference = reference;
        return value;
    }
    catch (YException& e)
    {
        // A failure at the reference also drops the numbers already read, so callers do not get
        // half a position.
        LogException(LOG_CH_ERROR, false, e, "GetGPSValue", Y_SRC_FILE, __LINE__);
        return YGPSValue();
    }
}

// Altitude is one unsigned rational, with its side of sea level kept apart: 1205/10 with a
// reference byte of 1 gives 120.5 and m_AboveSeaLevel false.
YGPSAltitude YExif::GetAltitude() const
{
    try
    {
        if (m_pBuffer == nullptr)
            return YGPSAltitude();
        ITag const* entry = FindInGPSIFD(kAltitude);
        if (entry == nullptr || entry->m_Type != YExifDefs::IE_Fmt_Rational)
            return YGPSAltitude();

        YBuffer& buffer = *m_pBuffer;
        // A rational takes 8 bytes and cannot fit the 4-byte value field, so the field holds an
        // offset, counted from the TIFF header.
        buffer.SeekRead(m_TIFFOffset, entry->ValueU32());
        RequireBytes(buffer, 8);
        std::uint32_t const numerator = ReadU32(buffer, m_Endianness);
        std::uint32_t const denominator = ReadU32(buffer, m_Endianness);

        YGPSAltitude altitude;
        // The default, kept when the reference is missing, has another type or has a count other
        // than 1.
        altitude.m_AboveSeaLevel = true;
        altitude.m_Altitude = Quotient(numerator, denominator);

        ITag const* ref = FindInGPSIFD(kAltitudeRef);
        if (ref != nullptr && ref->m_Type == YExifDefs::IE_Fmt_Byte)
        {
            if (ref->m_Count == 1)
            {
                // m_EntryOffset is a position in the buffer itself, so no TIFF offset is added.
                // The 8 skips tag, type and count (2 + 2 + 4 bytes) to reach the value field,
                // where a single byte is stored directly.
                buffer.SeekRead(ref->m_EntryOffset, 8);
                std::uint8_t below = 0;
                buffer.Read(&below, 1);
                altitude.m_AboveSeaLevel = below == 0;
            }
            else
                YLogLine(LOG_CH_WARNING) << "YEXIF - altitude reference - incorrect value count - " << ref->m_Count;
        }
        return altitude;
    }
    catch (YException& e)
    {
        LogException(LOG_CH_ERROR, false, e, "GetAltitude", Y_SRC_FILE, __LINE__);
        return YGPSAltitude();
    }
}
