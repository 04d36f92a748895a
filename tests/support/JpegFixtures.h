// Small JPEG files made and checked with libjpeg: streams the codec under test cannot write itself (greyscale,
// CMYK, tables only), plain pictures to carry EXIF segments, and a decode that says whether libjpeg accepts a file.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace testsupport
{
struct JpegPicture
{
    unsigned width = 8;
    unsigned height = 8;
    int components = 3; // 1 greyscale, 3 RGB, 4 CMYK
    int quality = -1;   // -1: libjpeg's default
    // Fills row y (width * components samples); unset: every sample is `level`.
    std::function<void(unsigned y, unsigned char* row)> row;
    unsigned char level = 0;
    bool tablesOnly = false; // quantisation and Huffman tables only, no frame
};

// The encoded stream; empty when libjpeg refuses.
std::vector<unsigned char> EncodeJpeg(JpegPicture const& pic);

// One component per pixel, all of value `level`.
std::vector<unsigned char> Greyscale(unsigned width, unsigned height, unsigned char level);
// Four components (CMYK, stored as libjpeg writes Adobe CMYK).
std::vector<unsigned char> Cmyk(unsigned width, unsigned height);
// Quantisation and Huffman tables only, no frame.
std::vector<unsigned char> TablesOnly();
// A baseline JPEG of a colour gradient (no EXIF segment).
std::vector<std::uint8_t> EncodeJPEG(unsigned width, unsigned height);

// Decodes a whole JPEG file; false when libjpeg refuses it or warns.
bool DecodeJPEG(std::vector<std::uint8_t> const& jpeg, unsigned& width, unsigned& height);

// A JPEG file holding only SOI, an APP1 "Exif" segment with the TIFF data, and EOI.
std::vector<std::uint8_t> WrapInJPEG(std::vector<std::uint8_t> const& tiff);
} // namespace testsupport
