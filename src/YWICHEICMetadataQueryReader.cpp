/*
 * Answers metadata queries by property name from a copy of the image facts and EXIF block taken at
 * construction. GetMetadataByName checks that the call is allowed and hands over to
 * GetMetadataByNamePvt. That method serves size and bit depth straight from the facts, and looks
 * other names up in a fixed table that leads to an EXIF tag. The tag's value is then turned into a
 * PROPVARIANT by YWICHEICPropertyValues. Locations and enumeration are not offered.
 */
#include "YWICHEICMetadataQueryReader.h"
#include "exceptions/YComGuard.h"

#include "YGfx/YExif.h"
#include "YGfx/YHeic.h"
#include "YLogger/YLogger.h"
#include "YWICHEICBitmapDecoder.h"
#include "YWICHEICPropertyValues.h"
#include "com/PropVarUtil.h"
#include "exceptions/LogException.h"

#include <cwchar>
#include <new>

YWICHEICMetadataQueryReader::YWICHEICMetadataQueryReader(YHeic& heic)
{
    // No result is tested here; GetMetadataByNamePvt later takes a width of zero to mean that no
    // facts were obtained.
    heic.GetImageInfo(true, true, m_ImageInfo);
}

YWICHEICMetadataQueryReader::~YWICHEICMetadataQueryReader() = default;

// A new row is enough to expose another tag, since the PROPVARIANT type is chosen from the stored
// EXIF format and not from the name. Names must match exactly, including case and any ".Proxy"
// ending.
std::map<std::wstring, YExifDefs::IEExifTag> YWICHEICMetadataQueryReader::GetPropertyTable()
{
    using namespace YExifDefs;
    return {
        {L"System.Photo.DateTaken", Tag_DATETIME_ORIGINAL},
        {L"System.Copyright", Tag_Copyright},
        {L"System.Image.ImageID", Tag_ImageUniqueID},
        {L"System.Image.HorizontalResolution.Proxy", Tag_XRes},
        {L"System.Image.VerticalResolution.Proxy", Tag_YRes},
        {L"System.Image.Compression", Tag_Compression},
        {L"System.Image.ResolutionUnit", Tag_ResUnit},
        {L"System.Image.ColorSpace", Tag_COLORSPACE},
        {L"System.Image.CompressedBitsPerPixel.Proxy", Tag_COMPRESSED_BITS_PER_PIXEL},
        {L"System.Photo.Orientation", Tag_Orientation},
        {L"System.ApplicationName", Tag_Firmware},
        {L"System.Photo.CameraManufacturer", Tag_Maker},
        {L"System.Photo.CameraModel", Tag_Model},
        {L"System.Photo.FNumber.Proxy", Tag_F_NUMBER},
        {L"System.Photo.ExposureTime.Proxy", Tag_EXPOSURE_TIME},
        {L"System.Photo.ISOSpeed", Tag_ISO_SPEED_RATING},
        {L"System.Photo.ShutterSpeed.Proxy", Tag_SHUTTER_SPEED_VALUE},
        {L"System.Photo.ExposureBias.Proxy", Tag_EXPOSURE_BIAS_VALUE},
        {L"System.Photo.FocalLength.Proxy", Tag_FOCAL_LENGTH},
        {L"System.Photo.MaxAperture.Proxy", Tag_MAX_APERTURE_VALUE},
        {L"System.Photo.MeteringMode", Tag_METERING_MODE},
        {L"System.Photo.SubjectDistance", Tag_SUBJECT_DISTANCE},
        {L"System.Photo.Flash", Tag_FLASH},
        {L"System.Photo.FocalLengthInFilm", Tag_FocalLengthIn35mmFilm},
        {L"System.Photo.Brightness.Proxy", Tag_BRIGHTNESS_VALUE},
        {L"System.Photo.LightSource", Tag_LIGHT_SOURCE},
        {L"System.Photo.ExposureProgram", Tag_EXPOSURE_PROGRAM},
        {L"System.Photo.Contrast", Tag_Contrast},
        {L"System.Photo.Saturation", Tag_Saturation},
        {L"System.Photo.Sharpness", Tag_Sharpness},
        {L"System.Photo.WhiteBalance", Tag_WhiteBalance},
        {L"System.Photo.RelatedSoundFile", Tag_RELATED_SOUND_FILE},
        {L"System.Photo.PhotometricInterpretation", Tag_PHOTOMETRIC_INTERPRETATION},
        {L"System.Photo.EXIFVersion", Tag_EXIF_VERSION},
        {L"System.Photo.DigitalZoom", Tag_DigitalZoomRatio},
        {L"System.Photo.Aperture.Proxy", Tag_APERTURE_VALUE},
        {L"System.GPS.Latitude.Proxy", Tag_GPSLatitude},
        {L"System.GPS.Longitude.Proxy", Tag_GPSLongitude},
        {L"System.GPS.Altitude.Proxy", Tag_GPSAltitude},
        {L"System.GPS.LatitudeRef", Tag_GPSLatitudeRef},
        {L"System.GPS.LongitudeRef", Tag_GPSLongitudeRef},
        {L"System.GPS.AltitudeRef", Tag_GPSAltitudeRef},
        {L"System.GPS.ImgDirection.Proxy", Tag_GPSImgDirection},
        {L"System.GPS.ImgDirectionRef", Tag_GPSImgDirectionRef},
        {L"System.GPS.DestBearing.Proxy", Tag_GPSDestBearing},
        {L"System.GPS.DestBearingRef", Tag_GPSDestBearingRef},
        {L"System.GPS.Date", Tag_GPSDateStamp},
        {L"System.GPS.Speed.Proxy", Tag_GPSSpeed},
        {L"System.GPS.SpeedRef", Tag_GPSSpeedRef},
    };
}

HRESULT YWICHEICMetadataQueryReader::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject == nullptr)
        return E_INVALIDARG;
    *ppvObject = nullptr;
    if (riid == IID_IWICMetadataQueryReader || riid == IID_IUnknown)
    {
        AddRef();
        *ppvObject = static_cast<IWICMetadataQueryReader*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT YWICHEICMetadataQueryReader::GetContainerFormat(GUID* pguidContainerFormat)
{
    if (pguidContainerFormat == nullptr)
        return E_INVALIDARG;
    *pguidContainerFormat = GUID_HEICContainerFormat;
    return S_OK;
}

HRESULT YWICHEICMetadataQueryReader::GetLocation(UINT, WCHAR*, UINT*)
{
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

// Names cannot be listed, so a client has to ask for each one it knows.
HRESULT YWICHEICMetadataQueryReader::GetEnumerator(IEnumString**)
{
    return E_FAIL;
}

HRESULT YWICHEICMetadataQueryReader::GetMetadataByName(LPCWSTR wzName, PROPVARIANT* pvarValue)
{
    auto const call = Call();
    if (!call)
        return WINCODEC_ERR_WRONGSTATE;
    return Y_COM_GUARD([&] { return GetMetadataByNamePvt(wzName, pvarValue); });
}

// The checks run from general to specific: pointers, image facts, names that need no EXIF, then
// the EXIF block. pvarValue must arrive initialised, because it is cleared before being filled.
HRESULT YWICHEICMetadataQueryReader::GetMetadataByNamePvt(LPCWSTR wzName, PROPVARIANT* pvarValue)
{
    std::map<std::wstring, YExifDefs::IEExifTag> const table = GetPropertyTable();
    if (wzName == nullptr || pvarValue == nullptr)
        return E_INVALIDARG;
    std::wstring const name(wzName);
    if (m_ImageInfo.m_Width == 0)
        return E_FAIL;

    // These names work for pictures without EXIF, and need no lock because the facts do not change
    // after construction.
    if (name == L"System.Image.HorizontalSize" || name == L"System.Image.VerticalSize" ||
        name == L"System.Image.BitDepth")
    {
        // Frees whatever the client's variant still owns, such as a string from an earlier query,
        // before the type is overwritten.
        PropVariantClear(pvarValue);
        pvarValue->vt = VT_UI4;
        pvarValue->ulVal = name == L"System.Image.HorizontalSize" ? m_ImageInfo.m_Width
                           : name == L"System.Image.VerticalSize" ? m_ImageInfo.m_Height
                                                                  : m_ImageInfo.m_BitsPerPixel;
        return S_OK;
    }
    if (name == L"System.Image.Dimensions")
    {
        // A 32-bit number has at most 10 digits, so 21 characters leave ample room for it and the
        // terminator.
        wchar_t width[21];
        wchar_t height[21];
        std::swprintf(width, 21, L"%u", m_ImageInfo.m_Width);
        std::swprintf(height, 21, L"%u", m_ImageInfo.m_Height);
        // A picture 4032 wide and 3024 high gives "4032 x 3024".
        std::wstring const text = std::wstring(width) + L" x " + height;
        PropVariantClear(pvarValue);
        // The variant receives its own copy of the text, which the client frees with
        // PropVariantClear.
        return InitPropVariantFromString(text.c_str(), pvarValue);
    }

    // Comes before the table lookup, so without EXIF even an unknown name gives E_FAIL; with EXIF
    // an unknown name gives WINCODEC_ERR_UNSUPPORTEDOPERATION.
    if (!m_ImageInfo.m_Exif)
        return E_FAIL;
    auto const found = table.find(name);
    if (found == table.end())
        return WINCODEC_ERR_UNSUPPORTEDOPERATION;

    YThreadTools::ITAutoLock guard(&m_Lock);
    YExif::ITagValue value;
    // A tag missing from the file ends here, before the clear, so the client's variant keeps its
    // old value.
    if (!m_ImageInfo.m_Exif->Get(found->second, value))
        return E_FAIL;
    // ToPropVariant expects a cleared variant. If it then refuses the value, the client's earlier
    // content is already gone.
    PropVariantClear(pvarValue);
    return YWICHEICPropertyValues::ToPropVariant(found->second, value, pvarValue);
}
