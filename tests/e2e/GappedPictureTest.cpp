// A picture whose slices leave rows between them that no block decodes, through both hosts in fresh processes whose
// heap is filled differently.
#include "ExportSupport.h"

#include "HeifWriter.h"
#include "HevcFixture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace exporttest;

namespace
{
using Bytes = std::vector<unsigned char>;

std::string WriteHeic(testsupport::TempFolder const& folder, std::string const& name,
                      testsupport::HevcItemParts const& parts)
{
    testsupport::HeifFile f;
    f.items.push_back(testsupport::PictureItem(f, 1, parts, 64, 48));
    std::string const path = folder.Path(name);
    WriteFileBytes(path, f.Build());
    return path;
}

// The file's JPEG and PNG, each made by its host in a process of its own whose new heap blocks are filled with
// `fill` (glibc's MALLOC_PERTURB_; a sanitizer's allocator takes its own option); empty where the host fails.
HostOutputs Convert(std::string const& file, int fill)
{
    return ConvertOnBothHosts(
        file, {"MALLOC_PERTURB_=" + std::to_string(fill), "ASAN_OPTIONS=malloc_fill_byte=" + std::to_string(fill)});
}
} // namespace

// A 64 x 48 picture in blocks of 16 whose first slice codes row 0 and whose second begins at row 2, its slices
// filtered across their edges. The picture ends at the gap on both roads: it converts to what its first slice alone
// converts to, whatever the heap held, as its twin without the gap converts to its own pixels.
TEST(GappedPicture, ConvertsToOnePictureWhateverTheHeapHolds)
{
    testsupport::GappedPicture const g = testsupport::SlicesWithAGap();
    testsupport::TempFolder folder;
    std::string const gapped = WriteHeic(folder, "gapped.heic", g.gapped);
    std::string const whole = WriteHeic(folder, "whole.heic", g.whole);
    HostOutputs const first = Convert(WriteHeic(folder, "first.heic", g.firstAlone), 0);
    ASSERT_FALSE(first.jpeg.empty());
    ASSERT_FALSE(first.png.empty());
    HostOutputs const twin = Convert(whole, 0);
    ASSERT_FALSE(twin.png.empty());
    ASSERT_NE(twin.png, first.png);
    for (int fill : {0, 85, 170, 230})
    {
        SCOPED_TRACE(fill);
        HostOutputs const o = Convert(gapped, fill);
        EXPECT_EQ(o.jpeg, first.jpeg);
        EXPECT_EQ(o.png, first.png);
        HostOutputs const t = Convert(whole, fill);
        EXPECT_EQ(t.jpeg, twin.jpeg);
        EXPECT_EQ(t.png, twin.png);
    }
}
