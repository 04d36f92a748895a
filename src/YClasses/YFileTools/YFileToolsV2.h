// Static file and path toolbox. Paths are in Windows form; every wide path handed to a file function
// gets the long-path prefix first, and names handed back have it stripped.
#pragma once

#include "win32/WinTypes.h"

#include <cstdio>
#include <ctime>
#include <set>
#include <string>

class YVersion;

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

    // 0 when the file can be opened exclusively, 1 when another handle holds it, -1 when that cannot be told.
    static int IsFileLocked(std::string const& name, bool read, bool write);
    static int IsFileLocked(std::wstring const& name, bool read, bool write);
    // Runtime-library streams; the caller closes them. Null on failure.
    static FILE* fopen(char const* name, char const* mode);
    static FILE* fopen(wchar_t const* name, char const* mode);
    static FILE* fopen(wchar_t const* name, wchar_t const* mode);
    static FILE* fopen(std::string const& name, char const* mode);
    static FILE* fopen(std::wstring const& name, wchar_t const* mode);

    // Path-name extraction (text only, except ExtractExistingBasePath). Only the given delimiter separates
    // components; the in-place forms may write into the path object itself.
    template <class Char>
    static std::basic_string<Char>& ExtractFileName(std::basic_string<Char> const& path, std::basic_string<Char>& out,
                                                    Char delimiter);
    template <class Char>
    static std::basic_string<Char> ExtractFileName(std::basic_string<Char> const& path, Char delimiter)
    {
        std::basic_string<Char> out;
        return ExtractFileName(path, out, delimiter);
    }
    template <class Char>
    static std::basic_string<Char>& ExtractFilePath(std::basic_string<Char> const& path, std::basic_string<Char>& out,
                                                    bool keepDelimiter, Char delimiter);
    template <class Char>
    static std::basic_string<Char> ExtractFilePath(std::basic_string<Char> const& path, bool keepDelimiter,
                                                   Char delimiter)
    {
        std::basic_string<Char> out;
        return ExtractFilePath(path, out, keepDelimiter, delimiter);
    }
    template <class Char>
    static std::basic_string<Char>& ExtractFileExtension(std::basic_string<Char> const& path,
                                                         std::basic_string<Char>& out, Char delimiter);
    template <class Char>
    static std::basic_string<Char> ExtractFileExtension(std::basic_string<Char> const& path, Char delimiter)
    {
        std::basic_string<Char> out;
        return ExtractFileExtension(path, out, delimiter);
    }
    template <class Char>
    static std::basic_string<Char>& ExtractFileNameNoExt(std::basic_string<Char> const& path,
                                                         std::basic_string<Char>& out, Char delimiter);
    template <class Char>
    static std::basic_string<Char> ExtractFileNameNoExt(std::basic_string<Char> const& path, Char delimiter)
    {
        std::basic_string<Char> out;
        return ExtractFileNameNoExt(path, out, delimiter);
    }
    // Returns the folder with its delimiter (empty without one); fills the name without extension and the extension.
    template <class Char>
    static std::basic_string<Char> ExtractFileNameAndExt(std::basic_string<Char> const& path,
                                                         std::basic_string<Char>& name, std::basic_string<Char>& ext,
                                                         Char delimiter);
    template <class Char>
    static std::basic_string<Char>& ExtractBasePath(std::basic_string<Char> const& path, std::basic_string<Char>& out,
                                                    bool keepDelimiter, Char delimiter);
    template <class Char>
    static std::basic_string<Char> ExtractBasePath(std::basic_string<Char> const& path, bool keepDelimiter,
                                                   Char delimiter)
    {
        std::basic_string<Char> out;
        return ExtractBasePath(path, out, keepDelimiter, delimiter);
    }
    // The highest existing folder reached by walking up the path.
    template <class Char>
    static std::basic_string<Char>& ExtractExistingBasePath(std::basic_string<Char> const& path,
                                                            std::basic_string<Char>& out, bool keepDelimiter,
                                                            Char delimiter);
    static std::wstring AppendDirDelim(std::wstring const& path, wchar_t delimiter);

    // Valid names: at most 245 characters per component and per path; the root is never changed.
    static void MakeValidUNC(std::wstring& path, wchar_t replacement);
    static void MakeValidUNCFileName(std::wstring& name, wchar_t replacement);
    static bool IsValidUNCChar(wchar_t c);
    static bool IsValidUNCChar(char c);
    static void ReplaceNonUNCChars(std::wstring& text, wchar_t replacement);
    static void ReplaceNonUNCChars_ButDelimiter(std::wstring& text, wchar_t replacement);
    static bool MakeValidUNCFileName_FixLength(std::wstring& name, unsigned long long maximum);
    static bool MakeValidUNCFileName_RemTrailing(std::wstring& name);
    static bool MakeValidUNC_LimitTotalPathLength(std::wstring& path, unsigned long long maximum);
    static bool MakeValidUNC_LimitLengthOfPathComponents(std::wstring& path, unsigned long long folderMaximum,
                                                         unsigned long long fileMaximum);
    static bool MakeValidUNC_GetPathComponent(std::wstring const& path, unsigned long long& position,
                                              std::wstring& component);
    static bool MakeValidUNC_GetPathComponent_Back(std::wstring const& path, int& position, std::wstring& component);

    // Unique names: the path when nothing exists there, else folder + name + prefix + n + suffix [+ random]
    // + "." + extension for the first free n; empty when all are taken. Nothing is reserved.
    static std::wstring MakeFileNameUnique(std::wstring const& path, std::wstring const& prefix,
                                           std::wstring const& suffix, unsigned int firstNumber, unsigned int& number,
                                           bool random);
    static std::wstring MakeFileNameUnique(std::wstring const& path, std::wstring const& prefix,
                                           std::wstring const& suffix, unsigned int highestNumber, bool random);
    static std::wstring MakeFileNameUnique(std::set<std::wstring> const& taken, bool exactCase,
                                           std::wstring const& path, std::wstring const& prefix,
                                           std::wstring const& suffix, unsigned int firstNumber, unsigned int& number,
                                           bool random);
    static std::wstring MakeFileNameUnique(std::set<std::wstring> const& taken, bool exactCase,
                                           std::wstring const& path, std::wstring const& prefix,
                                           std::wstring const& suffix, unsigned int highestNumber, bool random);
    static std::wstring MakeDirNameUnique(std::wstring const& path, std::wstring const& prefix,
                                          std::wstring const& suffix, unsigned int highestNumber, bool random);

    // Moving, renaming and deleting. True when done (a delete: when the file is gone or was never there).
    static bool FileRename(char const* from, char const* to, bool overwrite);
    static bool FileRename(wchar_t const* from, wchar_t const* to, bool overwrite);
    static bool FileRename(std::string const& from, std::string const& to, bool overwrite);
    static bool FileRename(std::wstring const& from, std::wstring const& to, bool overwrite);
    static bool FileMove(char const* from, char const* to, bool overwrite);
    static bool FileMove(wchar_t const* from, wchar_t const* to, bool overwrite);
    static bool FileMove(std::string const& from, std::string const& to, bool overwrite);
    static bool FileMove(std::wstring const& from, std::wstring const& to, bool overwrite);
    static bool DeleteFileW(wchar_t const* name);
    static bool DeleteFileW(std::wstring const& name);
    static bool DeleteFileA(char const* name);
    static bool DeleteFileA(std::string const& name);
    static bool FileDelete(wchar_t const* name);
    static bool FileDelete(std::wstring const& name);
    static bool FileDelete(char const* name);
    static bool FileDelete(std::string const& name);
    static bool RenameWithRetry(std::wstring const& from, std::wstring const& to, bool overwrite, unsigned int pauseMs,
                                unsigned int tries);
    static bool MoveWithRetry(std::wstring const& from, std::wstring const& to, bool overwrite, unsigned int pauseMs,
                              unsigned int tries);
    static bool DeleteWithRetry(std::wstring const& name, unsigned int pauseMs, unsigned int tries);

    // Sizes and times. FILETIME is UTC, std::tm local time, long long seconds since 1970 UTC; the three times come
    // in the order creation, last access, last write, a null pointer meaning not wanted or unchanged.
    static bool FileSize(char const* name, unsigned long long& size);
    static bool FileSize(wchar_t const* name, unsigned long long& size);
    static bool FileSize(std::string const& name, unsigned long long& size);
    static bool FileSize(std::wstring const& name, unsigned long long& size);
    static unsigned long long FileSize(wchar_t const* name);
    static unsigned long long FileSize(std::wstring const& name);
    static unsigned long long GetFileSize(wchar_t const* name);
    static unsigned long long GetFileSize(std::wstring const& name);
    static bool SetFileSize(char const* name, unsigned long long size, bool create);
    static bool SetFileSize(wchar_t const* name, unsigned long long size, bool create);
    static bool SetFileSize(std::string const& name, unsigned long long size, bool create);
    static bool SetFileSize(std::wstring const& name, unsigned long long size, bool create);
    static bool GetFileTime(char const* name, FILETIME* creation, FILETIME* access, FILETIME* write);
    static bool GetFileTime(wchar_t const* name, FILETIME* creation, FILETIME* access, FILETIME* write);
    static bool SetFileTime(char const* name, FILETIME const* creation, FILETIME const* access, FILETIME const* write);
    static bool SetFileTime(wchar_t const* name, FILETIME const* creation, FILETIME const* access,
                            FILETIME const* write);
    static bool GetFileDate(std::string const& name, long long* creation, long long* access, long long* write);
    static bool GetFileDate(std::wstring const& name, long long* creation, long long* access, long long* write);
    static bool GetFileDate(char const* name, std::tm* creation, std::tm* access, std::tm* write);
    static bool GetFileDate(wchar_t const* name, std::tm* creation, std::tm* access, std::tm* write);
    static bool GetFileDate(std::string const& name, std::tm* creation, std::tm* access, std::tm* write);
    static bool GetFileDate(std::wstring const& name, std::tm* creation, std::tm* access, std::tm* write);
    static bool SetFileDate(wchar_t const* name, std::tm* creation, std::tm* access, std::tm* write);
    static bool SetFileDate(std::wstring const& name, std::tm* creation, std::tm* access, std::tm* write);
    static bool CopyFileDate(std::string const& from, std::string const& to);
    static bool CopyFileDate(std::wstring const& from, std::wstring const& to);

    // File-name templates: $UserDataDir, $AppDir, $AllUsersDataDir (only the first present one, once), $ProgramName,
    // $Version, $Date; $Count stays for the caller. Empty when the folder tag repeats or resolves to nothing.
    static std::wstring GetFileNameFromTemplate(std::wstring const& programName, YVersion const& version,
                                                std::wstring const& fileTemplate);
    // The same with a given local date.
    static std::wstring GetFileNameFromTemplate(std::wstring const& programName, YVersion const& version,
                                                std::wstring const& fileTemplate, std::tm const& today);
    static std::wstring RemFileNameTemplateTags(std::wstring const& text, std::wstring const& replacement,
                                                bool makeValid);

    // Version resources. Both versions are cleared first; a file without a resource answers false (the wide forms
    // without a line). The module's own file answers the project version.
    struct ILanguage
    {
        unsigned short m_Language;
        unsigned short m_CodePage;
    };
    static bool GetFileVersion(wchar_t const* name, YVersion& fileVersion, YVersion& productVersion);
    static bool GetFileVersion(char const* name, YVersion& fileVersion, YVersion& productVersion);
    static bool GetFileVersion(std::wstring const& name, YVersion& fileVersion, YVersion& productVersion);
    static bool GetFileVersion(std::string const& name, YVersion& fileVersion, YVersion& productVersion);
    // The first entry of the translation table; the entry is written only on success.
    static bool GetFileLanguage(wchar_t const* name, ILanguage& language);
    static bool GetFileLanguage(char const* name, ILanguage& language);
    // The FileDescription of the first translation; the text is written only on success.
    static bool GetFileDescription(wchar_t const* name, std::wstring& description);
    static bool GetFileDescription(std::wstring const& name, std::wstring& description);

    static std::wstring const m_FSDrivePrefix;
    static std::wstring const m_FSUNCPrefix;
    static std::string const m_InvalidFileNameChars;
};

#include "YFileTools/YFileToolsV2_Extract.inl"

// UTC file time to local broken-down time with the bias in force now; false when it cannot be converted.
bool FFileTimeToLocalFileTime(FILETIME const& time, std::tm* result);
// Local broken-down time to a UTC file time with the bias in force now.
bool LocalFileTimeToFileTime(std::tm const& local, FILETIME* result);
