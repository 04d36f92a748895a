// The imaging client wicdecode driving the built module on every sample.
#include "ExportSupport.h"
#include "Files.h"
#include "HeifWriter.h"
#include "HevcFixture.h"
#include "PngFixture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The tool's PNG holds the size, format and pixels of the one-buffer copy; the tool's output names the format.
void ExpectSamePicture(std::string const& png, std::string const& toolOutput, char const* what,
                       exporttest::OneBuffer const& copy)
{
    std::string const size =
        std::string(what) + " size: " + std::to_string(copy.width) + " x " + std::to_string(copy.height) + "\n";
    std::string const format = std::string(what) + " pixel format: " + copy.format + "\n";
    EXPECT_NE(toolOutput.find(size), std::string::npos) << size << toolOutput;
    EXPECT_NE(toolOutput.find(format), std::string::npos) << format << toolOutput;
    testsupport::RgbImage const got = testsupport::ReadPng(png);
    ASSERT_EQ(got.width, copy.width);
    ASSERT_EQ(got.height, copy.height);
    EXPECT_TRUE(got.rgb == copy.rgb) << what << " pixels differ";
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

TEST(WicDecodeTool, FramesCopiedInBandsGiveTheOneBufferPixels)
{
    testsupport::TempFolder temp;
    // The sample is 4032 rows tall and has a thumbnail; the grid ends in a short band.
    for (std::string const& file : {testsupport::Sample("iphone_grid_rot.heic"), TallGrid(temp)})
    {
        SCOPED_TRACE(file);
        exporttest::OneBufferCopies const reference = exporttest::OneBufferReference(file);
        ASSERT_TRUE(reference.frameCopied);
        ASSERT_TRUE(!reference.hasThumb || reference.thumbCopied);
        std::string const png = temp.Path("frame.png"), thumbPng = temp.Path("thumb.png");
        ToolRun const r = WicDecode(Quote(file) + " --out " + Quote(png) +
                                    (reference.hasThumb ? " --thumb " + Quote(thumbPng) : std::string()));
        ASSERT_EQ(r.status, 0) << r.out;
        ExpectSamePicture(png, r.out, "frame", reference.frame);
        if (reference.hasThumb)
            ExpectSamePicture(thumbPng, r.out, "thumbnail", reference.thumb);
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
    // A photo that stores no thumbnail is no failure: it says so and goes on.
    r = WicDecode(Quote(testsupport::Sample("single_451x461.heic")) + " --thumb /dev/null");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("wicdecode: no thumbnail: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("GetThumbnail answered 0x88982f44"), std::string::npos) << r.out;
    r = WicDecode("/no/such/file.heic");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("open file failed"), std::string::npos) << r.out;
}

// Runs the tool in a child whose files cannot grow past fileBytes, as on a full disk: a write past the limit fails
// with EFBIG (the tool ignores SIGXFSZ). What the tool prints on its error channel goes to the file `output`. Answers
// the exit code (-1: a signal).
int WicDecodeWithFileLimit(std::vector<std::string> const& arguments, rlim_t fileBytes, std::string const& programData,
                           std::string const& output)
{
    std::vector<std::string> argv = {VQ_WICDECODE_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    exporttest::ChildLimits limits;
    limits.alarmSeconds = 300;
    limits.fileSize = fileBytes == RLIM_INFINITY ? 0 : fileBytes;
    limits.errorFile = output;
    return exporttest::WaitExit(exporttest::Spawn(argv, programData, limits));
}

TEST(WicDecodeTool, AWriteThatFailsLeavesNoFileAndTheDestinationAsItWas)
{
    // The frame's PNG (12 MP) and the thumbnail's (240 x 320, about 53 KB) are larger than 16 KiB; the module's log is
    // not.
    rlim_t const fullDisk = 16 << 10;
    struct Case
    {
        char const* what;
        char const* option;
        bool existing;
        rlim_t fileBytes;
    } const cases[] = {
        {"frame, new", "--out", false, fullDisk},
        {"frame over an existing file", "--out", true, fullDisk},
        {"thumbnail, new", "--thumb", false, fullDisk},
        {"thumbnail over an existing file", "--thumb", true, fullDisk},
        {"frame written whole", "--out", true, RLIM_INFINITY},
    };
    testsupport::TempFolder logs;
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder folder, outputs;
        std::string const png = folder.Path("picture.png"), output = outputs.Path("output.txt");
        std::string const before = "the file that was here";
        if (c.existing)
            testsupport::WriteFileText(png, before);
        int const code = WicDecodeWithFileLimit({testsupport::Sample("iphone_grid_rot.heic"), c.option, png},
                                                c.fileBytes, logs.Path(), output);
        std::string const printed = testsupport::ReadFileText(output);
        if (c.fileBytes != RLIM_INFINITY)
        {
            EXPECT_EQ(code, 1) << printed;
            EXPECT_NE(printed.find("wicdecode: cannot write " + png), std::string::npos) << printed;
            // No temporary file beside it, and the destination is what it was.
            EXPECT_EQ(exporttest::List(folder.Path()),
                      c.existing ? std::vector<std::string>{"picture.png"} : std::vector<std::string>{});
            if (c.existing)
            {
                EXPECT_EQ(testsupport::ReadFileText(png), before);
            }
        }
        else
        {
            EXPECT_EQ(code, 0) << printed;
            EXPECT_EQ(exporttest::List(folder.Path()), std::vector<std::string>{"picture.png"});
            EXPECT_EQ(testsupport::ReadPng(png).width, 3024u);
        }
    }
}
} // namespace
