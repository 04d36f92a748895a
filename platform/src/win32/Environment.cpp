#include "win32/Environment.h"

#include "win32/PathEdge.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// getenv and setenv are not safe against each other: every use here goes through this lock.
std::mutex& EnvLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::string Narrow(LPCWSTR text)
{
    std::string out;
    if (text && !platform::Utf32ToUtf8(text, out))
        out.clear();
    return out;
}

bool ValidName(std::string const& name)
{
    return !name.empty() && name.find('=') == std::string::npos;
}

bool Lookup(std::string const& name, std::string& value)
{
    std::lock_guard<std::mutex> guard(EnvLock());
    char const* const found = ::getenv(name.c_str());
    if (!found)
        return false;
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
    if (!Lookup("TMPDIR", dir) || dir.empty() || dir[0] != '/')
        dir = "/tmp";
    std::string out;
    platform::Utf32ToUtf8(platform::PosixToInternalPath(dir), out);
    if (out.empty() || out.back() != '\\')
        out += '\\';
    return out;
}

std::string UserName()
{
    long const hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    struct passwd entry;
    struct passwd* result = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_name)
        return result->pw_name;
    return std::string();
}

std::string ComputerName()
{
    char host[256] = {};
    if (::gethostname(host, sizeof(host) - 1) != 0)
        return std::string();
    std::string name(host);
    std::size_t const dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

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
