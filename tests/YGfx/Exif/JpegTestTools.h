// Small JPEG files made and checked with libjpeg, and an independent walk over the offsets of a TIFF block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ExifTest
{
// A baseline JPEG of a colour gradient (no EXIF segment).
std::vector<std::uint8_t> EncodeJPEG(unsigned width, unsigned height);
// Decodes a whole JPEG file; false when libjpeg refuses it.
bool DecodeJPEG(std::vector<std::uint8_t> const& jpeg, unsigned& width, unsigned& height);
// Walks the IFD chain, the Exif sub-IFD and the GPS IFD of TIFF data and checks that every directory, every
// value stored behind an offset and the IFD1 thumbnail lie inside the data. Answers the problems found.
// extent, when given, receives the end of the furthest directory or value.
std::vector<std::string> CheckTIFFOffsets(std::vector<std::uint8_t> const& tiff, std::uint64_t* extent = nullptr);
// A JPEG file holding only SOI, an APP1 "Exif" segment with the TIFF data, and EOI.
std::vector<std::uint8_t> WrapInJPEG(std::vector<std::uint8_t> const& tiff);
} // namespace ExifTest
