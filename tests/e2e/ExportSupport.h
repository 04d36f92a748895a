// Shared helpers of the export tests: the module loaded into this process, files, the log.
#pragma once

#include "win32/WinTypes.h"

#include <string>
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
// The log folder of a PROGRAMDATA folder.
std::string LogFolder(std::string const& programData);

bool Exists(std::string const& path);
void CopyFile(std::string const& from, std::string const& to);
std::vector<unsigned char> ReadAll(std::string const& path);
void WriteAll(std::string const& path, std::vector<unsigned char> const& bytes);
// Names in a folder, sorted.
std::vector<std::string> List(std::string const& folder);
// A POSIX path in the library's internal form.
std::wstring Internal(std::string const& posixPath);
// Runs a shell command line; answers the exit code.
int Shell(std::string const& command);
// Runs a shell command line; answers what it wrote to standard output.
std::string ShellOutput(std::string const& command);
// Single-quoted for the shell.
std::string Quote(std::string const& text);
} // namespace exporttest
