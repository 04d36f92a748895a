/*
 * Converts a colour with 8-bit channels to and from hexadecimal text and rgb()/hsl() function
 * text, and derives brighter, darker and blended colours. Hexadecimal reading and writing share
 * one table of channel orders, so both directions agree on the layout. Function texts are first
 * split into prefix and content, and then read field by field between the commas. HSL values pass
 * through the Windows shell colour functions, which use a scale of 0 to 240 for hue, luminance and
 * saturation.
 */
#include "YGfx/YColor.h"

#include "exceptions/YException.h"
#include "gdiplus/Gdiplus.h"
#include "win32/ColorHLS.h"

#include <cmath>
#include <cstring>
#include <iomanip>
#include <sstream>

namespace
{
// Channel order of each hexadecimal format: 'r', 'g', 'b', 'a'.
char const* Order(std::uint32_t format)
{
    // Indexed by the numeric value of the format. The orders without alpha come first, which the
    // comparisons with IE_HexFormat_BGR in FromHex rely on.
    static char const* const orders[] = {"rgb", "bgr", "argb", "rgba", "abgr", "bgra"};
    // Null for an unknown format; ToHex then returns an empty text and FromHex refuses.
    return format <= 5 ? orders[format] : nullptr;
}

// Returns a reference, so one function serves both reading and writing a channel. Any letter other
// than r, g and b means alpha.
unsigned char& Channel(YColor& c, char which)
{
    switch (which)
    {
    case 'r':
        return c.m_Red;
    case 'g':
        return c.m_Green;
    case 'b':
        return c.m_Blue;
    default:
        return c.m_Alpha;
    }
}

// Valid only for 0-9 and lower-case a-f, which is what HexDigits lets through.
int HexDigit(char c)
{
    return c <= '9' ? c - '0' : c - 'a' + 10;
}

// Lower-cased A-Z, only 0-9 and a-f kept.
std::string HexDigits(std::string const& text)
{
    std::string out;
    for (char c : text)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))
            out += c;
    }
    return out;
}

std::string LowerAZ(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Accepts the text only if the number uses all of it: "12.5" read as an integer stops at the point
// and throws. The search for blanks is needed because >> would skip leading ones.
template <class T> T ReadWhole(std::string const& text)
{
    std::istringstream in(text);
    T value{};
    in >> value;
    // logged name differs from __func__
    if (in.fail() || !in.eof() || text.empty() || text.find_first_of(" \t") != std::string::npos)
        throw YException("Conversion - FAILED - " + text, "StrTo", Y_SRC_FILE, __LINE__);
    return value;
}

unsigned char AlphaFromPercent(unsigned p)
{
    if (p == 0)
        return 0;
    if (p > 100)
        return 255;
    // Integer division rounds down, so 50 percent gives 127.
    return static_cast<unsigned char>(p * 255 / 100);
}

// Splits "prefix(content)" into the known prefix and the content; false when malformed.
bool SplitFunction(std::string const& text, std::string& prefix, std::string& content)
{
    std::string const t = LowerAZ(text);
    if (t.empty() || t.back() != ')')
        return false;
    // Each prefix includes its bracket, so "rgb(" cannot match a text that starts with "rgba(".
    // "RGB(1,2,3)" splits into "rgb(" and "1,2,3".
    for (char const* p : {"rgba(", "rgb(", "hsla(", "hsl("})
        if (t.compare(0, std::strlen(p), p) == 0)
        {
            prefix = p;
            content = t.substr(prefix.size(), t.size() - prefix.size() - 1);
            return true;
        }
    return false;
}
} // namespace

// The amount runs from -1 (black) to 1 (white). At or beyond these ends the result is opaque; in
// between it keeps this colour's alpha.
YColor YColor::ChangeBrightness(float amount) const
{
    if (amount == 0.0f)
        return *this;
    if (amount >= 1.0f)
        return YColor(255, 255, 255, 255);
    if (amount <= -1.0f)
        return YColor(0, 0, 0, 255);
    YColor r(*this);
    auto apply = [amount](unsigned char c) {
        // Darkening scales the channel towards 0 and brightening covers part of the distance to
        // 255: 200 becomes 100 at -0.5 and 227 at 0.5.
        float const v = amount < 0 ? c + c * amount : c + (255 - c) * amount;
        int const i = static_cast<int>(v);
        return static_cast<unsigned char>(i > 255 ? 255 : (i < 0 ? 0 : i));
    };
    r.m_Blue = apply(m_Blue);
    r.m_Green = apply(m_Green);
    r.m_Red = apply(m_Red);
    return r;
}

YColor YColor::Blend(unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha,
                     float factor) const
{
    if (factor <= 0.0f)
        return *this;
    if (factor >= 1.0f)
        return YColor(red, green, blue, alpha);
    auto mix = [factor](unsigned char c, unsigned char t) {
        // The difference is taken as a signed number so that a channel can also fall: from 200
        // towards 100 with factor 0.25 gives 175. Alpha is mixed in the same way.
        return static_cast<unsigned char>(
            static_cast<int>(static_cast<float>(c) + factor * static_cast<float>(static_cast<int>(t) - c)));
    };
    return YColor(mix(m_Red, red), mix(m_Green, green), mix(m_Blue, blue), mix(m_Alpha, alpha));
}

Gdiplus::Brush* YColor::GetGDIPlusBrush() const
{
    // The caller owns the new brush and must delete it. The GDI+ colour takes alpha first.
    return new Gdiplus::SolidBrush(Gdiplus::Color(m_Alpha, m_Red, m_Green, m_Blue));
}

std::string YColor::ToHex(bool, std::string const& prefix, IEHexFormat format) const
{
    char const* order = Order(format);
    if (order == nullptr)
        return "";
    std::ostringstream out;
    out << prefix << std::hex << std::setfill('0');
    YColor copy(*this);
    // setw holds for one output only and is therefore repeated for each channel, while hex and the
    // fill character stay in force; 5 prints as "05". The cast makes the stream write a number,
    // not a character.
    for (char const* p = order; *p != 0; ++p)
        out << std::setw(2) << static_cast<unsigned>(Channel(copy, *p));
    return out.str();
}

bool YColor::FromHex(std::string const& text, IEHexFormat format)
{
    if (text.empty())
        return false;
    char const* order = Order(format);
    if (order == nullptr)
        return false;
    // Separators and a leading "#" drop out here, but the zero of "0x" stays: "0xFF8000" leaves
    // seven digits and fails the length test below.
    std::string const digits = HexDigits(text);
    if (digits.size() != 2 * std::strlen(order))
        return false;
    YColor c(*this);
    // Two digits make one channel: "ff8000" in red-green-blue order gives 255, 128 and 0.
    for (std::size_t i = 0; order[i] != 0; ++i)
        Channel(c, order[i]) = static_cast<unsigned char>(HexDigit(digits[2 * i]) * 16 + HexDigit(digits[2 * i + 1]));
    // Formats without alpha make the colour opaque.
    if (format <= IE_HexFormat_BGR)
        c.m_Alpha = 255;
    *this = c;
    return true;
}

bool YColor::FromHex(std::string const& text, unsigned int opacity, IEHexFormat format)
{
    // The format is tested first, so one that carries its own alpha is refused before the colour
    // changes.
    if (format > IE_HexFormat_BGR || !FromHex(text, format))
        return false;
    m_Alpha = AlphaFromPercent(opacity);
    return true;
}

std::string YColor::ToFunction(bool hsl, bool alpha, bool upperCase, bool spaced) const
{
    std::string const sep = spaced ? ", " : ",";
    std::ostringstream out;
    std::string name = hsl ? (alpha ? "hsla(" : "hsl(") : (alpha ? "rgba(" : "rgb(");
    if (upperCase)
        for (char& c : name)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    out << name;
    if (hsl)
    {
        WORD h = 0, l = 0, s = 0;
        // Red goes into the low byte, as in a COLORREF. The results come back in the order hue,
        // luminance, saturation.
        ColorRGBToHLS(m_Red | (m_Green << 8) | (m_Blue << 16), &h, &l, &s);
        // Scales 0 to 240 up to degrees and percent, rounding down: hue 80 gives 120 and luminance
        // 120 gives 50.
        out << h * 360 / 240 << sep << s * 100 / 240 << sep << l * 100 / 240;
    }
    else
        out << static_cast<unsigned>(m_Red) << sep << static_cast<unsigned>(m_Green) << sep
            << static_cast<unsigned>(m_Blue);
    // The integer percentage limits the text to two decimals: alpha 128 gives 50 and prints as
    // 0.5.
    if (alpha)
        out << sep << static_cast<float>((m_Alpha * 100) / 255) / 100.0f;
    out << ")";
    return out.str();
}

// Checks the form only: the known prefix, the permitted characters and the number of fields.
// Values are not converted or held to a range.
bool YColor::ValidateFunction(std::string const& text) const
{
    std::string prefix, content;
    if (!SplitFunction(text, prefix, content))
        return false;
    int count = 0;
    bool percent = false;
    std::string current;
    for (char c : content)
    {
        if ((c >= '0' && c <= '9') || c == '.')
            current += c;
        else if (c == ',')
        {
            ++count;
            current.clear();
            percent = false;
        }
        else if (c == '%')
        {
            if (percent)
                return false;
            percent = true;
        }
        else if (c != ' ')
            return false;
    }
    // The last field has no comma after it and is counted here, so "1,2,3" reaches 3 with two
    // commas.
    if (!current.empty())
        ++count;
    return ((prefix == "rgb(" || prefix == "hsl(") && count == 3) ||
           ((prefix == "rgba(" || prefix == "hsla(") && count == 4);
}

bool YColor::FromFunction(std::string const& text)
{
    try
    {
        std::string prefix, content;
        if (!SplitFunction(text, prefix, content))
            return false;
        bool const hsl = prefix[0] == 'h';
        unsigned short hls[3] = {0, 0, 0}; // hue, saturation, luminance
        bool alphaSet = false;
        int index = 0;
        bool percent = false;
        std::string current;
        // Converts the field collected so far; index tells which channel it is. It runs at each
        // comma and once more after the loop for the last field. An empty or malformed number
        // throws, which the outer catch turns into false.
        auto apply = [&]() {
            if (index <= 2)
            {
                int const v = ToValue(current, percent, hsl ? 240 : 255);
                if (hsl)
                    hls[index] = static_cast<unsigned short>(v);
                else
                    (index == 0 ? m_Red : index == 1 ? m_Green : m_Blue) = static_cast<unsigned char>(v);
            }
            else if (index == 3)
            {
                float const f = ReadWhole<float>(current);
                // Rounds to the nearest percent, because a float such as 0.29 may lie just below
                // its decimal value and would otherwise lose one.
                double const p = std::floor(static_cast<double>(f) * 100.0 + 0.5);
                // The limit of 1000 keeps the conversion to unsigned in range; AlphaFromPercent
                // turns anything above 100 into 255.
                m_Alpha = AlphaFromPercent(p <= 0 ? 0u : (p > 1000.0 ? 1000u : static_cast<unsigned>(p)));
                alphaSet = true;
            }
        };
        for (char c : content)
        {
            if ((c >= '0' && c <= '9') || c == '.')
                current += c;
            else if (c == ',')
            {
                apply();
                ++index;
                current.clear();
                percent = false;
            }
            else if (c == '%')
            {
                if (percent)
                    return false;
                percent = true;
            }
            else if (c != ' ')
                return false;
        }
        if (!current.empty())
            apply();
        if (hsl)
        {
            // The array holds saturation before luminance but the call takes luminance first,
            // hence the swapped indexes.
            COLORREF const rgb = ColorHLSToRGB(hls[0], hls[2], hls[1]);
            m_Red = static_cast<unsigned char>(rgb);
            m_Green = static_cast<unsigned char>(rgb >> 8);
            m_Blue = static_cast<unsigned char>(rgb >> 16);
            if (!alphaSet)
                m_Alpha = 255;
        }
        return true;
    }
    catch (...)
    {
        return false;
    }
}

int YColor::ToValue(std::string const& number, bool percent, int maximum)
{
    if (!percent)
    {
        unsigned long long const v = ReadWhole<unsigned long long>(number);
        // The limit is applied in the wide type, before the narrowing to int, so a huge number
        // becomes the maximum and does not wrap.
        return static_cast<int>(std::min<unsigned long long>(v, static_cast<unsigned long long>(maximum)));
    }
    float const v = ReadWhole<float>(number);
    // 50 percent of a maximum of 255 gives 127.
    int const i = static_cast<int>(v * static_cast<float>(maximum) / 100.0f);
    return i > maximum ? maximum : (i < 0 ? 0 : i);
}

// Computes one colour component from a hue on a circle of 240 steps, with m1 as the low and m2 as
// the high level. It rises up to 40, stays at m2 up to 120, falls until 160 and is m1 beyond. Only
// one turn is corrected, so the hue must lie within 240 of the range.
unsigned short YColor::ConvertHue(int hue, unsigned short m1, unsigned short m2)
{
    if (hue > 240)
        hue -= 240;
    if (hue < 0)
        hue += 240;
    if (hue > 160)
        return m1;
    // The falling part mirrors the rising one, so a single formula serves both. Hue 140 becomes
    // 20, and with levels 0 and 200 gives (4000 + 20) / 40 = 100; the added 20 rounds to nearest.
    if (hue > 120)
        hue = 160 - hue;
    else if (hue > 40)
        return m2;
    return static_cast<unsigned short>(m1 + (hue * (m2 - m1) + 20) / 40);
}
