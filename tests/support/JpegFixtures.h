// Small JPEG files made and checked with libjpeg: streams the codec under test cannot write itself (greyscale,
// CMYK, tables only), plain pictures to carry EXIF segments, and a decode that says whether libjpeg accepts a file.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace testsupport
{
// One scan of a progressive script: the components (indices), the band of coefficients and the successive
// approximation (previous and new point transform).
struct JpegScan
{
    std::vector<int> components;
    int first = 0;
    int last = 0;
    int high = 0;
    int low = 0;
};

struct JpegPicture
{
    unsigned width = 8;
    unsigned height = 8;
    int components = 3; // 1 greyscale, 3 RGB, 4 CMYK
    int quality = -1;   // -1: libjpeg's default
    // Fills row y (width * components samples); unset: every sample is `level`.
    std::function<void(unsigned y, unsigned char* row)> row;
    unsigned char level = 0;
    bool tablesOnly = false;     // quantisation and Huffman tables only, no frame
    bool progressive = false;    // libjpeg's own progression script (jpeg_simple_progression)
    std::vector<JpegScan> scans; // a progression script of one's own, when not empty
};

// The encoded stream; empty when libjpeg refuses.
std::vector<unsigned char> EncodeJpeg(JpegPicture const& pic);

// One component per pixel, all of value `level`.
std::vector<unsigned char> Greyscale(unsigned width, unsigned height, unsigned char level);
// Four components (CMYK, stored as libjpeg writes Adobe CMYK).
std::vector<unsigned char> Cmyk(unsigned width, unsigned height);
// Quantisation and Huffman tables only, no frame.
std::vector<unsigned char> TablesOnly();

// A progressive JPEG of a flat picture, written by libjpeg's encoder with a scan script of the given length: first
// one scan with the DC of every component, then AC scans that hold only end-of-band runs (every AC coefficient of a
// flat picture is 0). The AC scans split 1..63 into bands as wide as the count allows; each band is sent at the
// coarsest precision first and then refined one bit a scan, for every component in turn. Components: 1 greyscale,
// 3 YCbCr (4:2:0), 4 CMYK (Adobe).
struct EmptyScans
{
    unsigned width = 64;
    unsigned height = 64;
    int components = 3;
    int scans = 99; // with the DC scan; at most MaxEmptyScans(components)
    unsigned char level = 128;
};
int MaxEmptyScans(int components);
// Empty when the description cannot be written.
std::vector<unsigned char> EmptyScansJpeg(EmptyScans const& flat);
// cjpeg's script that sends one coefficient per scan, for three components: the DC of all three, the first
// component's 63 AC coefficients one a scan, then each other component's AC in one scan (66 scans).
std::vector<JpegScan> OneCoefficientPerScan();
// The stream up to the end of its first scan header, followed by `tail` in place of every scan's data and the end
// marker; empty when it has no scan header.
std::vector<unsigned char> WithScansReplaced(std::vector<unsigned char> const& jpeg,
                                             std::vector<unsigned char> const& tail);
// A baseline JPEG of a colour gradient (no EXIF segment).
std::vector<std::uint8_t> EncodeJPEG(unsigned width, unsigned height);

// Decodes a whole JPEG file, its pixels (RGB, rows top-down) into `rgb` when one is given; false when libjpeg refuses
// it or warns.
bool DecodeJPEG(std::vector<std::uint8_t> const& jpeg, unsigned& width, unsigned& height,
                std::vector<std::uint8_t>* rgb = nullptr);

// A JPEG file holding only SOI, an APP1 "Exif" segment with the TIFF data, and EOI.
std::vector<std::uint8_t> WrapInJPEG(std::vector<std::uint8_t> const& tiff);
} // namespace testsupport
