// Large photos tiled as phones tile theirs, for the address-space tests and the bench (heifwriter library).
#pragma once

#include "HeifWriter.h"

namespace testsupport
{
// A grid of rows x columns cells of 512 x 512 (item rows * columns + 1, the primary), each cell an hvc1 item of its
// own holding one full-range 4:2:0 tile coded by the ffmpeg command; std::runtime_error when ffmpeg fails.
HeifFile TiledPhoto(int rows, int columns);
} // namespace testsupport
