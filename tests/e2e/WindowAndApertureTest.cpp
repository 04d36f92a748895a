// Two shapes of picture through both hosts, each in a process of its own: a conformance window that cuts columns on
// the left, and a JPEG item whose own orientation turns the picture its clean aperture is taken from.
#include "ExportSupport.h"

#include "JpegFixtures.h"
#include "PhotoFixtures.h"
#include "PngFixture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace exporttest;

namespace
{
// Both hosts write for the file the bytes they write for its twin, which they do write; what they write.
HostOutputs ExpectTwinsBytes(std::string const& file, std::string const& twin)
{
    HostOutputs const expected = ConvertOnBothHosts(twin);
    EXPECT_FALSE(expected.jpeg.empty());
    EXPECT_FALSE(expected.png.empty());
    HostOutputs o = ConvertOnBothHosts(file);
    EXPECT_EQ(o.jpeg, expected.jpeg);
    EXPECT_EQ(o.png, expected.png);
    return o;
}
} // namespace

// A window that cuts a few chroma samples' columns on the left, alone or with other sides, in 4:4:4 and 4:2:0: both
// hosts write the bytes they write for its twin, the same stream without the window cropped by a clean aperture alone.
TEST(WindowAndAperture, AWindowCutOnTheLeftGivesItsTwinsBytes)
{
    using testsupport::WindowDeclared;
    struct Case
    {
        char const* format;
        testsupport::ConformanceWindow window;
    } const cases[] = {
        {"yuv444p", {1, 0, 0, 0}},
        {"yuv444p", {8, 3, 2, 5}},
        {"yuv420p", {1, 0, 0, 0}},
        {"yuv420p", {8, 0, 1, 2}},
    };
    testsupport::TempFolder folder;
    for (Case const& c : cases)
    {
        testsupport::ConformanceWindow const& w = c.window;
        std::string const name = std::string(c.format) + "-" + std::to_string(w.left) + "-" + std::to_string(w.right) +
                                 "-" + std::to_string(w.top) + "-" + std::to_string(w.bottom);
        SCOPED_TRACE(name);
        std::string const windowed = folder.Path(name + ".heic"), twin = folder.Path(name + "-twin.heic");
        WriteFileBytes(windowed, testsupport::WindowedPicture(c.format, w, WindowDeclared::Window));
        WriteFileBytes(twin, testsupport::WindowedPicture(c.format, w, WindowDeclared::ApertureAlone));
        HostOutputs const o = ExpectTwinsBytes(windowed, twin);
        std::uint32_t width = 0, height = 0;
        testsupport::WindowSize(c.format, w, width, height);
        unsigned jpegWidth = 0, jpegHeight = 0;
        EXPECT_TRUE(testsupport::DecodeJPEG(o.jpeg, jpegWidth, jpegHeight));
        EXPECT_EQ(jpegWidth, width);
        EXPECT_EQ(jpegHeight, height);
    }
}

// A clean aperture of the window's size standing elsewhere than the window, which cuts on the left or on the right,
// is not in the picture the decoder gives: the export fails and the imaging decoder's frame fails in CopyPixels, each
// host in a process of its own, writing nothing, with the lines that say so. Standing on the window, both hosts write
// its twin's bytes.
TEST(WindowAndAperture, AnApertureOfTheWindowsSizeElsewhereIsRefused)
{
    using testsupport::WindowDeclared;
    struct Case
    {
        testsupport::ConformanceWindow window;
        // Where the aperture stands, in pixels.
        std::uint32_t left;
        char const* places;
    } const cases[] = {
        {{4, 0, 0, 0}, 0, "56x48 at 0,0 - decoded - 56x48 at 8,0"},
        {{0, 4, 0, 0}, 8, "56x48 at 8,0 - decoded - 56x48 at 0,0"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.places);
        testsupport::TempFolder folder, programData;
        std::string const elsewhere = folder.Path("elsewhere.heic"), jpeg = folder.Path("x.jpg"),
                          png = folder.Path("x.png");
        WriteFileBytes(elsewhere,
                       testsupport::WindowedPictureWithApertureAt("yuv420p", c.window, c.left, 0, "gradients"));
        EXPECT_EQ(WaitExit(Spawn(RundllCommand({elsewhere, jpeg}), programData.Path(), ChildLimits())), 1);
        EXPECT_EQ(WaitExit(Spawn(WicdecodeCommand({elsewhere, "--out", png}), programData.Path(), ChildLimits())), 1);
        EXPECT_FALSE(PathExists(jpeg));
        EXPECT_FALSE(PathExists(png));
        std::string const log = LogText(programData.Path());
        std::string const line =
            std::string("Decode HEIC image item - FAILED - clean aperture outside the decoded picture - ") + c.places;
        std::size_t const first = log.find(line);
        EXPECT_NE(first, std::string::npos) << log;
        EXPECT_NE(log.find(line, first + 1), std::string::npos) << "once on each road: " << log;
        EXPECT_NE(log.find("HeicToJPEG - FAILED - save to JPEG - "), std::string::npos) << log;
        EXPECT_NE(log.find("Decoder::CopyPixels - FAILED - get image"), std::string::npos) << log;

        std::string const onTheWindow = folder.Path("on.heic"), twin = folder.Path("twin.heic");
        WriteFileBytes(onTheWindow, testsupport::WindowedPicture("yuv420p", c.window, WindowDeclared::CodedWithAperture,
                                                                 "gradients"));
        WriteFileBytes(twin,
                       testsupport::WindowedPicture("yuv420p", c.window, WindowDeclared::ApertureAlone, "gradients"));
        ExpectTwinsBytes(onTheWindow, twin);
    }
}

namespace
{
// The picture a JPEG item of testsupport::JpegItemWithAperture with orientation 6 shows, RGB: its aperture, turned a
// quarter clockwise by the orientation, then back by an irot of 90 when there is one.
testsupport::RgbImage ApertureShown(bool irot)
{
    using A = testsupport::ApertureOfJpegItem;
    testsupport::RgbImage shown;
    shown.width = irot ? A::clapWidth : A::clapHeight;
    shown.height = irot ? A::clapHeight : A::clapWidth;
    shown.rgb.resize(std::size_t(shown.width) * shown.height * 3);
    for (std::uint32_t y = 0; y < shown.height; ++y)
        for (std::uint32_t x = 0; x < shown.width; ++x)
        {
            // The aperture's pixel shown here.
            std::uint32_t const ax = irot ? x : y, ay = irot ? y : A::clapHeight - 1 - x;
            testsupport::ApertureGradient(A::left + ax, A::top + ay,
                                          &shown.rgb[(std::size_t(y) * shown.width + x) * 3]);
        }
    return shown;
}

double MeanDifference(std::vector<unsigned char> const& a, std::vector<unsigned char> const& b)
{
    if (a.size() != b.size() || a.empty())
        return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}
} // namespace

// A JPEG item of 100 x 50 whose own orientation is 6, with a clean aperture of 60 x 30 at (10, 15), with irot 90 and
// without, with imir (read, not applied) and without: both hosts write the aperture, taken from the picture as the
// JPEG stores it, then turned by the orientation and by irot, at the size the imaging decoder reports.
TEST(WindowAndAperture, AJpegItemShowsItsApertureTurnedByItsOwnOrientation)
{
    testsupport::TempFolder folder;
    for (int irot : {0, 90})
        for (bool imir : {false, true})
        {
            std::string const name = "irot" + std::to_string(irot) + (imir ? "-imir" : "");
            SCOPED_TRACE(name);
            std::string const file = folder.Path(name + ".heic");
            WriteFileBytes(file, testsupport::JpegItemWithAperture(6, irot, imir));
            testsupport::RgbImage const meant = ApertureShown(irot != 0);
            HostOutputs const o = ConvertOnBothHosts(file);
            ASSERT_FALSE(o.png.empty());
            std::string const png = folder.Path(name + ".png");
            WriteFileBytes(png, o.png);
            testsupport::RgbImage const decoded = testsupport::ReadPng(png);
            EXPECT_EQ(decoded.width, meant.width);
            EXPECT_EQ(decoded.height, meant.height);
            EXPECT_LT(MeanDifference(decoded.rgb, meant.rgb), 3.0);
            unsigned width = 0, height = 0;
            std::vector<unsigned char> exported;
            ASSERT_TRUE(testsupport::DecodeJPEG(o.jpeg, width, height, &exported));
            EXPECT_EQ(width, meant.width);
            EXPECT_EQ(height, meant.height);
            EXPECT_LT(MeanDifference(exported, meant.rgb), 4.0);
        }
}
