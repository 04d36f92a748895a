#include "ExportSupport.h"

#include "HevcFixture.h"
#include "win32/PathEdge.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>

namespace exporttest
{
LoadedModule const& Module()
{
    static LoadedModule const loaded = [] {
        static testfix::TempFolder folder;
        LoadedModule m;
        m.programData = folder.Path();
        ::setenv("PROGRAMDATA", m.programData.c_str(), 1);
        // Never unloaded: the module's unload work runs at exit.
        m.handle = ::dlopen(VQ_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (m.handle == nullptr)
            throw std::runtime_error(std::string("dlopen failed: ") + ::dlerror());
        m.heicToJpegW = reinterpret_cast<EntryW>(::dlsym(m.handle, "HeicToJPEGW"));
        m.heicToJpeg = reinterpret_cast<EntryA>(::dlsym(m.handle, "HeicToJPEG"));
        if (m.heicToJpegW == nullptr || m.heicToJpeg == nullptr)
            throw std::runtime_error("conversion exports missing");
        return m;
    }();
    return loaded;
}

HRESULT ConvertW(std::wstring const& commandLine)
{
    std::wstring line = commandLine;
    return Module().heicToJpegW(nullptr, nullptr, &line[0], 1);
}

HRESULT ConvertA(std::string const& commandLine)
{
    std::string line = commandLine;
    return Module().heicToJpeg(nullptr, nullptr, &line[0], 1);
}

std::string LogFolder(std::string const& programData)
{
    return programData + "/Dunmere/Velquin/Logs";
}

std::string LogText()
{
    std::string const folder = LogFolder(Module().programData);
    std::string text;
    for (auto const& name : List(folder))
    {
        auto const bytes = ReadAll(folder + "/" + name);
        text.append(bytes.begin(), bytes.end());
    }
    return text;
}

bool Exists(std::string const& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

void CopyFile(std::string const& from, std::string const& to)
{
    WriteAll(to, ReadAll(from));
}

std::vector<unsigned char> ReadAll(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(std::string const& path, std::vector<unsigned char> const& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> List(std::string const& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* entry = ::readdir(dir))
    {
        std::string const name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::wstring Internal(std::string const& posixPath)
{
    return platform::PosixToInternalPath(posixPath);
}

int Shell(std::string const& command)
{
    int const status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ShellOutput(std::string const& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        out.append(chunk, n);
    ::pclose(pipe);
    return out;
}

std::string Quote(std::string const& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
} // namespace exporttest
