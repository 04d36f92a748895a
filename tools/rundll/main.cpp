// rundll MODULE,ENTRY [command line]
// Loads MODULE, calls ENTRYW (or else ENTRY) as a command-line entry point with the rest of its own command line
// as one string, and exits 0 when the entry point answers S_OK, 1 otherwise. An argument that the entry point would
// not read back as given is refused, with the reason, before anything is called.
#include "win32/ChildProcess.h"
#include "win32/PathEdge.h"
#include "win32/WinTypes.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <string>

namespace
{
using EntryW = HRESULT (*)(HWND, HINSTANCE, LPWSTR, int);
using EntryA = HRESULT (*)(HWND, HINSTANCE, LPSTR, int);

constexpr int kShowNormal = 1;

// One argument as the entry point's splitter reads it back: an argument holding a blank (any that the platform's
// splitter knows, a superset of the entry point's) or a quote, or an empty one, is put in quotes with every quote
// inside written as a backslash-quote pair; the entry point's splitter takes backslashes before other characters
// literally, so they stay as they are. False when that cannot be done:
// a quoted argument ending with a backslash would escape its own closing quote.
bool QuoteArgument(std::wstring const& arg, std::wstring& out)
{
    bool const needsQuotes = arg.empty() || std::any_of(arg.begin(), arg.end(), [](wchar_t c) {
                                 return platform::IsCommandLineBlank(c) || c == L'"';
                             });
    if (!needsQuotes)
    {
        out = arg;
        return true;
    }
    if (arg.back() == L'\\')
        return false;
    out = L"\"";
    for (wchar_t c : arg)
    {
        if (c == L'"')
            out += L'\\';
        out += c;
    }
    out += L'"';
    return true;
}

// Whether the entry point reads the argument back unchanged: it trims blanks (space, tab, carriage return, line
// feed, U+3000) from both ends of every argument and then drops one leading and one trailing double quote.
bool SurvivesTrimming(std::wstring const& arg)
{
    auto const changed = [](wchar_t c) {
        return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == 0x3000 || c == L'"';
    };
    return arg.empty() || (!changed(arg.front()) && !changed(arg.back()));
}

// The arguments joined by single blanks, each quoted as the entry point needs, so that it splits the line where
// the user did. Every argument must be valid UTF-8: nothing is substituted for bytes that are not.
bool JoinCommandLine(int argc, char** argv, int first, std::wstring& line)
{
    line.clear();
    for (int i = first; i < argc; ++i)
    {
        std::wstring arg;
        if (!platform::Utf8ToUtf32Strict(argv[i], arg))
        {
            std::fprintf(stderr, "rundll: argument %d is not valid UTF-8\n", i - first + 1);
            return false;
        }
        if (!SurvivesTrimming(arg))
        {
            std::fprintf(stderr,
                         "rundll: argument %d cannot be passed (it begins or ends with a blank or a double quote, "
                         "which the entry point removes)\n",
                         i - first + 1);
            return false;
        }
        std::wstring quoted;
        if (!QuoteArgument(arg, quoted))
        {
            std::fprintf(stderr, "rundll: argument %d cannot be quoted (it ends with a backslash)\n", i - first + 1);
            return false;
        }
        if (i > first)
            line += L' ';
        line += quoted;
    }
    return true;
}

int Usage()
{
    std::fprintf(stderr, "usage: rundll MODULE,ENTRY [command line]\n");
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    // A write beyond the file-size limit (RLIMIT_FSIZE) fails with EFBIG and the module's cleanup runs, instead of the
    // signal ending the process with the module's temporary file left behind. The module leaves signals to its host.
    std::signal(SIGXFSZ, SIG_IGN);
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

    std::wstring commandLine;
    if (!JoinCommandLine(argc, argv, 2, commandLine))
        return 1;
    HRESULT result = E_FAIL;
    if (void* wide = dlsym(module, (entry + "W").c_str()))
    {
        std::wstring line = commandLine;
        result = reinterpret_cast<EntryW>(wide)(nullptr, nullptr, &line[0], kShowNormal);
    }
    else if (void* narrow = dlsym(module, entry.c_str()))
    {
        std::string line;
        platform::Utf32ToUtf8(commandLine, line);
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
