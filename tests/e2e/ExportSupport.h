// Shared helpers of the export tests: the module loaded into this process, files, the log.
#pragma once

#include "Files.h"
#include "Sanitized.h"
#include "win32/WinTypes.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace exporttest
{
using EntryW = HRESULT (*)(HWND, HINSTANCE, LPWSTR, int);
using EntryA = HRESULT (*)(HWND, HINSTANCE, LPSTR, int);

// The built module, loaded once per process with PROGRAMDATA pointed at a fresh folder first.
struct LoadedModule
{
    void* handle = nullptr;
    EntryW heicToJpegW = nullptr;
    EntryA heicToJpeg = nullptr;
    std::string programData;
};
LoadedModule const& Module();

// Calls the wide export with the command line.
HRESULT ConvertW(std::wstring const& commandLine);
// Calls the narrow export with a UTF-8 command line.
HRESULT ConvertA(std::string const& commandLine);

// The text of the module's open log file (the one file in its log folder).
std::string LogText();
// What the log files of a PROGRAMDATA folder hold together.
std::string LogText(std::string const& programData);
// The log folder of a PROGRAMDATA folder.
std::string LogFolder(std::string const& programData);

using testsupport::PathExists;
using testsupport::ReadFileBytes;
using testsupport::ReadFileText;
using testsupport::WriteFileBytes;
using testsupport::WriteFileText;
void CopyFile(std::string const& from, std::string const& to);
// Names in a folder, sorted.
std::vector<std::string> List(std::string const& folder);
// A HEIC file of one 64 x 48 picture made from an ffmpeg lavfi source; with garbled set its coded data is
// garbage, so the file reads but does not decode.
std::vector<unsigned char> SmallHeic(std::string const& picture = "testsrc", bool garbled = false);
// A POSIX path in the library's internal form.
std::wstring Internal(std::string const& posixPath);
// A path between double quotes, as a wide command line holds it.
std::wstring Quoted(std::string const& path);
// Runs a shell command line; answers the exit code.
int Shell(std::string const& command);
// Runs a shell command line; answers what it wrote to standard output.
std::string ShellOutput(std::string const& command);
// Single-quoted for the shell.
std::string Quote(std::string const& text);

// How a child process is started: as the given user and group when uid is not -1, killed by SIGALRM after
// alarmSeconds, under an address-space limit (RLIMIT_AS) of that many bytes when not 0, under a file-size limit
// (RLIMIT_FSIZE) when not 0, in the memory group whose procs file is named (testsupport::MemoryGroup), its standard
// error written to a file when one is named (else discarded). It starts with SIGXFSZ's default disposition, this
// process's other descriptors that are not close-on-exec, and then the descriptors listed: this process's descriptor
// `first` as number `second`, or number `second` closed where `first` is -1. Without unnamedFiles, opening an unnamed
// file (O_TMPFILE) fails in the child with EOPNOTSUPP, as on a file system that has none. Its environment holds
// PROGRAMDATA, PATH and LANG, and the variables listed ("NAME=VALUE").
struct ChildLimits
{
    int uid = -1;
    unsigned int alarmSeconds = 60;
    unsigned long long addressSpace = 0;
    unsigned long long fileSize = 0;
    std::string memoryGroup;
    std::string errorFile;
    std::vector<std::pair<int, int>> descriptors;
    bool unnamedFiles = true;
    std::vector<std::string> environment;
};
// The command lines of the built hosts: `rundll MODULE,HeicToJPEG ARGUMENTS...` and `wicdecode ARGUMENTS... --module
// MODULE`.
std::vector<std::string> RundllCommand(std::vector<std::string> const& arguments);
std::vector<std::string> WicdecodeCommand(std::vector<std::string> const& arguments);
// Starts the program (argv[0], a path) with PROGRAMDATA set; answers the child's pid.
int Spawn(std::vector<std::string> const& argv, std::string const& programData, ChildLimits const& limits);
// Starts `rundll MODULE,HeicToJPEG ARGS...` in a child process with PROGRAMDATA set (stderr discarded). The child
// runs as the given user and group when uid is not -1, and is killed by SIGALRM after alarmSeconds.
int SpawnRundll(std::string const& programData, std::vector<std::string> const& arguments, int uid = -1,
                unsigned int alarmSeconds = 60);
// Forks this process (the module already loaded) and calls the wide export in the child, which exits 0 on S_OK and
// 1 otherwise (killed by SIGALRM after alarmSeconds). Call only while no other thread of this process runs.
int ForkConvertW(std::wstring const& commandLine, unsigned int alarmSeconds = 30);
// Whether this build (its hosts and module too) runs under a sanitizer: no address-space limit leaves such a process
// room to run, a memory group's limit is no fair test of it, and a child forked while another thread allocates may wait
// for ever in its allocator.
using testsupport::Sanitized;
// Waits for a child: its exit code, or -1 when a signal ended it.
int WaitExit(int pid);
// A file's JPEG (rundll) and PNG (wicdecode), each made by its host in a process of its own with the variables given
// ("NAME=VALUE") in its environment; empty where the host fails.
struct HostOutputs
{
    std::vector<unsigned char> jpeg;
    std::vector<unsigned char> png;
};
HostOutputs ConvertOnBothHosts(std::string const& file, std::vector<std::string> const& environment = {});
// A file a process has open in a folder: its name as /proc shows it (an unnamed file's reads
// "FOLDER/#INODE (deleted)") and its size.
struct OpenFile
{
    std::string path;
    long long size = 0;
};
// The files a process has open in a folder.
std::vector<OpenFile> OpenIn(int pid, std::string const& folder);
// Watches a child until `reached` holds, then stops it (SIGSTOP) and asks again: true once the child is stopped
// where it holds (the caller then signals it), false when the child ended first (it is then reaped).
bool StopWhen(int pid, std::function<bool()> const& reached);
// The uid and gid of the unprivileged user "nobody" when this process may become it (it runs as root), else -1.
int OtherUser();

// A source's pixels copied in one buffer of the whole picture: what wicdecode wrote before it copied in bands.
struct OneBuffer
{
    UINT width = 0;
    UINT height = 0;
    char const* format = "other";   // as wicdecode names it
    std::vector<unsigned char> rgb; // 3 bytes a pixel, rows top-down, alpha dropped
};
// A file's frame and, when it has one, its thumbnail, each copied in one buffer, and the frame's answers for the
// metadata names asked ("NAME = VT VALUE", or "NAME: HRESULT" where it fails), all by the module loaded into this
// process through its imaging decoder.
struct OneBufferCopies
{
    bool frameCopied = false;
    OneBuffer frame;
    bool hasThumb = false;
    bool thumbCopied = false;
    OneBuffer thumb;
    std::vector<std::string> metadata;
};
OneBufferCopies OneBufferReference(std::string const& file, std::vector<std::string> const& metadataNames = {});
} // namespace exporttest
