#include "YFileTools/YFileToolsV2.h"

#include "win32/File.h"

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
