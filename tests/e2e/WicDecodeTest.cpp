// The imaging client wicdecode driving the built module on every sample.
#include "ExportSupport.h"
#include "Files.h"
#include "HeifWriter.h"
#include "HevcFixture.h"
#include "PngFixture.h"
#include "TempFolder.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YImage.h"
#include "YWICHEICBitmapDecoder.h"
#include "com/FileStream.h"
#include "wic/WinCodec.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <dlfcn.h>
#include <sys/wait.h>

namespace
{
struct ToolRun
{
    int status = -1;
    std::string out;
};

// Runs the tool with the module's log in the given folder (a folder of the test's own when empty).
ToolRun WicDecode(std::string const& args, std::string programData = std::string())
{
    ToolRun r;
    static testsupport::TempFolder shared;
    if (programData.empty())
        programData = shared.Path();
    std::string const command =
        "PROGRAMDATA='" + programData + "' " + std::string(VQ_WICDECODE_PATH) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return r;
    std::array<char, 4096> chunk;
    std::size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        r.out.append(chunk.data(), n);
    int const raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

std::string Quote(std::string const& s)
{
    return "'" + s + "'";
}

// Everything the module's log files in the folder hold.
std::string LogText(std::string const& programData)
{
    std::string text;
    std::string const folder = programData + "/Dunmere/Velquin/Logs";
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        text += testsupport::ReadFileText(entry.path().string());
    return text;
}

struct Sample
{
    char const* file;
    char const* size;
    char const* thumb; // null: no thumbnail
};

class WicDecodeSamples : public testing::TestWithParam<Sample>
{
};

TEST_P(WicDecodeSamples, SizeFormatPixelsThumbnailAndUnload)
{
    Sample const& s = GetParam();
    testsupport::TempFolder temp;
    std::string const png = temp.Path() + "/frame.png";
    std::string const thumbPng = temp.Path() + "/thumb.png";
    ToolRun r = WicDecode(Quote(testsupport::Sample(s.file)) + " --out " + Quote(png) +
                          (s.thumb ? " --thumb " + Quote(thumbPng) : std::string()));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(std::string("frame size: ") + s.size), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("frame pixel format: 24bppBGR"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DllCanUnloadNow: S_OK"), std::string::npos) << r.out;

    testsupport::RgbImage got = testsupport::ReadPng(png);
    testsupport::RgbImage ref = testsupport::ReadPng(testsupport::Sample(std::string("ref/") + s.file + ".png"));
    ASSERT_EQ(got.width, ref.width);
    ASSERT_EQ(got.height, ref.height);
    // The PNG holds RGB; MeanAbsDiff reads BGR, so swap back.
    for (std::size_t i = 0; i + 2 < got.rgb.size(); i += 3)
        std::swap(got.rgb[i], got.rgb[i + 2]);
    EXPECT_LT(testsupport::MeanAbsDiff(got.rgb.data(), 3, ref), 3.0);

    if (s.thumb)
    {
        EXPECT_NE(r.out.find(std::string("thumbnail size: ") + s.thumb), std::string::npos) << r.out;
        EXPECT_GT(testsupport::ReadPng(thumbPng).width, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, WicDecodeSamples,
                         testing::Values(Sample{"iphone_grid_rot.heic", "3024 x 4032", "240 x 320"},
                                         Sample{"single_451x461.heic", "451 x 461", nullptr},
                                         Sample{"grid_29x100.heif", "29 x 100", nullptr},
                                         Sample{"tenbit_128x128.heif", "128 x 128", nullptr}),
                         [](testing::TestParamInfo<Sample> const& info) {
                             std::string name = info.param.file;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

template <class T> struct Ref
{
    T* p = nullptr;
    ~Ref()
    {
        if (p)
            p->Release();
    }
};

// The PNG file of a source's pixels copied in one buffer of the whole picture and saved by the image class at the
// fastest level: the tool's output before it copied in bands.
std::vector<unsigned char> OneBufferPng(IWICBitmapSource* source)
{
    UINT width = 0, height = 0;
    WICPixelFormatGUID format{};
    if (FAILED(source->GetSize(&width, &height)) || FAILED(source->GetPixelFormat(&format)))
        return {};
    bool const alpha = format == GUID_WICPixelFormat32bppBGRA;
    UINT const stride = width * (alpha ? 4 : 3);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(stride) * height);
    if (FAILED(source->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()), pixels.data())))
        return {};
    YImage image;
    YMemoryBuffer png;
    if (!image.LoadRaw(pixels.data(), alpha ? PF_32bppBGRA : PF_24bppBGR, width, height) || !image.SaveToPNG(png, 1))
        return {};
    return std::vector<unsigned char>(png.GetData(), png.GetData() + png.Size());
}

// The one-buffer PNG files of a file's frame and, when it has one, its thumbnail, decoded by the module loaded into
// this process.
struct OneBufferPngs
{
    std::vector<unsigned char> frame;
    std::vector<unsigned char> thumb;
};

OneBufferPngs OneBufferReference(std::string const& file)
{
    OneBufferPngs out;
    auto getClassObject = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(
        ::dlsym(exporttest::Module().handle, "DllGetClassObject"));
    Ref<IClassFactory> factory;
    Ref<IWICBitmapDecoder> decoder;
    Ref<IStream> stream;
    Ref<IWICBitmapFrameDecode> frame;
    if (getClassObject == nullptr ||
        FAILED(getClassObject(CLSID_HEICBitmapDecoder, IID_IClassFactory, reinterpret_cast<void**>(&factory.p))) ||
        FAILED(factory.p->CreateInstance(nullptr, IID_IWICBitmapDecoder, reinterpret_cast<void**>(&decoder.p))) ||
        FAILED(::SHCreateStreamOnFileEx(exporttest::Internal(file).c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, 0, FALSE,
                                        nullptr, &stream.p)) ||
        FAILED(decoder.p->Initialize(stream.p, WICDecodeMetadataCacheOnDemand)) ||
        FAILED(decoder.p->GetFrame(0, &frame.p)))
        return out;
    out.frame = OneBufferPng(frame.p);
    Ref<IWICBitmapSource> thumb;
    if (SUCCEEDED(frame.p->GetThumbnail(&thumb.p)))
        out.thumb = OneBufferPng(thumb.p);
    return out;
}

// A grid of 2 x 5 tiles of 64 x 128 cut to 128 x 600: taller than the tool's bands of 256 rows, its last band short.
std::string TallGrid(testsupport::TempFolder const& temp)
{
    testsupport::HeifGrid const grid{5, 2, 128, 600, 64, 128, 10, {}, 100};
    std::string const path = temp.Path("tall.heic");
    testsupport::WriteFileBytes(
        path, grid.Build(testsupport::CodedPicture(64, 128, "testsrc"), testsupport::CodedPicture(64, 128, "testsrc2"))
                  .Build());
    return path;
}

TEST(WicDecodeTool, FramesCopiedInBandsGiveTheOneBufferPng)
{
    testsupport::TempFolder temp;
    // The sample is 4032 rows tall and has a thumbnail; the grid ends in a short band.
    for (std::string const& file : {testsupport::Sample("iphone_grid_rot.heic"), TallGrid(temp)})
    {
        SCOPED_TRACE(file);
        OneBufferPngs const reference = OneBufferReference(file);
        ASSERT_FALSE(reference.frame.empty());
        std::string const png = temp.Path("frame.png"), thumbPng = temp.Path("thumb.png");
        ToolRun const r = WicDecode(Quote(file) + " --out " + Quote(png) +
                                    (reference.thumb.empty() ? std::string() : " --thumb " + Quote(thumbPng)));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(testsupport::ReadFileBytes(png) == reference.frame)
            << "reference " << reference.frame.size() << " bytes";
        if (!reference.thumb.empty())
        {
            EXPECT_TRUE(testsupport::ReadFileBytes(thumbPng) == reference.thumb)
                << "reference " << reference.thumb.size() << " bytes";
        }
    }
}

TEST(WicDecodeTool, MetadataNamesWithTheirTypes)
{
    ToolRun r = WicDecode(Quote(testsupport::Sample("iphone_grid_rot.heic")) +
                          " --meta System.Photo.DateTaken System.Photo.Orientation System.Image.Dimensions"
                          " System.Photo.CameraModel System.Photo.ExposureTime.Proxy System.GPS.Latitude.Proxy");
    ASSERT_EQ(r.status, 0) << r.out;
    for (char const* line :
         {"System.Photo.DateTaken = ", "(VT_FILETIME)", "System.Photo.Orientation = 6 (VT_UI2)",
          "System.Image.Dimensions = \"3024 x 4032\" (VT_LPWSTR)",
          "System.Photo.CameraModel = \"iPhone 8 Plus\" (VT_LPWSTR)", "System.Photo.ExposureTime.Proxy = 1/33 (VT_UI8)",
          "System.GPS.Latitude.Proxy: 0x80004005"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST(WicDecodeTool, FailuresExitWithTheirCode)
{
    testsupport::TempFolder programData;
    ToolRun r = WicDecode(Quote(testsupport::Sample("corrupted.heic")), programData.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Initialize failed: 0x88982f04"), std::string::npos) << r.out;
    // The error lines stay in the module's log.
    std::string const log = LogText(programData.Path());
    EXPECT_NE(log.find("YWICHEICBitmapDecoder::Initialize - ERROR - create from stream"), std::string::npos) << log;
    r = WicDecode(Quote(testsupport::Sample("single_451x461.heic")) + " --thumb /dev/null");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("GetThumbnail failed: 0x88982f44"), std::string::npos) << r.out;
    r = WicDecode("/no/such/file.heic");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("open file failed"), std::string::npos) << r.out;
}
} // namespace
