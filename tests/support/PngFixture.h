// Reading the reference PNG decodes of the test samples, and comparing pixels with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testfix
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

// Path of a shared sample file.
std::string Sample(std::string const& name);
} // namespace testfix
