// GPS position values as EXIF stores them (reference letter, degrees, minutes, seconds; metres and sea-level
// flag), with signed decimal numbers, display texts and ISO 6709 position texts. +infinity marks "not set".
#pragma once

#include <cstdint>
#include <string>

// Which coordinate a YGPSValue holds.
enum EGPSValueType : std::int32_t
{
    IE_GPS_Longitude = 0,
    IE_GPS_Latitude = 1,
};

class YGPSHelper
{
public:
    // How an ISO 6709 coordinate was written.
    enum IISO6709Format : std::int32_t
    {
        IE_ISO6709_Degrees = 0,              // +-DD.D / +-DDD.D
        IE_ISO6709_DegreesMinutes = 1,       // +-DDMM.M / +-DDDMM.M
        IE_ISO6709_DegreesMinutesSeconds = 2 // +-DDMMSS.S / +-DDDMMSS.S
    };

    // The numbers of one ISO 6709 text as written (+infinity where the text holds none).
    class IISO6709Values
    {
    public:
        IISO6709Values();
        virtual ~IISO6709Values();

        double m_Longitude;
        double m_Latitude;
        double m_Altitude;
        IISO6709Format m_LongitudeFormat = IE_ISO6709_Degrees;
        IISO6709Format m_LatitudeFormat = IE_ISO6709_Degrees;
        std::string m_CRS;
    };

    // Splits a text such as "+40.20361-075.00417+25.5CRSWGS_84/"; false for a text that is not accepted
    // (fields read before the refusal stay written).
    static bool ExtractISO6709Values(std::string const& text, IISO6709Values& values);
};

class YGPSValue
{
public:
    YGPSValue();
    virtual ~YGPSValue();
    YGPSValue(YGPSValue const&) = default;
    YGPSValue& operator=(YGPSValue const&) = default;

    virtual void Clear();
    virtual bool IsEmpty() const;
    // Signed decimal degrees: positive for the references "N" and "E" only.
    virtual double GetDouble() const;
    // Throws YException "Unknown GPS value type" (code: the type) for a type other than 0 and 1.
    virtual void SetDouble(double const& value, EGPSValueType type);
    virtual void FromISO6709(std::string const& text, EGPSValueType type);
    // The degree sign is the single byte 0xB0 (Windows-1252); use ToWStr for UTF-8 output.
    virtual std::string ToStr() const;
    virtual std::wstring ToWStr() const;

    void SetReference(double value, EGPSValueType type);
    void ISO6709ToDDMMSS(YGPSHelper::IISO6709Format format, double number, EGPSValueType type);

    std::string m_Reference;
    double m_Degrees;
    double m_Minutes;
    double m_Seconds;
};

class YGPSAltitude
{
public:
    YGPSAltitude();
    virtual ~YGPSAltitude();
    YGPSAltitude(YGPSAltitude const&) = default;
    YGPSAltitude& operator=(YGPSAltitude const&) = default;

    virtual void Clear();
    virtual bool IsEmpty() const;
    // Metres, negative below sea level.
    virtual double GetDouble() const;
    virtual void SetDouble(double const& metres);
    virtual void FromISO6709(std::string const& text);
    // Fixed notation with that many decimals, "-" in front below sea level.
    virtual std::string ToStr(unsigned long long decimals) const;
    virtual std::wstring ToWStr(unsigned long long decimals) const;

    bool m_AboveSeaLevel = true;
    double m_Altitude;
};

class YGPSPosition
{
public:
    YGPSPosition();
    YGPSPosition(double longitude, double latitude, double altitude);
    virtual ~YGPSPosition();
    YGPSPosition(YGPSPosition const&) = default;
    YGPSPosition& operator=(YGPSPosition const&) = default;

    // Signed decimal degrees and signed metres; an infinite argument leaves its member as it is.
    virtual void Set(double longitude, double latitude, double altitude);
    virtual bool HasLongitude() const;
    virtual bool HasLatitude() const;
    virtual bool HasAltitude() const;

    YGPSValue m_Longitude;
    YGPSValue m_Latitude;
    YGPSAltitude m_Altitude;
};
