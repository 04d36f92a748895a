/*
 * Serves environment variables, the temporary directory, and the user and computer names from
 * their POSIX sources. Text is handled as UTF-8 inside, and the templates convert it to the
 * caller's character type only when copying out. Variable access takes EnvLock and seeds the
 * processor variables before it reads or writes. Variables and the temporary path report sizes
 * through CopyOut, while the two names use GetName, which has a different size convention.
 */
#include "win32/Environment.h"

#include "win32/ForkSafety.h"
#include "win32/PathEdge.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// getenv and setenv are not safe against each other: every use here goes through this lock.
std::mutex& EnvLock()
{
    // Created on first use, so g_EnvFork can bind to it during static initialization, and never
    // deleted, so it stays usable while static objects are destroyed at exit.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

platform::ForkSafeLock const g_EnvFork(platform::ForkRank::Environment, EnvLock());

// Null and unconvertible text both become an empty string, which ValidName then refuses when it is
// a name.
std::string Narrow(LPCWSTR text)
{
    std::string out;
    if (text && !platform::Utf32ToUtf8(text, out))
        out.clear();
    return out;
}

// An equals sign separates name from value in the environment block, so it cannot be part of a
// name.
bool ValidName(std::string const& name)
{
    return !name.empty() && name.find('=') == std::string::npos;
}

// The processor variables Windows sets, from /proc/cpuinfo as Windows spells them ("Intel64 Family 6 Model 158
// Stepping 10, GenuineIntel", level 6, revision 9e0a); a value the environment already has is kept.
std::vector<std::pair<std::string, std::string>> ProcessorVariables()
{
    std::vector<std::pair<std::string, std::string>> out;
    long const count = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (count > 0)
        out.emplace_back("NUMBER_OF_PROCESSORS", std::to_string(count));
#if defined(__x86_64__) || defined(__i386__)
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, vendor;
    long family = -1, model = -1, stepping = -1;
    // The first blank line ends the block of the first processor, so the later processors are not
    // read.
    while (std::getline(cpuinfo, line) && line.find_first_not_of(" \t") != std::string::npos)
    {
        std::size_t const colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        // Keys are padded with tabs before the colon; trimming turns "model\t\t" into "model". The
        // exact comparisons below then keep "model name" apart from "model".
        key.erase(key.find_last_not_of(" \t") + 1);
        // Skips the colon and the space after it. The size check matters for a line that ends at
        // its colon, where substr would throw for a start beyond the end.
        std::string const value = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
        char* end = nullptr;
        if (key == "vendor_id")
            vendor = value;
        else if (key == "cpu family")
            family = std::strtol(value.c_str(), &end, 10);
        else if (key == "model")
            model = std::strtol(value.c_str(), &end, 10);
        else if (key == "stepping")
            stepping = std::strtol(value.c_str(), &end, 10);
    }
#if defined(__x86_64__)
    out.emplace_back("PROCESSOR_ARCHITECTURE", "AMD64");
    char const* const kind = vendor == "GenuineIntel" ? "Intel64" : "AMD64";
#else
    out.emplace_back("PROCESSOR_ARCHITECTURE", "x86");
    char const* const kind = "x86";
#endif
    // A field that was not found is still -1, and then none of these three variables is produced.
    if (family >= 0 && model >= 0 && stepping >= 0)
    {
        out.emplace_back("PROCESSOR_IDENTIFIER", std::string(kind) + " Family " + std::to_string(family) + " Model " +
                                                     std::to_string(model) + " Stepping " + std::to_string(stepping) +
                                                     ", " + vendor);
        out.emplace_back("PROCESSOR_LEVEL", std::to_string(family));
        char revision[16];
        // Model 158 is 0x9e and stepping 10 is 0x0a, which gives 9e0a; the masks hold each part to
        // two digits.
        std::snprintf(revision, sizeof revision, "%02lx%02lx", model & 0xFF, stepping & 0xFF);
        out.emplace_back("PROCESSOR_REVISION", revision);
    }
#elif defined(__aarch64__)
    out.emplace_back("PROCESSOR_ARCHITECTURE", "ARM64");
#endif
    return out;
}

// Called with the lock held: the processor variables go into the environment once.
void SeedProcessorVariables()
{
    static bool seeded = false;
    if (seeded)
        return;
    // Stays set for the life of the process, so a processor variable that the program removes
    // later is not put back.
    seeded = true;
    for (auto const& variable : ProcessorVariables())
        ::setenv(variable.first.c_str(), variable.second.c_str(), 0);
}

bool Lookup(std::string const& name, std::string& value)
{
    std::lock_guard<std::mutex> guard(EnvLock());
    SeedProcessorVariables();
    char const* const found = ::getenv(name.c_str());
    if (!found)
        return false;
    // Copied while the lock is held, because a later setenv or unsetenv may invalidate the pointer
    // from getenv.
    value = found;
    return true;
}

// Copies a text in the convention of GetEnvironmentVariable and GetTempPath.
template <class Ch> DWORD CopyOut(std::basic_string<Ch> const& text, Ch* buffer, DWORD size)
{
    if (!buffer || text.size() + 1 > size)
        return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(Ch));
    return static_cast<DWORD>(text.size());
}

template <class Ch> std::basic_string<Ch> Form(std::string const& utf8)
{
    if constexpr (sizeof(Ch) == 1)
        return utf8;
    else
        return platform::Utf8ToUtf32(utf8);
}

template <class Ch> DWORD GetVariable(std::string const& name, Ch* buffer, DWORD size)
{
    std::string value;
    if (!ValidName(name) || !Lookup(name, value))
    {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    return CopyOut(Form<Ch>(value), buffer, size);
}

BOOL SetVariable(std::string const& name, char const* value)
{
    if (!ValidName(name))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(EnvLock());
    // Seeding comes before the change: if it ran on a later lookup instead, it would bring back a
    // processor variable that this call removes.
    SeedProcessorVariables();
    // A null value removes the variable, while an empty string keeps it with empty content.
    int const rc = value ? ::setenv(name.c_str(), value, 1) : ::unsetenv(name.c_str());
    if (rc != 0)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

std::string TempPath()
{
    std::string dir;
    // Only an absolute TMPDIR is used; a missing, empty or relative one gives way to /tmp.
    if (!Lookup("TMPDIR", dir) || dir.empty() || dir[0] != '/')
        dir = "/tmp";
    std::string out;
    platform::Utf32ToUtf8(platform::PosixToInternalPath(dir), out);
    // The result ends in a backslash, so callers can append a file name directly.
    if (out.empty() || out.back() != '\\')
        out += '\\';
    return out;
}

std::string UserName()
{
    long const hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it knows no limit, hence the fixed fallback size.
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    struct passwd entry;
    struct passwd* result = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, leaving result null. The name points
    // into buffer, so it is copied into the returned string before buffer goes away.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_name)
        return result->pw_name;
    return std::string();
}

std::string ComputerName()
{
    char host[256] = {};
    // The last byte is withheld from the call and stays zero, so the name is terminated even if it
    // was truncated.
    if (::gethostname(host, sizeof(host) - 1) != 0)
        return std::string();
    std::string name(host);
    std::size_t const dot = name.find('.');
    // Keeps only the first label of a qualified name: "host.domain" becomes "host".
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

// On entry size is the capacity in characters, on return the count. For "root" a buffer that is
// too small sets it to 5, null included; on success it becomes 5 with countNullOnSuccess and 4
// without, which is how user and computer names differ. An empty name means the source had none
// and fails without touching size.
template <class Ch>
BOOL GetName(std::string const& utf8, Ch* buffer, LPDWORD size, bool countNullOnSuccess, DWORD tooSmall)
{
    if (!size)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (utf8.empty())
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::basic_string<Ch> const text = Form<Ch>(utf8);
    if (!buffer || text.size() + 1 > *size)
    {
        *size = static_cast<DWORD>(text.size() + 1);
        SetLastError(tooSmall);
        return FALSE;
    }
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(Ch));
    *size = static_cast<DWORD>(text.size() + (countNullOnSuccess ? 1 : 0));
    return TRUE;
}
} // namespace

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    return GetVariable(Narrow(name), buffer, size);
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size)
{
    return GetVariable(std::string(name ? name : ""), buffer, size);
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value)
{
    std::string const narrowValue = Narrow(value);
    // The test is on the original pointer, since Narrow turns null into an empty string and a
    // removal would become an assignment.
    return SetVariable(Narrow(name), value ? narrowValue.c_str() : nullptr);
}

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value)
{
    return SetVariable(std::string(name ? name : ""), value);
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer)
{
    return CopyOut(platform::Utf8ToUtf32(TempPath()), buffer, size);
}

DWORD GetTempPathA(DWORD size, LPSTR buffer)
{
    return CopyOut(TempPath(), buffer, size);
}

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size)
{
    return GetName(UserName(), buffer, size, true, ERROR_INSUFFICIENT_BUFFER);
}

BOOL GetUserNameA(LPSTR buffer, LPDWORD size)
{
    return GetName(UserName(), buffer, size, true, ERROR_INSUFFICIENT_BUFFER);
}

BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size)
{
    return GetName(ComputerName(), buffer, size, false, ERROR_BUFFER_OVERFLOW);
}

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size)
{
    return GetName(ComputerName(), buffer, size, false, ERROR_BUFFER_OVERFLOW);
}
