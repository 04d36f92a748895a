// Static file and path toolbox. Paths are in Windows form; every wide path handed to a file function
// gets the long-path prefix first, and names handed back have it stripped.
#pragma once

#include <string>

class YFileToolsV2
{
public:
    YFileToolsV2() = delete;

    // Long-path prefixes.
    static std::wstring GetFSPrefixedName(std::wstring const& name);
    static std::wstring StripFSPrefixFromName(std::wstring const& name);

    // Per-thread error channel (0: silent) and last Win32 error of the file tools.
    static unsigned long long GetErrorLoggingChannel();
    static void PushErrorLoggingChannel(unsigned long long channel);
    static unsigned long long PopErrorLoggingChannel();
    static unsigned int GetLastError();
    static void SetLastError(unsigned int code);

    // Names fixed at load.
    static std::wstring GetApplicationFileName();
    static std::wstring GetApplicationPath();
    static std::wstring GetModuleFileNameA();
    static std::wstring GetModulePath();

    // Existence: FileExists answers for files only, DirectoryExists for folders only.
    static bool FileExists(char const* name);
    static bool FileExists(wchar_t const* name);
    static bool FileExists(std::string const& name);
    static bool FileExists(std::wstring const& name);
    static bool DirectoryExists(char const* name);
    static bool DirectoryExists(wchar_t const* name);
    static bool DirectoryExists(std::string const& name);
    static bool DirectoryExists(std::wstring const& name);

    // Path-name extraction (text only).
    template <class Char>
    static std::basic_string<Char>& ExtractFileName(std::basic_string<Char> const& path, std::basic_string<Char>& out,
                                                    Char delimiter);
    template <class Char>
    static std::basic_string<Char> ExtractFileName(std::basic_string<Char> const& path, Char delimiter)
    {
        std::basic_string<Char> out;
        return ExtractFileName(path, out, delimiter);
    }

    static std::wstring const m_FSDrivePrefix;
    static std::wstring const m_FSUNCPrefix;
    static std::string const m_InvalidFileNameChars;
};

template <class Char>
std::basic_string<Char>& YFileToolsV2::ExtractFileName(std::basic_string<Char> const& path,
                                                       std::basic_string<Char>& out, Char delimiter)
{
    auto pos = path.rfind(delimiter);
    if (pos == std::basic_string<Char>::npos)
        out = path;
    else if (pos + 1 == path.size())
        out.clear();
    else
        out = path.substr(pos + 1);
    return out;
}
