// Static file and path toolbox. Paths are in Windows form; every wide path handed to a file function
// gets the long-path prefix first, and names handed back have it stripped.
#pragma once

#include "win32/SafeFolder.h"
#include "win32/WinTypes.h"

#include <boost/function.hpp>

#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class YBuffer;
class YDateTime2;
class YVersion;
struct ACL;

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

    // A folder opened safely: from its root one component at a time, no link followed, every component owned by
    // root or this user and changeable by nobody else (unless sticky), missing ones made 0700 when create is set.
    // Afterwards its files are listed, described, made and deleted through it, never by path again.
    using ISafeFolder = platform::SafeFolder;
    // False with the Win32 error in the last-error slot (and, unless `quiet`, a line on the error channel) when it
    // fails.
    static bool OpenSafeFolder(std::wstring const& folder, bool create, ISafeFolder& safe, bool quiet = false);
    // Deletes the oldest files (by write time, then name) matching the mask in a safe folder until `keep` remain;
    // folders are never deleted, links are removed themselves. A live file (a log: ISafeFolder::MarkLive, or any lock
    // another open file holds on it, see ISafeFolder::IsLive) is left out: neither kept nor deleted. A file that holds
    // nothing, or only a UTF-8 byte-order mark, that is not live and not young (a log whose process ended before its
    // first line) is older than any other. Each file is deleted only while this process holds it and its name reaches
    // the file listed (ISafeFolder::DeleteListed; where the file system refuses every lock, no process can hold one,
    // and it is deleted once its name reaches it). The hidden names that a new live file's making left for names of the
    // mask are removed first (ISafeFolder::RemoveLeftovers). False when nothing matches, an entry cannot be described,
    // or a file cannot be looked at or deleted (its line on channel 16 unless `quiet`); true when fewer than `keep`
    // match.
    static bool DeleteOldFiles(ISafeFolder const& folder, std::wstring const& mask, unsigned int keep,
                               bool quiet = false);
    // Deletes the name of a file of a safe folder that this process holds open (`open`: its own log, marked live) while
    // it still holds it, alone (ISafeFolder::RemoveOwnFile): a file another open file holds too is left to it. A
    // failure is logged as the other deletions log it.
    static bool FileDelete(ISafeFolder const& folder, std::wstring const& name, HANDLE open);

    // Names fixed at load.
    static std::wstring GetApplicationFileName();
    static std::wstring GetApplicationPath();
    static std::wstring GetModuleFileNameA();
    static std::wstring GetModulePath();

    // Composition, relative paths and file URIs (text only, except RelativeToAbsolutePath).
    static char ExtractDriveLetter(std::wstring const& path);
    static void ExplodeFilePath(std::wstring const& path, std::vector<std::wstring>& components, wchar_t delimiter);
    static std::wstring RelativeToAbsolutePath(std::wstring const& path);
    static std::wstring GetRelativeFileNameCS(std::wstring const& base, std::wstring const& path, wchar_t delimiter);
    static std::wstring GetRelativeFileNameCI(std::wstring const& base, std::wstring const& path, wchar_t delimiter);
    static std::wstring ComposeFileName(std::wstring const& folder, std::wstring const& name,
                                        std::wstring const& extension, wchar_t replacement, wchar_t delimiter);
    static std::wstring AppendFileName(std::wstring const& path, std::wstring const& suffix, wchar_t replacement);
    static wchar_t GetDirDelim(std::wstring const& path, wchar_t defaultDelimiter);
    static char GetDirDelim(std::string const& path, char defaultDelimiter);
    static std::wstring FilePathToFileURI(std::wstring const& path);
    static std::string FilePathToFileURI(std::string const& path);
    static std::wstring FileURIToFilePath(std::wstring const& uri);
    static std::string FileURIToFilePath(std::string const& uri);
    static void Test_GetRelativeFileName();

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

    // True: the output name is free, write there. False with a name: that file already holds the content's bytes.
    // False with an empty name: failure. Candidates are "name (i).ext"; exceptions are logged and thrown on.
    static bool GenUniqueFileNameIfDifferent(YBuffer& content, std::wstring const& path, std::wstring& outName,
                                             wchar_t replacement, bool dateTest, long long dateLimit,
                                             unsigned int highestNumber);

    // One file through the system's copy; overwrite allows replacing the destination.
    static bool CopyFileW(std::wstring const& from, std::wstring const& to, bool overwrite);
    static bool FileCopy(std::wstring const& from, std::wstring const& to, bool overwrite);
    // (total, done, context) → false cancels the copy.
    using IProgressCallback = boost::function<bool(unsigned long long const&, unsigned long long const&, void*)>;
    // With progress reports (an empty callback gives the plain copy); a cancelled copy fails with 1235 and leaves
    // an existing destination as it was.
    static bool CopyFileW(std::wstring const& from, std::wstring const& to, bool overwrite, IProgressCallback callback,
                          void* context);
    static bool FileCopy(std::wstring const& from, std::wstring const& to, bool overwrite,
                         IProgressCallback const& callback, void* context);
    // The library's own copy loop: reports before the first byte, at most every 250 ms and at the end; removes a
    // partial destination; carries the source's times and attributes. The source itself, under any name, is
    // refused (error 32).
    static bool SafeFileCopy(std::wstring const& from, std::wstring const& to, bool overwrite,
                             IProgressCallback callback, void* context);
    static bool CopyWithRetry(std::wstring const& from, std::wstring const& to, bool overwrite, unsigned int pauseMs,
                              unsigned int tries);
    // Through two file buffers; false on the library's exceptions (others pass).
    static bool SimpleFileCopy(std::wstring const& from, std::wstring const& to, bool overwrite);
    static bool SimpleFileCopyWithRetry(std::wstring const& from, std::wstring const& to, bool overwrite,
                                        unsigned int pauseMs, unsigned int tries);

    // Attributes, access rights and final names.
    static bool SetFileAttribute_ReadOnlyOFF(std::wstring const& name);
    static bool SetFileAttributesA(std::wstring const& name, unsigned int attributes);
    // Archive, hidden, normal, read-only and system of the source onto the destination (destination first).
    static bool CopyFileAttributes(std::wstring const& to, std::wstring const& from);
    // The descriptor is the caller's (LocalFree); the DACL points into it.
    static bool GetFileSecurityDescriptor(std::wstring name, void** descriptor, ACL** dacl);
    static bool CanAccessFile(std::wstring const& name, DWORD desiredAccess);
    static bool CanAccessDir(std::wstring const& name, DWORD desiredAccess);
    // The name the file system knows (links resolved); the name unchanged when it cannot be resolved.
    static std::wstring GetRealFileName(std::wstring const& name);

    // Text encodings: 0 damaged UTF-8 mark, 1 ANSI, 2 UTF-8 with mark, 3 ASCII or UTF-8, 4 UTF-16 LE, 5 UTF-16 BE.
    // Throws the file layer's exception when the file cannot be read.
    static int GetTextFileEncoding(std::wstring const& path);
    // The registered type name of an extension (with or without its dot), "JPEG image" for jpg.
    static bool GetFileExtensionType(std::wstring const& extension, std::wstring& typeName);
    static bool GetFileExtensionType(std::string const& extension, std::string& typeName);
    static bool GetFileType(std::wstring const& path, std::wstring& typeName);
    static bool GetFileType(std::string const& path, std::string& typeName);
    // Starts the program (never through a shell) and waits for its end; with a callback it is called while waiting,
    // without one the wait blocks. False only when the program cannot be started.
    static bool LaunchProgram(std::wstring const& program, std::wstring const& commandLine, void (*callback)(void*),
                              void* context);
    // Writes the extraction functions' results for a fixed list of sample paths to the information channel.
    static void Test_ExtractMethods();

    // Folder names from a base folder and a template: <date>, <date_time>, <time>, the caller's variables, and
    // the marks <unique_dir> (a new free folder on every call) and <session_unique_dir> (one per session).
    // Computes names only; creates nothing.
    class IDirNameGen
    {
    public:
        IDirNameGen();
        IDirNameGen(std::wstring const& baseDir, std::wstring const& dirTemplate);

        void ResetSession();
        std::wstring GetBaseDir() const;
        void SetBaseDir(std::wstring const& baseDir);
        std::wstring GetTemplate() const;
        void SetTemplate(std::wstring const& dirTemplate);
        // The five tags cannot be variables.
        void SetVar(std::wstring const& name, std::wstring const& value);
        void SetUniqueDirSettings(std::wstring const& prefix, std::wstring const& suffix);
        // The folder path with a trailing backslash; empty without a base folder or when no free name is left.
        std::wstring GenDirName();
        // The same at a given local time.
        std::wstring GenDirName(YDateTime2 const& now);

    private:
        std::map<std::wstring, std::wstring> m_SessionDirs;
        std::map<std::wstring, std::wstring> m_Vars;
        std::wstring m_BaseDir;
        std::wstring m_Template;
        std::wstring m_UniqueDirPrefix = L"(";
        std::wstring m_UniqueDirSuffix = L")";
    };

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

    // Sends items to the recycle bin (true when there is nothing to send); the narrow form throws when the name
    // does not convert.
    static bool MoveToRecycleBin(std::wstring const& name);
    static bool MoveToRecycleBin(std::string const& name);
    static bool MoveToRecycleBin(std::vector<std::wstring> const& names);

    // Folders. Creation answers true when the folder exists afterwards; removal when no folder is left.
    enum IECopyMode : int
    {
        IE_CopyMode_FailIfExists = 0,
        IE_CopyMode_Overwrite = 1,
        IE_CopyMode_SkipExisting = 2
    };
    static bool CreateDirectoryA(std::wstring const& path);
    static bool CreateDirectoryA(wchar_t const* path);
    static bool CreateDirectoryA(char const* path);
    static bool CreateDirectoryList(std::wstring const& path);
    // Fills the folders it created, outermost first.
    static bool CreateDirectoryList(std::wstring const& path, std::vector<std::wstring>& created);
    // The outermost folder it created, empty when none.
    static bool CreateDirectoryList(std::wstring const& path, std::wstring& firstCreated);
    static bool GetFirstValidDirectory(std::wstring const& path, std::wstring& result, wchar_t delimiter);
    static std::wstring GetParentDirectory(std::wstring const& path, wchar_t delimiter);
    static void GetParentDirectory(std::wstring const& path, std::wstring& result, wchar_t delimiter);
    static std::wstring GetCommonParentDirectory(std::vector<std::wstring> const& paths, bool keepDelimiter,
                                                 wchar_t delimiter, bool caseSensitive);
    static std::wstring StripDirDelim(std::wstring const& path, wchar_t delimiter);
    // Copies the entries matching the filter (folders too; links to folders are skipped). The first failure ends
    // the walk of that folder.
    static bool CopyDirRecursive(std::wstring const& source, std::wstring const& destination,
                                 std::wstring const& filter, bool overwrite);
    static bool CopyDirRecursive2(std::wstring const& source, std::wstring const& destination,
                                  std::wstring const& filter, IECopyMode mode);
    // Removes the folder's contents (never the folder); links to folders are removed, not entered.
    static bool EmptyDirectory(wchar_t const* folder, bool stopOnFailure, bool keepFiles);
    static bool EmptyDirectory(std::wstring const& folder, bool stopOnFailure, bool keepFiles);
    static bool DeleteDirectory(wchar_t const* path);
    static bool DeleteDirectory(std::wstring const& path);
    static bool DeleteDirectory(char const* path);
    static bool DeleteDirectory(std::string const& path);
    // The current folder with a backslash behind it, or empty.
    static std::string GetCurrentDirectoryA();
    static std::wstring GetCurrentDirectoryW();
    static bool SetCurrentDirectoryA(std::string const& path);
    static bool SetCurrentDirectoryA(std::wstring const& path);
    static bool ChangeWorkingDirToExeDir();

    // Listings append to the list (never clear it); a maximum of 0 means no limit and counts entries already in
    // the list. "." and ".." are never listed; walks list links to folders but never enter them. A pattern that
    // matches nothing is a failure.
    static bool GetFileList(wchar_t const* folder, wchar_t const* filter, bool includeFolders, bool recursive,
                            std::vector<std::wstring>& list, unsigned int maximum);
    static bool GetFileList(std::wstring const& folder, std::wstring const& filter, bool includeFolders, bool recursive,
                            std::vector<std::wstring>& list, unsigned int maximum);
    static bool GetFileList2(wchar_t const* pattern, bool includeFolders, bool recursive,
                             std::vector<std::wstring>& list, unsigned int maximum);
    static bool GetFileList2(std::wstring const& pattern, bool includeFolders, bool recursive,
                             std::vector<std::wstring>& list, unsigned int maximum);
    // Bare names (folders with a trailing backslash when included).
    static bool GetFileList(wchar_t const* pattern, bool includeFolders, std::vector<std::wstring>& list,
                            unsigned int maximum);
    // (name, is folder) pairs; with the path flag the pattern's folder goes before each name.
    static bool GetFileList(wchar_t const* pattern, std::vector<std::pair<std::wstring, bool>>& list,
                            unsigned int maximum);
    static bool GetFileList(std::wstring const& pattern, std::vector<std::pair<std::wstring, bool>>& list,
                            bool withPath, unsigned int maximum);
    // The listing in order of modification time; empty when a time cannot be read.
    static std::vector<std::pair<std::wstring, bool>> SortFileListModifDate(
        std::vector<std::pair<std::wstring, bool>> const& list, bool oldestFirst);
    // The first match, depth first; empty when none.
    static std::wstring SearchFile(std::wstring const& folder, std::wstring const& name, bool acceptFolders,
                                   bool recursive);

    // Disk space of the volume holding a folder, reachability of a drive, totals of a folder tree.
    struct IDiskSpace
    {
        unsigned long long m_FreeBytes = 0;
        unsigned long long m_FreeBytesToCaller = 0;
        unsigned long long m_TotalBytes = 0;
    };
    struct IDirectoryStats
    {
        unsigned int m_NumFiles = 0;
        unsigned int m_NumDirs = 0;
        unsigned long long m_TotalSize = 0;
    };
    // False with all sizes 0 on failure.
    static bool GetDiskSpace2(std::wstring const& path, IDiskSpace& space);
    static bool GetDiskSpace2(std::string const& path, IDiskSpace& space);
    // These throw YException on failure.
    static IDiskSpace& GetDiskSpace(wchar_t const* path, IDiskSpace& space);
    static IDiskSpace& GetDiskSpace(char const* path, IDiskSpace& space);
    static IDiskSpace& GetDiskSpace(std::wstring const& path, IDiskSpace& space);
    static IDiskSpace& GetDiskSpace(std::string const& path, IDiskSpace& space);
    static IDiskSpace GetDiskSpace(wchar_t const* path);
    static IDiskSpace GetDiskSpace(char const* path);
    static IDiskSpace GetDiskSpace(std::wstring const& path);
    static IDiskSpace GetDiskSpace(std::string const& path);
    static bool IsDriveAccessible(std::wstring const& path);
    static bool IsDriveAccessible2(std::wstring const& path, bool log);
    // Depth 0 counts the folder's own entries; a negative depth has no limit. Links to folders are counted, not
    // entered.
    static bool GetDirectoryStats(std::wstring const& folder, int depth, IDirectoryStats& stats, bool stop);
    static bool GetDirectoryStatsRec(std::wstring const& folder, int depth, IDirectoryStats& stats, bool stop);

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

// Sort keys (index, modification time) of SortFileListModifDate.
bool CompareFileIndexDateAsc(std::pair<unsigned long long, long long> const& a,
                             std::pair<unsigned long long, long long> const& b);
bool CompareFileIndexDateDesc(std::pair<unsigned long long, long long> const& a,
                              std::pair<unsigned long long, long long> const& b);

// UTC file time to local broken-down time with the bias in force now; false when it cannot be converted.
bool FFileTimeToLocalFileTime(FILETIME const& time, std::tm* result);
// Local broken-down time to a UTC file time with the bias in force now.
bool LocalFileTimeToFileTime(std::tm const& local, FILETIME* result);

// The system copy's progress routine of YFileToolsV2::CopyFileW: calls the record's callback with the totals.
DWORD CopyProgressCB(LARGE_INTEGER totalFileSize, LARGE_INTEGER totalBytesTransferred, LARGE_INTEGER streamSize,
                     LARGE_INTEGER streamBytesTransferred, DWORD streamNumber, DWORD callbackReason, HANDLE sourceFile,
                     HANDLE destinationFile, LPVOID data);
