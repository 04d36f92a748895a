// Folder listings, sorting by modification time and search.
#include "YFileTools/YFileToolsV2_Internal.h"
#include "YStringTools/YStringTools.h"
#include "win32/FileSystem.h"

#include <algorithm>

namespace
{
bool IsDots(wchar_t const* name)
{
    return (name[0] == L'.' && name[1] == 0) || (name[0] == L'.' && name[1] == L'.' && name[2] == 0);
}

bool IsFolder(WIN32_FIND_DATAW const& data)
{
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A folder a walk may enter: links to folders are listed but never entered.
bool Enterable(WIN32_FIND_DATAW const& data)
{
    return IsFolder(data) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A maximum of 0 means no limit. Entries already in the list count, and a test for equality is
// enough because the callers test after each entry they add.
bool Full(std::size_t size, unsigned int maximum)
{
    return maximum != 0 && size == maximum;
}

// An empty folder becomes the root of the current drive, not the current folder.
std::wstring FolderText(std::wstring const& folder)
{
    return folder.empty() ? std::wstring(L"\\") : YStringTools::EndBackSlash2(folder);
}

// One search over the text: calls visit(entry) for each entry but "." and ".."; visit answers false to stop.
// Answers 0 when the walk completed or was stopped, else the Win32 code; open tells whether the search opened.
template <class Visit> DWORD Walk(std::wstring const& search, bool& open, Visit visit)
{
    ::SetLastError(ERROR_SUCCESS);
    WIN32_FIND_DATAW data;
    // The prefix is added only for the call, so callers can log the search text as they built it.
    HANDLE const find = ::FindFirstFileW(YFileToolsV2::GetFSPrefixedName(search).c_str(), &data);
    open = find != INVALID_HANDLE_VALUE;
    if (!open)
        return ::GetLastError();
    bool stopped = false;
    do
    {
        if (IsDots(data.cFileName))
            continue;
        if (!visit(data))
        {
            stopped = true;
            break;
        }
    } while (::FindNextFileW(find, &data));
    // Read before FindClose can change it. After a stop the last error says nothing about the
    // search, so success is taken; otherwise ERROR_NO_MORE_FILES marks the normal end.
    DWORD const code = stopped ? ERROR_SUCCESS : ::GetLastError();
    ::FindClose(find);
    return code == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : code;
}

// The pattern forms: add(name, isFolder) for each entry answers whether to go on.
template <class Add> bool PatternList(std::wstring const& pattern, Add add)
{
    // A pattern that matches nothing leaves open false and is logged as (1); (2) means the search
    // broke off, with the entries found so far still in the caller's list.
    bool open = false;
    DWORD const code = Walk(
        pattern, open, [&](WIN32_FIND_DATAW const& data) { return add(std::wstring(data.cFileName), IsFolder(data)); });
    if (!open)
    {
        yfiletools::LogFailure("List directory (1) - FAILED - ", pattern, code);
        return false;
    }
    if (code != ERROR_SUCCESS)
    {
        yfiletools::LogFailure("List directory (2) - FAILED - ", pattern, code);
        return false;
    }
    return true;
}
} // namespace

// The pair holds an index into the list and a time. Only the time is compared, so entries with
// equal times end up in no particular order under std::sort.
bool CompareFileIndexDateAsc(std::pair<unsigned long long, long long> const& a,
                             std::pair<unsigned long long, long long> const& b)
{
    return a.second < b.second;
}

bool CompareFileIndexDateDesc(std::pair<unsigned long long, long long> const& a,
                              std::pair<unsigned long long, long long> const& b)
{
    return a.second > b.second;
}

// Appends to list without clearing it. Entries carry the folder text; folders end in a backslash
// and come before their contents. The filter applies to folder names too: with *.txt a subfolder
// is entered only if its own name matches.
bool YFileToolsV2::GetFileList(wchar_t const* folder, wchar_t const* filter, bool includeFolders, bool recursive,
                               std::vector<std::wstring>& list, unsigned int maximum)
{
    if (folder == nullptr || filter == nullptr)
        return false;
    std::wstring const folderText = FolderText(folder);
    std::wstring const search = folderText + filter;
    bool nestedOk = true;
    bool open = false;
    DWORD const code = Walk(search, open, [&](WIN32_FIND_DATAW const& data) {
        std::wstring const path = folderText + data.cFileName;
        if (IsFolder(data))
        {
            if (includeFolders)
                list.push_back(path + L"\\");
            if (Full(list.size(), maximum))
                return false;
            // The nested call stands first so that an earlier failure does not skip it: the walk
            // goes on through the other folders and only the final answer turns false.
            if (recursive && Enterable(data))
                nestedOk = GetFileList((path + L"\\").c_str(), filter, includeFolders, true, list, maximum) && nestedOk;
        }
        else
            list.push_back(path);
        // Also ends this level when a nested call has filled the list.
        return !Full(list.size(), maximum);
    });
    if (!open)
    {
        yfiletools::LogFailure("List directory (1) - FAILED - ", search, code);
        return false;
    }
    if (code != ERROR_SUCCESS)
    {
        yfiletools::LogFailure("List directory (2) - FAILED - ", search, code);
        return false;
    }
    return nestedOk;
}

bool YFileToolsV2::GetFileList(std::wstring const& folder, std::wstring const& filter, bool includeFolders,
                               bool recursive, std::vector<std::wstring>& list, unsigned int maximum)
{
    return GetFileList(folder.c_str(), filter.c_str(), includeFolders, recursive, list, maximum);
}

// Takes one text that names a folder, a file or a pattern. A folder lists its contents; the others
// go to the search as they stand, with directory put before each name found.
bool YFileToolsV2::GetFileList2(wchar_t const* pattern, bool includeFolders, bool recursive,
                                std::vector<std::wstring>& list, unsigned int maximum)
{
    if (pattern == nullptr)
        return false;
    std::wstring const path(pattern);
    std::wstring search = path, directory, filePart;
    if (DirectoryExists(path))
    {
        // An existing folder lists its contents.
        directory = YStringTools::EndBackSlash2(path);
        filePart = L"*";
        search = directory + filePart;
    }
    else
    {
        directory = ExtractFilePath(path, true, L'\\');
        if (!FileExists(path))
            filePart = path.substr(directory.size());
    }
    // For a path that is no folder this is the code FileExists has just stored. It is saved before
    // the walk, whose nested calls may replace it, and goes into the failure line.
    unsigned int const before = GetLastError();
    bool nestedOk = true;
    bool open = false;
    DWORD const code = Walk(search, open, [&](WIN32_FIND_DATAW const& data) {
        std::wstring const entry = directory + data.cFileName;
        if (IsFolder(data))
        {
            if (includeFolders)
                list.push_back(entry + L"\\");
            if (Full(list.size(), maximum))
                return false;
            if (recursive && Enterable(data))
                nestedOk =
                    GetFileList2((entry + L"\\" + filePart).c_str(), includeFolders, true, list, maximum) && nestedOk;
        }
        else
            list.push_back(entry);
        return !Full(list.size(), maximum);
    });
    if (!open)
    {
        yfiletools::LogFailure(
            "List directory (1) - FAILED - ",
            path + L" - (" + std::to_wstring(before) + L") " + YErrorText::DefErrorMessage(before), code);
        return false;
    }
    if (code != ERROR_SUCCESS)
    {
        yfiletools::LogFailure("List directory (2) - FAILED - ", directory, code);
        return false;
    }
    return nestedOk;
}

bool YFileToolsV2::GetFileList2(std::wstring const& pattern, bool includeFolders, bool recursive,
                                std::vector<std::wstring>& list, unsigned int maximum)
{
    return GetFileList2(pattern.c_str(), includeFolders, recursive, list, maximum);
}

// Gives bare names without their folder, with a backslash behind the folder names.
bool YFileToolsV2::GetFileList(wchar_t const* pattern, bool includeFolders, std::vector<std::wstring>& list,
                               unsigned int maximum)
{
    if (pattern == nullptr)
        return false;
    return PatternList(pattern, [&](std::wstring const& name, bool folder) {
        if (!folder)
            list.push_back(name);
        else if (includeFolders)
            list.push_back(name + L"\\");
        return !Full(list.size(), maximum);
    });
}

// The flag marks folders here, so their names get no backslash.
bool YFileToolsV2::GetFileList(wchar_t const* pattern, std::vector<std::pair<std::wstring, bool>>& list,
                               unsigned int maximum)
{
    if (pattern == nullptr)
        return false;
    return PatternList(pattern, [&](std::wstring const& name, bool folder) {
        list.emplace_back(name, folder);
        return !Full(list.size(), maximum);
    });
}

bool YFileToolsV2::GetFileList(std::wstring const& pattern, std::vector<std::pair<std::wstring, bool>>& list,
                               bool withPath, unsigned int maximum)
{
    std::wstring prefix;
    if (withPath)
    {
        // A pattern without a folder lists the current folder: its names stay relative.
        std::wstring const directory = ExtractFilePath(pattern, true, L'\\');
        if (!directory.empty())
            prefix = YStringTools::AppendLastChar2(directory, L'\\');
    }
    return PatternList(pattern, [&](std::wstring const& name, bool folder) {
        list.emplace_back(prefix + name, folder);
        return !Full(list.size(), maximum);
    });
}

// Sorts pairs of index and write time, then copies the entries in that order: times 30, 10 and 20
// with oldestFirst give the indexes 1, 2 and 0.
std::vector<std::pair<std::wstring, bool>> YFileToolsV2::SortFileListModifDate(
    std::vector<std::pair<std::wstring, bool>> const& list, bool oldestFirst)
{
    std::vector<std::pair<unsigned long long, long long>> keys;
    keys.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        long long creation = 0, access = 0, write = 0;
        // One unreadable date gives up the whole sort, so an empty answer to a list with entries
        // means failure.
        if (!GetFileDate(list[i].first, &creation, &access, &write))
            return {};
        keys.emplace_back(i, write);
    }
    std::sort(keys.begin(), keys.end(), oldestFirst ? CompareFileIndexDateAsc : CompareFileIndexDateDesc);
    std::vector<std::pair<std::wstring, bool>> sorted;
    sorted.reserve(list.size());
    for (auto const& key : keys)
        sorted.push_back(list[key.first]);
    return sorted;
}

// Looks in the folder itself first, then depth first in its subfolders, and answers the first
// match or an empty text. The name may be a pattern; a folder found ends in a backslash.
std::wstring YFileToolsV2::SearchFile(std::wstring const& folder, std::wstring const& name, bool acceptFolders,
                                      bool recursive)
{
    std::wstring const folderText = FolderText(folder);
    std::wstring result;
    bool open = false;
    DWORD code = Walk(folderText + name, open, [&](WIN32_FIND_DATAW const& data) {
        if (!IsFolder(data))
            result = folderText + data.cFileName;
        else if (acceptFolders)
            result = folderText + data.cFileName + L"\\";
        // Stops at the first accepted entry; a folder that is not accepted leaves result empty and
        // the search goes on.
        return result.empty();
    });
    if (!result.empty())
        return result;
    // A search that did not open is not reported yet, as the name may still turn up in a
    // subfolder.
    if (open && code != ERROR_SUCCESS)
    {
        yfiletools::LogFailure("Search file (1) - FAILED - ", folderText + name, code);
        return {};
    }
    if (!recursive)
    {
        // A search that opened has ended with success but without an accepted entry, so the
        // no-more-files code is given as the reason.
        yfiletools::LogFailure("Search file (2) - FAILED - ", folderText + name, open ? ERROR_NO_MORE_FILES : code);
        return {};
    }
    // The second search takes all entries, because a subfolder need not match the name. A nested
    // hit fills result and ends the walks above it. When the folders can be read and nothing is
    // found, a recursive search answers empty without a log line.
    code = Walk(folderText + L"*.*", open, [&](WIN32_FIND_DATAW const& data) {
        if (Enterable(data))
            result = SearchFile(folderText + data.cFileName + L"\\", name, acceptFolders, true);
        return result.empty();
    });
    if (!open)
    {
        yfiletools::LogFailure("Search file (3) - FAILED - ", folderText, code);
        return {};
    }
    if (code != ERROR_SUCCESS && result.empty())
    {
        yfiletools::LogFailure("Search file (4) - FAILED - ", folderText, code);
        return {};
    }
    return result;
}
