/*
 * Answers whether a name is a file, a folder or a locked file, and opens C streams by name. For
 * the attribute query wide names go through GetFSPrefixedName and narrow ones are used as they
 * are. FileExists leaves the Win32 code in the class's error slot, which DirectoryExists does not
 * touch, so a caller can read the reason after FileExists. LockedState builds on FileExists and
 * then tries a real open, while the fopen overloads turn the name into a POSIX path before the
 * stream is opened.
 */
#include "YFileTools/YFileToolsV2.h"

#include "YFileTools/YFileToolsV2_Internal.h"
#include "win32/File.h"
#include "win32/Handle.h"
#include "win32/PathEdge.h"

#include <cstdio>

namespace
{
DWORD Attributes(std::wstring const& name)
{
    return ::GetFileAttributesW(YFileToolsV2::GetFSPrefixedName(name).c_str());
}

bool IsFile(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Share mode 0 asks for the file alone, so a handle already open elsewhere makes the call fail
// with ERROR_SHARING_VIOLATION.
HANDLE OpenPlain(wchar_t const* name, DWORD access)
{
    return ::CreateFileW(name, access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

HANDLE OpenPlain(char const* name, DWORD access)
{
    return ::CreateFileA(name, access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// INVALID_FILE_ATTRIBUTES has every bit set, the folder bit too, so without the first test a
// missing name would pass as a folder.
bool IsFolder(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
} // namespace

bool YFileToolsV2::FileExists(std::wstring const& name)
{
    DWORD attributes = Attributes(name);
    SetLastError(::GetLastError());
    return IsFile(attributes);
}

bool YFileToolsV2::FileExists(std::string const& name)
{
    DWORD attributes = ::GetFileAttributesA(name.c_str());
    SetLastError(::GetLastError());
    return IsFile(attributes);
}

bool YFileToolsV2::FileExists(wchar_t const* name)
{
    return FileExists(std::wstring(name));
}

bool YFileToolsV2::FileExists(char const* name)
{
    return FileExists(std::string(name));
}

bool YFileToolsV2::DirectoryExists(std::wstring const& name)
{
    return IsFolder(Attributes(name));
}

bool YFileToolsV2::DirectoryExists(std::string const& name)
{
    return IsFolder(::GetFileAttributesA(name.c_str()));
}

bool YFileToolsV2::DirectoryExists(wchar_t const* name)
{
    return DirectoryExists(std::wstring(name));
}

bool YFileToolsV2::DirectoryExists(char const* name)
{
    return DirectoryExists(std::string(name));
}

namespace
{
// Answers 0 when the file can be opened with the asked access, 1 on a sharing violation and -1 for
// the rest: no such file, a folder, neither read nor write asked, or another error.
template <class Char> int LockedState(std::basic_string<Char> const& name, bool read, bool write)
{
    if (!YFileToolsV2::FileExists(name))
        return -1;
    DWORD access = 0;
    if (read)
        access |= GENERIC_READ;
    if (write)
        access |= GENERIC_WRITE;
    if (access == 0)
        return -1;
    HANDLE h = OpenPlain(name.c_str(), access);
    // Read before CloseHandle, which may change the thread's last error.
    DWORD const error = ::GetLastError();
    YFileToolsV2::SetLastError(error);
    if (h != nullptr && h != INVALID_HANDLE_VALUE)
    {
        ::CloseHandle(h);
        return 0;
    }
    return error == ERROR_SHARING_VIOLATION ? 1 : -1;
}

FILE* OpenStream(std::string const& internalName, char const* mode)
{
    std::string posix;
    if (mode == nullptr || platform::InternalToPosixPath(internalName, posix) != ERROR_SUCCESS)
        return nullptr;
    return std::fopen(posix.c_str(), mode);
}

FILE* OpenStream(std::wstring const& internalName, char const* mode)
{
    std::string posix;
    if (mode == nullptr || platform::InternalToPosixPath(internalName, posix) != ERROR_SUCCESS)
        return nullptr;
    return std::fopen(posix.c_str(), mode);
}
} // namespace

int YFileToolsV2::IsFileLocked(std::string const& name, bool read, bool write)
{
    return LockedState(name, read, write);
}

int YFileToolsV2::IsFileLocked(std::wstring const& name, bool read, bool write)
{
    return LockedState(name, read, write);
}

bool yfiletools::Taken(std::wstring const& name)
{
    return YFileToolsV2::FileExists(name) || YFileToolsV2::DirectoryExists(name);
}

FILE* YFileToolsV2::fopen(char const* name, char const* mode)
{
    return name == nullptr ? nullptr : OpenStream(std::string(name), mode);
}

FILE* YFileToolsV2::fopen(wchar_t const* name, char const* mode)
{
    return name == nullptr ? nullptr : OpenStream(std::wstring(name), mode);
}

FILE* YFileToolsV2::fopen(wchar_t const* name, wchar_t const* mode)
{
    if (name == nullptr || mode == nullptr)
        return nullptr;
    std::string narrowMode;
    // Each character is cut to a char, which keeps ASCII modes such as L"rb" intact.
    for (wchar_t const* m = mode; *m != 0; ++m)
        narrowMode.push_back(static_cast<char>(*m));
    return OpenStream(std::wstring(name), narrowMode.c_str());
}

FILE* YFileToolsV2::fopen(std::string const& name, char const* mode)
{
    return OpenStream(name, mode);
}

FILE* YFileToolsV2::fopen(std::wstring const& name, wchar_t const* mode)
{
    return fopen(name.c_str(), mode);
}
