// Hue, luminance and saturation on the 0..240 scale of the shell utility library.
#pragma once

#include "win32/WinTypes.h"

using COLORREF = DWORD;

void ColorRGBToHLS(COLORREF clrRGB, WORD* pwHue, WORD* pwLuminance, WORD* pwSaturation);
COLORREF ColorHLSToRGB(WORD wHue, WORD wLuminance, WORD wSaturation);
