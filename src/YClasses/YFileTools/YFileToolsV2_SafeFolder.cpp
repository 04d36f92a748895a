// Folders opened safely and the clean-up of old files inside one.
#include "YFileTools/YFileToolsV2_Internal.h"

#include <algorithm>

bool YFileToolsV2::OpenSafeFolder(std::wstring const& folder, bool create, ISafeFolder& safe, bool quiet)
{
    std::wstring name = StripFSPrefixFromName(folder);
    while (name.size() > 1 && (name.back() == L'\\' || name.back() == L'/'))
        name.pop_back();
    DWORD const error = safe.Open(name, create);
    if (error == ERROR_SUCCESS)
        return true;
    if (quiet)
        YFileToolsV2::SetLastError(error);
    else
        yfiletools::LogFailure("Open folder - FAILED - ", name, error);
    return false;
}

bool YFileToolsV2::DeleteOldFiles(ISafeFolder const& folder, std::wstring const& mask, unsigned int keep, bool quiet)
{
    folder.RemoveLeftovers(mask);
    std::vector<ISafeFolder::Entry> entries;
    if (!folder.List(mask, entries) || entries.empty())
        return false;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&folder](ISafeFolder::Entry const& entry) {
                                     return entry.regular && folder.IsLive(entry.name);
                                 }),
                  entries.end());
    if (entries.size() < keep)
        return true;
    // A file that holds nothing, or only a byte-order mark (a log whose process ended before its first line), that is
    // not live and not young (one in the making), is older than any other.
    std::string const mark = "\xEF\xBB\xBF";
    auto const firstWritten =
        std::stable_partition(entries.begin(), entries.end(), [&](ISafeFolder::Entry const& entry) {
            return entry.regular && entry.size <= mark.size() && folder.IsLeftEmpty(entry.name, mark);
        });
    auto const older = [](ISafeFolder::Entry const& a, ISafeFolder::Entry const& b) {
        if (a.writeSeconds != b.writeSeconds)
            return a.writeSeconds < b.writeSeconds;
        if (a.writeNanoseconds != b.writeNanoseconds)
            return a.writeNanoseconds < b.writeNanoseconds;
        return a.name < b.name;
    };
    std::sort(entries.begin(), firstWritten, older);
    std::sort(firstWritten, entries.end(), older);
    bool ok = true;
    for (std::size_t i = 0; i + keep < entries.size(); ++i)
    {
        if (entries[i].folder)
            continue;
        // Only the file judged, held: a new one that took the name meanwhile, or one live by now, is left.
        if (!folder.DeleteListed(entries[i]))
        {
            if (!quiet)
                YLogLine(16) << "Delete file - FAILED - " << folder.Path() + L"\\" + entries[i].name;
            ok = false;
        }
    }
    return ok;
}

bool YFileToolsV2::FileDelete(ISafeFolder const& folder, std::wstring const& name, HANDLE open)
{
    if (folder.RemoveOwnFile(name, open))
        return true;
    yfiletools::LogFailure("Delete file - FAILED - ", folder.Path() + L"\\" + name, ::GetLastError());
    return false;
}
