// Text on VCL bitmaps.
#pragma once

#include "vcl/Graphics.h"

#include <string>

class YVCLImageTools
{
public:
    // Writes the text (ANSI code page) bold and black, centred on the bitmap, with the font grown by a whole
    // factor when the text is much narrower than the bitmap. Nothing for an empty text or a null bitmap.
    static void DrawTextCentered(Vcl::Graphics::TBitmap* bitmap, std::string const& text);
};
