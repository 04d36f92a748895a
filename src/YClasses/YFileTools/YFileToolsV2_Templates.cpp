// File-name templates.
#include "YFileTools/YFileToolsV2.h"
#include "YOSHelper/YOSHelper.h"
#include "YStringTools/YStringTools.h"
#include "YTime/YTimeTools.h"
#include "YVersion/YVersion.h"

#include <cwchar>

namespace
{
// Replaces every occurrence and returns how many there were. The tag must not be empty, since find
// would match it at every position and the loop would never end.
unsigned long long ReplaceAll(std::wstring& text, std::wstring const& tag, std::wstring const& value)
{
    unsigned long long count = 0;
    std::size_t pos = 0;
    while ((pos = text.find(tag, pos)) != std::wstring::npos)
    {
        text.replace(pos, tag.size(), value);
        // Continues behind the inserted value. Otherwise a value that contains its own tag would
        // be replaced again without end.
        pos += value.size();
        ++count;
    }
    return count;
}
} // namespace

std::wstring YFileToolsV2::GetFileNameFromTemplate(std::wstring const& programName, YVersion const& version,
                                                   std::wstring const& fileTemplate)
{
    // Uses the current local time for $Date; the other overload lets the caller fix the day.
    return GetFileNameFromTemplate(programName, version, fileTemplate, YTimeTools::GetLocalTime());
}

std::wstring YFileToolsV2::GetFileNameFromTemplate(std::wstring const& programName, YVersion const& version,
                                                   std::wstring const& fileTemplate, std::tm const& today)
{
    std::wstring work = fileTemplate;
    std::wstring const versionText = L"v" + version.ToWStr(true);
    // At most one of these is replaced, the first in this order that occurs in the template.
    static wchar_t const* const folderTags[] = {L"$UserDataDir", L"$AppDir", L"$AllUsersDataDir"};
    for (wchar_t const* tag : folderTags)
    {
        if (work.find(tag) == std::wstring::npos)
            continue;
        std::wstring const name(tag);
        std::wstring folder = name == L"$UserDataDir" ? YOSHelper::GetCurrentUserDataDirW()
                              : name == L"$AppDir"    ? GetApplicationPath()
                                                      : YOSHelper::GetAllUsersDataDirW();
        // The template brings its own separator: "$AppDir\logs" with the folder "C:\App\" gives
        // "C:\App\logs", not a doubled backslash.
        if (!folder.empty() && folder.back() == L'\\')
            folder.pop_back();
        // A folder that resolves to nothing would put the path at the file-system root.
        if (folder.empty())
            return std::wstring();
        // A folder tag used twice cannot form one path, so the result is empty. Callers must
        // expect an empty string.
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
        // The ten characters of a date such as 2024-03-07 fit easily. On a zero return the
        // buffer's contents are undefined, so it is emptied and the tag vanishes.
        if (std::wcsftime(buffer, 32, L"%Y-%m-%d", &copy) == 0)
            buffer[0] = 0;
        ReplaceAll(work, L"$Date", buffer);
    }
    // Runs last so that it also sees the inserted values. $Count is not handled here and stays in
    // the text.
    MakeValidUNC(work, L'_');
    return work;
}

std::wstring YFileToolsV2::RemFileNameTemplateTags(std::wstring const& text, std::wstring const& replacement,
                                                   bool makeValid)
{
    std::wstring result = text;
    // No tag is the beginning of another, so the order does not matter. The list includes $Count,
    // which GetFileNameFromTemplate leaves in place.
    static wchar_t const* const tags[] = {
        L"$UserDataDir", L"$AllUsersDataDir", L"$AppDir", L"$ProgramName", L"$Version", L"$Date", L"$Count"};
    // With "*" as replacement, "$ProgramName $Date.log" becomes "* *.log".
    for (wchar_t const* tag : tags)
        ReplaceAll(result, tag, replacement);
    if (makeValid)
        MakeValidUNC(result, L'_');
    return result;
}
