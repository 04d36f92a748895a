// Conversions between a YImage and a GDI+ bitmap.
#pragma once

#include "gdiplus/Gdiplus.h"

class YImage;

// A new bitmap (the caller deletes it) with the image's pixels, or null after a logged failure.
Gdiplus::Bitmap* YImageToGDIPlusBitmap(YImage const& image);
// Fills the image from the bitmap; false when the bitmap cannot be locked.
bool GDIPlusBitmapToYImage(Gdiplus::Bitmap* pBitmap, YImage& image);

// The library's one GDI+ start, made while the library loads; GDI+ stays started until the process ends.
class YGDIPlusInit
{
public:
    YGDIPlusInit();
    ~YGDIPlusInit() = default;
    YGDIPlusInit(YGDIPlusInit const&) = delete;
    YGDIPlusInit& operator=(YGDIPlusInit const&) = delete;

    ULONG_PTR m_Token = 0;
};

extern YGDIPlusInit g_GDIPlusInit;
