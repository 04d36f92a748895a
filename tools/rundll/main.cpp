// rundll MODULE,ENTRY [command line]
// Loads MODULE, calls ENTRYW (or else ENTRY) as a command-line entry point with the rest of its own command line
// as one string, and exits 0 when the entry point answers S_OK, 1 otherwise.
#include "win32/PathEdge.h"
#include "win32/WinTypes.h"

#include <cstdio>
#include <dlfcn.h>
#include <string>

namespace
{
using EntryW = HRESULT (*)(HWND, HINSTANCE, LPWSTR, int);
using EntryA = HRESULT (*)(HWND, HINSTANCE, LPSTR, int);

constexpr int kShowNormal = 1;

bool HasBlank(std::string const& text)
{
    return text.find_first_of(" \t") != std::string::npos;
}

// The arguments joined by single blanks; an argument holding blanks and no quote, or an empty one, is quoted again
// so that the entry point splits the line where the user did.
std::string JoinCommandLine(int argc, char** argv, int first)
{
    std::string line;
    for (int i = first; i < argc; ++i)
    {
        std::string const arg = argv[i];
        if (i > first)
            line += ' ';
        if (arg.empty() || (HasBlank(arg) && arg.find('"') == std::string::npos))
            line += '"' + arg + '"';
        else
            line += arg;
    }
    return line;
}

int Usage()
{
    std::fprintf(stderr, "usage: rundll MODULE,ENTRY [command line]\n");
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    std::string const target = argv[1];
    std::size_t const comma = target.rfind(',');
    if (comma == std::string::npos || comma == 0 || comma + 1 == target.size())
        return Usage();
    std::string modulePath = target.substr(0, comma);
    std::string const entry = target.substr(comma + 1);
    // A bare name means the file in the current folder, never a search of the system's library folders.
    if (modulePath.find('/') == std::string::npos)
        modulePath = "./" + modulePath;

    void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        char const* error = dlerror();
        std::fprintf(stderr, "rundll: cannot load %s: %s\n", modulePath.c_str(), error ? error : "unknown error");
        return 1;
    }

    std::string const commandLine = JoinCommandLine(argc, argv, 2);
    HRESULT result = E_FAIL;
    if (void* wide = dlsym(module, (entry + "W").c_str()))
    {
        std::wstring line = platform::Utf8ToUtf32(commandLine);
        result = reinterpret_cast<EntryW>(wide)(nullptr, nullptr, &line[0], kShowNormal);
    }
    else if (void* narrow = dlsym(module, entry.c_str()))
    {
        std::string line = commandLine;
        result = reinterpret_cast<EntryA>(narrow)(nullptr, nullptr, &line[0], kShowNormal);
    }
    else
    {
        std::fprintf(stderr, "rundll: %s has no entry point %s\n", modulePath.c_str(), entry.c_str());
        return 1;
    }
    // The module stays loaded until the process ends: its unload work runs at exit.
    if (result != S_OK)
    {
        std::fprintf(stderr, "rundll: %s answered 0x%08x\n", entry.c_str(), static_cast<unsigned>(result));
        return 1;
    }
    return 0;
}
