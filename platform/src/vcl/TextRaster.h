// Glyph measuring and drawing for canvas text: FreeType with a system sans-serif font when available,
// otherwise plain box glyphs.
#pragma once

#include "vcl/Types.h"
#include "win32/Gdi.h"

#include <cstdint>
#include <string>

namespace vcl_text
{
// Largest glyph size in pixels that is rendered; larger requests are drawn at this size.
constexpr int kMaxPixelSize = 2048;

// The text's advance width and line height at the pixel size.
TSize Measure(std::wstring const& text, int pixelSize, bool bold);
// Draws the text with its cell's top-left corner at (x, y) onto a 24- or 32-bit bottom-up section,
// blending the colour (0x00BBGGRR) by glyph coverage; pixels outside the section are skipped.
void Draw(BITMAP const& target, int x, int y, std::wstring const& text, int pixelSize, bool bold, std::int32_t color);
} // namespace vcl_text
