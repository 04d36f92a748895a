// A colour of four 8-bit channels with hexadecimal and functional ("rgb(", "hsl(" ...) text forms.
#pragma once

#include "gdiplus/GdiplusTypes.h"

#include <cstdint>
#include <string>

namespace Gdiplus
{
class Brush;
}

class YColor
{
public:
    enum IEHexFormat : std::uint32_t
    {
        IE_HexFormat_RGB = 0,
        IE_HexFormat_BGR = 1,
        IE_HexFormat_ARGB = 2,
        IE_HexFormat_RGBA = 3,
        IE_HexFormat_ABGR = 4,
        IE_HexFormat_BGRA = 5,
    };

    YColor() = default;
    YColor(unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha)
        : m_Alpha(alpha), m_Blue(blue), m_Green(green), m_Red(red)
    {
    }
    virtual ~YColor() = default;
    YColor(YColor const&) = default;
    YColor& operator=(YColor const&) = default;

    YColor ChangeBrightness(float amount) const;
    YColor Blend(unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha, float factor) const;
    // A new GDI+ solid brush of this colour; the caller deletes it.
    Gdiplus::Brush* GetGDIPlusBrush() const;

    std::string ToHex(bool flag, std::string const& prefix, IEHexFormat format) const;
    bool FromHex(std::string const& text, IEHexFormat format);
    bool FromHex(std::string const& text, unsigned int opacity, IEHexFormat format);

    std::string ToFunction(bool hsl, bool alpha, bool upperCase, bool spaced) const;
    bool ValidateFunction(std::string const& text) const;
    // False for a malformed text or a component that is not a number; components applied before stay.
    bool FromFunction(std::string const& text);

    // A component's value, at most maximum (with or without percent).
    static int ToValue(std::string const& number, bool percent, int maximum);
    static unsigned short ConvertHue(int hue, unsigned short m1, unsigned short m2);

    // Memory order alpha, blue, green, red: one little-endian word reads 0xRRGGBBAA.
    unsigned char m_Alpha = 255;
    unsigned char m_Blue = 0;
    unsigned char m_Green = 0;
    unsigned char m_Red = 0;
};
