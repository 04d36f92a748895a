/*
 * Converts colours between 8-bit red, green and blue and hue, luminance and saturation on a scale
 * of 0 to 240. It uses integers only, and most divisions round by first adding half the divisor.
 * ColorRGBToHLS works from the largest and smallest channel; ColorHLSToRGB derives a low and a
 * high bound and lets HueToRGB place each channel between them, a third of the hue circle apart.
 */
#include "win32/ColorHLS.h"

#include <algorithm>

namespace
{
constexpr int kHLSMax = 240;
constexpr int kRGBMax = 255;

// The value rises from n1 to n2 over hues 0 to 40, stays at n2 up to 120, falls until 160 and then
// rests at n1. With n1 = 0, n2 = 240 and hue 20 it gives 120.
int HueToRGB(int n1, int n2, int hue)
{
    if (hue < 0)
        hue += kHLSMax;
    if (hue > kHLSMax)
        hue -= kHLSMax;
    if (hue < kHLSMax / 6)
        return n1 + (((n2 - n1) * hue + kHLSMax / 12) / (kHLSMax / 6));
    if (hue < kHLSMax / 2)
        return n2;
    if (hue < kHLSMax * 2 / 3)
        return n1 + (((n2 - n1) * (kHLSMax * 2 / 3 - hue) + kHLSMax / 12) / (kHLSMax / 6));
    return n1;
}
} // namespace

void ColorRGBToHLS(COLORREF rgb, WORD* pwHue, WORD* pwLuminance, WORD* pwSaturation)
{
    int const r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
    int const cMax = std::max({r, g, b}), cMin = std::min({r, g, b});
    int const l = ((cMax + cMin) * kHLSMax + kRGBMax) / (2 * kRGBMax);
    // Greys have no hue or saturation of their own and keep these defaults, 160 and 0. Skipping
    // them also avoids dividing by a zero diff.
    int h = kHLSMax * 2 / 3, s = 0;
    if (cMax != cMin)
    {
        int const sum = cMax + cMin, diff = cMax - cMin;
        if (l <= kHLSMax / 2)
            s = (diff * kHLSMax + sum / 2) / sum;
        else
            s = (diff * kHLSMax + (2 * kRGBMax - sum) / 2) / (2 * kRGBMax - sum);
        int const rd = ((cMax - r) * (kHLSMax / 6) + diff / 2) / diff;
        int const gd = ((cMax - g) * (kHLSMax / 6) + diff / 2) / diff;
        int const bd = ((cMax - b) * (kHLSMax / 6) + diff / 2) / diff;
        if (r == cMax)
            h = bd - gd;
        else if (g == cMax)
            h = kHLSMax / 3 + rd - bd;
        else
            h = kHLSMax * 2 / 3 + gd - rd;
        if (h < 0)
            h += kHLSMax;
        if (h > kHLSMax)
            h -= kHLSMax;
    }
    if (pwHue != nullptr)
        *pwHue = static_cast<WORD>(h);
    if (pwLuminance != nullptr)
        *pwLuminance = static_cast<WORD>(l);
    if (pwSaturation != nullptr)
        *pwSaturation = static_cast<WORD>(s);
}

COLORREF ColorHLSToRGB(WORD wHue, WORD wLuminance, WORD wSaturation)
{
    int const h = wHue, l = wLuminance, s = wSaturation;
    int r, g, b;
    if (s == 0)
        r = g = b = l * kRGBMax / kHLSMax;
    else
    {
        int const m2 =
            l <= kHLSMax / 2 ? (l * (kHLSMax + s) + kHLSMax / 2) / kHLSMax : l + s - (l * s + kHLSMax / 2) / kHLSMax;
        // Pure red (0, 120, 240) gives m2 = 240 and m1 = 0, hence the channels 255, 0 and 0.
        int const m1 = 2 * l - m2;
        r = (HueToRGB(m1, m2, h + kHLSMax / 3) * kRGBMax + kHLSMax / 2) / kHLSMax;
        g = (HueToRGB(m1, m2, h) * kRGBMax + kHLSMax / 2) / kHLSMax;
        b = (HueToRGB(m1, m2, h - kHLSMax / 3) * kRGBMax + kHLSMax / 2) / kHLSMax;
    }
    // Inputs above 240 can push a channel out of range, which would spill into its neighbours when
    // shifted.
    auto clamp = [](int v) { return static_cast<COLORREF>(std::clamp(v, 0, 255)); };
    return clamp(r) | (clamp(g) << 8) | (clamp(b) << 16);
}
