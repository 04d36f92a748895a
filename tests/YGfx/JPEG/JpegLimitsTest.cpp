// Files whose header asks libjpeg for more working memory or more scans than the bounds allow are refused
// by every decoding path, quickly and without the allocation.
#include "JpegFixtures.h"
#include "LogCapture.h"
#include "TempFolder.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YImage.h"
#include "YGfx/YJPEG.h"
#include "YLimits.h"
#include "core/JpegScans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace
{
// A progressive JPEG of the given components; bands = true gives one scan per AC coefficient and component.
std::vector<unsigned char> Progressive(int components, bool bands)
{
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = 16;
    c.image_height = 16;
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    std::vector<jpeg_scan_info> script;
    if (bands)
    {
        jpeg_scan_info dc = {};
        dc.comps_in_scan = components;
        for (int i = 0; i < components; ++i)
            dc.component_index[i] = i;
        script.push_back(dc);
        for (int i = 0; i < components; ++i)
            for (int k = 1; k < 64; ++k)
            {
                jpeg_scan_info ac = {};
                ac.comps_in_scan = 1;
                ac.component_index[0] = i;
                ac.Ss = k;
                ac.Se = k;
                script.push_back(ac);
            }
        c.scan_info = script.data();
        c.num_scans = static_cast<int>(script.size());
    }
    else
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(16 * components);
    while (c.next_scanline < c.image_height)
    {
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<unsigned char>(i * 13 + c.next_scanline * 7);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<unsigned char> out(mem, mem + size);
    std::free(mem);
    return out;
}

// The same stream with the frame header claiming another size.
std::vector<unsigned char> Resized(std::vector<unsigned char> v, unsigned width, unsigned height)
{
    for (std::size_t i = 0; i + 9 < v.size(); ++i)
        if (v[i] == 0xFF && v[i + 1] == 0xC2)
        {
            v[i + 5] = static_cast<unsigned char>(height >> 8);
            v[i + 6] = static_cast<unsigned char>(height);
            v[i + 7] = static_cast<unsigned char>(width >> 8);
            v[i + 8] = static_cast<unsigned char>(width);
            return v;
        }
    ADD_FAILURE() << "no progressive frame header";
    return v;
}

void Fill(YMemoryBuffer& b, std::vector<unsigned char> const& v)
{
    b.Write(v.data(), v.size());
    b.Seek2(0);
}

bool Decodes(std::vector<unsigned char> const& v)
{
    YMemoryBuffer b;
    Fill(b, v);
    unsigned char* pixels = nullptr;
    unsigned long long w = 0, h = 0;
    bool const ok = YJPEG::ReadJPEG(b, PF_24bppBGR, 1, 8, false, pixels, false, w, h);
    delete[] pixels;
    return ok;
}

bool Loads(std::vector<unsigned char> const& v)
{
    YMemoryBuffer b;
    Fill(b, v);
    YImage image;
    return image.LoadFromBuffer(b, b.Size(), false);
}

bool Transforms(std::vector<unsigned char> const& v)
{
    YMemoryBuffer in, out;
    Fill(in, v);
    return YJPEG::Transform(in, out, YJPEG::IT_Rotate90, false);
}
} // namespace

TEST(JpegLimits, WorkingMemoryOfMultiScanFilesIsBounded)
{
    // 16 x 16 decodes; the same few hundred bytes claiming 32000 x 32000 would need gigabytes of coefficients.
    for (int components : {1, 3})
    {
        std::vector<unsigned char> const small = Progressive(components, false);
        EXPECT_TRUE(Decodes(small)) << components;
        EXPECT_TRUE(Loads(small)) << components;
        EXPECT_TRUE(Transforms(small)) << components;
        std::vector<unsigned char> const huge = Resized(small, 32000, 32000);
        EXPECT_LT(huge.size(), 2000u);
        EXPECT_FALSE(Decodes(huge)) << components;
        EXPECT_FALSE(Loads(huge)) << components;
        EXPECT_FALSE(Transforms(huge)) << components;
    }
}

TEST(JpegLimits, ScanCountIsBounded)
{
    // One band per scan: 64 scans for grey (within the bound), 190 for colour (beyond it).
    static_assert(YLimits::MaxJPEGScans >= 64 && YLimits::MaxJPEGScans < 190, "bound between the two cases");
    std::vector<unsigned char> const grey = Progressive(1, true);
    EXPECT_TRUE(Decodes(grey));
    EXPECT_TRUE(Loads(grey));
    std::vector<unsigned char> const colour = Progressive(3, true);
    EXPECT_FALSE(Decodes(colour));
    EXPECT_FALSE(Loads(colour));
}

namespace
{
using Bytes = std::vector<unsigned char>;

// A picture with detail in every block, so that every band of a progression carries coefficients.
testsupport::JpegPicture Detailed(unsigned width, unsigned height, int components)
{
    testsupport::JpegPicture pic;
    pic.width = width;
    pic.height = height;
    pic.components = components;
    pic.quality = 90;
    pic.row = [width, components](unsigned y, unsigned char* row) {
        for (unsigned x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                row[x * components + c] = static_cast<unsigned char>((x * (c + 3) + y * (5 - c)) ^ (x * y >> 4));
    };
    return pic;
}

// A heavier script than encoders write: the DC in three steps, and four AC bands per component each sent in three
// steps; 15 scans for grey, 39 for colour.
std::vector<testsupport::JpegScan> ThreeStepScript(int components)
{
    std::vector<testsupport::JpegScan> script;
    std::vector<int> all;
    for (int c = 0; c < components; ++c)
        all.push_back(c);
    script.push_back({all, 0, 0, 0, 2});
    int const bands[][2] = {{1, 5}, {6, 14}, {15, 27}, {28, 63}};
    for (int step = 0; step < 3; ++step)
    {
        if (step > 0)
            script.push_back({all, 0, 0, 3 - step, 2 - step});
        for (int c = 0; c < components; ++c)
            for (auto const& band : bands)
                script.push_back({{c}, band[0], band[1], step == 0 ? 0 : 3 - step, 2 - step});
    }
    return script;
}

// The scans of a stream, their work and the blocks of its image, as the bounds count them.
struct IWork
{
    int scans = 0;
    std::uint64_t work = 0;
    std::uint64_t blocks = 0;
};

IWork WorkOf(Bytes const& jpeg)
{
    IWork out;
    core::jpeg::ForEachScan(jpeg.data(), jpeg.size(),
                            [&](std::uint64_t blocks, int first, int last, std::uint64_t image) {
                                ++out.scans;
                                out.work += YLimits::JPEGScanWork(blocks, first, last);
                                out.blocks = image;
                                return true;
                            });
    return out;
}

struct IDecoded
{
    bool ok = false;
    unsigned long long width = 0;
    unsigned long long height = 0;
    Bytes pixels;
};

IDecoded Decode(Bytes const& jpeg)
{
    YMemoryBuffer b;
    Fill(b, jpeg);
    IDecoded d;
    unsigned char* pixels = nullptr;
    d.ok = YJPEG::ReadJPEG(b, PF_24bppBGR, pixels, false, d.width, d.height);
    if (d.ok)
        d.pixels.assign(pixels, pixels + d.width * d.height * 3);
    delete[] pixels;
    return d;
}

// Lines that begin "JPEG error - ", wherever they come from (libjpeg's messages, our refusals).
std::vector<std::wstring> JpegErrorLines(testsupport::LogCapture& capture)
{
    std::vector<std::wstring> out;
    for (std::wstring const& line : capture.Bare())
        if (line.find(L"JPEG error - ") != std::wstring::npos)
            out.push_back(line);
    return out;
}
} // namespace

TEST(JpegLimits, ComponentsAreRefusedFromTheHeaderBeforeAnyScanIsRead)
{
    // A scan that was read would run dry or hit the garbage, and libjpeg would stop on that or complain first: each
    // file gives the component line alone, at full size and scaled.
    testsupport::EmptyScans const flat{256, 256, 4, 20};
    Bytes const progressive = testsupport::EmptyScansJpeg(flat);
    ASSERT_FALSE(progressive.empty());
    Bytes garbage(4096);
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<unsigned char>((i * 37 + 11) % 251);
    struct
    {
        char const* what;
        Bytes bytes;
    } const cases[] = {
        {"progressive", progressive},
        {"progressive, scans cut off", testsupport::WithScansReplaced(progressive, {})},
        {"progressive, garbage for scans", testsupport::WithScansReplaced(progressive, garbage)},
        {"baseline, garbage for its scan", testsupport::WithScansReplaced(testsupport::Cmyk(64, 64), garbage)},
    };
    for (auto const& c : cases)
        for (unsigned long long denominator : {1ull, 8ull})
        {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(denominator);
            ASSERT_FALSE(c.bytes.empty());
            YMemoryBuffer b;
            Fill(b, c.bytes);
            testsupport::LogCapture capture;
            unsigned char* pixels = nullptr;
            unsigned long long w = 0, h = 0;
            EXPECT_FALSE(YJPEG::ReadJPEG(b, PF_24bppBGR, 1, denominator, false, pixels, false, w, h));
            delete[] pixels;
            EXPECT_EQ(pixels, nullptr);
            EXPECT_TRUE(capture.Contains("JPEG error - unsupported output color count - 4", LOG_CH_USER_ERROR));
            EXPECT_EQ(JpegErrorLines(capture).size(), 1u) << capture.Text();
        }
}

TEST(JpegLimits, ScansThatOnlyRepeatEndOfBandRunsAreRefusedByTheirWork)
{
    // Fewer scans than the count allows, over a picture large enough that their work is past both the ratio and the
    // floor; the first scans of the same script decode. Bytes in memory are refused from their scan headers, a file
    // as its scans arrive; the lossless transform from the headers too, and the general loader's fallback the same
    // way.
    static_assert(YLimits::MaxJPEGScans >= 99, "refused by the work, not by the count");
    testsupport::TempFolder folder;
    for (int components : {1, 3})
    {
        SCOPED_TRACE(components);
        testsupport::EmptyScans flat{3072, 3072, components, 5};
        Bytes const few = testsupport::EmptyScansJpeg(flat);
        flat.scans = 99;
        Bytes const many = testsupport::EmptyScansJpeg(flat);
        ASSERT_FALSE(few.empty());
        ASSERT_FALSE(many.empty());
        IWork const work = WorkOf(many);
        ASSERT_GT(work.work, work.blocks * YLimits::MaxJPEGScanWorkPerBlock);
        ASSERT_GT(work.work, YLimits::MinJPEGScanWorkBudget);
        testsupport::WriteFileBytes(folder.Path("few.jpg"), few);
        testsupport::WriteFileBytes(folder.Path("many.jpg"), many);
        auto fromFile = [&folder](char const* name) {
            unsigned char* pixels = nullptr;
            unsigned long long w = 0, h = 0;
            bool const ok = YJPEG::ReadJPEG(folder.Internal(name), PF_24bppBGR, pixels, false, w, h);
            delete[] pixels;
            return ok && w == 3072 && h == 3072;
        };
        IDecoded const decoded = Decode(few);
        EXPECT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.width, 3072u);
        EXPECT_TRUE(fromFile("few.jpg"));
        EXPECT_TRUE(Transforms(few));
        EXPECT_TRUE(Loads(few));

        struct
        {
            char const* what;
            std::function<bool()> run;
            char const* line;
        } const refusals[] = {
            {"memory", [&] { return Decode(many).ok; }, "JPEG error - too much scan work - scan "},
            {"file", [&] { return fromFile("many.jpg"); }, "JPEG error - too much scan work - scan "},
            {"transform", [&] { return Transforms(many); }, "JPEG error - too much scan work - scan "},
            {"loader", [&] { return Loads(many); }, "Load image from stream (GDI+) - FAILED - "},
        };
        for (auto const& r : refusals)
        {
            SCOPED_TRACE(r.what);
            testsupport::LogCapture capture;
            EXPECT_FALSE(r.run());
            EXPECT_TRUE(capture.Contains(r.line)) << capture.Text();
            EXPECT_FALSE(capture.Contains("too many scans"));
        }
    }
}

TEST(JpegLimits, OneCoefficientPerScanDecodesAsItsBaselineTwin)
{
    // 66 scans whose work is past the ratio for a 2048 x 1536 picture, and far within what the largest picture
    // may take: every road decodes it, and the pixels are those of the baseline file with the same tables.
    testsupport::JpegPicture pic = Detailed(2048, 1536, 3);
    IDecoded const baseline = Decode(testsupport::EncodeJpeg(pic));
    ASSERT_TRUE(baseline.ok);
    pic.scans = testsupport::OneCoefficientPerScan();
    Bytes const jpeg = testsupport::EncodeJpeg(pic);
    ASSERT_FALSE(jpeg.empty());
    IWork const work = WorkOf(jpeg);
    ASSERT_EQ(work.scans, 66);
    ASSERT_GT(work.work, work.blocks * YLimits::MaxJPEGScanWorkPerBlock);

    testsupport::LogCapture capture;
    IDecoded const decoded = Decode(jpeg);
    ASSERT_TRUE(decoded.ok);
    ASSERT_EQ(decoded.width, 2048u);
    ASSERT_EQ(decoded.height, 1536u);
    int worst = 0;
    for (std::size_t i = 0; i < baseline.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(decoded.pixels[i]) - int(baseline.pixels[i])));
    EXPECT_LE(worst, 1);

    testsupport::TempFolder folder;
    testsupport::WriteFileBytes(folder.Path("scans.jpg"), jpeg);
    unsigned char* pixels = nullptr;
    unsigned long long w = 0, h = 0;
    EXPECT_TRUE(YJPEG::ReadJPEG(folder.Internal("scans.jpg"), PF_24bppBGR, pixels, false, w, h));
    delete[] pixels;

    YMemoryBuffer in;
    Fill(in, jpeg);
    YImage image;
    ASSERT_TRUE(image.LoadFromBuffer(in, in.Size(), false));
    EXPECT_EQ(image.GetWidth(), 2048u);
    ASSERT_EQ(image.Size(), decoded.pixels.size());
    EXPECT_TRUE(std::equal(decoded.pixels.begin(), decoded.pixels.end(), image.GetData()));

    YMemoryBuffer turned;
    ASSERT_TRUE(YJPEG::Transform(in, turned, YJPEG::IT_Rotate90, false));
    Bytes const turnedBytes(turned.GetData(), turned.GetData() + turned.Size());
    IDecoded const upright = Decode(turnedBytes);
    EXPECT_TRUE(upright.ok);
    EXPECT_EQ(upright.width, 1536u);
    EXPECT_EQ(upright.height, 2048u);
    // libjpeg alone read it, without a word.
    EXPECT_TRUE(JpegErrorLines(capture).empty()) << capture.Text();
}

TEST(JpegLimits, RealProgressionsDecodeAsTheirBaselineTwins)
{
    // libjpeg's own progression and a heavier three-step one: all coefficients arrive in the end, so the pixels
    // are those of the baseline file with the same tables.
    for (int components : {1, 3})
    {
        SCOPED_TRACE(components);
        testsupport::JpegPicture pic = Detailed(640, 480, components);
        IDecoded const baseline = Decode(testsupport::EncodeJpeg(pic));
        ASSERT_TRUE(baseline.ok);
        testsupport::JpegPicture simple = pic;
        simple.progressive = true;
        testsupport::JpegPicture heavy = pic;
        heavy.scans = ThreeStepScript(components);
        for (testsupport::JpegPicture const* p : {&simple, &heavy})
        {
            Bytes const jpeg = testsupport::EncodeJpeg(*p);
            ASSERT_FALSE(jpeg.empty());
            IDecoded const progressive = Decode(jpeg);
            ASSERT_TRUE(progressive.ok);
            ASSERT_EQ(progressive.width, baseline.width);
            ASSERT_EQ(progressive.height, baseline.height);
            ASSERT_EQ(progressive.pixels.size(), baseline.pixels.size());
            int worst = 0;
            for (std::size_t i = 0; i < baseline.pixels.size(); ++i)
                worst = std::max(worst, std::abs(int(progressive.pixels[i]) - int(baseline.pixels[i])));
            EXPECT_LE(worst, 1);
        }
    }
}
