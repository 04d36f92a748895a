// An independent walk over the offsets of a TIFF block, to check what the EXIF writer produced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport
{
// Walks the IFD chain, the Exif sub-IFD and the GPS IFD of TIFF data and checks that every directory, every
// value stored behind an offset and the IFD1 thumbnail lie inside the data. Answers the problems found.
// extent, when given, receives the end of the furthest directory or value.
std::vector<std::string> CheckTIFFOffsets(std::vector<std::uint8_t> const& tiff, std::uint64_t* extent = nullptr);
} // namespace testsupport
