// Bounds applied to untrusted input (HEIC, EXIF, JPEG, zip). Every parser takes its limits from here.
#pragma once

#include <cstdint>

namespace YLimits
{
// Largest image side accepted by any decoder, in pixels.
constexpr std::uint32_t MaxImageSide = 32768;
// Largest pixel buffer any decoder allocates, in bytes (32768 x 32768 x 4).
constexpr std::uint64_t MaxImageBytes = 32768ull * 32768ull * 4ull;
} // namespace YLimits

namespace YLimits
{
// Deepest nesting of boxes the HEIF box reader follows.
constexpr unsigned MaxBoxDepth = 32;
} // namespace YLimits
