// File-name templates.
#include "YFileTools/YFileToolsV2.h"
#include "YStringTools/YStringTools.h"
#include "YTime/YTimeTools.h"
#include "YVersion/YVersion.h"
#include "win32/PathEdge.h"

#include <cstdlib>
#include <cwchar>

namespace
{
std::string Env(char const* name)
{
    char const* value = std::getenv(name);
    return value != nullptr && *value == '/' ? std::string(value) : std::string();
}

// The per-user data folder: $XDG_DATA_HOME, else $HOME/.local/share (internal form, empty when unknown).
std::wstring UserDataDir()
{
    std::string dir = Env("XDG_DATA_HOME");
    if (dir.empty() && !Env("HOME").empty())
        dir = Env("HOME") + "/.local/share";
    return dir.empty() ? std::wstring() : platform::PosixToInternalPath(dir);
}

// The all-users data folder: $PROGRAMDATA, else $XDG_STATE_HOME, else $HOME/.local/state.
std::wstring AllUsersDataDir()
{
    std::string dir = Env("PROGRAMDATA");
    if (dir.empty())
        dir = Env("XDG_STATE_HOME");
    if (dir.empty() && !Env("HOME").empty())
        dir = Env("HOME") + "/.local/state";
    return dir.empty() ? std::wstring() : platform::PosixToInternalPath(dir);
}

unsigned long long ReplaceAll(std::wstring& text, std::wstring const& tag, std::wstring const& value)
{
    unsigned long long count = 0;
    std::size_t pos = 0;
    while ((pos = text.find(tag, pos)) != std::wstring::npos)
    {
        text.replace(pos, tag.size(), value);
        pos += value.size();
        ++count;
    }
    return count;
}
} // namespace

std::wstring YFileToolsV2::GetFileNameFromTemplate(std::wstring const& programName, YVersion const& version,
                                                   std::wstring const& fileTemplate)
{
    return GetFileNameFromTemplate(programName, version, fileTemplate, YTimeTools::GetLocalTime());
}

std::wstring YFileToolsV2::GetFileNameFromTemplate(std::wstring const& programName, YVersion const& version,
                                                   std::wstring const& fileTemplate, std::tm const& today)
{
    std::wstring work = fileTemplate;
    std::wstring const versionText = L"v" + version.ToWStr(true);
    static wchar_t const* const folderTags[] = {L"$UserDataDir", L"$AppDir", L"$AllUsersDataDir"};
    for (wchar_t const* tag : folderTags)
    {
        if (work.find(tag) == std::wstring::npos)
            continue;
        std::wstring const name(tag);
        std::wstring folder = name == L"$UserDataDir" ? UserDataDir()
                              : name == L"$AppDir"    ? GetApplicationPath()
                                                      : AllUsersDataDir();
        if (!folder.empty() && folder.back() == L'\\')
            folder.pop_back();
        // A folder that resolves to nothing would put the path at the file-system root.
        if (folder.empty())
            return std::wstring();
        if (ReplaceAll(work, name, folder) > 1)
            return std::wstring();
        break;
    }
    ReplaceAll(work, L"$ProgramName", programName);
    ReplaceAll(work, L"$Version", versionText);
    if (work.find(L"$Date") != std::wstring::npos)
    {
        wchar_t buffer[32] = {};
        std::tm copy = today;
        if (std::wcsftime(buffer, 32, L"%Y-%m-%d", &copy) == 0)
            buffer[0] = 0;
        ReplaceAll(work, L"$Date", buffer);
    }
    MakeValidUNC(work, L'_');
    return work;
}

std::wstring YFileToolsV2::RemFileNameTemplateTags(std::wstring const& text, std::wstring const& replacement,
                                                   bool makeValid)
{
    std::wstring result = text;
    static wchar_t const* const tags[] = {
        L"$UserDataDir", L"$AllUsersDataDir", L"$AppDir", L"$ProgramName", L"$Version", L"$Date", L"$Count"};
    for (wchar_t const* tag : tags)
        ReplaceAll(result, tag, replacement);
    if (makeValid)
        MakeValidUNC(result, L'_');
    return result;
}
