// Moving, renaming and deleting files.
#include "YFileTools/YFileToolsV2_Internal.h"
#include "win32/PathEdge.h"
#include "exceptions/LogException.h"
#include "win32/FileIdentity.h"
#include "win32/FileSystem.h"
#include "win32/PathEdge.h"
#include "win32/Sync.h"

namespace
{
// Passed to Y_LOG_CURRENT_EXCEPTION by the catch-all handlers of the three retrying methods below.
constexpr unsigned long long kChannelError = 16;

// Turns a name of either character width into wide text for the log. The name must not be null;
// Rename and Delete test for that before they get here.
template <class Char> std::wstring LogName(Char const* name)
{
    // The choice has to be made at compile time: std::wstring cannot be built from a char pointer,
    // so a plain if would not compile for narrow names.
    if constexpr (sizeof(Char) == 1)
        return platform::Utf8ToUtf32(name);
    else
        return std::wstring(name);
}

// Overload resolution on the character type lets the Rename template call Move without knowing the
// width. The wide form passes both names through GetFSPrefixedName; the temporary strings live
// until the system call has returned.
BOOL Move(wchar_t const* from, wchar_t const* to, DWORD flags)
{
    return ::MoveFileExW(YFileToolsV2::GetFSPrefixedName(from).c_str(), YFileToolsV2::GetFSPrefixedName(to).c_str(),
                         flags);
}

// Narrow names go to the system unchanged, without the prefix step of the wide form.
BOOL Move(char const* from, char const* to, DWORD flags)
{
    return ::MoveFileExA(from, to, flags);
}

// Shared by all the FileRename and FileMove overloads. Returns true only if the system reports the
// move as done; a failed move is logged with both names and the overwrite choice.
template <class Char> bool Rename(Char const* from, Char const* to, bool overwrite)
{
    // A null name is refused without a log entry, and nothing is moved.
    if (from == nullptr || to == nullptr)
        return false;
    // MOVEFILE_COPY_ALLOWED lets a file go to another volume, where the system copies it and then
    // deletes the source. MOVEFILE_WRITE_THROUGH holds the call back until the move has reached
    // the disk.
    DWORD flags = MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
    // Without this flag an existing target makes the move fail.
    if (overwrite)
        flags |= MOVEFILE_REPLACE_EXISTING;
    if (Move(from, to, flags))
        return true;
    // Taken before the log text is built, since the conversions and allocations there could change
    // the last error.
    unsigned int const error = ::GetLastError();
    yfiletools::LogFailure(
        "Rename file - FAILED - ",
        LogName(from) + L" - to - " + LogName(to) + L" - overwrite - " + (overwrite ? L"TRUE" : L"FALSE"), error);
    return false;
}

// Gives INVALID_FILE_ATTRIBUTES on failure, which Delete also uses as its own marker for "leave
// the attributes alone".
DWORD Attributes(wchar_t const* name)
{
    return ::GetFileAttributesW(YFileToolsV2::GetFSPrefixedName(name).c_str());
}

DWORD Attributes(char const* name)
{
    return ::GetFileAttributesA(name);
}

BOOL SetAttributes(wchar_t const* name, DWORD attributes)
{
    return ::SetFileAttributesW(YFileToolsV2::GetFSPrefixedName(name).c_str(), attributes);
}

BOOL SetAttributes(char const* name, DWORD attributes)
{
    return ::SetFileAttributesA(name, attributes);
}

BOOL Remove(wchar_t const* name)
{
    return ::DeleteFileW(YFileToolsV2::GetFSPrefixedName(name).c_str());
}

BOOL Remove(char const* name)
{
    return ::DeleteFileA(name);
}

// Delete needs a wide name for GetLinkIdentity whatever width it was called with; this overload
// pair supplies it.
std::wstring WideName(wchar_t const* name)
{
    return name;
}

std::wstring WideName(char const* name)
{
    return platform::Utf8ToUtf32(name);
}

// Only an existing file is deleted (the existence test leaves its error in the last-error slot); a folder, or a
// link to one, stays. A link to a file is removed, and what it leads to is never touched.
template <class Char> bool Delete(Char const* name)
{
    // Null is a failure, while a name that does not exist is a success.
    if (name == nullptr)
        return false;
    if (!YFileToolsV2::FileExists(name))
        return true;
    platform::FileIdentity identity;
    bool const described = platform::GetLinkIdentity(WideName(name), identity);
    // True here does not mean the name is gone: a folder is left in place and still reported as
    // success.
    if (described && identity.directory)
        return true;
    // For a link the attributes are not even read. The invalid marker makes the next test skip the
    // read-only step, so no attribute change can reach the link's target.
    DWORD const attributes = described && identity.link ? INVALID_FILE_ATTRIBUTES : Attributes(name);
    // Windows refuses to delete a read-only file, so that bit is cleared first and the others are
    // kept: 0x21 becomes 0x20. If this fails it is only logged, and the removal is still tried.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !SetAttributes(name, attributes & ~FILE_ATTRIBUTE_READONLY))
        yfiletools::LogFailure("Delete file - read only attrib failed to be changed", LogName(name), ::GetLastError());
    if (Remove(name))
        return true;
    yfiletools::LogFailure("Delete file - FAILED - ", LogName(name), ::GetLastError());
    return false;
}

} // namespace

bool YFileToolsV2::FileRename(char const* from, char const* to, bool overwrite)
{
    return Rename(from, to, overwrite);
}

bool YFileToolsV2::FileRename(wchar_t const* from, wchar_t const* to, bool overwrite)
{
    return Rename(from, to, overwrite);
}

// The string overloads pass c_str(), which is never null, so an empty string gets past the null
// test and it is the system call that decides on it.
bool YFileToolsV2::FileRename(std::string const& from, std::string const& to, bool overwrite)
{
    return Rename(from.c_str(), to.c_str(), overwrite);
}

bool YFileToolsV2::FileRename(std::wstring const& from, std::wstring const& to, bool overwrite)
{
    return Rename(from.c_str(), to.c_str(), overwrite);
}

// Moving and renaming are the same operation here; the FileMove overloads add nothing to
// FileRename.
bool YFileToolsV2::FileMove(char const* from, char const* to, bool overwrite)
{
    return FileRename(from, to, overwrite);
}

bool YFileToolsV2::FileMove(wchar_t const* from, wchar_t const* to, bool overwrite)
{
    return FileRename(from, to, overwrite);
}

bool YFileToolsV2::FileMove(std::string const& from, std::string const& to, bool overwrite)
{
    return FileRename(from, to, overwrite);
}

bool YFileToolsV2::FileMove(std::wstring const& from, std::wstring const& to, bool overwrite)
{
    return FileRename(from, to, overwrite);
}

// Inside this class an unqualified DeleteFileW means this method, not the system function of the
// same name. It clears the read-only bit, logs failures and counts a missing file as success.
bool YFileToolsV2::DeleteFileW(wchar_t const* name)
{
    return Delete(name);
}

bool YFileToolsV2::DeleteFileW(std::wstring const& name)
{
    return Delete(name.c_str());
}

bool YFileToolsV2::DeleteFileA(char const* name)
{
    return Delete(name);
}

bool YFileToolsV2::DeleteFileA(std::string const& name)
{
    return Delete(name.c_str());
}

// The FileDelete overloads behave exactly like the DeleteFileW and DeleteFileA ones, as all of
// them end in Delete.
bool YFileToolsV2::FileDelete(wchar_t const* name)
{
    return Delete(name);
}

bool YFileToolsV2::FileDelete(std::wstring const& name)
{
    return Delete(name.c_str());
}

bool YFileToolsV2::FileDelete(char const* name)
{
    return Delete(name);
}

bool YFileToolsV2::FileDelete(std::string const& name)
{
    return Delete(name.c_str());
}

// Each attempt is a full FileRename, so each failed one also writes its own log entry. Exceptions
// do not leave this method; they are logged and become false.
bool YFileToolsV2::RenameWithRetry(std::wstring const& from, std::wstring const& to, bool overwrite,
                                   unsigned int pauseMs, unsigned int tries)
{
    try
    {
        return yfiletools::RetryOnSource(
            from, "Rename with retry - FAILED - file to rename does not exist - ",
            "Rename with retry - FAILED - max iterations reached - ", from,
            [&] { return FileRename(from.c_str(), to.c_str(), overwrite); }, pauseMs, tries);
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(kChannelError);
    }
    return false;
}

bool YFileToolsV2::MoveWithRetry(std::wstring const& from, std::wstring const& to, bool overwrite, unsigned int pauseMs,
                                 unsigned int tries)
{
    try
    {
        // The attempt is the same as in RenameWithRetry. Only the messages differ, and the logged
        // detail names the target as well as the source.
        return yfiletools::RetryOnSource(
            from, "Move with retry - FAILED - source does not exist - ",
            "Move with retry - FAILED - max iterations reached - from - ", from + L" - to - " + to,
            [&] { return FileRename(from.c_str(), to.c_str(), overwrite); }, pauseMs, tries);
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(kChannelError);
    }
    return false;
}

bool YFileToolsV2::DeleteWithRetry(std::wstring const& name, unsigned int pauseMs, unsigned int tries)
{
    try
    {
        // A file that is not there needs no attempt and counts as deleted.
        if (!FileExists(name))
            return true;
        // The attempt also returns true when the file has vanished in the meantime, so a deletion
        // by another process between two tries ends the loop as a success.
        if (yfiletools::Retry([&] { return DeleteFileW(name.c_str()); }, pauseMs, tries))
            return true;
        yfiletools::LogFailure("Delete with retry - FAILED - max iterations reached - ", name, GetLastError());
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(kChannelError);
    }
    return false;
}
