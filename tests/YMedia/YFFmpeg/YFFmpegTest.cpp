#include "YMedia/YFFmpeg/YFFmpeg.h"

#include "HevcFixture.h"
#include "TempFolder.h"
#include "LoaderFixtures.h"
#include "LogCapture.h"
#include "win32/PathEdge.h"
#include "YBuffer/YMemoryBuffer.h"
#include "exceptions/YException.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <set>
#include <thread>

namespace
{
struct Decoded
{
    bool ok = false;
    YFFmpeg::IFrameInfo info;
    std::vector<unsigned char> pixels;
};

Decoded Decode(std::vector<unsigned char> const& stream, YFFmpeg::IEPixelFormat format)
{
    YMemoryBuffer input(stream.data(), stream.size(), true);
    YMemoryBuffer output;
    Decoded d;
    d.ok = YFFmpeg::ConvertHEICPartToRAW(input, format, d.info, output);
    d.pixels.resize(output.Size());
    if (output.Size())
    {
        output.Seek2(0);
        output.Read(d.pixels.data(), output.Size());
    }
    return d;
}

class FFmpegTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(YFFmpeg::Load()); }
};
} // namespace

TEST_F(FFmpegTest, LoadedOnceFromTheSystem)
{
    EXPECT_EQ(YFFmpeg::IsLoaded(), 1);
    EXPECT_TRUE(YFFmpeg::Load());
}

TEST_F(FFmpegTest, FullRangePictureKeepsItsLevels)
{
    // Pure red coded full range: 0/0/255 in BGR after conversion, not a limited-range stretch.
    auto stream = testsupport::MakeHevcStream({64, 48, "color=c=red", "yuvj420p"});
    Decoded d = Decode(stream, YFFmpeg::IE_PF_BGR24);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.pixels.size(), 64u * 48u * 3u);
    double sum[3] = {};
    for (std::size_t i = 0; i < d.pixels.size(); i += 3)
        for (int c = 0; c < 3; ++c)
            sum[c] += d.pixels[i + c];
    double const n = 64.0 * 48.0;
    EXPECT_LT(sum[0] / n, 6.0);
    EXPECT_LT(sum[1] / n, 6.0);
    EXPECT_GT(sum[2] / n, 249.0);
}

TEST_F(FFmpegTest, LayoutsAreTightlyPackedAndAgree)
{
    // A flat colour, so the layouts can only differ by rounding.
    auto stream = testsupport::MakeHevcStream({66, 50, "color=c=0x4080C0", "yuv420p"});
    Decoded bgr = Decode(stream, YFFmpeg::IE_PF_BGR24);
    Decoded rgb = Decode(stream, YFFmpeg::IE_PF_RGB24);
    Decoded bgra = Decode(stream, YFFmpeg::IE_PF_BGRA);
    ASSERT_TRUE(bgr.ok && rgb.ok && bgra.ok);
    EXPECT_EQ(bgr.info.width, 66);
    EXPECT_EQ(bgr.info.height, 50);
    ASSERT_EQ(bgr.pixels.size(), 66u * 50u * 3u);
    ASSERT_EQ(bgra.pixels.size(), 66u * 50u * 4u);
    // Every pixel of every row is converted, the last ones of odd-sized rows included.
    for (std::size_t p = 0; p < 66u * 50u; ++p)
    {
        ASSERT_EQ(bgr.pixels[p * 3], rgb.pixels[p * 3 + 2]) << p;
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(bgr.pixels[p * 3 + c], bgra.pixels[p * 4 + c], 4) << p;
        ASSERT_EQ(bgra.pixels[p * 4 + 3], 255) << p;
    }
}

TEST_F(FFmpegTest, TenBitDecodesToEightBit)
{
    auto stream = testsupport::MakeHevcStream({64, 64, "testsrc", "yuv420p10le"});
    Decoded d = Decode(stream, YFFmpeg::IE_PF_BGR24);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels.size(), 64u * 64u * 3u);
}

TEST_F(FFmpegTest, NothingToDecodeFailsAndWritesNothing)
{
    std::vector<unsigned char> empty;
    auto stream = testsupport::MakeHevcStream({64, 48, "testsrc", "yuv420p"});
    std::vector<unsigned char> garbage(300, 0x5A);
    for (auto const* input : {&empty, &garbage})
    {
        YMemoryBuffer in(input->data(), input->size(), true);
        YMemoryBuffer out;
        YFFmpeg::IFrameInfo info;
        info.width = 7;
        testsupport::LogCapture capture;
        EXPECT_FALSE(YFFmpeg::ConvertHEICPartToRAW(in, YFFmpeg::IE_PF_BGR24, info, out));
        EXPECT_EQ(out.Size(), 0u);
        EXPECT_EQ(info.width, 7);
        EXPECT_TRUE(capture.Contains("CHPTR - FAILED - "));
    }
}

TEST_F(FFmpegTest, UnknownPixelFormatThrows)
{
    auto stream = testsupport::MakeHevcStream({64, 48, "testsrc", "yuv420p"});
    YMemoryBuffer in(stream.data(), stream.size(), true);
    YMemoryBuffer out;
    YFFmpeg::IFrameInfo info;
    try
    {
        YFFmpeg::ConvertHEICPartToRAW(in, static_cast<YFFmpeg::IEPixelFormat>(4), info, out);
        FAIL() << "no exception";
    }
    catch (YException& e)
    {
        EXPECT_EQ(e.Code(), 4);
    }
    EXPECT_EQ(out.Size(), 0u);
}

TEST_F(FFmpegTest, ParallelDecodesAreIndependent)
{
    auto a = testsupport::MakeHevcStream({64, 48, "color=c=blue", "yuvj420p"});
    auto b = testsupport::MakeHevcStream({66, 50, "testsrc", "yuv420p"});
    Decoded ra, rb;
    std::thread ta([&] {
        for (int i = 0; i < 5; ++i)
            ra = Decode(a, YFFmpeg::IE_PF_BGR24);
    });
    std::thread tb([&] {
        for (int i = 0; i < 5; ++i)
            rb = Decode(b, YFFmpeg::IE_PF_BGR24);
    });
    ta.join();
    tb.join();
    EXPECT_TRUE(ra.ok && rb.ok);
    EXPECT_EQ(ra.info.width, 64);
    EXPECT_EQ(rb.info.width, 66);
    EXPECT_GT(ra.pixels[0], 240); // blue first in BGR
}

TEST_F(FFmpegTest, OneThreadDecodesDifferentStreamsInTurn)
{
    // A thread may keep its decoder between pictures: sizes, levels and contents must not carry over.
    auto blue = testsupport::MakeHevcStream({64, 48, "color=c=blue", "yuvj420p"});
    auto pattern = testsupport::MakeHevcStream({66, 50, "testsrc", "yuv420p"});
    Decoded first = Decode(pattern, YFFmpeg::IE_PF_BGR24);
    ASSERT_TRUE(first.ok);
    for (int i = 0; i < 3; ++i)
    {
        Decoded b = Decode(blue, YFFmpeg::IE_PF_BGR24);
        ASSERT_TRUE(b.ok);
        EXPECT_EQ(b.info.width, 64);
        EXPECT_EQ(b.info.height, 48);
        EXPECT_GT(b.pixels[0], 240);
        EXPECT_LT(b.pixels[2], 15);
        Decoded p = Decode(pattern, YFFmpeg::IE_PF_BGR24);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.info.width, 66);
        EXPECT_EQ(p.pixels, first.pixels);
    }
}

// Every column of a picture is converted, whatever its width and format, and the rows a thread keeps from a wider
// picture of another colour never show through: the scaler's vector code converts whole blocks of pixels and leaves
// out a block that would pass the row it writes into.
TEST_F(FFmpegTest, EveryColumnIsConvertedAfterAWiderPictureOfAnotherColour)
{
    struct Format
    {
        char const* pixelFormat;
        std::vector<int> widths;
    };
    // 8-bit 4:2:0 and 4:2:2 take the vector path, 4:4:4, grey and 10 bits the general one; libx265 codes even sides.
    Format const formats[] = {
        {"yuv420p", {16, 18, 20, 22, 42, 80, 82, 84, 86, 146, 148, 200, 210, 212, 214, 4050, 4052, 4056}},
        {"yuvj420p", {82, 84, 210, 4052}},
        {"yuv422p", {82, 84, 212, 4052}},
        {"yuv444p", {82, 84, 210}},
        {"gray", {82, 84, 4052}},
        {"yuv420p10le", {82, 84, 210, 4052}},
    };
    YFFmpeg::IEPixelFormat const layouts[] = {YFFmpeg::IE_PF_BGR24, YFFmpeg::IE_PF_RGB24, YFFmpeg::IE_PF_BGRA,
                                              YFFmpeg::IE_PF_RGBA};
    int const height = 16;
    // Yellow, after magenta filled the kept rows.
    int const yellowBgr[3] = {0, 255, 255};
    auto const wider = testsupport::MakeHevcStream({4096, height, "color=c=magenta", "yuvj420p"});
    for (Format const& format : formats)
    {
        bool const grey = std::string(format.pixelFormat) == "gray";
        for (int width : format.widths)
        {
            auto const stream = testsupport::MakeHevcStream({width, height, "color=c=yellow", format.pixelFormat});
            for (YFFmpeg::IEPixelFormat layout : layouts)
            {
                SCOPED_TRACE(std::string(format.pixelFormat) + " " + std::to_string(width) + " layout " +
                             std::to_string(layout));
                ASSERT_TRUE(Decode(wider, layout).ok);
                Decoded const d = Decode(stream, layout);
                ASSERT_TRUE(d.ok);
                ASSERT_EQ(d.info.width, width);
                unsigned const bytes = YFFmpeg::BytesPerPixel(layout);
                bool const rgb = layout == YFFmpeg::IE_PF_RGB24 || layout == YFFmpeg::IE_PF_RGBA;
                std::size_t const count = static_cast<std::size_t>(width) * height;
                ASSERT_EQ(d.pixels.size(), count * bytes);
                // The first pixel off the colour, if any: yellow, or in grey a bright level on every component.
                std::size_t off = count;
                for (std::size_t p = 0; p < count && off == count; ++p)
                {
                    unsigned char const* pixel = &d.pixels[p * bytes];
                    for (int c = 0; c < 3; ++c)
                        if (grey ? pixel[c] != pixel[0] || pixel[0] < 180
                                 : std::abs(pixel[c] - yellowBgr[rgb ? 2 - c : c]) > 8)
                            off = p;
                }
                EXPECT_EQ(off, count) << "column " << off % static_cast<std::size_t>(width);
            }
        }
    }
}

TEST_F(FFmpegTest, PictureWithoutParameterSetsFailsAfterOneWithThem)
{
    // The units of a picture without its VPS, SPS and PPS: nothing decoded earlier on this thread stands in.
    auto stream = testsupport::MakeHevcStream({64, 48, "testsrc", "yuv420p"});
    ASSERT_TRUE(Decode(stream, YFFmpeg::IE_PF_BGR24).ok);
    std::vector<unsigned char> slices;
    std::size_t i = 0;
    std::vector<std::size_t> starts;
    for (; i + 3 < stream.size(); ++i)
    {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1)
            starts.push_back(i);
    }
    starts.push_back(stream.size());
    for (std::size_t k = 0; k + 1 < starts.size(); ++k)
    {
        unsigned const type = (stream[starts[k] + 3] >> 1) & 63;
        if (type < 32 || type > 34)
            slices.insert(slices.end(), stream.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                          stream.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]));
    }
    ASSERT_FALSE(slices.empty());
    testsupport::LogCapture capture;
    Decoded d = Decode(slices, YFFmpeg::IE_PF_BGR24);
    EXPECT_FALSE(d.ok);
    EXPECT_TRUE(d.pixels.empty());
    EXPECT_TRUE(capture.Contains("CHPTR - FAILED - "));
}

// Runs last in this program: it leaves the bridge configured as loaded again.
TEST(FFmpegLoad, MissingLibraryAndMissingEntryPoint)
{
    testsupport::TempFolder folder;
    // In the module's folder: a file that is no library, and one the loader cannot map (as when the address space is
    // used up).
    testsupport::WriteNotALibrary(folder.Path("libavcodec-text.so.59"));
    testsupport::WriteUnmappableLibrary(testsupport::SystemLibraryPath("libz.so.1"),
                                        folder.Path("libavcodec-huge.so.59"));
    struct Case
    {
        char const* what;
        wchar_t const* file;
        std::string loaderOpens; // what the search hands to the system loader
        wchar_t const* says;     // how the loader's message ends
    } const cases[] = {
        {"missing", L"libavcodec-missing.so.59", "libavcodec-missing.so.59",
         L": cannot open shared object file: No such file or directory"},
        {"not a library", L"libavcodec-text.so.59", folder.Path("libavcodec-text.so.59"), L": invalid ELF header"},
        {"does not map", L"libavcodec-huge.so.59", folder.Path("libavcodec-huge.so.59"),
         L": failed to map segment from shared object"},
    };
    std::set<std::wstring> failures;
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto config = YFFmpeg::DefaultLoadConfig();
        config.m_Folder = folder.Internal() + L"\\";
        config.m_FileNames[2] = c.file;
        YFFmpeg::ResetForTests(config);
        std::wstring const reason = platform::Utf8ToUtf32(testsupport::LoaderMessage(c.loaderOpens));
        ASSERT_GT(reason.size(), std::wcslen(c.says));
        EXPECT_EQ(reason.substr(reason.size() - std::wcslen(c.says)), c.says);
        {
            testsupport::LogCapture capture;
            EXPECT_FALSE(YFFmpeg::Load());
            auto lines = capture.Bare();
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[0], L"Load from - " + config.m_Folder);
            // The loader's own words say why.
            EXPECT_EQ(lines[1], L"Load FFmpeg lib - FAILED - load avcodec - " + reason);
            failures.insert(lines[1]);
            EXPECT_EQ(YFFmpeg::IsLoaded(), -1);
        }
        {
            // The failure is final: no second attempt, no second line.
            testsupport::LogCapture capture;
            EXPECT_FALSE(YFFmpeg::Load());
            EXPECT_TRUE(capture.Lines().empty());
        }
    }
    EXPECT_EQ(failures.size(), 3u);

    auto config = YFFmpeg::DefaultLoadConfig();
    config.m_HiddenEntryPoint = "avcodec_open2";
    YFFmpeg::ResetForTests(config);
    {
        testsupport::LogCapture capture;
        EXPECT_FALSE(YFFmpeg::Load());
        EXPECT_TRUE(capture.Contains("Load function - FAILED - can't find function - avcodec_open2 - "));
        EXPECT_TRUE(capture.Contains("Load FFmpeg lib - FAILED - method loading"));
        EXPECT_EQ(YFFmpeg::IsLoaded(), -1);
    }
    YFFmpeg::ResetForTests(YFFmpeg::DefaultLoadConfig());
    EXPECT_TRUE(YFFmpeg::Load());
}
