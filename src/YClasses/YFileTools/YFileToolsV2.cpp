/*
 * Converts Windows paths to and from their long-path form, keeps an error code and a logging
 * channel per thread, and hands out the names and folders of the running program and of the module
 * holding this code. Those names are read once, during static initialisation, and returned as
 * copies afterwards, so another unit's static initialiser must not rely on them. The prefix
 * conversions work on text alone and never touch the disk.
 */
#include "YFileTools/YFileToolsV2.h"

#include "win32/Library.h"

#include <vector>

namespace
{
// Separate from the system's own last-error value, so API calls in between leave it unchanged.
thread_local unsigned int t_LastError = 0;
thread_local unsigned long long t_ErrorLoggingChannel = 0;
thread_local unsigned long long t_PrevErrorLoggingChannel = 0;

// Every "\.\" becomes "\".
std::wstring CollapseDotFolders(std::wstring name)
{
    std::wstring::size_type pos = 0;
    // The search resumes at the backslash just written, so runs collapse too: a\.\.\b becomes
    // a\.\b, then a\b.
    while ((pos = name.find(L"\\.\\", pos)) != std::wstring::npos)
        name.replace(pos, 3, L"\\");
    return name;
}

std::wstring FolderOf(std::wstring const& fileName)
{
    auto pos = fileName.rfind(L'\\');
    return pos == std::wstring::npos ? std::wstring() : fileName.substr(0, pos + 1);
}

// A module's full name, read into a buffer grown until the name fits; empty when it cannot be read whole (a cut
// name would name another folder).
std::wstring FullModuleName(HMODULE module)
{
    // Tries 260, 520 and so on up to 33280 characters.
    for (DWORD size = 260; size <= 0x10000; size *= 2)
    {
        std::vector<wchar_t> buffer(size, 0);
        ::SetLastError(ERROR_SUCCESS);
        DWORD const length = ::GetModuleFileNameW(module, buffer.data(), size);
        if (length == 0)
            return {};
        // A cut name fills the buffer, so a length equal to size means retry; the error was
        // cleared beforehand because a successful call need not reset it.
        if (length < size && ::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return CollapseDotFolders(std::wstring(buffer.data(), length));
    }
    return {};
}

// Static initialisation order within this unit follows the declaration order below.
std::wstring const g_ProcessAbsFileName = FullModuleName(nullptr);
std::wstring const g_ProcessAbsPath = FolderOf(g_ProcessAbsFileName);

std::wstring ModuleFileName()
{
    HMODULE module = nullptr;
    // Any address inside the module identifies it; the reference count stays unchanged, so nothing
    // has to be released.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&ModuleFileName), &module))
        return {};
    return FullModuleName(module);
}

std::wstring const g_ModuleAbsFileName = ModuleFileName();
std::wstring const g_ModuleAbsPath = FolderOf(g_ModuleAbsFileName);
} // namespace

std::wstring const YFileToolsV2::m_FSDrivePrefix = L"\\\\?\\";
std::wstring const YFileToolsV2::m_FSUNCPrefix = L"\\\\?\\UNC";
std::string const YFileToolsV2::m_InvalidFileNameChars = "<>:\"/\\|?*";

std::wstring YFileToolsV2::GetFSPrefixedName(std::wstring const& name)
{
    if (name.size() < 2)
        return name;
    if (name[0] == L'\\')
    {
        if (name[1] == L'\\')
        {
            if (name.size() > 2 && name[2] == L'?')
                return name;
            // Dropping one of the two leading backslashes turns \\srv\share into
            // \\?\UNC\srv\share.
            return L"\\\\?\\UNC" + name.substr(1);
        }
        return name;
    }
    if (name[1] == L':' && name.size() > 2)
        return L"\\\\?\\" + name;
    return name;
}

std::wstring YFileToolsV2::StripFSPrefixFromName(std::wstring const& name)
{
    // Only a prefix at the start of the name is a prefix.
    if (name.rfind(L"\\\\?\\UNC", 0) == 0)
        return L"\\" + name.substr(7);
    // Tested after the UNC form, which starts with the same four characters.
    if (name.rfind(L"\\\\?\\", 0) == 0)
        return name.substr(4);
    return name;
}

unsigned long long YFileToolsV2::GetErrorLoggingChannel()
{
    return t_ErrorLoggingChannel;
}

void YFileToolsV2::PushErrorLoggingChannel(unsigned long long channel)
{
    // One earlier channel is remembered, not a stack: from 0, pushing 16 and popping returns 16
    // and restores 0.
    t_PrevErrorLoggingChannel = t_ErrorLoggingChannel;
    t_ErrorLoggingChannel = channel;
}

unsigned long long YFileToolsV2::PopErrorLoggingChannel()
{
    unsigned long long current = t_ErrorLoggingChannel;
    t_ErrorLoggingChannel = t_PrevErrorLoggingChannel;
    return current;
}

unsigned int YFileToolsV2::GetLastError()
{
    return t_LastError;
}

void YFileToolsV2::SetLastError(unsigned int code)
{
    t_LastError = code;
}

std::wstring YFileToolsV2::GetApplicationFileName()
{
    return g_ProcessAbsFileName;
}

std::wstring YFileToolsV2::GetApplicationPath()
{
    return g_ProcessAbsPath;
}

std::wstring YFileToolsV2::GetModuleFileNameA()
{
    return g_ModuleAbsFileName;
}

std::wstring YFileToolsV2::GetModulePath()
{
    return g_ModuleAbsPath;
}
