/*
 * Converts parsed EXIF values into PROPVARIANTs. ToPropVariant is the entry: it takes a single
 * plain value, a single rational or a list of rationals, and picks the variant type from the
 * stored format. The two date tags take a detour through DateToPropVariant, which yields a
 * FILETIME in UTC. A rational is not divided but packed into one 64-bit integer, so no precision
 * is lost. GetRationalLONGLONG offers the same packing to other code for the two 64-bit types
 * instantiated here.
 */
#include "YWICHEICPropertyValues.h"

#include "YLogger/YLogger.h"
#include "YMetaData/YMetaData.h"
#include "YTime/YDateTime2.h"
#include "com/PropVarUtil.h"
#include "wic/WinCodec.h"

#include <cctype>
#include <cstdint>
#include <string>

namespace
{
// A value that cannot be read as N becomes 0 and is not reported; out is reset in case the failed
// read changed it.
template <class N> N Number(YMetaData const& value)
{
    N out = 0;
    if (!value.GetRef(out))
        out = 0;
    return out;
}

// The denominator is widened before the shift, as shifting a 32-bit value by 32 is undefined.
// 1/125 becomes 0x0000007D00000001.
template <class T> T Pack(std::uint32_t numerator, std::uint32_t denominator)
{
    return static_cast<T>(static_cast<std::uint64_t>(numerator) | (static_cast<std::uint64_t>(denominator) << 32));
}

// Each step can refuse the text with E_FAIL, and pv is written only by the last one.
HRESULT DateToPropVariant(YExifDefs::IEExifTag tag, YMetaData const& value, PROPVARIANT* pv)
{
    std::string text = value.Get(std::string());
    // This tag carries a date without a time, so midnight UTC is added before parsing.
    if (tag == YExifDefs::Tag_GPSDateStamp)
        text = YWICHEICPropertyValues::CompleteGPSDate(text);
    YDateTime2 date;
    if (!YExif::DateFromStr(text, true, date))
        return E_FAIL;
    YDateTime2 utc;
    // FILETIME counts in UTC by convention, so the parsed moment is converted first.
    if (!date.GetUTC(utc))
        return E_FAIL;
    FILETIME ft{};
    if (!utc.To(ft))
        return E_FAIL;
    return InitPropVariantFromFileTime(&ft, pv);
}
} // namespace

template <class T>
bool GetRationalLONGLONG(YExifDefs::IEIDFDataFormat format, std::pair<YMetaData, YMetaData> const& pair, T& out)
{
    switch (format)
    {
    case YExifDefs::IE_Fmt_Rational:
        out = Pack<T>(Number<unsigned int>(pair.first), Number<unsigned int>(pair.second));
        return true;
    case YExifDefs::IE_Fmt_SRational:
        // Going through an unsigned 32-bit type stops a negative numerator from spreading its sign
        // into the denominator's half: -1/3 becomes 0x00000003FFFFFFFF.
        out = Pack<T>(static_cast<std::uint32_t>(Number<int>(pair.first)),
                      static_cast<std::uint32_t>(Number<int>(pair.second)));
        return true;
    default:
        YLogLine(LOG_CH_ERROR) << "GetRational - FAILED - Unknown or unexpected EXIF data format - "
                               << static_cast<unsigned>(format);
        return false;
    }
}

// The format is shared by all pairs, so a wrong one fails at the first pair with nothing appended.
// An empty list succeeds whatever the format.
template <class T>
bool GetRationalLONGLONG(YExifDefs::IEIDFDataFormat format, YExif::ITagValue& value, std::vector<T>& out)
{
    for (auto const& pair : value.m_Rationals)
    {
        T packed = 0;
        if (!GetRationalLONGLONG(format, pair, packed))
            return false;
        out.push_back(packed);
    }
    return true;
}

// The template bodies live in this file and the header declares these instances extern, so use
// with any other type would fail to link.
template bool GetRationalLONGLONG<unsigned long long>(YExifDefs::IEIDFDataFormat,
                                                      std::pair<YMetaData, YMetaData> const&, unsigned long long&);
template bool GetRationalLONGLONG<long long>(YExifDefs::IEIDFDataFormat, std::pair<YMetaData, YMetaData> const&,
                                             long long&);
template bool GetRationalLONGLONG<unsigned long long>(YExifDefs::IEIDFDataFormat, YExif::ITagValue&,
                                                      std::vector<unsigned long long>&);
template bool GetRationalLONGLONG<long long>(YExifDefs::IEIDFDataFormat, YExif::ITagValue&, std::vector<long long>&);

namespace YWICHEICPropertyValues
{
std::string CompleteGPSDate(std::string const& text)
{
    std::string date = text;
    // EXIF text often ends in a NUL or padding, which would spoil the length test below.
    while (!date.empty() && (date.back() == '\0' || date.back() == ' '))
        date.pop_back();
    // Anything but ten characters is returned as it came, including the trimmed ending.
    if (date.size() != 10)
        return text;
    for (std::size_t i = 0; i < date.size(); ++i)
    {
        // In "2023:05:14" the separators sit at indexes 4 and 7. Only the shape is tested, not the
        // range of month or day; the result is "2023:05:14 00:00:00 Z".
        bool separator = i == 4 || i == 7;
        char c = date[i];
        // The cast matters: isdigit is undefined for negative values, which a plain char above 127
        // can have.
        if (separator ? (c != ':' && c != '-' && c != '/') : !std::isdigit(static_cast<unsigned char>(c)))
            return text;
    }
    return date + " 00:00:00 Z";
}

// Plain values are looked at before rationals. Where no format matches, pv stays as the caller
// cleared it.
HRESULT ToPropVariant(YExifDefs::IEExifTag tag, YExif::ITagValue& value, PROPVARIANT* pv)
{
    auto const format = static_cast<YExifDefs::IEIDFDataFormat>(value.m_Format);
    if (value.m_Values.size() == 1)
    {
        YMetaData const& v = value.m_Values.front();
        switch (format)
        {
        // Bytes are widened to VT_UI4, so clients see the same type as for a long.
        case YExifDefs::IE_Fmt_Byte:
            pv->vt = VT_UI4;
            pv->ulVal = Number<unsigned char>(v);
            return S_OK;
        case YExifDefs::IE_Fmt_Ascii:
            if (tag == YExifDefs::Tag_DATETIME_ORIGINAL || tag == YExifDefs::Tag_GPSDateStamp)
                return DateToPropVariant(tag, v, pv);
            // The temporary string lives until the call returns, and the variant gets its own
            // copy.
            return InitPropVariantFromString(v.Get(std::wstring()).c_str(), pv);
        // Undefined data is handed out as text, which suits tags such as the EXIF version with its
        // four digit characters.
        case YExifDefs::IE_Fmt_Undefined:
            return InitPropVariantFromString(v.Get(std::wstring()).c_str(), pv);
        case YExifDefs::IE_Fmt_Short:
            pv->vt = VT_UI2;
            pv->uiVal = Number<unsigned short>(v);
            return S_OK;
        case YExifDefs::IE_Fmt_Long:
            pv->vt = VT_UI4;
            pv->ulVal = Number<unsigned int>(v);
            return S_OK;
        case YExifDefs::IE_Fmt_SByte:
            pv->vt = VT_I4;
            // Whether plain char is signed depends on the platform; the cast makes byte 0xFF read
            // as -1 everywhere.
            pv->lVal = static_cast<signed char>(Number<char>(v));
            return S_OK;
        case YExifDefs::IE_Fmt_SShort:
            pv->vt = VT_I2;
            pv->iVal = Number<short>(v);
            return S_OK;
        case YExifDefs::IE_Fmt_SLong:
            pv->vt = VT_I4;
            pv->lVal = Number<int>(v);
            return S_OK;
        // Floats are widened to VT_R8, so both floating formats reach clients as one type.
        case YExifDefs::IE_Fmt_Float:
            pv->vt = VT_R8;
            pv->dblVal = Number<float>(v);
            return S_OK;
        case YExifDefs::IE_Fmt_Double:
            pv->vt = VT_R8;
            pv->dblVal = Number<double>(v);
            return S_OK;
        default:
            return WINCODEC_ERR_UNSUPPORTEDOPERATION;
        }
    }
    // Several plain values, such as two shorts, are refused instead of being cut down to the
    // first.
    if (value.m_Values.size() > 1)
        return WINCODEC_ERR_UNSUPPORTEDOPERATION;

    if (value.m_Rationals.empty())
        return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    // One pair gives a scalar and several give a vector, so clients must check the variant type
    // and not rely on the name alone.
    if (value.m_Rationals.size() == 1)
    {
        auto const& pair = value.m_Rationals.front();
        switch (format)
        {
        case YExifDefs::IE_Fmt_Rational:
            pv->vt = VT_UI8;
            pv->uhVal.QuadPart =
                Pack<unsigned long long>(Number<unsigned int>(pair.first), Number<unsigned int>(pair.second));
            return S_OK;
        case YExifDefs::IE_Fmt_SRational:
            pv->vt = VT_I8;
            pv->hVal.QuadPart = Pack<long long>(static_cast<std::uint32_t>(Number<int>(pair.first)),
                                                static_cast<std::uint32_t>(Number<int>(pair.second)));
            return S_OK;
        default:
            YLogLine(LOG_CH_ERROR) << "GetMetadataByName - FAILED - Unknown or unexpected EXIF data format - "
                                   << static_cast<unsigned>(format);
            return WINCODEC_ERR_UNSUPPORTEDOPERATION;
        }
    }
    // GPS latitude is the usual case: degrees, minutes and seconds as three rationals become three
    // elements in that order, with 52/1 stored as 0x0000000100000034.
    if (format == YExifDefs::IE_Fmt_Rational)
    {
        std::vector<unsigned long long> packed;
        if (!GetRationalLONGLONG(format, value, packed))
            return E_FAIL;
        // The elements are copied into the variant, so the local vector may go. The cast only
        // bridges two names for an unsigned 64-bit integer.
        return InitPropVariantFromUInt64Vector(reinterpret_cast<ULONGLONG const*>(packed.data()),
                                               static_cast<ULONG>(packed.size()), pv);
    }
    if (format == YExifDefs::IE_Fmt_SRational)
    {
        std::vector<long long> packed;
        if (!GetRationalLONGLONG(format, value, packed))
            return E_FAIL;
        return InitPropVariantFromInt64Vector(reinterpret_cast<LONGLONG const*>(packed.data()),
                                              static_cast<ULONG>(packed.size()), pv);
    }
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}
} // namespace YWICHEICPropertyValues
