// The model's worker pool when the system gives it fewer threads than it asks for, or none: grids decode and export
// with the pixels and bytes of a full pool.
#include "YGfx/YHeic.h"

#include "BufferBytes.h"
#include "HeifWriter.h"
#include "HevcFixture.h"
#include "LogCapture.h"
#include "Samples.h"
#include "ThreadStarts.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YImage.h"
#include "win32/SystemInfo.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr unsigned long long kFullPool = ~0ull;

int Read(YHeic& heic, std::vector<unsigned char> const& bytes)
{
    auto buffer = std::make_unique<YMemoryBuffer>();
    testsupport::Fill(*buffer, bytes);
    return heic.ReadOwn(std::move(buffer));
}

// What the model gives with a pool of at most `threads` threads: the primary picture multithreaded, or its export.
struct Result
{
    bool ok = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<unsigned char> bytes;
    std::vector<std::wstring> warnings;
    std::vector<std::wstring> errors;
};

Result Model(std::vector<unsigned char> const& file, unsigned long long threads, bool exportJpeg)
{
    Result r;
    testsupport::LogCapture capture;
    {
        std::unique_ptr<testsupport::ThreadStartLimit> limit;
        if (threads != kFullPool)
            limit = std::make_unique<testsupport::ThreadStartLimit>(threads);
        YHeic heic;
        if (Read(heic, file) != 1)
            return r;
        if (exportJpeg)
        {
            YMemoryBuffer out;
            r.ok = heic.SaveToJPEG(out, 92, true);
            r.bytes = testsupport::BufferBytes(out);
        }
        else
        {
            YImage image;
            r.ok = heic.GetImage(image, true, true);
            r.width = image.GetWidth();
            r.height = image.GetHeight();
            r.bytes.assign(image.GetData(), image.GetData() + image.Size());
        }
    }
    r.warnings = capture.Bare(LOG_CH_WARNING);
    r.errors = capture.Bare(LOG_CH_ERROR);
    return r;
}

// The pool's one warning line when the limit left it short of a thread per hardware thread.
void ExpectPoolWarning(Result const& r, unsigned long long threads)
{
    unsigned long long const asked = platform::ProcessorsToRunOn();
    if (threads >= asked)
    {
        EXPECT_TRUE(r.warnings.empty());
        return;
    }
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], L"Worker pool - WARN - threads started - " + std::to_wstring(threads) + L" of " +
                                 std::to_wstring(asked) + L" - boost::thread_resource_error: " +
                                 L"Resource temporarily unavailable");
}

// A grid of 2 x 2 tiles making 512 x 512, with an Exif item (orientation 1) and no thumbnail: the export reduces the
// picture for one, in bands on the pool.
std::vector<unsigned char> GridWithoutThumbnail()
{
    testsupport::HeifGrid const grid{2, 2, 512, 512, 256, 256, 4, {}, 100};
    testsupport::HeifFile f =
        grid.Build(testsupport::CodedPicture(256, 256, "testsrc"), testsupport::CodedPicture(256, 256, "testsrc2"));
    testsupport::AddExif(
        f, 200, 100, {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    return f.Build();
}
} // namespace

TEST(HeicStarvedPool, AGridDecodesWithTheThreadsThePoolGets)
{
    std::vector<unsigned char> const file = testsupport::SampleBytes("iphone_grid_rot.heic");
    Result const full = Model(file, kFullPool, false);
    ASSERT_TRUE(full.ok);
    ASSERT_EQ(full.width, 3024u);
    ASSERT_EQ(full.height, 4032u);
    for (unsigned long long threads : {0ull, 1ull, 3ull})
    {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        Result const starved = Model(file, threads, false);
        ASSERT_TRUE(starved.ok);
        EXPECT_TRUE(starved.errors.empty());
        EXPECT_EQ(starved.width, full.width);
        EXPECT_EQ(starved.height, full.height);
        EXPECT_TRUE(starved.bytes == full.bytes) << "pixels differ";
        ExpectPoolWarning(starved, threads);
    }
}

TEST(HeicStarvedPool, AnExportWithoutAThreadEqualsOneOnAFullPool)
{
    // The sample's own thumbnail goes in while its rows are encoded; the fixture's is reduced from the picture.
    for (std::vector<unsigned char> const& file :
         {testsupport::SampleBytes("iphone_grid_rot.heic"), GridWithoutThumbnail()})
    {
        Result const full = Model(file, kFullPool, true);
        ASSERT_TRUE(full.ok);
        for (unsigned long long threads : {0ull, 1ull})
        {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            Result const starved = Model(file, threads, true);
            ASSERT_TRUE(starved.ok);
            EXPECT_TRUE(starved.errors.empty());
            EXPECT_TRUE(starved.bytes == full.bytes) << "exports differ";
            ExpectPoolWarning(starved, threads);
        }
    }
}
