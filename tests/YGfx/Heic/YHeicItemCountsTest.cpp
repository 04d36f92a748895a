// A file that names more items than the reader's bounds allow is refused as a malformed file.
#include "YGfx/YHeic.h"

#include "HeifWriter.h"
#include "LogCapture.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YLimits.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// A grid primary item whose "dimg" reference names the given number of tiles (none of them stored).
testsupport::Bytes GridNaming(std::uint32_t tiles)
{
    testsupport::HeifFile f;
    testsupport::HeifItem grid;
    grid.id = 1;
    grid.type = "grid";
    grid.data = testsupport::GridPayload(64, 64, 64, 64);
    f.items.push_back(grid);
    testsupport::HeifReference dimg{"dimg", 1, {}};
    for (std::uint32_t i = 0; i < tiles; ++i)
        dimg.to.push_back(2 + i);
    f.references.push_back(dimg);
    return f.Build();
}

int Read(testsupport::Bytes const& bytes)
{
    auto buffer = std::make_unique<YMemoryBuffer>();
    buffer->Write(bytes.data(), bytes.size());
    buffer->Seek2(0);
    YHeic heic;
    return heic.ReadOwn(std::move(buffer));
}
} // namespace

TEST(HeicItemCounts, AGridNamingMoreTilesThanTheBoundIsAMalformedFile)
{
    EXPECT_EQ(Read(GridNaming(YLimits::MaxGridTiles)), 1);

    testsupport::LogCapture log;
    EXPECT_EQ(Read(GridNaming(YLimits::MaxGridTiles + 1)), -3);
    EXPECT_TRUE(log.Contains("Too many referenced items")) << log.Text();
}
