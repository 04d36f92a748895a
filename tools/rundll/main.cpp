// rundll MODULE,ENTRY [command line]
// Loads MODULE, calls ENTRYW (or else ENTRY) as a command-line entry point with the rest of its own command line
// as one string, and exits 0 when the entry point answers S_OK, 1 otherwise. An argument that the entry point would
// not read back as given is refused, with the reason, before anything is called. A conversion (HeicToJPEG) that
// fails is followed by its likeliest cause, from what its command line names.
#include "HostChecks.h"
#include "win32/ChildProcess.h"
#include "win32/PathEdge.h"
#include "win32/WinTypes.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <vector>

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

int Usage(std::string const& reason)
{
    std::fprintf(stderr, "rundll: %s\nusage: rundll MODULE,ENTRY [command line]\n", reason.c_str());
    return 1;
}

// Whether the entry point converts: its command line is SOURCE [DESTINATION [QUALITY [OVERWRITE]]].
bool IsConversion(std::string const& entry)
{
    return entry == "HeicToJPEG" || entry == "HeicToJPEGW";
}

// The folder a file is made in: the path's own folder, "." for a bare name.
std::string FolderOf(std::string const& path)
{
    std::size_t const slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool SameFile(std::string const& a, std::string const& b)
{
    struct stat first = {}, second = {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// The likeliest reason why a conversion of these arguments fails, in the order the entry point meets them, from what
// they name as it stands before the call: the command line, the source, the destination, the source's first bytes,
// the folder the JPEG is made in. One that none of these explains points to the module's log.
std::string ConversionFailure(std::vector<std::string> const& arguments)
{
    if (arguments.empty())
        return "the command line names no source file (SOURCE [DESTINATION [QUALITY [OVERWRITE]]])";
    std::string const& source = arguments[0];
    std::string reason = hostcheck::UnreadableSource(source);
    if (!reason.empty())
        return reason;
    std::string const destination = arguments.size() > 1 ? arguments[1] : std::string();
    // OVERWRITE as the entry point reads it.
    bool const overwrite =
        arguments.size() > 3 && (arguments[3] == "1" || arguments[3] == "-1" || arguments[3] == "true" ||
                                 arguments[3] == "True" || arguments[3] == "TRUE");
    struct stat existing = {};
    if (!destination.empty())
    {
        if (SameFile(source, destination))
            return destination + " is the source itself: a conversion never writes over its source";
        if (destination.back() == '/' || (::stat(destination.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)))
            return destination + " names a folder: name the JPEG file to make (" +
                   (destination.back() == '/' ? destination : destination + "/") + "NAME.jpg)";
        if (!overwrite && ::lstat(destination.c_str(), &existing) == 0)
            return destination + " exists: give OVERWRITE (1, -1 or true) after the quality to replace it (" +
                   destination + " 92 true)";
    }
    reason = hostcheck::NotHeic(source);
    if (!reason.empty())
        return reason;
    reason = hostcheck::UnwritableFolder(FolderOf(destination.empty() ? source : destination));
    if (!reason.empty())
        return destination.empty() ? reason + " (the source's folder, where the JPEG goes when no destination is named)"
                                   : reason;
    return source + " begins as a HEIC file does but was not converted: it may be damaged or cut short, hold a " +
           "picture the module does not decode, or need more memory or disk space than there is; the module's log " +
           "in " + hostcheck::LogFolder() + " says why";
}
} // namespace

int main(int argc, char** argv)
{
    // A write beyond the file-size limit (RLIMIT_FSIZE) fails with EFBIG and the module's cleanup runs, instead of the
    // signal ending the process with the module's temporary file left behind. The module leaves signals to its host.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc < 2)
        return Usage("no MODULE,ENTRY named");
    std::string const target = argv[1];
    std::size_t const comma = target.rfind(',');
    if (comma == std::string::npos || comma == 0 || comma + 1 == target.size())
        return Usage(target + " is not MODULE,ENTRY: a module's path, a comma and an entry point's name");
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
    // Checked before the call, said only when it fails: the module is always called, and what it does is its own.
    std::string const failure =
        IsConversion(entry) ? ConversionFailure(std::vector<std::string>(argv + 2, argv + argc)) : std::string();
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
        std::fprintf(stderr, "rundll: %s answered %s%s%s\n", entry.c_str(), hostcheck::ResultText(result).c_str(),
                     failure.empty() ? "" : ": ", failure.c_str());
        return 1;
    }
    return 0;
}
