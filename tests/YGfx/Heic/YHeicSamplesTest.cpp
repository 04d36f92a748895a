/*
 * Runs YHeic against sample files on disk and checks what comes out: item metadata, decoded
 * pixels, error results and JPEG export. Every read goes through ReadSample, which loads the file
 * into memory and passes it to ReadOwn; a result of 1 means the tree was read and the getters can
 * be used. Pixel tests compare with reference PNGs stored under ref/. No YHeic is shared between
 * tests, so they can run in any order.
 */
#include "YGfx/YHeic.h"

#include "HeifWriter.h"
#include "LogCapture.h"
#include "PngFixture.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YImage.h"
#include "YGfx/YImageTools.h"
#include "Files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace
{
std::unique_ptr<YMemoryBuffer> LoadFile(std::string const& path)
{
    std::vector<unsigned char> const bytes = testsupport::ReadFileBytes(path);
    auto buffer = std::make_unique<YMemoryBuffer>();
    // An empty vector may return a null data(), so the write is skipped and the parser gets an
    // empty buffer.
    if (!bytes.empty())
        buffer->Write(bytes.data(), bytes.size());
    // Rewinds after the write so that the parser starts at the first byte.
    buffer->Seek2(0);
    return buffer;
}

int ReadSample(YHeic& heic, std::string const& name)
{
    // The buffer is passed as a temporary unique_ptr, so the tests keep no pointer to it.
    return heic.ReadOwn(LoadFile(testsupport::Sample(name)));
}
} // namespace

TEST(HeicSamples, PhoneGridModel)
{
    YHeic heic;
    ASSERT_EQ(ReadSample(heic, "iphone_grid_rot.heic"), 1);
    auto const* primary = heic.GetPrimaryInfo();
    // ASSERT rather than EXPECT, because the lines below dereference the pointer and must not run
    // on null.
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->m_ItemID, 49u);
    EXPECT_EQ(primary->m_Format, "grid");
    EXPECT_EQ(primary->m_Codec, "hvc1");
    EXPECT_EQ(primary->m_Width, 4032u);
    EXPECT_EQ(primary->m_Height, 3024u);
    EXPECT_EQ(primary->m_Rotation, 270u);
    // One component per tile: 6 rows times 8 columns gives 48.
    EXPECT_EQ(primary->m_ComponentIDs.size(), 48u);
    ASSERT_NE(primary->m_pGrid, nullptr);
    EXPECT_EQ(primary->m_pGrid->m_Rows, 6);
    EXPECT_EQ(primary->m_pGrid->m_Columns, 8);
    ASSERT_TRUE(heic.HasThumb());
    EXPECT_EQ(heic.GetThumbnailInfo()->m_ItemID, 50u);
    ASSERT_TRUE(heic.HasExif());
    EXPECT_EQ(heic.GetExifInfo()->m_ItemID, 51u);

    YImageTools::IImageInfo facts;
    ASSERT_TRUE(heic.GetImageInfo(true, true, facts));
    // The stored picture is 4032 x 3024; the 270 degree rotation is a quarter turn, so width and
    // height trade places here and m_Swapped is set.
    EXPECT_EQ(facts.m_Width, 3024u);
    EXPECT_EQ(facts.m_Height, 4032u);
    EXPECT_TRUE(facts.m_Swapped);
    EXPECT_EQ(facts.m_BitsPerPixel, 24);
    EXPECT_EQ(facts.m_Type, L"heic");
    EXPECT_NE(facts.m_Exif, nullptr);

    YImageTools::IImageInfo thumbFacts;
    ASSERT_TRUE(heic.GetThumbInfo(false, true, thumbFacts));
    EXPECT_EQ(thumbFacts.m_Width, 240u);
    EXPECT_EQ(thumbFacts.m_Height, 320u);
}

TEST(HeicSamples, PhoneGridPixelsMatchTheReference)
{
    YHeic heic;
    ASSERT_EQ(ReadSample(heic, "iphone_grid_rot.heic"), 1);
    YImage image;
    ASSERT_TRUE(heic.GetImage(image, true, true));
    EXPECT_EQ(image.GetWidth(), 3024u);
    EXPECT_EQ(image.GetHeight(), 4032u);
    EXPECT_EQ(image.GetBytesPerPixel(), 3u);
    auto reference = testsupport::ReadPng(testsupport::Sample("ref/iphone_grid_rot.heic.png"));
    // Sizes must agree before the pixels are compared, hence the ASSERTs. The mean difference has
    // a tolerance, so small decoding differences do not fail the test.
    ASSERT_EQ(reference.width, image.GetWidth());
    ASSERT_EQ(reference.height, image.GetHeight());
    EXPECT_LT(testsupport::MeanAbsDiff(image.GetData(), 3, reference), 2.0);
}

TEST(HeicSamples, SequentialAndParallelGridAgree)
{
    YHeic heic;
    ASSERT_EQ(ReadSample(heic, "grid_29x100.heif"), 1);
    YImage parallel, sequential;
    ASSERT_TRUE(heic.GetImage(parallel, true, true));
    ASSERT_TRUE(heic.GetImage(sequential, true, false));
    // Equal sizes keep memcmp inside both buffers. The match must be exact, since only the last
    // argument of GetImage differs between the two calls.
    ASSERT_EQ(parallel.Size(), sequential.Size());
    EXPECT_EQ(0, std::memcmp(parallel.GetData(), sequential.GetData(), parallel.Size()));
}

TEST(HeicSamples, SmallFilesMatchTheirReferences)
{
    struct Case
    {
        char const* name;
        std::uint32_t width, height;
    } const cases[] = {
        {"grid_29x100.heif", 29, 100},
        {"tenbit_128x128.heif", 128, 128},
        {"single_451x461.heic", 451, 461},
    };
    for (auto const& c : cases)
    {
        // Adds the file name to any failure in this pass. A failed ASSERT leaves the whole test,
        // so later cases are then not run.
        SCOPED_TRACE(c.name);
        YHeic heic;
        ASSERT_EQ(ReadSample(heic, c.name), 1);
        YImage image;
        ASSERT_TRUE(heic.GetImage(image, true, true));
        EXPECT_EQ(image.GetWidth(), c.width);
        EXPECT_EQ(image.GetHeight(), c.height);
        EXPECT_EQ(image.GetBytesPerPixel(), 3u);
        auto reference = testsupport::ReadPng(testsupport::Sample(std::string("ref/") + c.name + ".png"));
        ASSERT_EQ(reference.width, c.width);
        EXPECT_LT(testsupport::MeanAbsDiff(image.GetData(), 3, reference), 2.0);
    }
}

TEST(HeicSamples, DamagedFilesFailCleanly)
{
    {
        // The box after ftyp is malformed: the read is a caught exception, logged as such.
        testsupport::LogCapture capture;
        YHeic heic;
        EXPECT_EQ(ReadSample(heic, "corrupted.heic"), -3);
        EXPECT_TRUE(capture.Contains("Silent exception"));
    }
    {
        // The tree reads; the item whose data lies past the end of the file fails, nothing else breaks.
        YHeic heic;
        ASSERT_EQ(ReadSample(heic, "truncated.heic"), 1);
        YImage image, thumb;
        YMemoryBuffer exif, jpeg;
        // The chain stops at the first call that fails, so the test needs just one of the four to
        // return false.
        bool const all = heic.GetImage(image, true, true) && heic.GetThumb(thumb, true, true) && heic.GetExif(exif) &&
                         heic.SaveToJPEG(jpeg, 90, true);
        EXPECT_FALSE(all);
    }
}

TEST(HeicSamples, SaveToJpegCarriesExifAndAThumbnail)
{
    YHeic heic;
    ASSERT_EQ(ReadSample(heic, "iphone_grid_rot.heic"), 1);
    YMemoryBuffer jpeg;
    ASSERT_TRUE(heic.SaveToJPEG(jpeg, 92, true));
    jpeg.Seek2(0);
    ASSERT_GT(jpeg.Size(), 100000u);

    // APP1 right after SOI, within the segment limit.
    unsigned char head[6];
    jpeg.Read(head, 6);
    ASSERT_EQ(head[0], 0xFF);
    ASSERT_EQ(head[1], 0xD8);
    ASSERT_EQ(head[2], 0xFF);
    ASSERT_EQ(head[3], 0xE1);
    // The segment length is stored high byte first and counts its own two bytes: 0x12, 0x34 would
    // give 4660.
    unsigned const app1 = (head[4] << 8) | head[5];
    EXPECT_LE(app1, 65533u);

    YExif exif;
    jpeg.Seek2(0);
    ASSERT_TRUE(exif.LoadFromJPEG(jpeg));
    EXPECT_EQ(exif.GetCompanyName(), "Apple");
    EXPECT_EQ(exif.GetModelName(), "iPhone 8 Plus");
    EXPECT_EQ(exif.GetOrientation(), YExifDefs::IEOrientation(6));
    // The thumbnail fits 320 x 320.
    YMemoryBuffer thumb;
    ASSERT_TRUE(exif.GetThumb(thumb));
    thumb.Seek2(0);
    YImage small;
    ASSERT_TRUE(small.LoadFromBuffer(thumb, thumb.Size(), false, L"jpg"));
    // The longer side is tested, so either orientation fits the limit; the width check after it
    // rules out an empty image, which would pass this line.
    EXPECT_LE(std::max(small.GetWidth(), small.GetHeight()), 320u);
    EXPECT_GT(small.GetWidth(), 0u);
}
