// JPEG streams the codec under test cannot write itself (greyscale, CMYK, tables only), made with libjpeg.
#pragma once

#include <vector>

namespace jpegfix
{
// One component per pixel, all of value `level`.
std::vector<unsigned char> Greyscale(unsigned width, unsigned height, unsigned char level);
// Four components (CMYK, stored as libjpeg writes Adobe CMYK).
std::vector<unsigned char> Cmyk(unsigned width, unsigned height);
// Quantisation and Huffman tables only, no frame.
std::vector<unsigned char> TablesOnly();
} // namespace jpegfix
