// A host that converts and decodes file after file in one process, the module loaded all along: each file gives what
// it gives in a process of its own, and every column of a picture carries the picture's own pixels.
#include "ExportSupport.h"

#include "HeifWriter.h"
#include "HevcFixture.h"
#include "JpegFixtures.h"
#include "Samples.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>
#include <unistd.h>

using namespace exporttest;

namespace
{
using Bytes = std::vector<unsigned char>;

std::vector<std::string> const kMetadataNames = {"System.Photo.DateTaken",          "System.Photo.Orientation",
                                                 "System.Image.Dimensions",         "System.Photo.CameraModel",
                                                 "System.Photo.ExposureTime.Proxy", "System.GPS.Latitude.Proxy"};

// Flat yellow pictures 16 rows high, at widths whose rows end in part of a block of 8 or 16 pixels and at their
// neighbours.
int const kHeight = 16;
std::vector<int> const kWidths = {80, 81, 82, 83, 84, 86, 146, 148, 210, 212, 4052};

testsupport::HevcItemParts Yellow(int width, int height)
{
    return testsupport::CodedPicture({width, height, "color=c=yellow", "yuvj420p"}, "");
}

// An odd width is coded one wider and cut to its width by a clean aperture, as encoders write such pictures.
std::string FlatPicture(testsupport::TempFolder const& folder, int width)
{
    int const coded = width + width % 2;
    testsupport::HeifFile f;
    f.items.push_back(testsupport::PictureItem(f, 1, Yellow(coded, kHeight), coded, kHeight));
    if (width % 2 != 0)
        f.items.back().properties.push_back(f.AddProperty(testsupport::Clap(width, kHeight)));
    std::string const path = folder.Path("flat" + std::to_string(width) + ".heic");
    WriteFileBytes(path, f.Build());
    return path;
}

// A grid of two yellow tiles of 84 x 16.
std::string FlatGrid(testsupport::TempFolder const& folder)
{
    std::string const path = folder.Path("grid168.heic");
    WriteFileBytes(
        path, testsupport::HeifGrid{1, 2, 168, kHeight, 84, kHeight, 2, {}, 100}.Build(Yellow(84, kHeight)).Build());
    return path;
}

// A blue picture whose stored thumbnail is yellow and 210 x 140.
std::string FlatThumbnail(testsupport::TempFolder const& folder)
{
    testsupport::HeifFile f;
    f.items.push_back(testsupport::PictureItem(
        f, 1, testsupport::CodedPicture({420, 280, "color=c=blue", "yuvj420p"}, ""), 420, 280));
    f.items.push_back(testsupport::PictureItem(f, 2, Yellow(210, 140), 210, 140));
    f.items.back().hidden = true;
    f.references.push_back({"thmb", 2, {1}});
    std::string const path = folder.Path("thumb210.heic");
    WriteFileBytes(path, f.Build());
    return path;
}

// A picture of other pixels and sizes, wider than any above.
std::string WideMagenta(testsupport::TempFolder const& folder)
{
    testsupport::HeifFile f;
    f.items.push_back(testsupport::PictureItem(
        f, 1, testsupport::CodedPicture({4096, 64, "color=c=magenta", "yuvj420p"}, ""), 4096, 64));
    std::string const path = folder.Path("magenta.heic");
    WriteFileBytes(path, f.Build());
    return path;
}

// What the module loaded into this process gives for a file, each part as bytes: the export's answer and JPEG, and
// through the imaging decoder the frame, the thumbnail and the metadata answers.
std::map<std::string, Bytes> Outputs(std::string const& file, std::string const& jpeg)
{
    std::remove(jpeg.c_str());
    std::map<std::string, Bytes> parts;
    HRESULT const converted = ConvertW(Quoted(file) + L" " + Quoted(jpeg) + L" 92 1");
    std::string const answer = std::to_string(converted) + "\n";
    parts["jpeg"] = Bytes(answer.begin(), answer.end());
    if (converted == S_OK)
    {
        Bytes const bytes = ReadFileBytes(jpeg);
        parts["jpeg"].insert(parts["jpeg"].end(), bytes.begin(), bytes.end());
    }
    OneBufferCopies const decoded = OneBufferReference(file, kMetadataNames);
    auto const picture = [](bool copied, OneBuffer const& copy) {
        std::string const head = std::to_string(copied) + " " + std::to_string(copy.width) + " x " +
                                 std::to_string(copy.height) + " " + copy.format + "\n";
        Bytes bytes(head.begin(), head.end());
        bytes.insert(bytes.end(), copy.rgb.begin(), copy.rgb.end());
        return bytes;
    };
    parts["frame"] = picture(decoded.frameCopied, decoded.frame);
    parts["thumbnail"] = picture(decoded.hasThumb && decoded.thumbCopied, decoded.thumb);
    std::string metadata;
    for (std::string const& line : decoded.metadata)
        metadata += line + "\n";
    parts["metadata"] = Bytes(metadata.begin(), metadata.end());
    return parts;
}

// The outputs of each file, each made in a child forked before this process decoded anything: what a process of its
// own gives.
std::vector<std::map<std::string, Bytes>> AloneInAProcess(std::vector<std::string> const& files,
                                                          testsupport::TempFolder const& folder)
{
    std::vector<std::map<std::string, Bytes>> alone;
    for (std::size_t n = 0; n < files.size(); ++n)
    {
        std::string const stem = folder.Path("alone" + std::to_string(n));
        pid_t const pid = ::fork();
        if (pid == 0)
        {
            ::alarm(120);
            for (auto const& part : Outputs(files[n], stem + ".jpg"))
                WriteFileBytes(stem + "." + part.first, part.second);
            ::_exit(0);
        }
        EXPECT_EQ(WaitExit(pid), 0) << files[n];
        std::map<std::string, Bytes> parts;
        for (char const* part : {"jpeg", "frame", "thumbnail", "metadata"})
            parts[part] = PathExists(stem + "." + part) ? ReadFileBytes(stem + "." + part) : Bytes();
        alone.push_back(parts);
    }
    return alone;
}

// How far the last pixel of any row of a picture (RGB, rows top-down) is from the colour, in any component.
int LastColumnDistance(Bytes const& rgb, unsigned width, unsigned height, unsigned char const (&colour)[3])
{
    int distance = 0;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned c = 0; c < 3; ++c)
            distance = std::max(distance,
                                std::abs(rgb[(static_cast<std::size_t>(y) * width + width - 1) * 3 + c] - colour[c]));
    return distance;
}

unsigned char const kYellow[3] = {255, 255, 0};
} // namespace

// Every sample and the flat pictures, each converted and decoded after a picture of other pixels and sizes (a wide
// one and the file before it) on both roads, give the JPEG bytes, frame and thumbnail pixels and metadata answers a
// process of its own gives them; the flat pictures' last columns are their own yellow on both roads.
TEST(LongLivedHost, EachFileGivesWhatItGivesInAProcessOfItsOwn)
{
    testsupport::TempFolder folder;
    std::vector<std::string> files;
    for (int width : kWidths)
        files.push_back(FlatPicture(folder, width));
    files.push_back(FlatGrid(folder));
    files.push_back(FlatThumbnail(folder));
    std::size_t const flat = files.size();
    for (char const* sample : {"single_451x461.heic", "grid_29x100.heif", "tenbit_128x128.heif", "corrupted.heic",
                               "truncated.heic", "iphone_grid_rot.heic"})
        files.push_back(testsupport::Sample(sample));
    std::string const wide = WideMagenta(folder);

    std::vector<std::map<std::string, Bytes>> const alone = AloneInAProcess(files, folder);
    ASSERT_EQ(alone.size(), files.size());
    std::string const jpeg = folder.Path("after.jpg");
    for (std::size_t n = 0; n < files.size(); ++n)
    {
        SCOPED_TRACE(files[n]);
        Outputs(wide, jpeg);
        if (n > 0)
            Outputs(files[n - 1], jpeg);
        std::map<std::string, Bytes> const after = Outputs(files[n], jpeg);
        for (auto const& part : after)
            EXPECT_TRUE(part.second == alone[n].at(part.first)) << part.first << " differs";
        if (n >= flat)
            continue;

        // The flat pictures' own colour, to their last column: in the export's JPEG and the decoder's frame, or the
        // decoder's thumbnail where the yellow is the thumbnail.
        bool const thumbnail = n == flat - 1;
        OneBufferCopies const decoded = OneBufferReference(files[n]);
        OneBuffer const& picture = thumbnail ? decoded.thumb : decoded.frame;
        ASSERT_TRUE(thumbnail ? decoded.thumbCopied : decoded.frameCopied);
        EXPECT_LE(LastColumnDistance(picture.rgb, picture.width, picture.height, kYellow), 8);
        if (thumbnail)
            continue;
        unsigned width = 0, height = 0;
        Bytes rgb;
        Bytes const bytes = ReadFileBytes(jpeg);
        ASSERT_TRUE(testsupport::DecodeJPEG(bytes, width, height, &rgb));
        EXPECT_EQ(width, picture.width);
        EXPECT_LE(LastColumnDistance(rgb, width, height, kYellow), 16);
    }
}
