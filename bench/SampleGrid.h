// The phone sample's grid written again by the test tree's HEIF writer at other sizes (the bench's 200 MP grid), and
// what that takes: a file's model and an item's Annex-B stream.
#pragma once

#include "BenchCommon.h"
#include "SampleTileGrid.h"

#include <string>

namespace bench
{
using Bytes = testsupport::Bytes;

inline std::unique_ptr<YHeic> Model(Bytes const& bytes)
{
    return testsupport::GridModel(bytes);
}

inline Bytes Annex(YHeic const& heic, std::uint32_t id)
{
    return testsupport::ItemAnnexB(heic, id);
}

// The sample's grid at the given size.
inline bool WriteGrid(std::string const& path, int rows, int columns)
{
    return testsupport::WriteSampleGrid(bench::Sample(), path, rows, columns);
}
} // namespace bench
