#include "YLogger/YApplicationLog.h"

#include "YLogger/YLogger.h"

#include "YFileTools/YFileToolsV2.h"
#include "win32/PathEdge.h"
#include "win32/WinTypes.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// The log's folder and file work, through the file tools on internal paths. Kept in one place so that the folder
// can be handled as one opened object.
struct ILogFolder
{
    // The folder holding a file, without its trailing delimiter.
    static std::wstring Of(std::wstring const& file) { return YFileToolsV2::ExtractFilePath(file, false, L'\\'); }

    // Creates the folder with its missing parents; the log's folder must then be a real folder of this user, not
    // writable by group or others.
    static bool Prepare(std::wstring const& folder)
    {
        if (folder.empty())
            return true;
        std::vector<std::wstring> created;
        return YFileToolsV2::CreateDirectoryList(folder, created) && IsSafe(folder);
    }

    static bool IsSafe(std::wstring const& folder)
    {
        std::string path;
        if (platform::InternalToPosixPath(folder.empty() ? std::wstring(L".") : folder, path) != ERROR_SUCCESS)
            return false;
        struct stat st;
        if (::lstat(path.empty() ? "/" : path.c_str(), &st) != 0)
            return false;
        return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    }

    // The matching entries with their folder, oldest first; false when nothing matches or a time is unreadable.
    static bool ListOldestFirst(std::wstring const& pattern, std::vector<std::pair<std::wstring, bool>>& sorted,
                                std::size_t& listed)
    {
        std::vector<std::pair<std::wstring, bool>> list;
        if (!YFileToolsV2::GetFileList(pattern, list, true, 0))
            return false;
        listed = list.size();
        sorted = YFileToolsV2::SortFileListModifDate(list, true);
        return true;
    }

    static bool Delete(std::wstring const& file) { return YFileToolsV2::FileDelete(file); }
};

std::wstring Numbered(std::wstring name, unsigned long long n)
{
    std::wstring const tag = L"$Count";
    std::wstring const value = std::to_wstring(n);
    for (std::size_t pos = name.find(tag); pos != std::wstring::npos; pos = name.find(tag, pos + value.size()))
        name.replace(pos, tag.size(), value);
    return name;
}
} // namespace

YApplicationLog::YApplicationLog()
    : m_KeepLogWithoutErrors(true), m_BadlyClosed(false), m_ProgramLanguage("Unknown"), m_pLogger(nullptr)
{
}

YApplicationLog::~YApplicationLog()
{
    StopListening();
    YLogFile::Close();
}

bool YApplicationLog::OpenLog(std::string const& programName, YVersion const& version, std::wstring const& nameTemplate,
                              IEOpenOptions option, bool bNoHeaderIfBadlyClosed)
{
    return OpenLog(FromUtf8(programName), version, nameTemplate, option, bNoHeaderIfBadlyClosed);
}

bool YApplicationLog::OpenLog(std::wstring const& programName, YVersion const& version,
                              std::wstring const& nameTemplate, IEOpenOptions option, bool bNoHeaderIfBadlyClosed)
{
    if (IsOpen())
        return false;
    m_ProgramName = programName;
    m_Version = version;
    m_VersionText = L"v" + version.ToWStr(true);

    std::wstring const name = YFileToolsV2::GetFileNameFromTemplate(programName, version, nameTemplate);
    if (name.empty())
        return false;
    m_BadlyClosed = false;

    int opt = option;
    std::wstring file;
    bool exclusive = false;
    unsigned long long n = 1;
    bool const counted = name.find(L"$Count") != std::wstring::npos;
    if (!counted)
    {
        if (opt == E_OO_New)
            opt = E_OO_OverwriteLast;
        else if (opt == E_OO_NewIfClean)
            opt = E_OO_OverwriteLastIfClean;
        file = name;
    }
    else
    {
        while (YFileToolsV2::FileExists(Numbered(name, n)))
            ++n;
        if (n == 1 || opt == E_OO_New)
        {
            opt = E_OO_OverwriteLast;
            exclusive = true;
        }
        else
        {
            std::wstring const last = Numbered(name, n - 1);
            if (opt == E_OO_OverwriteLastIfClean || opt == E_OO_NewIfClean)
            {
                if (WasClosedGracefully(last.c_str()))
                {
                    if (opt == E_OO_NewIfClean)
                        exclusive = true;
                    else
                        file = last;
                    opt = E_OO_OverwriteLast;
                }
                else
                {
                    m_BadlyClosed = true;
                    file = last;
                    opt = E_OO_AppendLast;
                }
            }
            else
                file = last;
        }
    }
    if (!exclusive)
    {
        if ((opt == E_OO_AppendLast || opt == E_OO_OverwriteLastIfClean) && !YFileToolsV2::FileExists(file))
            opt = E_OO_OverwriteLast;
        if (opt == E_OO_OverwriteLastIfClean)
        {
            if (WasClosedGracefully(file.c_str()))
                opt = E_OO_OverwriteLast;
            else
            {
                m_BadlyClosed = true;
                opt = E_OO_AppendLast;
            }
        }
    }

    if (!ILogFolder::Prepare(ILogFolder::Of(counted && exclusive ? Numbered(name, n) : file)))
        return false;

    bool opened = false;
    if (exclusive)
    {
        // Another process may take a number between the search and the creation, and anything at a name (a folder,
        // a dangling link) keeps it: take the next one.
        for (unsigned long long tries = 0; tries < 10000; ++tries, ++n)
        {
            file = Numbered(name, n);
            if (OpenNew(file))
            {
                opened = true;
                break;
            }
            if (errno != EEXIST)
                break;
        }
    }
    else if (opt == E_OO_OverwriteLast)
        opened = Open(file, static_cast<YGenericFile::IEOpenMode>(YGenericFile::IE_OpenMode_Read |
                                                                  YGenericFile::IE_OpenMode_Write |
                                                                  YGenericFile::IE_OpenMode_Overwrite));
    else
        opened = Open(file, YGenericFile::IE_OpenMode_Update);
    if (!opened)
    {
        YLogLine(LOG_CH_ERROR) << "Open log file - FAILED - " << file;
        Close();
        return false;
    }

    if (m_BadlyClosed)
    {
        AddLine(std::string("\r\n") + AlertLine());
        ++m_ErrorCount;
    }
    else if (opt == E_OO_AppendLast)
        AddLine(std::string());

    if (bNoHeaderIfBadlyClosed && m_BadlyClosed)
        return true;
    return AddHeader(m_ProgramName, m_VersionText);
}

void YApplicationLog::Close()
{
    bool const remove = !m_KeepLogWithoutErrors && m_ErrorCount == 0 && m_WarningCount == 0;
    std::wstring const path = GetFileName();
    // Inside the logger's own delivery the detach would wait for itself: it is left to a later
    // StopListening, Listen or the destructor; the closed file drops the lines meanwhile.
    if (!m_Observer.IsClosingFromDelivery())
        StopListening();
    YLogFile::Close();
    if (remove && !path.empty())
        ILogFolder::Delete(path);
}

void YApplicationLog::Listen(YLogger* pLogger, unsigned long long mask)
{
    StopListening();
    if (!pLogger)
        return;
    m_pLogger = pLogger;
    m_Observer.SetLog(this);
    m_Observer.SetChannel(mask);
    pLogger->Attach(&m_Observer);
}

void YApplicationLog::StopListening()
{
    if (!m_pLogger)
        return;
    m_pLogger->Detach(&m_Observer);
    m_pLogger = nullptr;
}

unsigned long long YApplicationLog::GetBadlyClosedCount() const
{
    if (!IsOpen())
        return 0;
    std::string const text = GetText();
    std::string const alert = AlertLine();
    unsigned long long count = 0;
    for (std::size_t pos = text.find(alert); pos != std::string::npos; pos = text.find(alert, pos + alert.size()))
        ++count;
    return count;
}

void YApplicationLog::SetProgramLanguage(std::wstring const& language)
{
    m_ProgramLanguage = ToUtf8(language);
}

bool YApplicationLog::CleanupOldFiles(unsigned int keep, std::wstring const& programName, YVersion const& version,
                                      std::wstring const& cleanupTemplate)
{
    std::wstring const mask =
        YFileToolsV2::RemFileNameTemplateTags(YFileToolsV2::ExtractFileName(cleanupTemplate, L'\\'), L"*", false);
    std::wstring folder = YFileToolsV2::ExtractFilePath(cleanupTemplate, true, L'\\');
    if (!folder.empty())
    {
        folder = YFileToolsV2::GetFileNameFromTemplate(programName, version, folder);
        if (folder.empty())
            return false;
    }
    std::wstring const pattern = folder + mask;
    if (pattern.empty() || pattern == L"*" || mask.empty())
        return false;
    if (!ILogFolder::IsSafe(ILogFolder::Of(pattern)))
        return false;
    std::vector<std::pair<std::wstring, bool>> sorted;
    std::size_t listed = 0;
    if (!ILogFolder::ListOldestFirst(pattern, sorted, listed))
        return false;
    if (listed < keep)
        return true;
    if (sorted.size() < listed)
        return false;
    bool ok = true;
    for (std::size_t i = 0; i + keep < sorted.size(); ++i)
    {
        if (!sorted[i].second && !ILogFolder::Delete(sorted[i].first))
            ok = false;
    }
    return ok;
}
