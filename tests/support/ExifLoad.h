// An EXIF model read from a built TIFF block, for the tests of what the reader makes of it.
#pragma once

#include "BufferBytes.h"
#include "ExifBuilder.h"
#include "YGfx/YExif.h"

#include <gtest/gtest.h>

namespace testsupport
{
struct LoadedExif
{
    YMemoryBuffer buffer;
    YExif exif;
    // Builds the block and reads it; the read is expected to succeed.
    explicit LoadedExif(Block& block)
    {
        Fill(buffer, block.Build());
        EXPECT_TRUE(exif.LoadFromTIFF(buffer, false));
    }
};
} // namespace testsupport
