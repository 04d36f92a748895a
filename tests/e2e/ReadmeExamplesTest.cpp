// The README's programs of one's own: each file of examples/ is shown whole in the README, is built as its first lines
// say (the compiler and the project's headers alone, outside the build) and gives, run against the built module, what
// the hosts and the module give.
#include "ExportSupport.h"

#include "Samples.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace exporttest;

namespace
{
std::string const kSource = VQ_SOURCE_DIR;

// What a command printed and its exit code.
struct CommandRun
{
    int code = -1;
    std::string out;
    std::string err;
};

CommandRun Run(std::string const& command)
{
    testsupport::TempFolder outputs;
    CommandRun run;
    run.code = Shell(command + " >" + Quote(outputs.Path("out")) + " 2>" + Quote(outputs.Path("err")));
    run.out = ReadFileText(outputs.Path("out"));
    run.err = ReadFileText(outputs.Path("err"));
    return run;
}

// The text after the first occurrence of `prefix` in `text`, up to the end of its line.
std::string LineAfter(std::string const& text, std::string const& prefix)
{
    std::size_t const at = text.find(prefix);
    if (at == std::string::npos)
        return std::string();
    std::size_t const begin = at + prefix.size();
    return text.substr(begin, text.find('\n', begin) - begin);
}

// Builds an example in `folder` with the command its "Build, in the project's folder:" line gives, the project's
// folder standing where the line names its files, this build's compilers and, in a sanitized build, the sanitizers
// (a sanitized module needs them of the program that loads it), warnings as errors. Answers the program's path.
std::string Build(std::string const& example, testsupport::TempFolder const& folder)
{
    std::string command = LineAfter(ReadFileText(kSource + "/examples/" + example), "Build, in the project's folder: ");
    EXPECT_FALSE(command.empty()) << example << " says nothing of how it is built";
    std::string const compiler = command.rfind("c++ ", 0) == 0 ? VQ_CXX_COMPILER : VQ_C_COMPILER;
    command = Quote(compiler) + " " + VQ_EXAMPLE_FLAGS + " -Wall -Wextra -Werror" + command.substr(command.find(' '));
    for (std::string const word : {"platform/include", "examples/"})
        for (std::size_t at = command.find(" " + word); at != std::string::npos; at = command.find(" " + word, at + 2))
            command.insert(at + 1, kSource + "/");
    CommandRun const built = Run("cd " + Quote(folder.Path()) + " && " + command);
    EXPECT_EQ(built.code, 0) << command << "\n" << built.out << built.err;
    std::string const program = LineAfter(command, " -o ");
    return folder.Path(program.substr(0, program.find(' ')));
}

bool HavePython()
{
    return Shell("command -v python3 >/dev/null 2>&1") == 0;
}

// Runs a program of the examples with the module first and the arguments, PROGRAMDATA pointed at the folder.
CommandRun RunExample(std::string const& program, std::vector<std::string> const& arguments,
                      std::string const& programData)
{
    std::string command = "PROGRAMDATA=" + Quote(programData) + " " + program + " " + Quote(VQ_MODULE_PATH);
    for (std::string const& argument : arguments)
        command += " " + Quote(argument);
    return Run(command);
}

// rundll's JPEG of a source, the reference of the export's clients.
std::vector<unsigned char> RundllJpeg(std::string const& source, testsupport::TempFolder const& folder)
{
    std::string const jpeg = folder.Path("rundll.jpg");
    EXPECT_EQ(WaitExit(Spawn(RundllCommand({source, jpeg}), folder.Path(), ChildLimits())), 0);
    return ReadFileBytes(jpeg);
}

// Converts a source whose name holds blanks to a named destination and to the generated ones (NAME.jpg, then
// NAME(1).jpg), each the JPEG rundll makes, and says why a missing source fails.
void ExpectConverts(std::string const& program, std::string const& failure)
{
    testsupport::TempFolder work;
    std::string const source = work.Path("a photo.heic");
    WriteFileBytes(source, SmallHeic());
    std::vector<unsigned char> const reference = RundllJpeg(source, work);
    ASSERT_FALSE(reference.empty());
    for (std::vector<std::string> const& arguments :
         {std::vector<std::string>{source, work.Path("named one.jpg")}, {source}, {source}})
    {
        CommandRun const run = RunExample(program, arguments, work.Path());
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
    for (char const* name : {"named one.jpg", "a photo.jpg", "a photo(1).jpg"})
        EXPECT_TRUE(ReadFileBytes(work.Path(name)) == reference) << name;
    CommandRun const run = RunExample(program, {work.Path("missing.heic")}, work.Path());
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, failure);
}

// What the decoder's clients print of a file, and the PPM file of a copy.
std::string Printed(OneBufferCopies const& copies, std::string const& orientation)
{
    auto const picture = [](char const* what, OneBuffer const& copy) {
        return std::string(what) + ": " + std::to_string(copy.width) + " x " + std::to_string(copy.height) + ", " +
               copy.format + "\n";
    };
    return picture("frame", copies.frame) +
           (copies.hasThumb ? picture("thumbnail", copies.thumb) : "thumbnail: none\n") +
           "System.Image.Dimensions = \"" + std::to_string(copies.frame.width) + " x " +
           std::to_string(copies.frame.height) + "\"\n" + orientation + "\nDllCanUnloadNow: S_OK\n";
}

std::vector<unsigned char> Ppm(OneBuffer const& copy)
{
    std::string const header = "P6\n" + std::to_string(copy.width) + " " + std::to_string(copy.height) + "\n255\n";
    std::vector<unsigned char> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), copy.rgb.begin(), copy.rgb.end());
    return bytes;
}

// Decodes a photo with a thumbnail and one without: what the client prints, and its PPM files hold the pixels the
// decoder copies in one buffer.
void ExpectDecodes(std::string const& program)
{
    testsupport::TempFolder work;
    std::string const small = work.Path("small.heic");
    WriteFileBytes(small, SmallHeic());
    struct Photo
    {
        std::string file;
        char const* orientation;
    } const photos[] = {
        {testsupport::Sample("iphone_grid_rot.heic"), "System.Photo.Orientation = 6"},
        {small, "System.Photo.Orientation: 0x80004005"},
    };
    for (Photo const& photo : photos)
    {
        SCOPED_TRACE(photo.file);
        OneBufferCopies const copies = OneBufferReference(photo.file);
        ASSERT_TRUE(copies.frameCopied);
        CommandRun const run =
            RunExample(program, {photo.file, work.Path("frame.ppm"), work.Path("thumb.ppm")}, work.Path());
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, Printed(copies, photo.orientation));
        EXPECT_TRUE(ReadFileBytes(work.Path("frame.ppm")) == Ppm(copies.frame));
        if (copies.hasThumb)
        {
            EXPECT_TRUE(ReadFileBytes(work.Path("thumb.ppm")) == Ppm(copies.thumb));
        }
        std::filesystem::remove(work.Path("thumb.ppm"));
    }
}
} // namespace

// The README shows each example file whole, in the fenced block after the line that names it.
TEST(ReadmeExamples, TheReadmeShowsEachExampleWhole)
{
    std::string const readme = ReadFileText(kSource + "/README.md");
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(kSource + "/examples"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"convert.c", "convert.py", "decode.cpp", "decode.py"}));
    for (std::string const& name : names)
    {
        SCOPED_TRACE(name);
        std::string const mark = "the whole file `examples/" + name + "`:\n\n```";
        std::size_t const at = readme.find(mark);
        ASSERT_NE(at, std::string::npos) << "the README does not show it";
        std::size_t const begin = readme.find('\n', at + mark.size()) + 1;
        std::size_t const end = readme.find("\n```\n", begin);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(readme.substr(begin, end + 1 - begin), ReadFileText(kSource + "/examples/" + name));
    }
}

TEST(ReadmeExamples, TheExportFromC)
{
    testsupport::TempFolder folder;
    ExpectConverts(Build("convert.c", folder), "convert: HeicToJPEG answered 0x80004005\n");
}

TEST(ReadmeExamples, TheExportFromPython)
{
    if (Sanitized() || !HavePython())
        GTEST_SKIP() << (HavePython() ? "Python cannot load a sanitized module" : "no python3 here");
    ExpectConverts("python3 " + Quote(kSource + "/examples/convert.py"),
                   "convert.py: HeicToJPEGW answered 0x80004005\n");
}

TEST(ReadmeExamples, TheDecoderFromCpp)
{
    testsupport::TempFolder folder;
    ExpectDecodes(Build("decode.cpp", folder));
}

TEST(ReadmeExamples, TheDecoderFromPython)
{
    if (Sanitized() || !HavePython())
        GTEST_SKIP() << (HavePython() ? "Python cannot load a sanitized module" : "no python3 here");
    ExpectDecodes("python3 " + Quote(kSource + "/examples/decode.py"));
}
