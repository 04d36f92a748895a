// GDI subset: device-independent bitmaps, memory device contexts and object queries.
#pragma once

#include "win32/WinTypes.h"

struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HDC__;
using HDC = HDC__*;
struct HPALETTE__;
using HPALETTE = HPALETTE__*;
using HGDIOBJ = void*;

constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD BI_RGB = 0;
constexpr DWORD OBJ_BITMAP = 7;

struct BITMAP
{
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

struct BITMAPINFOHEADER
{
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // positive: rows bottom-up; negative: top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD
{
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO
{
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

// 24- and 32-bit uncompressed sections only; rows padded to 4 bytes, cleared to zero.
HBITMAP CreateDIBSection(HDC hdc, BITMAPINFO const* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// Fills a BITMAP for a bitmap handle; the bytes written, 0 for an unknown handle or a short buffer.
int GetObjectW(HGDIOBJ object, int size, LPVOID out);
int GetObject(HGDIOBJ object, int size, LPVOID out);
BOOL DeleteObject(HGDIOBJ object);

HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
// Selects a bitmap into a memory context; the bitmap selected before, or null.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
