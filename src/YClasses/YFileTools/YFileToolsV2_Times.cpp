// File sizes, times and dates.
#include "YFileTools/YFileToolsV2_Internal.h"
#include "YTime/YDateTime2.h"
#include "win32/File.h"
#include "win32/FileSystem.h"
#include "win32/PathEdge.h"
#include "win32/Time.h"

namespace
{
using yfiletools::LogFailure;

// Narrow names are read as UTF-8 and get no file system prefix, while wide names go through
// Prefixed. Callers rule out null before calling.
std::wstring Wide(char const* name)
{
    return platform::Utf8ToUtf32(name);
}

std::wstring Prefixed(wchar_t const* name)
{
    return YFileToolsV2::GetFSPrefixedName(name);
}

// Gives the log the name the caller passed, not the system name used for the lookup. The branch is
// settled at compile time because a wstring cannot be built from a char pointer.
template <class Char> std::wstring LogName(Char const* name)
{
    if constexpr (sizeof(Char) == 1)
        return platform::Utf8ToUtf32(name);
    else
        return std::wstring(name);
}

// Fills data with the first match and closes the search at once, since no further match is read.
// On failure the last error is left for the caller to log.
bool Find(std::wstring const& name, WIN32_FIND_DATAW& data)
{
    HANDLE h = ::FindFirstFileW(name.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    ::FindClose(h);
    return true;
}

// name serves the log and systemName the lookup. size is zeroed first, so a failed lookup leaves 0
// and not an old value.
template <class Char> bool SizeOf(Char const* name, std::wstring const& systemName, unsigned long long& size)
{
    size = 0;
    WIN32_FIND_DATAW data;
    if (!Find(systemName, data))
    {
        LogFailure("Get file size (1) - FAILED - ", LogName(name), ::GetLastError());
        return false;
    }
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

// Takes the three times from one lookup. A null pointer skips that time, and on failure none of
// the outputs is written.
template <class Char>
bool TimesOf(Char const* name, std::wstring const& systemName, FILETIME* creation, FILETIME* access, FILETIME* write)
{
    WIN32_FIND_DATAW data;
    if (!Find(systemName, data))
    {
        LogFailure("Get file time (1) - FAILED - ", LogName(name), ::GetLastError());
        return false;
    }
    if (creation)
        *creation = data.ftCreationTime;
    if (access)
        *access = data.ftLastAccessTime;
    if (write)
        *write = data.ftLastWriteTime;
    return true;
}

// Opens an existing file for writing and hands the three pointers on to SetFileTime, which leaves
// a time unchanged when its pointer is null. flags goes straight into the open, where the narrow
// and wide overloads differ.
template <class Char>
bool SetTimes(Char const* name, std::wstring const& systemName, DWORD flags, FILETIME const* creation,
              FILETIME const* access, FILETIME const* write)
{
    HANDLE h =
        ::CreateFileW(systemName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
    {
        LogFailure("Set file time (1) - FAILED - ", LogName(name), ::GetLastError());
        return false;
    }
    bool const ok = ::SetFileTime(h, creation, access, write) != FALSE;
    // The error is logged before the handle is closed, because CloseHandle may replace the last
    // error.
    if (!ok)
        LogFailure("Set file time (2) - FAILED - ", LogName(name), ::GetLastError());
    ::CloseHandle(h);
    return ok;
}

// Sets the length by moving the file pointer and then ending the file there, which cuts or extends
// it. A missing file with create off fails without a log entry. openText heads the entry for a
// failed open, sizeText the one for a failed resize.
template <class Char>
bool Resize(Char const* name, std::wstring const& systemName, unsigned long long size, bool create, bool present,
            char const* openText, char const* sizeText)
{
    if (!present && !create)
        return false;
    // OPEN_ALWAYS makes the file when it is missing, so the test above is what keeps a call with
    // create off from producing a new one.
    HANDLE h = ::CreateFileW(systemName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
    {
        LogFailure(openText, LogName(name), ::GetLastError());
        return false;
    }
    // SetFilePointer takes the position as two halves: 5368709120 splits into high 1 and low
    // 1073741824.
    LONG high = static_cast<LONG>(size >> 32);
    bool ok = true;
    DWORD const low = ::SetFilePointer(h, static_cast<LONG>(size & 0xFFFFFFFFu), &high, FILE_BEGIN);
    // 0xFFFFFFFF is also a valid low half, for example for a size of 4294967295, so the last error
    // decides whether the move failed.
    if (low == INVALID_SET_FILE_POINTER && ::GetLastError() != ERROR_SUCCESS)
        ok = false;
    // SetEndOfFile acts at the current pointer, so it must follow a successful move; after a
    // failed one it would end the file at the wrong place.
    if (ok && !::SetEndOfFile(h))
        ok = false;
    if (!ok)
        LogFailure(sizeText, LogName(name), ::GetLastError());
    ::CloseHandle(h);
    return ok;
}

// Seconds since 1970 of the file's creation (birth, else write), access and write times; a link is followed.
bool StatTimes(std::wstring const& systemName, long long& creation, long long& access, long long& write)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(systemName.c_str(), GetFileExInfoStandard, &data))
        return false;
    // Overwritten by each conversion and then dropped, so the results are whole seconds.
    long nanoseconds = 0;
    platform::FileTimeToUnix(data.ftCreationTime, creation, nanoseconds);
    platform::FileTimeToUnix(data.ftLastAccessTime, access, nanoseconds);
    platform::FileTimeToUnix(data.ftLastWriteTime, write, nanoseconds);
    return true;
}

// StatTimes needs three real targets, so it fills locals and the requested ones are copied
// afterwards. The outputs stay untouched on failure.
template <class Char>
bool DateOf(Char const* name, std::wstring const& systemName, long long* creation, long long* access, long long* write)
{
    long long c = 0, a = 0, w = 0;
    if (!StatTimes(systemName, c, a, w))
    {
        LogFailure("Get file date - FAILED - ", LogName(name), ::GetLastError());
        return false;
    }
    if (creation)
        *creation = c;
    if (access)
        *access = a;
    if (write)
        *write = w;
    return true;
}

// Turns the seconds from GetFileDate into local calendar time. String picks the narrow or wide
// overload, and the long long pointers pick the one that yields seconds, not the tm one that calls
// this function.
template <class String> bool LocalDates(String const& name, std::tm* creation, std::tm* access, std::tm* write)
{
    long long times[3] = {};
    if (!YFileToolsV2::GetFileDate(name, &times[0], &times[1], &times[2]))
        return false;
    std::tm* const out[3] = {creation, access, write};
    bool ok = true;
    for (int i = 0; i < 3; ++i)
    {
        if (out[i] == nullptr)
            continue;
        std::time_t const t = static_cast<std::time_t>(times[i]);
        // A failed conversion makes the result false, but the remaining dates are still filled in.
        if (::localtime_r(&t, out[i]) == nullptr)
            ok = false;
    }
    return ok;
}
} // namespace

bool YFileToolsV2::FileSize(char const* name, unsigned long long& size)
{
    // Zeroed here too, because a null name ends the test below before SizeOf can do it.
    size = 0;
    return name != nullptr && SizeOf(name, Wide(name), size);
}

bool YFileToolsV2::FileSize(wchar_t const* name, unsigned long long& size)
{
    size = 0;
    return name != nullptr && SizeOf(name, Prefixed(name), size);
}

bool YFileToolsV2::FileSize(std::string const& name, unsigned long long& size)
{
    return FileSize(name.c_str(), size);
}

bool YFileToolsV2::FileSize(std::wstring const& name, unsigned long long& size)
{
    return FileSize(name.c_str(), size);
}

// Returns 0 for an empty file, a null name and a failed lookup alike; the overload with a size
// argument tells success from failure.
unsigned long long YFileToolsV2::FileSize(wchar_t const* name)
{
    unsigned long long size = 0;
    return FileSize(name, size) ? size : 0;
}

unsigned long long YFileToolsV2::FileSize(std::wstring const& name)
{
    return FileSize(name.c_str());
}

unsigned long long YFileToolsV2::GetFileSize(wchar_t const* name)
{
    return FileSize(name);
}

unsigned long long YFileToolsV2::GetFileSize(std::wstring const& name)
{
    return FileSize(name.c_str());
}

bool YFileToolsV2::SetFileSize(char const* name, unsigned long long size, bool create)
{
    if (name == nullptr)
        return false;
    DWORD const attributes = ::GetFileAttributesA(name);
    SetLastError(::GetLastError());
    // A folder counts as not present, so with create off the call returns false before anything is
    // opened.
    bool const present = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    return Resize(name, Wide(name), size, create, present, "Set file size - FAILED - ", "Set file size - FAILED - ");
}

// Presence comes from FileExists here, and the two stages log different texts, so an entry shows
// whether the open or the resize failed.
bool YFileToolsV2::SetFileSize(wchar_t const* name, unsigned long long size, bool create)
{
    if (name == nullptr)
        return false;
    return Resize(name, Prefixed(name), size, create, FileExists(name), "Set file size (1) - FAILED - ",
                  "Set file size (2) - FAILED - ");
}

bool YFileToolsV2::SetFileSize(std::string const& name, unsigned long long size, bool create)
{
    return SetFileSize(name.c_str(), size, create);
}

bool YFileToolsV2::SetFileSize(std::wstring const& name, unsigned long long size, bool create)
{
    return SetFileSize(GetFSPrefixedName(name).c_str(), size, create);
}

// Yields raw FILETIME values with no zone conversion, unlike the GetFileDate overloads that fill a
// tm.
bool YFileToolsV2::GetFileTime(char const* name, FILETIME* creation, FILETIME* access, FILETIME* write)
{
    return name != nullptr && TimesOf(name, Wide(name), creation, access, write);
}

bool YFileToolsV2::GetFileTime(wchar_t const* name, FILETIME* creation, FILETIME* access, FILETIME* write)
{
    return name != nullptr && TimesOf(name, Prefixed(name), creation, access, write);
}

bool YFileToolsV2::SetFileTime(char const* name, FILETIME const* creation, FILETIME const* access,
                               FILETIME const* write)
{
    return name != nullptr && SetTimes(name, Wide(name), 0, creation, access, write);
}

// Passes FILE_FLAG_BACKUP_SEMANTICS, which Windows requires for a handle to a folder; the narrow
// overload passes 0.
bool YFileToolsV2::SetFileTime(wchar_t const* name, FILETIME const* creation, FILETIME const* access,
                               FILETIME const* write)
{
    return name != nullptr && SetTimes(name, Prefixed(name), FILE_FLAG_BACKUP_SEMANTICS, creation, access, write);
}

// Gives seconds since 1970, read through StatTimes and not through the search that GetFileTime
// uses. A pointer may be null when that date is not wanted.
bool YFileToolsV2::GetFileDate(std::string const& name, long long* creation, long long* access, long long* write)
{
    return DateOf(name.c_str(), Wide(name.c_str()), creation, access, write);
}

bool YFileToolsV2::GetFileDate(std::wstring const& name, long long* creation, long long* access, long long* write)
{
    return DateOf(name.c_str(), GetFSPrefixedName(name), creation, access, write);
}

// The null test must come first, since building a std::string from a null pointer is undefined.
bool YFileToolsV2::GetFileDate(char const* name, std::tm* creation, std::tm* access, std::tm* write)
{
    return name != nullptr && LocalDates(std::string(name), creation, access, write);
}

bool YFileToolsV2::GetFileDate(wchar_t const* name, std::tm* creation, std::tm* access, std::tm* write)
{
    return name != nullptr && LocalDates(std::wstring(name), creation, access, write);
}

bool YFileToolsV2::GetFileDate(std::string const& name, std::tm* creation, std::tm* access, std::tm* write)
{
    return GetFileDate(name.c_str(), creation, access, write);
}

bool YFileToolsV2::GetFileDate(std::wstring const& name, std::tm* creation, std::tm* access, std::tm* write)
{
    return GetFileDate(name.c_str(), creation, access, write);
}

// Converts the given local dates before it opens the file, so a date that cannot be converted
// leaves the file untouched. A null date means that time is kept.
bool YFileToolsV2::SetFileDate(wchar_t const* name, std::tm* creation, std::tm* access, std::tm* write)
{
    if (name == nullptr)
        return false;
    std::tm* const in[3] = {creation, access, write};
    FILETIME times[3] = {};
    bool converted = true;
    // The tm argument picks the overload at the end of this file, not the Win32 function of the
    // same name.
    for (int i = 0; i < 3; ++i)
        if (in[i] != nullptr && !LocalFileTimeToFileTime(*in[i], &times[i]))
            converted = false;
    if (!converted)
    {
        LogFailure("Set file date (1) - FAILED - ", std::wstring(name), ::GetLastError());
        return false;
    }
    HANDLE h =
        ::CreateFileW(Prefixed(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
    {
        LogFailure("Set file date (2) - FAILED - ", std::wstring(name), ::GetLastError());
        return false;
    }
    // A date that was not given is passed as null, not as its zeroed entry in times, so the file
    // keeps that time.
    bool const ok = ::SetFileTime(h, creation ? &times[0] : nullptr, access ? &times[1] : nullptr,
                                  write ? &times[2] : nullptr) != FALSE;
    if (!ok)
        LogFailure("Set file date (3) - FAILED - ", std::wstring(name), ::GetLastError());
    ::CloseHandle(h);
    return ok;
}

bool YFileToolsV2::SetFileDate(std::wstring const& name, std::tm* creation, std::tm* access, std::tm* write)
{
    return SetFileDate(name.c_str(), creation, access, write);
}

// The times travel as FILETIME values, so no rounding to seconds and no zone conversion comes in.
// The target is left alone when the source cannot be read.
bool YFileToolsV2::CopyFileDate(std::string const& from, std::string const& to)
{
    FILETIME c, a, w;
    if (!GetFileTime(from.c_str(), &c, &a, &w))
        return false;
    return SetFileTime(to.c_str(), &c, &a, &w);
}

bool YFileToolsV2::CopyFileDate(std::wstring const& from, std::wstring const& to)
{
    FILETIME c, a, w;
    if (!GetFileTime(from.c_str(), &c, &a, &w))
        return false;
    return SetFileTime(to.c_str(), &c, &a, &w);
}

// Shifts to local time first and then splits that into fields, dropping the milliseconds. When a
// conversion fails, result is unchanged.
bool FFileTimeToLocalFileTime(FILETIME const& time, std::tm* result)
{
    if (result == nullptr)
        return false;
    FILETIME local;
    SYSTEMTIME st;
    if (!::FileTimeToLocalFileTime(&time, &local) || !::FileTimeToSystemTime(&local, &st))
        return false;
    result->tm_sec = st.wSecond;
    result->tm_min = st.wMinute;
    result->tm_hour = st.wHour;
    result->tm_mday = st.wDay;
    // tm counts months from 0 and years from 1900, so March 2024 becomes 2 and 124.
    result->tm_mon = st.wMonth - 1;
    result->tm_year = st.wYear - 1900;
    result->tm_wday = st.wDayOfWeek;
    // A negative value leaves it to mktime to work out whether daylight saving applies.
    result->tm_isdst = -1;
    // Called for what it writes back, such as tm_yday; the returned seconds are not needed.
    std::mktime(result);
    return true;
}

bool LocalFileTimeToFileTime(std::tm const& local, FILETIME* result)
{
    if (result == nullptr)
        return false;
    // The local fields are labelled UTC so that the clock reading is carried over as it stands;
    // the zone shift is left to the Win32 call at the end.
    YDateTime2 value(YDateTime2::IE_Type_UTC);
    FILETIME localTime;
    if (!value.From(local, YDateTime2::IE_Type_UTC) || !value.To(localTime))
        return false;
    // The FILETIME argument picks the Win32 function, so this is not a recursive call.
    return ::LocalFileTimeToFileTime(&localTime, result) != FALSE;
}
