#include "YLogger/YApplicationLog.h"

#include "YFileTools/YFileToolsV2.h"

#include "YLogger/YLogger.h"
#include "YOSHelper/YOSHelper.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
wchar_t const* const kTags[] = {
    L"$UserDataDir", L"$AllUsersDataDir", L"$AppDir", L"$ProgramName", L"$Version", L"$Date", L"$Count"};

void ReplaceAll(std::wstring& text, std::wstring const& tag, std::wstring const& value)
{
    std::size_t pos = 0;
    while ((pos = text.find(tag, pos)) != std::wstring::npos)
    {
        text.replace(pos, tag.size(), value);
        pos += value.size();
    }
}

// A value placed inside one path component: no delimiters, no "..".
std::wstring ComponentSafe(std::wstring value)
{
    for (auto& c : value)
        if (c == L'/' || c == L'\\')
            c = L'_';
    if (value == L".." || value == L".")
        value = L"_";
    return value;
}

std::wstring ValidName(std::wstring path)
{
    for (auto& c : path)
    {
        if (c == L'\\')
            c = L'/';
        else if (c < 0x20 || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|' || c == L'?' || c == L'*')
            c = L'_';
    }
    return path;
}

std::wstring LocalDate()
{
    tzset();
    std::time_t const now = std::time(nullptr);
    std::tm tm{};
    if (!localtime_r(&now, &tm))
        return std::wstring();
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return YLogFile::FromUtf8(text);
}

std::wstring AppDir()
{
    char buffer[PATH_MAX + 1];
    ssize_t const n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0)
        return std::wstring();
    std::string path(buffer, static_cast<std::size_t>(n));
    std::size_t const slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::wstring();
    return YLogFile::FromUtf8(path.substr(0, slash));
}

std::string Utf8(std::wstring const& text)
{
    return YLogFile::ToUtf8(text);
}

std::string DirOf(std::string const& path)
{
    std::size_t const slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Anything at the name, a dangling link included, takes the number.
bool Taken(std::wstring const& name)
{
    struct stat st;
    return ::lstat(Utf8(name).c_str(), &st) == 0;
}

std::wstring Numbered(std::wstring name, unsigned long long n)
{
    ReplaceAll(name, L"$Count", std::to_wstring(n));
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

namespace
{
// A data folder of the system helpers without its trailing delimiter.
std::wstring FolderWithoutDelimiter(std::wstring dir)
{
    while (dir.size() > 1 && (dir.back() == L'/' || dir.back() == L'\\'))
        dir.pop_back();
    return dir;
}
} // namespace

std::wstring YApplicationLog::AllUsersDataDir()
{
    return FolderWithoutDelimiter(YOSHelper::GetAllUsersDataDirW());
}

std::wstring YApplicationLog::UserDataDir()
{
    return FolderWithoutDelimiter(YOSHelper::GetCurrentUserDataDirW());
}

std::wstring YApplicationLog::ResolveTemplate(std::wstring const& nameTemplate, std::wstring const& programName,
                                              YVersion const& version)
{
    std::wstring text = nameTemplate;
    struct Folder
    {
        wchar_t const* tag;
        std::wstring (*value)();
    };
    Folder const folders[] = {
        {L"$UserDataDir", &UserDataDir}, {L"$AllUsersDataDir", &AllUsersDataDir}, {L"$AppDir", &AppDir}};
    for (auto const& folder : folders)
    {
        if (text.find(folder.tag) == std::wstring::npos)
            continue;
        std::wstring const value = folder.value();
        if (value.empty() || value == L"/" || value == L"\\")
            return std::wstring();
        ReplaceAll(text, folder.tag, value);
    }
    ReplaceAll(text, L"$ProgramName", ComponentSafe(programName));
    ReplaceAll(text, L"$Version", ComponentSafe(L"v" + version.ToWStr(false)));
    ReplaceAll(text, L"$Date", LocalDate());
    return ValidName(text);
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

    std::wstring const name = ResolveTemplate(nameTemplate, programName, version);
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
        while (Taken(Numbered(name, n)))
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
        if ((opt == E_OO_AppendLast || opt == E_OO_OverwriteLastIfClean) && !Taken(file))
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

    // The folder is made and checked from its root, one component at a time, never through a link: every component
    // is root's or this user's and changeable by nobody else, so the names below it stay where they were checked.
    std::string const dir = DirOf(Utf8(counted && exclusive ? Numbered(name, n) : file));
    YFileToolsV2::ISafeFolder folder;
    if (!YFileToolsV2::OpenSafeFolder(FromUtf8(dir.empty() ? std::string(".") : dir), true, folder))
        return false;

    bool opened = false;
    if (exclusive)
    {
        // Another process may take a number between the search and the creation: take the next one.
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
    std::string const path = IsOpen() ? m_Path : std::string();
    // Inside the logger's own delivery the detach would wait for itself: it is left to a later
    // StopListening, Listen or the destructor; the closed file drops the lines meanwhile.
    if (!m_Observer.IsClosingFromDelivery())
        StopListening();
    YLogFile::Close();
    if (remove && !path.empty() && ::unlink(path.c_str()) != 0 && errno != ENOENT)
        YLogLine(LOG_CH_ERROR) << "Delete file - FAILED - " << FromUtf8(path);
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
    std::size_t const cut = cleanupTemplate.find_last_of(L"\\/");
    std::wstring mask = cut == std::wstring::npos ? cleanupTemplate : cleanupTemplate.substr(cut + 1);
    for (auto const* tag : kTags)
        ReplaceAll(mask, tag, L"*");
    std::wstring folder;
    if (cut != std::wstring::npos)
    {
        folder = ResolveTemplate(cleanupTemplate.substr(0, cut + 1), programName, version);
        if (folder.empty())
            return false;
    }
    std::wstring const pattern = folder + mask;
    if (pattern.empty() || pattern == L"*" || mask.empty())
        return false;

    // Listed, described and deleted through the verified folder only, never by path.
    YFileToolsV2::ISafeFolder safe;
    if (!YFileToolsV2::OpenSafeFolder(folder.empty() ? std::wstring(L".") : folder, false, safe))
        return false;
    return YFileToolsV2::DeleteOldFiles(safe, mask, keep);
}
