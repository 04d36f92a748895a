// Disk space, drive reachability and folder-tree statistics.
#include "YFileTools/YFileToolsV2_Internal.h"
#include "YStringTools/YStringTools.h"
#include "exceptions/YException.h"
#include "win32/FileSystem.h"
#include "win32/Library.h"
#include "win32/PathEdge.h"

namespace
{
// Queries disk space, tells whether a drive can be reached and sums up folder trees. Query does
// the work for all disk space forms; GetDiskSpace2 reports failure by its return value,
// GetDiskSpace by throwing YException. The drive checks start at the given path and walk up parent
// by parent until a query succeeds or nothing is left to ask. GetDirectoryStats clears the totals
// and hands over to a recursive walk that adds to the same object.
constexpr unsigned long long kChannelInfo = 2;
constexpr unsigned long long kChannelError = 16;
// Failed queries after which a drive walk gives up.
constexpr unsigned int kMaxDriveFailures = 1000;

BOOL FreeSpace(wchar_t const* path, ULARGE_INTEGER& toCaller, ULARGE_INTEGER& total, ULARGE_INTEGER& free)
{
    return ::GetDiskFreeSpaceExW(YFileToolsV2::GetFSPrefixedName(path).c_str(), &toCaller, &total, &free);
}

BOOL FreeSpace(char const* path, ULARGE_INTEGER& toCaller, ULARGE_INTEGER& total, ULARGE_INTEGER& free)
{
    return ::GetDiskFreeSpaceExA(path, &toCaller, &total, &free);
}

std::wstring LogText(wchar_t const* text)
{
    return text;
}

std::wstring LogText(char const* text)
{
    return platform::Utf8ToUtf32(text);
}

// The query shared by all forms; code receives the Win32 error of a failure.
template <class Char> bool Query(Char const* path, YFileToolsV2::IDiskSpace& space, unsigned int& code)
{
    // The result is cleared up front, so after a failure the caller finds default values and not
    // those of an earlier query. A null path fails with code 0.
    space = YFileToolsV2::IDiskSpace{};
    code = 0;
    if (path == nullptr)
        return false;
    // Keeps Windows from showing a dialog, for example for a drive without a medium. The mode
    // applies to the whole process, so the old one is restored on success and failure alike.
    UINT const oldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS);
    ULARGE_INTEGER toCaller{}, total{}, free{};
    bool const ok = FreeSpace(path, toCaller, total, free);
    if (!ok)
    {
        // The error is saved before the logging calls, which could overwrite it.
        code = ::GetLastError();
        yfiletools::LogFailure("Get disk space - FAILED - ", LogText(path) + L" - " + YErrorText::DefErrorMessage(code),
                               code);
    }
    ::SetErrorMode(oldMode);
    if (!ok)
        return false;
    // The free bytes of the volume and those open to the caller can differ when user quotas are in
    // force.
    space.m_FreeBytes = free.QuadPart;
    space.m_FreeBytesToCaller = toCaller.QuadPart;
    space.m_TotalBytes = total.QuadPart;
    return true;
}

// The folder a drive walk asks next. A rooted path without a drive ends at the root "\", which is asked too.
std::wstring WalkParent(std::wstring const& path)
{
    // "c:\dir\sub" leads to "c:\dir", then "c:", then an empty string. "\dir" leads to "\", and
    // from there to an empty string, which ends the walk.
    std::wstring const parent = YFileToolsV2::ExtractFilePath(path, false, L'\\');
    if (parent.empty() && path.size() > 1 && path[0] == L'\\' && path[1] != L'\\')
        return L"\\";
    return parent;
}

// Anything shorter than a drive such as "c:" is not worth asking, except the root "\".
bool TooShort(std::wstring const& path)
{
    return path.size() < 2 && path != L"\\";
}

[[noreturn]] void ThrowFailure(std::wstring const& message)
{
    std::string text;
    platform::Utf32ToUtf8(message, text);
    // logged name differs from __func__
    throw YException(text, "GetDiskSpace", Y_SRC_FILE, __LINE__);
}

bool IsDots(wchar_t const* name)
{
    return (name[0] == L'.' && name[1] == 0) || (name[0] == L'.' && name[1] == L'.' && name[2] == 0);
}
} // namespace

bool YFileToolsV2::GetDiskSpace2(std::wstring const& path, IDiskSpace& space)
{
    unsigned int code = 0;
    return Query(path.c_str(), space, code);
}

bool YFileToolsV2::GetDiskSpace2(std::string const& path, IDiskSpace& space)
{
    unsigned int code = 0;
    return Query(path.c_str(), space, code);
}

YFileToolsV2::IDiskSpace& YFileToolsV2::GetDiskSpace(wchar_t const* path, IDiskSpace& space)
{
    unsigned int code = 0;
    // A null path also ends here, so it is replaced by an empty text before it is logged.
    if (!Query(path, space, code))
        ThrowFailure(L"Get disk space - FAILED - " + LogText(path ? path : L"") + L" - error - " +
                     YErrorText::DefErrorMessage(code));
    return space;
}

YFileToolsV2::IDiskSpace& YFileToolsV2::GetDiskSpace(char const* path, IDiskSpace& space)
{
    unsigned int code = 0;
    if (!Query(path, space, code))
        ThrowFailure(L"Get disk space - FAILED - " + LogText(path ? path : ""));
    return space;
}

YFileToolsV2::IDiskSpace& YFileToolsV2::GetDiskSpace(std::wstring const& path, IDiskSpace& space)
{
    return GetDiskSpace(path.c_str(), space);
}

YFileToolsV2::IDiskSpace& YFileToolsV2::GetDiskSpace(std::string const& path, IDiskSpace& space)
{
    return GetDiskSpace(path.c_str(), space);
}

YFileToolsV2::IDiskSpace YFileToolsV2::GetDiskSpace(wchar_t const* path)
{
    IDiskSpace space;
    return GetDiskSpace(path, space);
}

YFileToolsV2::IDiskSpace YFileToolsV2::GetDiskSpace(char const* path)
{
    IDiskSpace space;
    return GetDiskSpace(path, space);
}

YFileToolsV2::IDiskSpace YFileToolsV2::GetDiskSpace(std::wstring const& path)
{
    return GetDiskSpace(path.c_str());
}

YFileToolsV2::IDiskSpace YFileToolsV2::GetDiskSpace(std::string const& path)
{
    return GetDiskSpace(path.c_str());
}

bool YFileToolsV2::IsDriveAccessible(std::wstring const& path)
{
    if (path.empty())
        return false;
    std::wstring current = YStringTools::StripLastChar(path, L'\\');
    IDiskSpace space;
    // The query expects a folder, so for an existing file the walk begins with its parent.
    if (!FileExists(current))
    {
        try
        {
            GetDiskSpace(current, space);
            return true;
        }
        catch (YException&)
        {
        }
    }
    unsigned int failures = 0;
    for (;;)
    {
        current = WalkParent(current);
        if (TooShort(current))
            return false;
        try
        {
            GetDiskSpace(current, space);
            return true;
        }
        catch (YException&)
        {
            // The exception only means that this level failed, so the loop goes on with the next
            // parent. The walk gives up at failure 1001.
            if (++failures > kMaxDriveFailures)
                return false;
        }
    }
}

// Same walk as IsDriveAccessible but without exceptions. The log flag covers only the messages
// written here; Query still logs each failed step.
bool YFileToolsV2::IsDriveAccessible2(std::wstring const& path, bool log)
{
    if (path.empty())
    {
        if (log)
            YLogLine(kChannelError) << "IsDriveAccessible2 - value is empty";
        return false;
    }
    std::wstring current = YStringTools::StripLastChar(path, L'\\');
    if (FileExists(current))
        current = WalkParent(current);
    unsigned int failures = 0;
    IDiskSpace space;
    for (;;)
    {
        if (GetDiskSpace2(current, space))
            return true;
        ++failures;
        current = WalkParent(current);
        if (TooShort(current))
        {
            if (log)
                YLogLine(kChannelInfo) << "IsDriveAccessible2 - drive is not accessible - " << path;
            return false;
        }
        if (failures > kMaxDriveFailures)
        {
            if (log)
                YLogLine(kChannelError) << "IsDriveAccessible2 - too many iterations - drive is not accessible - "
                                        << path;
            return false;
        }
    }
}

// A depth of 0 counts only the entries directly in the folder, 1 goes one level down, and a
// negative depth does not reach 0 in practice, so it covers the whole tree. With stop set, the
// walk ends at the first folder that cannot be listed.
bool YFileToolsV2::GetDirectoryStats(std::wstring const& folder, int depth, IDirectoryStats& stats, bool stop)
{
    stats = IDirectoryStats{};
    return GetDirectoryStatsRec(folder, depth, stats, stop);
}

bool YFileToolsV2::GetDirectoryStatsRec(std::wstring const& folder, int depth, IDirectoryStats& stats, bool stop)
{
    std::wstring const base = YStringTools::AppendLastChar2(folder, L'\\');
    std::wstring const mask = base + L"*.*";
    WIN32_FIND_DATAW data;
    HANDLE const find = ::FindFirstFileW(GetFSPrefixedName(mask).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
    {
        yfiletools::LogFailure("List directory - FAILED - ", mask, ::GetLastError());
        return false;
    }
    bool result = true;
    do
    {
        // The entries "." and ".." must be skipped, or the walk would re-enter the same folder and
        // its parent. In a do-while loop continue still runs the condition, so the search moves
        // on.
        if (IsDots(data.cFileName))
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        {
            ++stats.m_NumDirs;
            // A link to a folder is counted, never entered.
            if (depth != 0 && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                result = GetDirectoryStatsRec(base + data.cFileName, depth - 1, stats, stop) && result;
        }
        else
        {
            ++stats.m_NumFiles;
            // The size comes in two 32-bit halves, and the cast must precede the shift. High 1 and
            // low 5 give 4294967301.
            stats.m_TotalSize += (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) + data.nFileSizeLow;
        }
        // Leaves the loop instead of returning, so that the search handle is still closed. The
        // totals gathered so far stay in stats.
        if (!result && stop)
            break;
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return result;
}
