// Two shapes of picture through both hosts, each in a process of its own: a conformance window that cuts columns on
// the left or stands elsewhere than a clean aperture of its size, and a JPEG item whose own orientation turns the
// picture its clean aperture is taken from.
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

// A clean aperture of the window's size standing elsewhere than the window, which cuts on the left (a few columns
// away), on the right (a column away) or at the top, is cut from the coded picture: both hosts, each in a process of
// its own, write the bytes they write for its twin, the same stream without the window cropped by that aperture alone.
// Standing on the window, the aperture gives its own twin's bytes, as before, and they differ.
TEST(WindowAndAperture, AnApertureOfTheWindowsSizeElsewhereIsCutFromTheCodedPicture)
{
    using testsupport::WindowDeclared;
    // A gradient that changes along both axes (left unset, its colours and line are drawn at random, and a line near
    // the vertical gave the two crops one JPEG).
    char const* const gradients = "gradients=c0=0xff2000:c1=0x0040ff:x0=0:y0=0:x1=64:y1=48";
    struct Case
    {
        char const* format;
        testsupport::ConformanceWindow window;
        // Where the aperture stands, in pixels.
        std::uint32_t left, top;
    } const cases[] = {
        {"yuv420p", {4, 0, 0, 0}, 0, 0},
        {"yuv444p", {0, 1, 0, 0}, 1, 0},
        {"yuv420p", {0, 0, 2, 0}, 0, 0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(std::string(c.format) + ", aperture at " + std::to_string(c.left) + "," + std::to_string(c.top));
        testsupport::TempFolder folder;
        std::string const elsewhere = folder.Path("elsewhere.heic"), twin = folder.Path("twin.heic"),
                          onTheWindow = folder.Path("on.heic"), itsTwin = folder.Path("on-twin.heic");
        WriteFileBytes(elsewhere,
                       testsupport::WindowedPictureWithApertureAt(c.format, c.window, c.left, c.top, gradients));
        WriteFileBytes(
            twin, testsupport::WindowedPictureWithApertureAt(c.format, c.window, c.left, c.top, gradients, false));
        WriteFileBytes(onTheWindow, testsupport::WindowedPicture(c.format, c.window, WindowDeclared::CodedWithAperture,
                                                                 gradients));
        WriteFileBytes(itsTwin,
                       testsupport::WindowedPicture(c.format, c.window, WindowDeclared::ApertureAlone, gradients));
        HostOutputs const o = ExpectTwinsBytes(elsewhere, twin);
        HostOutputs const on = ExpectTwinsBytes(onTheWindow, itsTwin);
        EXPECT_NE(o.jpeg, on.jpeg);
        EXPECT_NE(o.png, on.png);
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
