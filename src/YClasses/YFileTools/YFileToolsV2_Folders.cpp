// Folders: creation, parents, emptying, removal and the current folder.
#include "YFileTools/YFileToolsV2_Internal.h"
#include "YStringTools/YStringTools.h"
#include "win32/FileSystem.h"
#include "win32/PathEdge.h"

#include <algorithm>

namespace
{
BOOL MakeFolder(wchar_t const* path)
{
    return ::CreateDirectoryW(YFileToolsV2::GetFSPrefixedName(path).c_str(), nullptr);
}

BOOL MakeFolder(char const* path)
{
    return ::CreateDirectoryA(path, nullptr);
}

BOOL RemoveFolder(wchar_t const* path)
{
    return ::RemoveDirectoryW(YFileToolsV2::GetFSPrefixedName(path).c_str());
}

BOOL RemoveFolder(char const* path)
{
    return ::RemoveDirectoryA(path);
}

std::wstring LogText(wchar_t const* text)
{
    return text;
}

std::wstring LogText(char const* text)
{
    return platform::Utf8ToUtf32(text);
}

// An existing folder counts as success, so the call can be repeated; a file of that name makes the
// creation fail, which is logged. Null answers false without a log line.
template <class Char> bool CreateOne(Char const* path)
{
    if (path == nullptr)
        return false;
    if (YFileToolsV2::DirectoryExists(path))
        return true;
    if (MakeFolder(path))
        return true;
    yfiletools::LogFailure("Create directory - FAILED - ", LogText(path), ::GetLastError());
    return false;
}

// Removes an empty folder only, as RemoveDirectory does; one with entries fails and is logged. A
// name with no folder behind it counts as done.
template <class Char> bool DeleteOne(Char const* path)
{
    if (path == nullptr)
        return false;
    if (!YFileToolsV2::DirectoryExists(path))
        return true;
    if (RemoveFolder(path))
        return true;
    yfiletools::LogFailure("Delete directory - FAILED - ", LogText(path), ::GetLastError());
    return false;
}

// Where the chain of folders starts: behind the server name of a network path, else at 0.
std::size_t ChainStart(std::wstring const& path)
{
    if (path.size() > 2 && path[0] == L'\\' && path[1] == L'\\')
    {
        // For \\srv\share\a the search from 2 finds the backslash at 5 and the chain starts at 6,
        // so the server name alone is not tried as a folder. With no further backslash the end of
        // the path is returned, which leaves no prefixes.
        std::size_t const server = path.find(L'\\', 2);
        return server == std::wstring::npos ? path.size() : server + 1;
    }
    return 0;
}

// The prefixes of the path that end at a backslash behind a non-empty component, outermost first. Each prefix is
// the path up to that backslash, so a rooted path keeps its root.
std::vector<std::wstring> ChainPrefixes(std::wstring const& path)
{
    std::vector<std::wstring> prefixes;
    std::size_t position = ChainStart(path);
    for (std::size_t slash = path.find(L'\\', position); slash != std::wstring::npos;
         slash = path.find(L'\\', position))
    {
        if (slash != position)
            prefixes.push_back(path.substr(0, slash + 1));
        position = slash + 1;
    }
    return prefixes;
}

// Sets the thread's error channel for a scope.
struct ChannelScope
{
    explicit ChannelScope(unsigned long long channel) { YFileToolsV2::PushErrorLoggingChannel(channel); }
    // Popping in the destructor restores the channel on an early return out of the scope as well.
    ~ChannelScope() { YFileToolsV2::PopErrorLoggingChannel(); }
};

bool IsDots(wchar_t const* name)
{
    return (name[0] == L'.' && name[1] == 0) || (name[0] == L'.' && name[1] == L'.' && name[2] == 0);
}
} // namespace

bool YFileToolsV2::CreateDirectoryA(std::wstring const& path)
{
    return CreateOne(path.c_str());
}

bool YFileToolsV2::CreateDirectoryA(wchar_t const* path)
{
    return CreateOne(path);
}

bool YFileToolsV2::CreateDirectoryA(char const* path)
{
    return CreateOne(path);
}

// Tries the whole path first, which is enough when the parent exists, and only then walks the
// chain from the outermost folder inwards. Folders made before a failure stay.
bool YFileToolsV2::CreateDirectoryList(std::wstring const& path)
{
    {
        // Channel 0 keeps LogFailure quiet, since a missing parent is expected here; the walk
        // below runs on the caller's channel again and reports its failures.
        ChannelScope silent(0);
        if (CreateDirectoryA(path))
            return true;
    }
    for (std::wstring const& prefix : ChainPrefixes(path))
        if (!CreateDirectoryA(prefix))
            return false;
    return CreateDirectoryA(path);
}

// Fills created with the folders this call made, outermost first. On failure it still names those
// made so far. Entries from the walk end in a backslash, while path is stored as it was given.
bool YFileToolsV2::CreateDirectoryList(std::wstring const& path, std::vector<std::wstring>& created)
{
    created.clear();
    {
        ChannelScope silent(0);
        // CreateDirectoryA also answers true for a folder that exists, so without this test such a
        // folder would be listed as created.
        if (DirectoryExists(path))
            return true;
        if (CreateDirectoryA(path))
        {
            created.push_back(path);
            return true;
        }
    }
    for (std::wstring const& prefix : ChainPrefixes(path))
    {
        if (DirectoryExists(prefix))
            continue;
        if (!CreateDirectoryA(prefix))
            return false;
        created.push_back(prefix);
    }
    // True for a path with a closing backslash, which the loop has already handled; going on would
    // list it twice.
    if (DirectoryExists(path))
        return true;
    if (!CreateDirectoryA(path))
        return false;
    created.push_back(path);
    return true;
}

// Gives the outermost new folder, or an empty text when none was made: with only C:\a present,
// C:\a\b\c gives C:\a\b\. It is set after a failure too, as part of the chain may have been made.
bool YFileToolsV2::CreateDirectoryList(std::wstring const& path, std::wstring& firstCreated)
{
    firstCreated.clear();
    std::vector<std::wstring> created;
    bool const result = CreateDirectoryList(path, created);
    if (!created.empty())
        firstCreated = created.front();
    return result;
}

// Walks from path towards the root until a folder exists; result is written only when the answer
// is true.
bool YFileToolsV2::GetFirstValidDirectory(std::wstring const& path, std::wstring& result, wchar_t delimiter)
{
    if (DirectoryExists(path))
    {
        result = path;
        return true;
    }
    std::wstring candidate = path;
    for (;;)
    {
        std::wstring const parent = ExtractFilePath(candidate, true, delimiter);
        // ExtractFilePath giving back its input means there is no higher folder to try; without
        // this exit the loop would not end.
        if (parent == candidate)
            return false;
        if (DirectoryExists(candidate))
        {
            result = candidate;
            return true;
        }
        candidate = parent;
    }
}

std::wstring YFileToolsV2::GetParentDirectory(std::wstring const& path, wchar_t delimiter)
{
    return ExtractFilePath(path, true, delimiter);
}

void YFileToolsV2::GetParentDirectory(std::wstring const& path, std::wstring& result, wchar_t delimiter)
{
    result = ExtractFilePath(path, true, delimiter);
}

// Finds the length that the paths share with the first one, then cuts back to the last delimiter
// before it: C:\a\bc and C:\a\bd differ at 6 and give C:\a, not C:\a\b. Without case sensitivity
// the spelling is that of the first path.
std::wstring YFileToolsV2::GetCommonParentDirectory(std::vector<std::wstring> const& paths, bool keepDelimiter,
                                                    wchar_t delimiter, bool caseSensitive)
{
    if (paths.empty())
        return {};
    // The closing backslash lets a folder be the common parent of its own contents: C:\a and
    // C:\a\b share five characters and give C:\a.
    std::wstring const work = YStringTools::AppendLastChar2(paths.front(), L'\\');
    std::size_t common = work.size();
    for (std::size_t i = 1; i < paths.size(); ++i)
    {
        std::wstring const other = YStringTools::AppendLastChar2(paths[i], L'\\');
        common = std::min<std::size_t>(common, YStringTools::Mismatch(work, other, caseSensitive));
    }
    // For a common length of 0 the subtraction would wrap round and search the whole text.
    std::size_t const last = common == 0 ? std::wstring::npos : work.rfind(delimiter, common - 1);
    if (last == std::wstring::npos || last == 0)
        return {};
    std::wstring const result = work.substr(0, last);
    return keepDelimiter ? YStringTools::AppendLastChar2(result, L'\\') : YStringTools::StripLastChar(result, L'\\');
}

std::wstring YFileToolsV2::StripDirDelim(std::wstring const& path, wchar_t delimiter)
{
    return YStringTools::StripLastChar(path, delimiter);
}

namespace
{
// What to do with a file: copy (with overwrite or not) or leave it; mode < 0 stands for the overwrite-flag form.
bool CopyTree(std::wstring const& source, std::wstring const& destination, std::wstring const& filter, bool overwrite,
              int mode)
{
    // The destination folder itself must exist, as only subfolders are created here. The filter is
    // matched against folder names too, so a subfolder is entered only when its name fits. A
    // search without a match fails to open and ends the copy with false.
    std::wstring const from = YStringTools::EndBackSlash2(source);
    std::wstring const to = YStringTools::EndBackSlash2(destination);
    std::wstring const search = from + filter;
    WIN32_FIND_DATAW data;
    HANDLE const find = ::FindFirstFileW(YFileToolsV2::GetFSPrefixedName(search).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
    {
        yfiletools::LogFailure("Copy recursive (1) - FAILED - ", search, ::GetLastError());
        return false;
    }
    bool ok = true;
    do
    {
        if (IsDots(data.cFileName))
            continue;
        std::wstring const sourceEntry = from + data.cFileName;
        std::wstring const destinationEntry = to + data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        {
            // A link to a folder is not followed: its tree may lie anywhere, or contain this one.
            if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                continue;
            // The folder must be there before its entries are copied; a failure on a lower level
            // ends the loops above it.
            ok = YFileToolsV2::CreateDirectoryA(destinationEntry) &&
                 CopyTree(sourceEntry, destinationEntry, filter, overwrite, mode);
        }
        else if (mode < 0)
        {
            // An existing file that may not be overwritten is passed over and does not count as a
            // failure.
            if (overwrite || !YFileToolsV2::FileExists(destinationEntry))
                ok = YFileToolsV2::CopyFileW(sourceEntry, destinationEntry, overwrite);
        }
        else if (mode == YFileToolsV2::IE_CopyMode_Overwrite)
            ok = YFileToolsV2::CopyFileW(sourceEntry, destinationEntry, true);
        else if (!YFileToolsV2::FileExists(destinationEntry))
            ok = YFileToolsV2::CopyFileW(sourceEntry, destinationEntry, false);
        else if (mode == YFileToolsV2::IE_CopyMode_FailIfExists)
            ok = false;
    } while (ok && ::FindNextFileW(find, &data));
    // With ok still true the loop ended because FindNextFileW failed, and the code tells the
    // normal end from a real error; it is read before FindClose can change it. After a failed
    // entry the normal code is put in, so that ok alone decides.
    DWORD const code = ok ? ::GetLastError() : ERROR_NO_MORE_FILES;
    ::FindClose(find);
    if (code != ERROR_NO_MORE_FILES)
    {
        yfiletools::LogFailure("Copy recursive (2) - FAILED - ", search, code);
        return false;
    }
    return ok;
}
} // namespace

bool YFileToolsV2::CopyDirRecursive(std::wstring const& source, std::wstring const& destination,
                                    std::wstring const& filter, bool overwrite)
{
    return CopyTree(source, destination, filter, overwrite, -1);
}

bool YFileToolsV2::CopyDirRecursive2(std::wstring const& source, std::wstring const& destination,
                                     std::wstring const& filter, IECopyMode mode)
{
    // A negative mode is replaced by 2, because below 0 CopyTree would go by the overwrite flag
    // instead.
    return CopyTree(source, destination, filter, mode == IE_CopyMode_Overwrite, static_cast<int>(mode) < 0 ? 2 : mode);
}

// Removes the contents but not the folder itself. With keepFiles the subfolders are still removed
// where possible; one that holds files cannot be, which makes the answer false.
bool YFileToolsV2::EmptyDirectory(wchar_t const* folder, bool stopOnFailure, bool keepFiles)
{
    if (folder == nullptr)
        return false;
    std::wstring const base = YStringTools::AppendLastChar2(std::wstring(folder), L'\\');
    std::wstring const mask = base + L"*.*";
    WIN32_FIND_DATAW data;
    HANDLE const find = ::FindFirstFileW(GetFSPrefixedName(mask).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
    {
        unsigned int const error = ::GetLastError();
        // The search can match nothing at all, not even the dot entries, as in the empty root of a
        // drive; there is nothing left to do then.
        if (error == ERROR_FILE_NOT_FOUND)
            return true;
        yfiletools::LogFailure("Empty directory (1) - FAILED - ", mask, error);
        return false;
    }
    bool result = true;
    do
    {
        if (IsDots(data.cFileName))
            continue;
        std::wstring const entry = base + data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        {
            // A link to a folder is removed itself; the folder it leads to is never entered.
            bool const link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            // A subfolder must be emptied before it can be removed. The deletion stands before the
            // test of result, so an earlier failure does not keep it from being tried.
            if (link || EmptyDirectory(entry.c_str(), stopOnFailure, keepFiles))
                result = DeleteDirectory(entry.c_str()) && result;
            else
                result = false;
        }
        else if (!keepFiles)
        {
            bool done = DeleteFileW(entry.c_str());
            if (!done)
            {
                // A read-only file refuses deletion, so the flag is cleared and the deletion tried
                // once more.
                std::wstring const prefixed = GetFSPrefixedName(entry);
                DWORD const attributes = ::GetFileAttributesW(prefixed.c_str());
                if (attributes != INVALID_FILE_ATTRIBUTES &&
                    ::SetFileAttributesW(prefixed.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
                    done = DeleteFileW(entry.c_str());
            }
            result = done && result;
        }
        if (!result && stopOnFailure)
            break;
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return result;
}

bool YFileToolsV2::EmptyDirectory(std::wstring const& folder, bool stopOnFailure, bool keepFiles)
{
    return EmptyDirectory(folder.c_str(), stopOnFailure, keepFiles);
}

bool YFileToolsV2::DeleteDirectory(wchar_t const* path)
{
    return DeleteOne(path);
}

bool YFileToolsV2::DeleteDirectory(std::wstring const& path)
{
    return DeleteOne(path.c_str());
}

bool YFileToolsV2::DeleteDirectory(char const* path)
{
    return DeleteOne(path);
}

bool YFileToolsV2::DeleteDirectory(std::string const& path)
{
    return DeleteOne(path.c_str());
}

std::string YFileToolsV2::GetCurrentDirectoryA()
{
    char buffer[260];
    DWORD const n = ::GetCurrentDirectoryA(260, buffer);
    // On success n is the length without the closing zero, so at most 259 characters fit. When the
    // buffer is too small n is the size needed, and the error code is supplied here.
    if (n == 0 || n >= 260)
    {
        // A longer folder is reported as a failure rather than cut.
        yfiletools::LogFailure("Get current directory - FAILED", L"",
                               n == 0 ? ::GetLastError() : ERROR_FILENAME_EXCED_RANGE);
        return {};
    }
    return std::string(buffer, n) + "\\";
}

std::wstring YFileToolsV2::GetCurrentDirectoryW()
{
    wchar_t buffer[260];
    DWORD const n = ::GetCurrentDirectoryW(260, buffer);
    if (n == 0 || n >= 260)
    {
        yfiletools::LogFailure("Get current directory - FAILED", L"",
                               n == 0 ? ::GetLastError() : ERROR_FILENAME_EXCED_RANGE);
        return {};
    }
    return std::wstring(buffer, n) + L"\\";
}

// The current folder belongs to the process, so the change affects how relative names resolve on
// its other threads too.
bool YFileToolsV2::SetCurrentDirectoryA(std::string const& path)
{
    if (::SetCurrentDirectoryA(path.c_str()))
        return true;
    yfiletools::LogFailure("Set current directory - FAILED - ", platform::Utf8ToUtf32(path), ::GetLastError());
    return false;
}

bool YFileToolsV2::SetCurrentDirectoryA(std::wstring const& path)
{
    if (::SetCurrentDirectoryW(path.c_str()))
        return true;
    yfiletools::LogFailure("Set current directory - FAILED - ", path, ::GetLastError());
    return false;
}

bool YFileToolsV2::ChangeWorkingDirToExeDir()
{
    return SetCurrentDirectoryA(GetApplicationPath());
}
