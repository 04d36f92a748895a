/*
 * Implements process handles, handle duplication and process snapshots on top of /proc.
 * OpenProcess checks existence and ownership, then wraps the attached state in a ProcessObject;
 * exit code queries and duplicates work on that same shared state. A snapshot reads the process
 * list once, and the Process32 functions then walk it through SnapshotStep with a cursor kept in
 * the snapshot. Handles are looked up by object type, so a handle of the wrong kind is treated as
 * invalid.
 */
#include "win32/Process.h"

#include "ProcessObject.h"
#include "win32/ChildProcess.h"
#include "win32/PathEdge.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// A pseudo handle that stands for whichever thread uses it and has no object behind it.
// DuplicateHandle turns it into a registered handle for the calling thread.
HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

// Holds only the ids that identify a thread, so a duplicate is made by copying both.
class ThreadObject : public platform::KernelObject
{
public:
    ThreadObject(DWORD pid, DWORD tid) : m_Pid(pid), m_Tid(tid) {}
    DWORD Pid() const { return m_Pid; }
    DWORD Tid() const { return m_Tid; }

private:
    DWORD m_Pid;
    DWORD m_Tid;
};

struct ProcessInfo
{
    DWORD pid = 0;
    DWORD parent = 0;
    DWORD threads = 0;
    std::string name;
};

// m_Entries is filled before the handle is registered and not changed afterwards. m_Next is the
// shared read position, which m_Lock guards because several threads may step through one handle.
class SnapshotObject : public platform::KernelObject
{
public:
    std::vector<ProcessInfo> m_Entries;
    std::size_t m_Next = 0;
    std::mutex m_Lock;
};

bool ProcessExists(DWORD pid)
{
    // Process ids are signed 32-bit numbers on Linux, so 0 and values above 0x7FFFFFFF are refused
    // before a path is built.
    if (pid == 0 || pid > 0x7FFFFFFFu)
        return false;
    struct stat st;
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0;
}

// Reads /proc/<pid>/stat: name, parent and thread count. The name sits in parentheses and may hold any byte.
bool ReadProcess(DWORD pid, ProcessInfo& info)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!in || !std::getline(in, text))
        return false;
    std::size_t const open = text.find('(');
    // Searches from the end because the name itself may contain a closing parenthesis: "12 (a) b)
    // S 1" gives the name "a) b".
    std::size_t const close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    info.pid = pid;
    info.name = text.substr(open + 1, close - open - 1);
    // Fields after the name: state, ppid, ... num_threads is the 18th of them.
    std::vector<std::string> fields;
    std::size_t pos = close + 1;
    // Collects at most 18 fields, counted from the state. For "7 (sh) S 1 ..." fields[0] is "S"
    // and fields[1] is the parent "1"; the thread count lands in fields[17].
    while (pos < text.size() && fields.size() < 18)
    {
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
        std::size_t const end = text.find(' ', pos);
        fields.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos)
            break;
        pos = end;
    }
    // The parent is required, the thread count is not: on a shorter line info.threads keeps its
    // earlier value, 0 for a fresh ProcessInfo.
    if (fields.size() < 2)
        return false;
    info.parent = static_cast<DWORD>(std::strtoul(fields[1].c_str(), nullptr, 10));
    if (fields.size() >= 18)
        info.threads = static_cast<DWORD>(std::strtoul(fields[17].c_str(), nullptr, 10));
    return true;
}

// The effective uid of a process, from /proc/<pid>/status.
bool ProcessUid(DWORD pid, uid_t& uid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
    {
        if (line.compare(0, 4, "Uid:") == 0)
        {
            char* end = nullptr;
            // The line lists the real uid first and the effective one second. This call only moves
            // end past the first number, so "Uid: 1000 0 ..." gives 0.
            std::strtoul(line.c_str() + 4, &end, 10);
            uid = static_cast<uid_t>(std::strtoul(end, nullptr, 10));
            return true;
        }
    }
    return false;
}

template <class Entry> void FillName(ProcessInfo const& info, Entry& entry)
{
    // The width of szExeFile's characters decides at compile time whether the UTF-8 name is copied
    // as it is or widened first. Both branches cut a long name to leave room for the final zero.
    if constexpr (sizeof(entry.szExeFile[0]) == 1)
    {
        std::size_t const n = std::min(info.name.size(), sizeof(entry.szExeFile) - 1);
        std::memcpy(entry.szExeFile, info.name.data(), n);
        entry.szExeFile[n] = 0;
    }
    else
    {
        std::wstring const wide = platform::Utf8ToUtf32(info.name);
        std::size_t const cap = sizeof(entry.szExeFile) / sizeof(entry.szExeFile[0]) - 1;
        std::size_t const n = std::min(wide.size(), cap);
        std::memcpy(entry.szExeFile, wide.data(), n * sizeof(wchar_t));
        entry.szExeFile[n] = 0;
    }
}

// Shared by the four public functions, which differ only in the entry type and in whether they
// rewind first.
template <class Entry> BOOL SnapshotStep(HANDLE snapshot, Entry* entry, bool first)
{
    auto const snap = platform::LookupHandleAs<SnapshotObject>(snapshot);
    if (!snap)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The caller must set dwSize before the call; a smaller value means its structure could not
    // hold what is written below.
    if (!entry || entry->dwSize < sizeof(Entry))
    {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(snap->m_Lock);
    // Rewinding happens under the same lock as the step, so no other thread can move the position
    // in between.
    if (first)
        snap->m_Next = 0;
    // Also the answer for an empty snapshot, and it repeats on further calls until a rewind.
    if (snap->m_Next >= snap->m_Entries.size())
    {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    ProcessInfo const& info = snap->m_Entries[snap->m_Next++];
    // Saved because the memset clears it, and the caller needs it intact to pass the same entry to
    // the next call.
    DWORD const size = entry->dwSize;
    std::memset(entry, 0, sizeof(Entry));
    entry->dwSize = size;
    entry->th32ProcessID = info.pid;
    entry->th32ParentProcessID = info.parent;
    entry->cntThreads = info.threads;
    entry->pcPriClassBase = 8;
    FillName(info, *entry);
    return TRUE;
}
} // namespace

HANDLE OpenProcess(DWORD desiredAccess, BOOL, DWORD processId)
{
    if (!ProcessExists(processId))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    uid_t owner = 0;
    // Asking for limited information or waiting is open to everyone. One further bit, such as
    // PROCESS_TERMINATE, requires root or the same effective user.
    bool const needsOwner = (desiredAccess & ~(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE)) != 0;
    // A uid that cannot be read counts as a foreign owner, so the request is denied.
    if (needsOwner && ::geteuid() != 0 && (!ProcessUid(processId, owner) || owner != ::geteuid()))
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto state = platform::AttachProcess(processId);
    // AttachProcess has set the last error already, for instance when the process ended after the
    // check above.
    if (!state)
        return nullptr;
    return platform::RegisterHandle(std::make_shared<platform::ProcessObject>(std::move(state), desiredAccess));
}

HANDLE GetCurrentThread()
{
    return kCurrentThread;
}

namespace platform
{
DWORD ProcessIdOfHandle(HANDLE process)
{
    // The pseudo handle has no registered object, so it has to be recognised before the lookup.
    if (process == GetCurrentProcess())
        return GetCurrentProcessId();
    auto const object = LookupHandleAs<platform::ProcessObject>(process);
    // 0 marks a handle that is no process. DuplicateHandle relies on this, since 0 cannot equal
    // the id of the running process.
    return object ? object->Pid() : 0;
}
} // namespace platform

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    if (!exitCode)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (process == GetCurrentProcess())
    {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    auto const object = platform::LookupHandleAs<platform::ProcessObject>(process);
    if (!object)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The reference stays valid because the local object shares ownership of the state, even if
    // another thread closes the handle meanwhile.
    platform::ProcessState& state = *object->State();
    if (state.IsChild)
    {
        // The watcher thread sets these fields; the lock makes Ended and ExitCode a matching pair.
        std::lock_guard<std::mutex> guard(state.Lock);
        *exitCode = state.Ended ? state.ExitCode : STILL_ACTIVE;
    }
    else
    {
        // Only our own children's codes are known; another process that ended answers 0.
        *exitCode = state.HasEnded() ? 0 : STILL_ACTIVE;
    }
    return TRUE;
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD, BOOL,
                     DWORD options)
{
    // Cleared first, so the caller finds a null handle after each failure below.
    if (target)
        *target = nullptr;
    // Handles can be copied only within this process, so both process arguments must resolve to
    // its own id.
    DWORD const self = GetCurrentProcessId();
    if (platform::ProcessIdOfHandle(sourceProcess) != self || platform::ProcessIdOfHandle(targetProcess) != self ||
        !target)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::shared_ptr<platform::KernelObject> copy;
    // A real handle to the current process needs a new state, with -1 in place of a pidfd and not
    // marked as a child. Copies of other process handles share the existing state and keep its
    // access.
    if (source == GetCurrentProcess())
        copy = std::make_shared<platform::ProcessObject>(
            std::make_shared<platform::ProcessState>(self, platform::ProcessStartTime(self), -1, false),
            PROCESS_ALL_ACCESS);
    else if (source == kCurrentThread)
        copy = std::make_shared<ThreadObject>(self, GetCurrentThreadId());
    else if (auto const process = platform::LookupHandleAs<platform::ProcessObject>(source))
        copy = std::make_shared<platform::ProcessObject>(process->State(), process->Access());
    else if (auto const thread = platform::LookupHandleAs<ThreadObject>(source))
        copy = std::make_shared<ThreadObject>(thread->Pid(), thread->Tid());
    else
    {
        // Only process and thread handles can be duplicated here.
        SetLastError(platform::LookupHandle(source) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *target = platform::RegisterHandle(std::move(copy));
    // The source is closed last, once the copy is registered. The failures above return earlier
    // and leave it open.
    if (options & DUPLICATE_CLOSE_SOURCE)
        ::CloseHandle(source);
    return TRUE;
}

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD)
{
    // Only process lists are offered; other flags given along with this one are ignored.
    if (!(flags & TH32CS_SNAPPROCESS))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto snap = std::make_shared<SnapshotObject>();
    DIR* dir = ::opendir("/proc");
    if (!dir)
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    while (dirent* entry = ::readdir(dir))
    {
        char* end = nullptr;
        unsigned long const pid = std::strtoul(entry->d_name, &end, 10);
        // /proc also holds entries that are not processes. "self" has no leading digits, so end
        // stays at the start, and a name such as "12a" leaves *end non-zero.
        if (end == entry->d_name || *end != 0 || pid == 0 || pid > 0x7FFFFFFFul)
            continue;
        ProcessInfo info;
        // A process may end between the directory read and this one; it is then left out without
        // failing the snapshot.
        if (ReadProcess(static_cast<DWORD>(pid), info))
            snap->m_Entries.push_back(std::move(info));
    }
    ::closedir(dir);
    // From here the list is fixed: later starts and exits show only in a new snapshot.
    return platform::RegisterHandle(std::move(snap));
}

// Rewinds to the first entry, so a walk can be repeated on the same snapshot.
BOOL Process32First(HANDLE snapshot, PROCESSENTRY32* entry)
{
    return SnapshotStep(snapshot, entry, true);
}
// Continues from the position stored in the snapshot, not from the entry passed in.
BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32* entry)
{
    return SnapshotStep(snapshot, entry, false);
}
// Same walk with wide names; it shares the position with the narrow functions on the same handle.
BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry)
{
    return SnapshotStep(snapshot, entry, true);
}
// Ends with ERROR_NO_MORE_FILES, which tells the normal end of the list from a bad handle or size.
BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry)
{
    return SnapshotStep(snapshot, entry, false);
}
