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

    // --- Buffers area (least needed by the file buffer and the Win32 file; the file-tools work completes them) ---
    // Deletes a file; a missing file counts as deleted; a read-only file is made writable first. Logs and answers
    // false on failure.
    static bool FileDelete(std::wstring const& name);
    // The folder part before the last delimiter; with keepDelimiter it ends with the delimiter.
    static std::wstring ExtractFilePath(std::wstring const& path, bool keepDelimiter, wchar_t delimiter);
    static std::string ExtractFilePath(std::string const& path, bool keepDelimiter, char delimiter);
    // The path when nothing exists there, else folder + name + prefix + n + suffix + "." + extension for the first
    // free n from 1 to highestNumber; empty when all are taken.
    static std::wstring MakeFileNameUnique(std::wstring const& path, std::wstring const& prefix,
                                           std::wstring const& suffix, unsigned int highestNumber, bool random);
    // Makes a path valid in place: keeps the root, makes each component a valid name, drops empty components and
    // limits the whole path to 245 characters.
    static void MakeValidUNC(std::wstring& path, wchar_t replacement);
    // Makes one path component valid in place.
    static void MakeValidUNCFileName(std::wstring& name, wchar_t replacement);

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
