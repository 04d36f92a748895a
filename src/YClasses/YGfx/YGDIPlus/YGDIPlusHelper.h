// Bridge between the library's pixel buffers and GDI+ bitmaps: start-up, status names, buffer and
// bitmap conversions, PNG encoding into a buffer.
#pragma once

#include "gdiplus/Gdiplus.h"

#include <string>

class YBuffer;
struct YPixelBuffer;

class YGDIPlusHelper
{
public:
    // Starts GDI+ (version 1); the token, or 0 after a logged failure.
    static ULONG_PTR Initialize();
    static void Release(ULONG_PTR token);
    static std::string StatusToStr(Gdiplus::Status status);

    // A new bitmap (the caller deletes it) holding the buffer's rows, or null after a logged failure.
    // Formats other than 11, 12, 15, 18 and 19 throw "Unknown or unsupported format".
    static Gdiplus::Bitmap* FromPixels(YPixelBuffer const& buffer);
    // Sizes the buffer from the bitmap, allocates it (or lets its handler do it) and copies the rows in.
    static bool ToPixels(Gdiplus::Bitmap* pBitmap, YPixelBuffer& buffer);
    // PNG into the buffer at its position, with the compression value as the encoder parameter.
    static bool ToPNG(Gdiplus::Bitmap* pBitmap, unsigned int compression, YBuffer& out);
    static bool GetEncoderClsid(std::wstring const& mimeType, CLSID* pClsid);
};
