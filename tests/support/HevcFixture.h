// HEVC elementary streams made at test time with the ffmpeg command (libx265).
#pragma once

#include "HeifWriter.h"

#include <string>
#include <vector>

namespace testsupport
{
struct HevcOptions
{
    int width = 64;
    int height = 48;
    // An ffmpeg lavfi source, e.g. "testsrc", "color=c=red", "gradients".
    std::string source = "testsrc";
    // yuv420p, yuvj420p (full range), yuv420p10le (10 bits)...
    std::string pixelFormat = "yuv420p";
};

// Annex-B stream of one coded picture; throws std::runtime_error when ffmpeg fails.
std::vector<unsigned char> MakeHevcStream(HevcOptions const& options);

// One full-range 4:2:0 picture of an lavfi source, split into an hvc1 item's hvcC and data.
HevcItemParts CodedPicture(int width, int height, std::string const& source = "testsrc", int lengthSize = 4);
} // namespace testsupport
