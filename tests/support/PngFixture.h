// Reading the reference PNG decodes of the test samples, and comparing pixels with them.
#pragma once

#include "Samples.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport
{
struct RgbImage
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<unsigned char> rgb; // 3 bytes a pixel, rows top-down
};

// Reads an 8-bit PNG as RGB; throws std::runtime_error when it cannot.
RgbImage ReadPng(std::string const& path);

// Mean absolute difference per channel between packed BGR (or BGRA) rows and the RGB reference.
double MeanAbsDiff(unsigned char const* bgr, std::uint32_t bytesPerPixel, RgbImage const& reference);

} // namespace testsupport
