// What the hosts say on standard error when a run fails, one row per cause, and what they leave alone.
#include "ExportSupport.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace exporttest;

namespace
{
// What a host printed on standard error and its exit code.
struct HostRun
{
    int code = -1;
    std::string said;
};

// Runs a host (argv[0] a path) with its standard output discarded, as the given user when uid is not -1.
HostRun RunHost(std::vector<std::string> const& argv, std::string const& programData, int uid)
{
    testsupport::TempFolder outputs;
    ChildLimits limits;
    limits.uid = uid;
    limits.errorFile = outputs.Path("errors.txt");
    int const quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    limits.descriptors = {{quiet, 1}};
    HostRun run;
    run.code = WaitExit(Spawn(argv, programData, limits));
    ::close(quiet);
    run.said = ReadFileText(limits.errorFile);
    return run;
}

// A folder of the files the rows name: a HEIC file, one that reads but does not decode, a text file, a JPEG's
// beginning, a folder, a JPEG that exists, and a source and a folder (holding a HEIC file) that the user the rows run
// as may not read or write (another user's when the test runs as root, else modes that refuse the owner).
struct Files
{
    Files()
    {
        EXPECT_EQ(::chmod(work.Path().c_str(), 0755), 0);
        EXPECT_EQ(::chmod(programData.Path().c_str(), 0777), 0);
        WriteFileBytes(Path("s.heic"), SmallHeic());
        WriteFileBytes(Path("broken.heic"), SmallHeic("testsrc", true));
        WriteFileText(Path("text.txt"), "not a picture\n");
        WriteFileBytes(Path("photo.jpg"), {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0});
        WriteFileText(Path("existing.jpg"), "an earlier JPEG");
        EXPECT_EQ(::mkdir(Path("sub").c_str(), 0755), 0);
        WriteFileBytes(Path("private.heic"), SmallHeic());
        EXPECT_EQ(::mkdir(Path("locked").c_str(), 0755), 0);
        WriteFileBytes(Path("locked/p.heic"), SmallHeic());
        if (user == -1)
        {
            EXPECT_EQ(::chmod(Path("private.heic").c_str(), 0), 0);
            EXPECT_EQ(::chmod(Path("locked").c_str(), 0555), 0);
        }
        else
        {
            EXPECT_EQ(::chmod(Path("private.heic").c_str(), 0600), 0);
        }
    }
    ~Files() { ::chmod(Path("locked").c_str(), 0755); }

    std::string Path(std::string const& name) const { return work.Path(name); }

    testsupport::TempFolder work;
    testsupport::TempFolder programData;
    int const user = OtherUser();
};

// The names of a row, "{}/" standing for the folder of the files.
std::vector<std::string> Placed(Files const& files, std::vector<std::string> const& names)
{
    std::vector<std::string> placed;
    for (std::string name : names)
    {
        for (std::size_t at; (at = name.find("{}")) != std::string::npos;)
            name.replace(at, 2, files.work.Path());
        placed.push_back(name);
    }
    return placed;
}

struct Row
{
    char const* cause;
    std::vector<std::string> arguments;
    bool restricted; // run as the user who may not read private.heic nor write in locked/
    int code;
    char const* said;
};

void ExpectRows(Files const& files, std::vector<std::string> const& host, Row const* begin, Row const* end)
{
    for (Row const* row = begin; row != end; ++row)
    {
        SCOPED_TRACE(row->cause);
        std::vector<std::string> argv = host;
        for (std::string const& argument : Placed(files, row->arguments))
            argv.push_back(argument);
        HostRun const run = RunHost(argv, files.programData.Path(), row->restricted ? files.user : -1);
        EXPECT_EQ(run.code, row->code) << run.said;
        std::string const said = Placed(files, {row->said}).front();
        if (row->code == 0)
            EXPECT_EQ(run.said, said);
        else
            EXPECT_NE(run.said.find(said), std::string::npos) << run.said;
    }
}
} // namespace

TEST(RundllFailures, EachCauseIsSaidInWords)
{
    Files const files;
    std::string const failed = "rundll: HeicToJPEG answered 0x80004005 (E_FAIL): ";
    Row const rows[] = {
        {"an empty command line", {}, false, 1, "(E_FAIL): the command line names no source file"},
        {"a missing source", {"{}/missing.heic", "{}/out.jpg"}, false, 1, "(E_FAIL): {}/missing.heic does not exist"},
        {"a source the user may not read",
         {"{}/private.heic", "{}/out.jpg"},
         true,
         1,
         "(E_FAIL): cannot read {}/private.heic: Permission denied"},
        {"a folder as the source", {"{}/sub", "{}/out.jpg"}, false, 1, "(E_FAIL): {}/sub is a folder, not a file"},
        {"a text file as the source",
         {"{}/text.txt", "{}/out.jpg"},
         false,
         1,
         "(E_FAIL): {}/text.txt is not a HEIC file: it does not begin with a file-type box (ftyp)"},
        {"a JPEG as the source",
         {"{}/photo.jpg", "{}/out.jpg"},
         false,
         1,
         "(E_FAIL): {}/photo.jpg is not a HEIC file: it begins as a JPEG file does"},
        {"a destination folder the user may not write",
         {"{}/s.heic", "{}/locked/out.jpg"},
         true,
         1,
         "(E_FAIL): cannot write in {}/locked: Permission denied"},
        {"no destination, in a source's folder the user may not write",
         {"{}/locked/p.heic"},
         true,
         1,
         "(E_FAIL): cannot write in {}/locked: Permission denied (the source's folder, where the JPEG goes when no "
         "destination is named)"},
        {"an existing destination without OVERWRITE",
         {"{}/s.heic", "{}/existing.jpg", "92"},
         false,
         1,
         "(E_FAIL): {}/existing.jpg exists: give OVERWRITE (1, -1 or true) after the quality to replace it"},
        {"the source as its own destination",
         {"{}/s.heic", "{}/s.heic", "92", "true"},
         false,
         1,
         "(E_FAIL): {}/s.heic is the source itself"},
        {"a folder as the destination",
         {"{}/s.heic", "{}/sub"},
         false,
         1,
         "(E_FAIL): {}/sub names a folder: name the JPEG file to make ({}/sub/NAME.jpg)"},
        {"a destination in a folder that does not exist",
         {"{}/s.heic", "{}/none/out.jpg"},
         false,
         1,
         "(E_FAIL): the folder {}/none does not exist"},
        {"a HEIC file that does not decode",
         {"{}/broken.heic", "{}/out.jpg"},
         false,
         1,
         "(E_FAIL): {}/broken.heic begins as a HEIC file does but was not converted"},
        // The checks refuse nothing the entry point takes: it is called whatever they find, and its answer stands.
        {"an existing destination with OVERWRITE", {"{}/s.heic", "{}/existing.jpg", "92", "true"}, false, 0, ""},
        {"a generated name", {"{}/s.heic"}, false, 0, ""},
        {"a generated name beside a JPEG of the first", {"{}/s.heic"}, false, 0, ""},
    };
    ExpectRows(files, RundllCommand({}), std::begin(rows), std::end(rows));
    // The host's own command line.
    Row const usage[] = {
        {"no module named", {}, false, 1, "rundll: no MODULE,ENTRY named\nusage: rundll MODULE,ENTRY"},
        {"a first argument without a comma",
         {"{}/s.heic"},
         false,
         1,
         "rundll: {}/s.heic is not MODULE,ENTRY: a module's path, a comma and an entry point's name\nusage: "},
        {"a module that does not load",
         {"{}/text.txt,HeicToJPEG"},
         false,
         1,
         "rundll: cannot load {}/text.txt: {}/text.txt: file too short"},
        {"an entry point the module does not have",
         {std::string(VQ_MODULE_PATH) + ",HeicToPNG"},
         false,
         1,
         " has no entry point HeicToPNG"},
    };
    ExpectRows(files, {VQ_RUNDLL_PATH}, std::begin(usage), std::end(usage));
    // Each line is one line, after the host's name and the code.
    HostRun const run = RunHost(RundllCommand({files.Path("missing.heic")}), files.programData.Path(), -1);
    EXPECT_EQ(run.said, failed + files.Path("missing.heic") + " does not exist\n");
    // Nothing was made where the failing rows would have written; the others converted.
    EXPECT_FALSE(PathExists(files.Path("out.jpg")));
    EXPECT_NE(ReadFileText(files.Path("existing.jpg")), "an earlier JPEG");
    EXPECT_TRUE(PathExists(files.Path("s.jpg")));
    EXPECT_TRUE(PathExists(files.Path("s(1).jpg")));
}

TEST(WicdecodeFailures, EachCauseIsSaidInWords)
{
    Files const files;
    std::vector<std::string> const host = {VQ_WICDECODE_PATH};
    std::string const module = VQ_MODULE_PATH;
    Row const rows[] = {
        {"no file named", {"--module", module}, false, 2, "wicdecode: no FILE named\nusage: wicdecode FILE"},
        {"an option it does not know",
         {"{}/s.heic", "--png", "{}/f.png"},
         false,
         2,
         "wicdecode: unknown option --png\nusage: "},
        {"two files", {"{}/s.heic", "{}/broken.heic"}, false, 2, "wicdecode: one FILE at a time: "},
        {"an option without its file name",
         {"{}/s.heic", "--out"},
         false,
         2,
         "wicdecode: --out needs a file name after it\n"},
        {"a module that does not load",
         {"{}/s.heic", "--module", "{}/text.txt"},
         false,
         1,
         "wicdecode: cannot load {}/text.txt: {}/text.txt: file too short"},
        {"a missing source",
         {"{}/missing.heic", "--module", module},
         false,
         1,
         "wicdecode: open file failed: 0x80030002 (STG_E_FILENOTFOUND): {}/missing.heic does not exist"},
        {"a source the user may not read",
         {"{}/private.heic", "--module", module},
         true,
         1,
         "wicdecode: open file failed: 0x80070005 (E_ACCESSDENIED): cannot read {}/private.heic: Permission denied"},
        {"a folder as the source",
         {"{}/sub", "--module", module},
         false,
         1,
         "wicdecode: open file failed: 0x80030005 (STG_E_ACCESSDENIED): {}/sub is a folder, not a file"},
        {"a text file as the source",
         {"{}/text.txt", "--module", module},
         false,
         1,
         "wicdecode: Initialize failed: 0x88982f04 (WINCODEC_ERR_WRONGSTATE): {}/text.txt is not a HEIC file: it "
         "does not begin with a file-type box (ftyp)"},
        {"a JPEG as the source",
         {"{}/photo.jpg", "--module", module},
         false,
         1,
         "(WINCODEC_ERR_WRONGSTATE): {}/photo.jpg is not a HEIC file: it begins as a JPEG file does"},
        {"a HEIC file whose pixels do not decode",
         {"{}/broken.heic", "--out", "{}/f.png", "--module", module},
         false,
         1,
         "wicdecode: CopyPixels failed: 0x80004005 (E_FAIL): {}/broken.heic begins as a HEIC file does but its "
         "frame's pixels did not decode"},
        {"a PNG in a folder that does not exist",
         {"{}/s.heic", "--out", "{}/none/f.png", "--module", module},
         false,
         1,
         "wicdecode: cannot write {}/none/f.png: No such file or directory\n"},
        {"a PNG in a folder the user may not write",
         {"{}/s.heic", "--out", "{}/locked/f.png", "--module", module},
         true,
         1,
         "wicdecode: cannot write {}/locked/f.png: Permission denied\n"},
    };
    ExpectRows(files, host, std::begin(rows), std::end(rows));
    // A PNG that cannot be written is that, not a copy of pixels that failed.
    HostRun const run =
        RunHost({VQ_WICDECODE_PATH, files.Path("s.heic"), "--out", files.Path("none/f.png"), "--module", module},
                files.programData.Path(), -1);
    EXPECT_EQ(run.said, "wicdecode: cannot write " + files.Path("none/f.png") + ": No such file or directory\n");
}

// A photo that stores no thumbnail is no failure of the run: the frame's PNG is written, a line says why there is no
// thumbnail's, and the exit code is 0.
TEST(WicdecodeFailures, APhotoWithoutAThumbnailExitsZeroWithALine)
{
    Files const files;
    HostRun const run =
        RunHost(WicdecodeCommand({files.Path("s.heic"), "--out", files.Path("f.png"), "--thumb", files.Path("t.png")}),
                files.programData.Path(), -1);
    EXPECT_EQ(run.code, 0) << run.said;
    EXPECT_EQ(run.said, "wicdecode: no thumbnail: " + files.Path("s.heic") +
                            " stores none that the decoder delivers, GetThumbnail answered 0x88982f44 "
                            "(WINCODEC_ERR_CODECNOTHUMBNAIL); nothing written to " +
                            files.Path("t.png") + "\n");
    EXPECT_TRUE(PathExists(files.Path("f.png")));
    EXPECT_FALSE(PathExists(files.Path("t.png")));
}
