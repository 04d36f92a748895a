// The conversion export end to end: through the rundll host, and through the module loaded into this process.
#include "ExportSupport.h"

#include "HeifWriter.h"
#include "TempFolder.h"
#include "PngFixture.h"
#include "YBuffer/YFileBuffer.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YImage.h"
#include "YMetaData/YMetaData.h"
#include "win32/PathEdge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace exporttest;

namespace
{
std::string const kPhone = testsupport::Sample("iphone_grid_rot.heic");
// The tests below count on this picture being stored as 1024 x 768 with orientation 6.
std::string const kBundled = std::string(VQ_PROJECT_DIR) + "/samples/sample.heic";

std::string Rundll(std::string const& programData, std::vector<std::string> const& arguments)
{
    // The assignment in front of the command sets the variable for that one run only. Each
    // argument is quoted, so a path with blanks reaches the host as one argument.
    std::string command = "PROGRAMDATA=" + Quote(programData) + " " + Quote(VQ_RUNDLL_PATH) + " " +
                          Quote(std::string(VQ_MODULE_PATH) + ",HeicToJPEG");
    for (auto const& a : arguments)
        command += " " + Quote(a);
    return command + " 2>/dev/null";
}

void SetTimes(std::string const& path, time_t access, time_t write)
{
    // Access time comes first, then write time, with the nanoseconds at zero so that comparing
    // whole seconds is exact.
    timespec times[2] = {{access, 0}, {write, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A name ending in "tmp" other than the given one.
bool HasTemporaryFile(std::string const& folder, std::string const& except = std::string())
{
    // Converting to x.jpg goes through x.jpgtmp, so a name with this ending left after a
    // conversion is a leftover. The exception is for a test whose own source has such a name.
    for (auto const& name : List(folder))
        if (name != except && name.size() >= 3 && name.compare(name.size() - 3, 3, "tmp") == 0)
            return true;
    return false;
}

// The defaults mean "not found": a file that cannot be read shows up as width 0 in a comparison
// instead of stopping the test.
struct JpegFacts
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string make;
    std::string model;
    int orientation = 0;
    std::string dateTaken;
    std::uint32_t thumbWidth = 0;
    std::uint32_t thumbHeight = 0;
};

JpegFacts ReadJpeg(std::string const& path, YImage* pixels = nullptr)
{
    // EXIF and pixels are read independently, so a JPEG without EXIF still reports its size, and
    // one whose picture does not decode still reports its tags.
    JpegFacts facts;
    YFileBuffer file;
    file.OpenForRead(Internal(path));
    YExif exif;
    if (exif.LoadFromJPEG(file))
    {
        facts.make = exif.GetCompanyName();
        facts.model = exif.GetModelName();
        facts.orientation = static_cast<int>(exif.GetOrientation());
        YExif::ITagValue value;
        if (exif.Get(YExifDefs::Tag_DATETIME_ORIGINAL, value) && !value.m_Values.empty())
            facts.dateTaken = value.m_Values[0].Get("");
        YMemoryBuffer thumb;
        if (exif.GetThumb(thumb))
        {
            // Back to the first byte, so that the decode covers the whole thumbnail.
            thumb.Seek2(0);
            YImage small;
            if (small.LoadFromBuffer(thumb, thumb.Size(), false, L"jpg"))
            {
                facts.thumbWidth = small.GetWidth();
                facts.thumbHeight = small.GetHeight();
            }
        }
    }
    YImage local;
    // With a caller's image the pixels stay available after the return; otherwise they go into a
    // local one and only the size is kept.
    YImage& image = pixels ? *pixels : local;
    if (image.LoadFromFile(Internal(path), false))
    {
        facts.width = image.GetWidth();
        facts.height = image.GetHeight();
    }
    return facts;
}

// What exiftool, a reader that shares no code with ours, sees in a JPEG file.
struct ExifToolView
{
    std::multimap<std::string, std::string> tags; // "IFD0:Make" -> "Apple", numbers as numbers (-n)
    std::vector<std::string> segments;            // "APP1", "DQT", "SOF0", … in file order
    std::vector<std::string> warnings;            // of -validate
    std::string validate;                         // counts of errors, warnings and minor warnings
};

ExifToolView ExifTool(std::string const& path)
{
    ExifToolView view;
    std::istringstream lines(ShellOutput("exiftool -args -n -G1 -a -validate -warning -error -Make -Model "
                                         "-Orientation -DateTimeOriginal -FNumber -ISO -FocalLength "
                                         "-ExifByteOrder -FileType -ImageWidth -ImageHeight -Compression "
                                         "-ThumbnailLength -ThumbnailOffset -MakerNoteVersion " +
                                         Quote(path) + " 2>&1"));
    std::string line;
    while (std::getline(lines, line))
    {
        // With -args each tag comes as "-GROUP:NAME=VALUE": "-IFD0:Orientation=6" gives the key
        // "IFD0:Orientation" and the value "6". The split is at the first equals sign, so a value
        // may contain more of them. Other lines, such as messages from standard error, are
        // skipped.
        auto const equals = line.find('=');
        if (line.empty() || line[0] != '-' || equals == std::string::npos)
            continue;
        std::string const key = line.substr(1, equals - 1);
        std::string const value = line.substr(equals + 1);
        // Warnings are collected apart because a file can have several. The option -a lists
        // duplicate tags too, which is why the others go into a multimap.
        if (key == "ExifTool:Warning")
            view.warnings.push_back(value);
        else if (key == "ExifTool:Validate")
            view.validate = value;
        else
            view.tags.emplace(key, value);
    }
    std::istringstream verbose(ShellOutput("exiftool -v1 " + Quote(path) + " 2>&1"));
    // A line like "JPEG DQT (65 bytes):" yields "DQT", the text from column 5 up to the next blank
    // or colon. Where neither follows, the length becomes huge and substr stops at the end of the
    // line.
    while (std::getline(verbose, line))
        if (line.compare(0, 5, "JPEG ") == 0)
            view.segments.push_back(line.substr(5, line.find_first_of(" :", 5) - 5));
    return view;
}

std::string Tag(ExifToolView const& view, std::string const& key)
{
    // An absent tag answers a text of its own, so it fails a comparison visibly and differs from a
    // tag that is present but empty.
    auto const found = view.tags.find(key);
    return found == view.tags.end() ? std::string("(missing)") : found->second;
}

void ExpectTags(ExifToolView const& view, std::vector<std::pair<std::string, std::string>> const& expected)
{
    for (auto const& [key, value] : expected)
        EXPECT_EQ(Tag(view, key), value) << key;
}

// The segments of a JPEG file as exiftool lists them: one Exif APP1 before the frame header, one scan at the end.
void ExpectOneApp1BeforeTheFrame(ExifToolView const& view)
{
    auto const app1 = std::find(view.segments.begin(), view.segments.end(), "APP1");
    auto const frame = std::find(view.segments.begin(), view.segments.end(), "SOF0");
    // Stops here when there is no frame header, which also ensures that the list is not empty when
    // back() is called below.
    ASSERT_NE(frame, view.segments.end());
    // A missing APP1 is found at end(), which is not before the frame, so this line fails for that
    // case too.
    EXPECT_LT(app1, frame);
    EXPECT_EQ(std::count(view.segments.begin(), view.segments.end(), "APP1"), 1);
    EXPECT_EQ(std::count(view.segments.begin(), view.segments.end(), "SOS"), 1);
    EXPECT_EQ(view.segments.back(), "SOS");
}

// The thumbnail as exiftool extracts it, read by exiftool again: a clean JPEG of the given size.
void ExpectThumbnail(std::string const& jpeg, std::uint32_t width, std::uint32_t height)
{
    // Placed beside the JPEG and deleted at the end, so that it does not stay in the test's
    // folder.
    std::string const thumb = jpeg + ".thumb.jpg";
    ASSERT_EQ(Shell("exiftool -b -ThumbnailImage " + Quote(jpeg) + " > " + Quote(thumb)), 0);
    ExifToolView const view = ExifTool(thumb);
    EXPECT_EQ(Tag(view, "File:FileType"), "JPEG");
    EXPECT_EQ(Tag(view, "File:ImageWidth"), std::to_string(width));
    EXPECT_EQ(Tag(view, "File:ImageHeight"), std::to_string(height));
    // Stricter than the check on the main file: the thumbnail may not even cause a minor warning.
    EXPECT_EQ(view.validate, "0 0 0");
    EXPECT_EQ(view.segments.back(), "SOS");
    ::unlink(thumb.c_str());
}

// The reference is stored as displayed; orientation 6 shows the stored pixels turned 90 degrees clockwise, so the
// stored picture is the reference turned back anticlockwise.
testsupport::RgbImage TurnAnticlockwise(testsupport::RgbImage const& shown)
{
    // Width and height change places. For a picture shown as 3024 x 4032 the stored one is 4032 x
    // 3024, and its pixel (0, 0) comes from shown (3023, 0), the top right corner.
    testsupport::RgbImage stored;
    stored.width = shown.height;
    stored.height = shown.width;
    stored.rgb.resize(shown.rgb.size());
    for (std::uint32_t y = 0; y < stored.height; ++y)
        for (std::uint32_t x = 0; x < stored.width; ++x)
        {
            // shown(x', y') = stored(y', H - 1 - x')  <=>  stored(x, y) = shown(H - 1 - y, x)
            std::uint32_t const sx = stored.height - 1 - y;
            std::uint32_t const sy = x;
            // Both pictures hold three bytes a pixel without row padding, so a pixel's offset is
            // (row * width + column) * 3. The cast keeps the product from being computed in 32
            // bits.
            std::copy_n(&shown.rgb[(static_cast<std::size_t>(sy) * shown.width + sx) * 3], 3,
                        &stored.rgb[(static_cast<std::size_t>(y) * stored.width + x) * 3]);
        }
    return stored;
}

std::string FailureLine(std::string const& step, std::string const& posixPath)
{
    // The path goes to the internal form and back to UTF-8, so that it is spelled as the module
    // logs it.
    std::string utf8;
    platform::Utf32ToUtf8(Internal(posixPath), utf8);
    // Starts at the bracket that closes the changing front part of a log line. The closing tag and
    // line end pin down the end of the path: a line about "/a b.heic" does not pass for one about
    // "/a".
    return "] HeicToJPEG - FAILED - " + step + " - " + utf8 + "</#UERROR>\r\n";
}
} // namespace

TEST(ExportRundll, ConvertsThePhoneSampleNextToItAndThenUnderAFreeName)
{
    testsupport::TempFolder work;
    testsupport::TempFolder programData;
    std::string const source = work.Path() + "/IMG 0001.heic";
    CopyFile(kPhone, source);
    // The two times differ, so a conversion that swapped them or set both to one value would be
    // noticed.
    SetTimes(source, 1577934245, 1577836800);

    ASSERT_EQ(Shell(Rundll(programData.Path(), {source})), 0);
    std::string const jpeg = work.Path() + "/IMG 0001.jpg";
    ASSERT_TRUE(PathExists(jpeg));
    EXPECT_FALSE(HasTemporaryFile(work.Path()));
    // The source's times, read before anything reads the JPEG.
    struct stat src;
    struct stat dst;
    ASSERT_EQ(::stat(source.c_str(), &src), 0);
    ASSERT_EQ(::stat(jpeg.c_str(), &dst), 0);
    EXPECT_EQ(dst.st_mtim.tv_sec, src.st_mtim.tv_sec);
    EXPECT_EQ(dst.st_atim.tv_sec, src.st_atim.tv_sec);

    YImage image;
    // Decodes into image as well, because the pixel comparison further down needs the data.
    JpegFacts const facts = ReadJpeg(jpeg, &image);
    EXPECT_EQ(facts.make, "Apple");
    EXPECT_EQ(facts.model, "iPhone 8 Plus");
    EXPECT_EQ(facts.orientation, 6);
    EXPECT_EQ(facts.dateTaken, "2018:07:31 14:52:07");
    EXPECT_GT(facts.thumbWidth, 0u);
    // The longer side is limited to 320, whichever way the picture lies.
    EXPECT_LE(std::max(facts.thumbWidth, facts.thumbHeight), 320u);
    // Unrotated pixels, close to the reference turned back.
    ASSERT_EQ(facts.width, 4032u);
    ASSERT_EQ(facts.height, 3024u);
    // The comparison below steps through the data three bytes at a time, so another layout has to
    // stop the test first.
    ASSERT_EQ(image.GetBytesPerPixel(), 3u);
    // JPEG coding is lossy, so the bytes cannot equal the reference; the limit is on the mean
    // difference over the picture.
    auto const reference = TurnAnticlockwise(testsupport::ReadPng(testsupport::Sample("ref/iphone_grid_rot.heic.png")));
    EXPECT_LT(testsupport::MeanAbsDiff(image.GetData(), 3, reference), 4.0);

    // The same facts through exiftool, so a fault shared by our EXIF writer and reader cannot pass.
    ExifToolView const view = ExifTool(jpeg);
    ExpectTags(view, {{"IFD0:Make", "Apple"},
                      {"IFD0:Model", "iPhone 8 Plus"},
                      {"IFD0:Orientation", "6"},
                      {"ExifIFD:DateTimeOriginal", "2018:07:31 14:52:07"},
                      {"ExifIFD:FNumber", "1.8"},
                      {"ExifIFD:ISO", "25"},
                      {"ExifIFD:FocalLength", "3.99"},
                      {"File:ExifByteOrder", "MM"},
                      {"File:ImageWidth", "4032"},
                      {"File:ImageHeight", "3024"},
                      {"IFD1:Compression", "6"}});
    EXPECT_NE(Tag(view, "Apple:MakerNoteVersion"), "(missing)");
    ExpectOneApp1BeforeTheFrame(view);
    ExpectThumbnail(jpeg, facts.thumbWidth, facts.thumbHeight);
    // No error; the warnings allowed are those of the source's own EXIF, copied unchanged (lens tags newer than
    // its EXIF version), and the thumbnail directory carrying only its three entries, as the writer makes it.
    EXPECT_EQ(view.validate.substr(0, 2), "0 ") << view.validate;
    // regex_match has to cover the whole warning, so a longer text that merely contains an allowed
    // one still fails.
    std::regex const allowed(
        "ExifIFD tag 0xa43[2-4] Lens\\w+ requires ExifVersion 0230 or higher|"
        "Missing required JPEG IFD1 tag 0x(011a XResolution|011b YResolution|0128 ResolutionUnit)");
    for (auto const& warning : view.warnings)
        EXPECT_TRUE(std::regex_match(warning, allowed)) << warning;

    // The same command again: IMG 0001.jpg is taken now, and without a destination the module has
    // to pick the next free name instead of overwriting.
    ASSERT_EQ(Shell(Rundll(programData.Path(), {source})), 0);
    EXPECT_TRUE(PathExists(work.Path() + "/IMG 0001(1).jpg"));
    EXPECT_FALSE(HasTemporaryFile(work.Path()));
    // The source is untouched.
    EXPECT_EQ(ReadFileBytes(source), ReadFileBytes(kPhone));
}

TEST(ExportRundll, PassesTheWholeCommandLineAndAnswersTheResult)
{
    testsupport::TempFolder work;
    testsupport::TempFolder programData;
    std::string const source = work.Path() + "/in.heic";
    CopyFile(kBundled, source);
    ::mkdir((work.Path() + "/out dir").c_str(), 0700);
    std::string const dest = work.Path() + "/out dir/picture.jpeg";

    // The arguments in order are source, destination, quality and overwrite. The destination
    // folder has a blank in its name, so this also shows that the host passes such a path on in
    // one piece.
    ASSERT_EQ(Shell(Rundll(programData.Path(), {source, dest, "80", "true"})), 0);
    JpegFacts const facts = ReadJpeg(dest);
    // The size is that of the stored pixels: with orientation 6 a viewer shows the picture upright
    // as 768 x 1024, while the file itself stays unturned.
    EXPECT_EQ(facts.width, 1024u);
    EXPECT_EQ(facts.height, 768u);
    EXPECT_EQ(facts.orientation, 6);
    EXPECT_EQ(facts.make, "Velquin");
    ExifToolView const view = ExifTool(dest);
    ExpectTags(view, {{"IFD0:Make", "Velquin"},
                      {"IFD0:Orientation", "6"},
                      {"File:ImageWidth", "1024"},
                      {"File:ImageHeight", "768"}});
    EXPECT_EQ(view.validate.substr(0, 2), "0 ") << view.validate;
    ExpectOneApp1BeforeTheFrame(view);
    ExpectThumbnail(dest, facts.thumbWidth, facts.thumbHeight);
    // Overwrite on: replaced. Off: refused.
    EXPECT_EQ(Shell(Rundll(programData.Path(), {source, dest, "80", "1"})), 0);
    // Without the fourth argument overwriting is off, so the file left by the runs above makes
    // this one fail.
    EXPECT_EQ(Shell(Rundll(programData.Path(), {source, dest})), 1);
    EXPECT_EQ(Shell(Rundll(programData.Path(), {work.Path() + "/missing.heic"})), 1);
}

// Each failure of the conversion, with its line in the module's log and no temporary file left behind.
TEST(ExportFailures, EachFailureWritesItsLineAndLeavesNoTemporaryFile)
{
    testsupport::TempFolder work;
    std::string const dir = work.Path();
    std::string const good = dir + "/good.heic";
    CopyFile(kBundled, good);
    // Kept in memory for the end of the test, since some rows name this file as their destination
    // too.
    auto const goodBytes = ReadFileBytes(good);

    // A HEIC file that reads but does not decode: the tile's coded data is garbage.
    WriteFileBytes(dir + "/broken.heic", SmallHeic("testsrc", true));

    ::mkdir((dir + "/folder.heic").c_str(), 0700);
    ::mkdir((dir + "/existing folder").c_str(), 0700);
    CopyFile(good, dir + "/a b.heic");
    // Three bytes that serve twice: as a destination that already exists and as a source that is
    // not HEIC.
    WriteFileBytes(dir + "/taken.jpg", {1, 2, 3});
    CopyFile(testsupport::Sample("corrupted.heic"), dir + "/corrupted.heic");
    // A valid HEIC under exactly the name the conversion to twin.jpg would use for its temporary
    // file. Writing that file would destroy the source, so the conversion has to refuse.
    CopyFile(good, dir + "/twin.jpgtmp");
    ::symlink((dir + "/good.heic").c_str(), (dir + "/link.jpg").c_str());
    ::mkfifo((dir + "/pipe.heic").c_str(), 0600);

    // One failing call and the line it must log. The path is the one the step reports: the source
    // while the input is checked and read, the destination once it is refused or written.
    struct Row
    {
        char const* what;
        std::wstring commandLine;
        std::string step;
        std::string path;
    };
    std::vector<Row> const rows = {
        {"missing source", Quoted(dir + "/missing.heic"), "source file does not exist", dir + "/missing.heic"},
        {"source is a folder", Quoted(dir + "/folder.heic"), "source file does not exist", dir + "/folder.heic"},
        // Reading a FIFO would block for ever.
        {"source is not a regular file", Quoted(dir + "/pipe.heic"), "source file does not exist", dir + "/pipe.heic"},
        {"unquoted blank splits the path", platform::Utf8ToUtf32(dir + "/a b.heic"), "source file does not exist",
         dir + "/a"},
        {"destination exists", Quoted(good) + L" " + Quoted(dir + "/taken.jpg"), "dest file already exist",
         dir + "/taken.jpg"},
        {"overwrite word not true", Quoted(good) + L" " + Quoted(dir + "/taken.jpg") + L" 92 yes",
         "dest file already exist", dir + "/taken.jpg"},
        {"not HEIC", Quoted(dir + "/taken.jpg"), "read HEIC", dir + "/taken.jpg"},
        {"damaged HEIC", Quoted(dir + "/corrupted.heic"), "read HEIC", dir + "/corrupted.heic"},
        {"undecodable HEIC", Quoted(dir + "/broken.heic") + L" " + Quoted(dir + "/broken.jpg"), "save to JPEG",
         dir + "/broken.jpg"},
        {"temporary name is the source", Quoted(dir + "/twin.jpgtmp") + L" " + Quoted(dir + "/twin.jpg") + L" 92 1",
         "save to JPEG", dir + "/twin.jpg"},
        {"destination is a folder", Quoted(good) + L" " + Quoted(dir + "/existing folder") + L" 92 true",
         "save to final file", dir + "/existing folder"},
        {"destination is the source", Quoted(good) + L" " + Quoted(good) + L" 92 true", "save to final file", good},
        {"destination links to the source", Quoted(good) + L" " + Quoted(dir + "/link.jpg") + L" 92 -1",
         "save to final file", dir + "/link.jpg"},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Runs in this process, so the result is the export's own HRESULT and not an exit code.
        EXPECT_EQ(ConvertW(row.commandLine), E_FAIL);
        EXPECT_NE(LogText().find(FailureLine(row.step, row.path)), std::string::npos)
            << FailureLine(row.step, row.path);
        // twin.jpgtmp is left out because it is a source of this test, and it has to survive each
        // row.
        EXPECT_FALSE(HasTemporaryFile(dir, "twin.jpgtmp"));
    }
    // Nothing already on disk was lost or changed.
    EXPECT_EQ(ReadFileBytes(good), goodBytes);
    // The last rows aim at the source itself or at a link to it, and this one holds the temporary
    // name, so their contents are compared byte for byte.
    EXPECT_EQ(ReadFileBytes(dir + "/twin.jpgtmp"), goodBytes);
    EXPECT_EQ(ReadFileBytes(dir + "/taken.jpg"), std::vector<unsigned char>({1, 2, 3}));
    EXPECT_TRUE(List(dir + "/existing folder").empty());
    EXPECT_FALSE(PathExists(dir + "/twin.jpg"));
    EXPECT_FALSE(PathExists(dir + "/broken.jpg"));
}

TEST(ExportFailures, NoCommandLineOrOnlyBlanksFailWithoutALine)
{
    // The log is shared by the tests of this process. Its length now is where the search at the
    // end begins, so failures logged earlier do not count.
    std::string const before = LogText();
    // A null pointer is passed straight to the exports, since ConvertW and ConvertA always hand
    // over a string.
    EXPECT_EQ(Module().heicToJpegW(nullptr, nullptr, nullptr, 1), E_FAIL);
    EXPECT_EQ(Module().heicToJpeg(nullptr, nullptr, nullptr, 1), E_FAIL);
    EXPECT_EQ(ConvertW(L""), E_FAIL);
    // The ideographic space U+3000 counts as a blank as well, so nothing is left that could be a
    // source path.
    EXPECT_EQ(ConvertW(L" \t\u3000 "), E_FAIL);
    EXPECT_EQ(LogText().find("FAILED", before.size()), std::string::npos);
}

TEST(ExportFailures, NoFreeGeneratedNameFails)
{
    testsupport::TempFolder work;
    std::string const source = work.Path() + "/full.heic";
    CopyFile(kBundled, source);
    WriteFileBytes(work.Path() + "/full.jpg", {});
    // Together with full.jpg this takes 10001 names, up to full(10000).jpg, after which the module
    // has to give up. Empty files are enough, as only the existence of a name matters.
    for (int n = 1; n <= 10000; ++n)
        WriteFileBytes(work.Path() + "/full(" + std::to_string(n) + ").jpg", {});
    EXPECT_EQ(ConvertW(Quoted(source)), E_FAIL);
    // The line names the source, because no destination was found that it could name.
    EXPECT_NE(LogText().find(FailureLine("dest could not be generated", source)), std::string::npos);
}

TEST(ExportFailures, AnExceptionClosesTheLogAndTheNextCallOpensAFreshOne)
{
    testsupport::TempFolder work;
    std::string const source = work.Path() + "/s.heic";
    CopyFile(kBundled, source);
    // The temporary file cannot be made: its folder does not exist, and the file buffer throws.
    EXPECT_EQ(ConvertW(Quoted(source) + L" " + Quoted(work.Path() + "/no folder/s.jpg")), E_FAIL);
    EXPECT_NE(LogText().find("Silent exception"), std::string::npos);
    auto const logs = List(LogFolder(Module().programData));
    // Exactly one log may exist so far, which makes the second one below proof of a fresh file.
    // This depends on no earlier test in the same process having caused a log to be closed.
    ASSERT_EQ(logs.size(), 1u);

    EXPECT_EQ(ConvertW(Quoted(source)), S_OK);
    EXPECT_EQ(List(LogFolder(Module().programData)).size(), 2u);
    EXPECT_TRUE(PathExists(work.Path() + "/s.jpg"));
}

TEST(ExportOptions, QualityOverwriteAndGeneratedNames)
{
    testsupport::TempFolder work;
    std::string const dir = work.Path();
    std::string const source = dir + "/q.heic";
    CopyFile(kBundled, source);

    ASSERT_EQ(ConvertW(Quoted(source) + L" " + Quoted(dir + "/default.jpg")), S_OK);
    // "85x" is not a number. The conversion still succeeds, and the comparison below shows that it
    // falls back to the default quality instead of using the 85.
    ASSERT_EQ(ConvertW(Quoted(source) + L" " + Quoted(dir + "/bad.jpg") + L" 85x"), S_OK);
    ASSERT_EQ(ConvertW(Quoted(source) + L" " + Quoted(dir + "/best.jpg") + L" 100"), S_OK);
    // Pixel data is encoded the same way at the same quality.
    EXPECT_EQ(ReadFileBytes(dir + "/bad.jpg"), ReadFileBytes(dir + "/default.jpg"));
    // At quality 100 the same picture has to take more bytes, which shows that a valid number does
    // reach the encoder.
    EXPECT_GT(ReadFileBytes(dir + "/best.jpg").size(), ReadFileBytes(dir + "/default.jpg").size());

    // "" as the destination is generated; overwrite replaces.
    ASSERT_EQ(ConvertW(Quoted(source) + L" \"\" 92"), S_OK);
    EXPECT_TRUE(PathExists(dir + "/q.jpg"));
    // A single byte cannot be read as a picture, so a width of 1024 afterwards proves that the
    // file was replaced. The word is in capitals here: its case does not matter.
    WriteFileBytes(dir + "/replace.jpg", {9});
    ASSERT_EQ(ConvertW(Quoted(source) + L" " + Quoted(dir + "/replace.jpg") + L" 92 TRUE"), S_OK);
    EXPECT_EQ(ReadJpeg(dir + "/replace.jpg").width, 1024u);
    EXPECT_FALSE(HasTemporaryFile(dir));
}

TEST(ExportOptions, NarrowCommandLineIsUtf8)
{
    testsupport::TempFolder work;
    // The literal is split because a hex escape takes in every hex digit that follows. Since d is
    // one, "\xB8d" in one piece would be a single value too large for a char.
    std::string const source = work.Path() + "/\xC3\xBCn\xC3\xAF c\xC3\xB8"
                                             "d\xC3\xA9.heic";
    CopyFile(kBundled, source);
    // The name contains a blank, so the command line needs quotes of its own.
    ASSERT_EQ(ConvertA("\"" + source + "\""), S_OK);
    EXPECT_TRUE(PathExists(work.Path() + "/\xC3\xBCn\xC3\xAF c\xC3\xB8"
                                         "d\xC3\xA9.jpg"));
}

TEST(ExportThreads, ManyConversionsAtOnceInOneProcess)
{
    testsupport::TempFolder work;
    constexpr int kThreads = 8;
    for (int i = 0; i < kThreads; ++i)
        CopyFile(kBundled, work.Path() + "/t" + std::to_string(i) + ".heic");
    // Sized before the threads start, so each writes only its own two elements and needs no lock.
    // The initial value is a failure, so an element left unwritten shows up.
    std::vector<HRESULT> results(kThreads * 2, E_UNEXPECTED);
    std::vector<std::thread> threads;
    // i is captured by value because the loop goes on changing it while the threads run.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            std::string const source = work.Path() + "/t" + std::to_string(i) + ".heic";
            results[i * 2] = ConvertW(Quoted(source));
            // The same source a second time: its first name is taken by now, so thread 3 fills
            // results 6 and 7 and leaves t3.jpg and t3(1).jpg.
            results[i * 2 + 1] = ConvertW(Quoted(source));
        });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i * 2], S_OK);
        EXPECT_EQ(results[i * 2 + 1], S_OK);
        for (std::string const suffix : {".jpg", "(1).jpg"})
        {
            // Each file is decoded in full after all threads have ended, so a mix-up between
            // conversions running at once would show in its size or tags.
            JpegFacts const facts = ReadJpeg(work.Path() + "/t" + std::to_string(i) + suffix);
            EXPECT_EQ(facts.width, 1024u);
            EXPECT_EQ(facts.height, 768u);
            EXPECT_EQ(facts.orientation, 6);
            EXPECT_EQ(facts.dateTaken, "2026:12:13 12:00:00");
        }
    }
    EXPECT_FALSE(HasTemporaryFile(work.Path()));
}

TEST(ExportThreads, OneSourceConvertedByManyThreadsAtOnceGetsOneNameEach)
{
    testsupport::TempFolder work;
    std::string const source = work.Path() + "/same.heic";
    CopyFile(kBundled, source);
    constexpr int kThreads = 6;
    std::vector<HRESULT> results(kThreads, E_UNEXPECTED);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { results[i] = ConvertW(Quoted(source)); });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i], S_OK);
        // Which thread got which name is not fixed; i counts results and names separately. Six
        // successes and the six names from same.jpg to same(5).jpg together mean that no
        // conversion overwrote another. A missing file reads as width 0 and fails.
        std::string const name = i == 0 ? "/same.jpg" : "/same(" + std::to_string(i) + ").jpg";
        JpegFacts const facts = ReadJpeg(work.Path() + name);
        EXPECT_EQ(facts.width, 1024u);
        EXPECT_EQ(facts.orientation, 6);
    }
    EXPECT_FALSE(HasTemporaryFile(work.Path()));
}
