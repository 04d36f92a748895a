#include "YLogger/YApplicationLog.h"

#include "YLogger/YLogger.h"

#include "YFileTools/YFileToolsV2.h"
#include "win32/Sync.h"

#include <deque>

// The folder of the log files, opened from its root without following links and checked once (this user's own,
// changeable by nobody else, and so every folder on the way unless it is sticky); the files are then looked up,
// created, opened and deleted through it, never by path.
class YApplicationLog::ILogFolder
{
public:
    // The folder of a file with its trailing delimiter; "." for a bare name.
    static std::wstring Of(std::wstring const& file)
    {
        std::wstring const folder = YFileToolsV2::ExtractFilePath(file, true, L'\\');
        return folder.empty() ? std::wstring(L".") : folder;
    }

    // Opens the folder of a file unless it is the one open.
    bool OpenFor(std::wstring const& file, bool create)
    {
        std::wstring const folder = Of(file);
        if (m_Folder.IsOpen() && folder == m_Path)
            return true;
        m_Folder.Close();
        m_Path = folder;
        return YFileToolsV2::OpenSafeFolder(folder, create, m_Folder, m_Quiet);
    }

    // Quiet: a folder that cannot be opened logs no line.
    void SetQuiet(bool quiet) { m_Quiet = quiet; }

    // Marks the log's open file live: no cleanup of old logs removes it while it is open.
    static void MarkLive(HANDLE file) { YFileToolsV2::ISafeFolder::MarkLive(file); }
    // Lets go of the part of the mark that a file system may keep after the file is closed, as its owner closes it.
    static void UnmarkLive(HANDLE file) { YFileToolsV2::ISafeFolder::UnmarkLive(file); }

    // Anything at the name, a link or a folder included.
    bool Has(std::wstring const& file)
    {
        YFileToolsV2::ISafeFolder::Entry entry;
        return OpenFor(file, false) && m_Folder.Describe(Leaf(file), entry);
    }

    // A new file (exclusive, owner only, never through a link), live before another process can see it;
    // ERROR_FILE_EXISTS when the name is taken, ERROR_ALREADY_EXISTS when it was taken from the file once named.
    HANDLE CreateNew(std::wstring const& file)
    {
        return OpenFor(file, true) ? m_Folder.CreateNewLiveFile(Leaf(file)) : INVALID_HANDLE_VALUE;
    }

    // An existing regular file, never through a link.
    HANDLE OpenExisting(std::wstring const& file)
    {
        return OpenFor(file, false) ? m_Folder.OpenExistingFile(Leaf(file)) : INVALID_HANDLE_VALUE;
    }

    // Removes the name of the log open at `file` while it is still open and held here (another holder keeps it).
    bool RemoveOwn(std::wstring const& file, HANDLE open)
    {
        return OpenFor(file, false) && YFileToolsV2::FileDelete(m_Folder, Leaf(file), open);
    }

    void Close()
    {
        m_Folder.Close();
        m_Path.clear();
    }

private:
    static std::wstring Leaf(std::wstring const& file) { return YFileToolsV2::ExtractFileName(file, L'\\'); }

    YFileToolsV2::ISafeFolder m_Folder;
    std::wstring m_Path;
    bool m_Quiet = false;
};

// What an armed log needs until its file is made: names with their folders resolved, the header's figures, the lines
// held back.
struct YApplicationLog::IArmed
{
    // The lines held back, the newest within this many bytes.
    static constexpr std::size_t kHeldBytes = 64 * 1024;

    std::wstring m_Folder;       // of the log, with its delimiter
    std::wstring m_NameTemplate; // the file name's template, without a folder
    IEOpenOptions m_Option = E_OO_New;
    unsigned int m_Keep = 0;
    std::wstring m_CleanupFolder; // empty: no cleanup
    std::wstring m_CleanupMask;
    IHeaderFacts m_Header;
    std::deque<std::string> m_Held;
    std::size_t m_HeldBytes = 0;
    unsigned long long m_Dropped = 0;

    void Hold(std::string const& line)
    {
        m_Held.push_back(line);
        m_HeldBytes += line.size();
        while (m_HeldBytes > kHeldBytes && !m_Held.empty())
        {
            m_HeldBytes -= m_Held.front().size();
            m_Held.pop_front();
            ++m_Dropped;
        }
    }
};

namespace
{
std::atomic<void (*)(std::wstring const&)> g_NamedHook{nullptr};

std::wstring Numbered(std::wstring name, unsigned long long n)
{
    std::wstring const tag = L"$Count";
    std::wstring const value = std::to_wstring(n);
    for (std::size_t pos = name.find(tag); pos != std::wstring::npos; pos = name.find(tag, pos + value.size()))
        name.replace(pos, tag.size(), value);
    return name;
}

// The folder a template names (its tags replaced), with its delimiter; "" when it names none, false when it names
// one that resolves to nothing.
bool FolderOf(std::wstring const& programName, YVersion const& version, std::wstring const& fileTemplate,
              std::wstring& folder)
{
    folder = YFileToolsV2::ExtractFilePath(fileTemplate, true, L'\\');
    if (folder.empty())
        return true;
    folder = YFileToolsV2::GetFileNameFromTemplate(programName, version, folder);
    return !folder.empty();
}

// The files of old logs: the folder and the mask of the cleanup's template; false when it names none.
bool CleanupTarget(std::wstring const& programName, YVersion const& version, std::wstring const& cleanupTemplate,
                   std::wstring& folder, std::wstring& mask)
{
    mask = YFileToolsV2::RemFileNameTemplateTags(YFileToolsV2::ExtractFileName(cleanupTemplate, L'\\'), L"*", false);
    if (!FolderOf(programName, version, cleanupTemplate, folder))
        return false;
    std::wstring const pattern = folder + mask;
    return !(pattern.empty() || pattern == L"*" || mask.empty());
}
} // namespace

YApplicationLog::YApplicationLog()
    : m_KeepLogWithoutErrors(true), m_BadlyClosed(false), m_ProgramLanguage("Unknown"), m_pLogger(nullptr),
      m_pFolder(new ILogFolder), m_Armed(false), m_ArmedBy(0)
{
}

YApplicationLog::~YApplicationLog()
{
    StopListening();
    if (Finish())
        ILogFolder::UnmarkLive(m_File.Handle());
    YLogFile::LetGo();
}

bool YApplicationLog::OpenLog(std::string const& programName, YVersion const& version, std::wstring const& nameTemplate,
                              IEOpenOptions option, bool bNoHeaderIfBadlyClosed)
{
    return OpenLog(FromUtf8(programName), version, nameTemplate, option, bNoHeaderIfBadlyClosed);
}

bool YApplicationLog::OpenLog(std::wstring const& programName, YVersion const& version,
                              std::wstring const& nameTemplate, IEOpenOptions option, bool bNoHeaderIfBadlyClosed)
{
    if (IsStarted())
        return false;
    m_ProgramName = programName;
    m_Version = version;
    m_VersionText = L"v" + version.ToWStr(true);

    std::wstring const name = YFileToolsV2::GetFileNameFromTemplate(programName, version, nameTemplate);
    if (name.empty())
        return false;
    return MakeFile(name, option, bNoHeaderIfBadlyClosed, nullptr, false);
}

bool YApplicationLog::ArmLog(std::wstring const& programName, YVersion const& version, std::wstring const& nameTemplate,
                             IEOpenOptions option, unsigned int keep, std::wstring const& cleanupTemplate)
{
    if (IsStarted())
        return false;
    m_ProgramName = programName;
    m_Version = version;
    m_VersionText = L"v" + version.ToWStr(true);

    auto armed = std::make_unique<IArmed>();
    if (!FolderOf(programName, version, nameTemplate, armed->m_Folder))
        return false;
    armed->m_NameTemplate = YFileToolsV2::ExtractFileName(nameTemplate, L'\\');
    armed->m_Option = option;
    armed->m_Keep = keep;
    if (!CleanupTarget(programName, version, cleanupTemplate, armed->m_CleanupFolder, armed->m_CleanupMask))
        armed->m_CleanupFolder.clear();
    armed->m_Header = GatherHeader(m_ProgramName, m_VersionText);
    m_pArmed = std::move(armed);
    m_ArmedBy = ::GetCurrentProcessId();
    m_Armed = true;
    return true;
}

bool YApplicationLog::WriteLine(std::string const& line, bool alerts)
{
    // Held back until the first error or warning, in the process that armed it (a child made by fork from inside a
    // delivery finds its parent's and writes nothing).
    if (m_pArmed && !IsOpen() && m_ArmedBy == ::GetCurrentProcessId())
    {
        if (!alerts)
        {
            m_pArmed->Hold(line);
            return true;
        }
        if (!MakeArmed())
            return false;
    }
    return YLogFile::WriteLine(line, alerts);
}

bool YApplicationLog::MakeArmed()
{
    std::unique_ptr<IArmed> const armed = std::move(m_pArmed);
    if (!armed->m_CleanupFolder.empty())
    {
        YFileToolsV2::ISafeFolder folder;
        if (YFileToolsV2::OpenSafeFolder(ILogFolder::Of(armed->m_CleanupFolder + armed->m_CleanupMask), false, folder,
                                         true))
            YFileToolsV2::DeleteOldFiles(folder, armed->m_CleanupMask, armed->m_Keep, true);
    }
    std::wstring const name =
        armed->m_Folder + YFileToolsV2::GetFileNameFromTemplate(m_ProgramName, m_Version, armed->m_NameTemplate);
    m_pFolder->SetQuiet(true);
    bool const made = MakeFile(name, armed->m_Option, false, &armed->m_Header, true);
    m_pFolder->SetQuiet(false);
    if (made)
    {
        if (armed->m_Dropped > 0)
            AddLine("(" + std::to_string(armed->m_Dropped) + " earlier lines left out)");
        for (std::string const& held : armed->m_Held)
            Add(held);
        return true;
    }
    // Armed again at the next opening, as a log whose file could not be made is opened again.
    m_pFolder->Close();
    m_Armed = false;
    return false;
}

bool YApplicationLog::MakeFile(std::wstring const& name, IEOpenOptions option, bool bNoHeaderIfBadlyClosed,
                               IHeaderFacts const* header, bool quiet)
{
    m_BadlyClosed = false;
    ILogFolder& folder = *m_pFolder;
    folder.Close();
    auto const closedGracefully = [&folder](std::wstring const& file) {
        HANDLE const h = folder.OpenExisting(file);
        return h == INVALID_HANDLE_VALUE || WasClosedGracefully(h, file);
    };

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
        while (folder.Has(Numbered(name, n)))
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
                if (closedGracefully(last))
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
        if ((opt == E_OO_AppendLast || opt == E_OO_OverwriteLastIfClean) && !folder.Has(file))
            opt = E_OO_OverwriteLast;
        if (opt == E_OO_OverwriteLastIfClean)
        {
            if (closedGracefully(file))
                opt = E_OO_OverwriteLast;
            else
            {
                m_BadlyClosed = true;
                opt = E_OO_AppendLast;
            }
        }
    }

    if (!folder.OpenFor(counted && exclusive ? Numbered(name, n) : file, true))
        return false;

    auto const fresh = static_cast<YGenericFile::IEOpenMode>(
        YGenericFile::IE_OpenMode_Read | YGenericFile::IE_OpenMode_Write | YGenericFile::IE_OpenMode_Overwrite);
    bool opened = false;
    if (exclusive)
    {
        // Another process may take a number between the search and the creation, and anything at a name (a folder,
        // a dangling link) keeps it: take the next one. A file named and then taken from its name is made again a few
        // times at most; any other failure ends the making.
        constexpr unsigned kNamesLost = 3;
        unsigned lost = 0;
        for (unsigned long long tries = 0; tries < 10000; ++tries, ++n)
        {
            file = Numbered(name, n);
            HANDLE const h = folder.CreateNew(file);
            if (h != INVALID_HANDLE_VALUE)
            {
                Named(file);
                opened = Attach(h, file, fresh, false);
                break;
            }
            DWORD const error = ::GetLastError();
            if (error != ERROR_FILE_EXISTS && (error != ERROR_ALREADY_EXISTS || ++lost == kNamesLost))
                break;
        }
    }
    else
    {
        HANDLE h = folder.OpenExisting(file);
        bool const existing = h != INVALID_HANDLE_VALUE;
        if (existing)
            ILogFolder::MarkLive(h);
        else if (opt == E_OO_OverwriteLast && ::GetLastError() == ERROR_FILE_NOT_FOUND)
        {
            h = folder.CreateNew(file);
            if (h != INVALID_HANDLE_VALUE)
                Named(file);
        }
        if (h != INVALID_HANDLE_VALUE)
        {
            opened = opt == E_OO_OverwriteLast ? Attach(h, file, fresh, existing)
                                               : Attach(h, file, YGenericFile::IE_OpenMode_Update, false);
        }
    }
    if (!opened)
    {
        if (quiet)
            return false;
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
    return header != nullptr ? WriteHeader(*header) : AddHeader(m_ProgramName, m_VersionText);
}

void YApplicationLog::SetNamedHook(void (*hook)(std::wstring const& file))
{
    g_NamedHook = hook;
}

void YApplicationLog::Named(std::wstring const& file)
{
    if (auto const hook = g_NamedHook.load())
        hook(file);
}

void YApplicationLog::Close()
{
    bool const remove = !m_KeepLogWithoutErrors && m_ErrorCount == 0 && m_WarningCount == 0;
    std::wstring const path = GetFileName();
    // Inside the logger's own delivery the detach would wait for itself: it is left to a later
    // StopListening, Listen or the destructor; the closed file drops the lines meanwhile.
    if (!m_Observer.IsClosingFromDelivery())
        StopListening();
    m_Armed = false;
    m_pArmed.reset();
    // A log without errors goes while it is still open and held here: no cleanup takes it meanwhile, and no new log its
    // name. Another process's file (a parent's) is only let go.
    bool const owned = Finish();
    if (owned && remove && !path.empty())
        m_pFolder->RemoveOwn(path, m_File.Handle());
    if (owned)
        ILogFolder::UnmarkLive(m_File.Handle());
    YLogFile::LetGo();
    m_pFolder->Close();
}

void YApplicationLog::LetGo()
{
    StopListening();
    m_KeepLogWithoutErrors = true;
    m_Armed = false;
    m_pArmed.reset();
    YLogFile::LetGo();
    m_pFolder->Close();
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
    std::wstring folder, mask;
    if (!CleanupTarget(programName, version, cleanupTemplate, folder, mask))
        return false;
    YFileToolsV2::ISafeFolder folderOfLogs;
    if (!YFileToolsV2::OpenSafeFolder(ILogFolder::Of(folder + mask), false, folderOfLogs))
        return false;
    return YFileToolsV2::DeleteOldFiles(folderOfLogs, mask, keep);
}
