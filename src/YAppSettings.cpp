#include "YAppSettings.h"

#include "YFileTools/YFileToolsV2.h"
#include "YLogger/YApplicationLog.h"
#include "YLogger/YLogger.h"
#include "YOSHelper/YOSHelper.h"
#include "YOSHelper/YOSHelper_MSWindows.h"

#include "win32/ForkSafety.h"

#include <mutex>

namespace
{
// The old logs kept when a log is opened (besides the live ones, which are never removed).
constexpr unsigned int kKeptLogs = 20;

// Guards making, opening, replacing, closing and resetting the application log.
platform::ForkSafeMutex g_AppLogLock;

void CloseAppLogLocked()
{
    if (!g_pAppLog)
        return;
    g_pAppLog->Close();
    g_pAppLog.reset();
}

// A child made by fork leaves its parent's log as it is (it neither writes, closes nor deletes it): the child's own
// lines go to a log of its own, opened as a process's first.
void LetGoOfTheParentsLog()
{
    if (!g_pAppLog)
        return;
    g_pAppLog->LetGo();
    g_pAppLog.reset();
}

platform::ForkSafeLock const g_AppLogFork(platform::ForkRank::AppLog, g_AppLogLock, &LetGoOfTheParentsLog);
} // namespace

// Built after g_Logger and before the module's load hook, so the unload work finds them alive.
#define VQ_SETTINGS_INIT __attribute__((init_priority(1100)))

std::string YAppSettingsBase::m_Name VQ_SETTINGS_INIT = "Velquin";
std::wstring YAppSettingsBase::m_NameW VQ_SETTINGS_INIT = L"Velquin";
std::string YAppSettingsBase::m_ExeName VQ_SETTINGS_INIT = "Velquin";
std::wstring YAppSettingsBase::m_ExeNameW VQ_SETTINGS_INIT = L"Velquin";
YVersion YAppSettingsBase::m_YVersion VQ_SETTINGS_INIT;
std::string YAppSettingsBase::m_ID VQ_SETTINGS_INIT = "VQN";
YVersion YAppSettingsBase::m_ResetPrefsBeforeVersion VQ_SETTINGS_INIT(1, 0, 0, 0);
std::wstring YAppSettingsBase::m_SpecialBuildSignature VQ_SETTINGS_INIT;

std::string YAppSettingsStats::m_StatsSendURL VQ_SETTINGS_INIT = "http://logs.velquin.invalid/_stats_in_v2.php";
std::string YAppSettingsStats::m_StatsAuthorizeURL VQ_SETTINGS_INIT = "http://logs.velquin.invalid/_stats_auth.php";
std::string YAppSettingsStats::m_StatsCRCKey VQ_SETTINGS_INIT = "VQ-stats-key-1";
bool YAppSettingsStats::m_SendStats = true;

std::wstring YAppSettingsBrannock::m_BrannockDir VQ_SETTINGS_INIT =
    YOSHelper_MSWindows::GetCurrentUserDataDirW() + L"Dunmere\\Brannock\\";
std::wstring YAppSettingsBrannock::m_BrannockCommonDir VQ_SETTINGS_INIT =
    YOSHelper::GetAllUsersDataDirW() + L"Dunmere\\Brannock\\";

std::string YAppSettingsLog::m_URL VQ_SETTINGS_INIT = "http://logs.velquin.invalid/_logs_in.php";
std::string YAppSettingsLog::m_AuthorizeURL VQ_SETTINGS_INIT = "http://logs.velquin.invalid/_logs_auth.php";
std::wstring YAppSettingsLog::m_FileNameTemplate VQ_SETTINGS_INIT =
    L"$AllUsersDataDir\\Dunmere\\$ProgramName\\Logs\\Log_$Date_$Count.txt";
std::wstring YAppSettingsLog::m_FileNameCleanTemplate VQ_SETTINGS_INIT =
    L"$AllUsersDataDir\\Dunmere\\$ProgramName\\Logs\\Log_*.txt";
bool YAppSettingsLog::m_SendErrors = true;

std::unique_ptr<YApplicationLog> g_pAppLog VQ_SETTINGS_INIT;

void OpenAppLog(bool keepIfOpen)
{
    std::lock_guard<platform::ForkSafeMutex> guard(g_AppLogLock);
    if (!g_pAppLog)
        g_pAppLog = std::make_unique<YApplicationLog>();
    if (g_pAppLog->IsStarted())
    {
        if (keepIfOpen)
            return;
        CloseAppLogLocked();
        g_pAppLog = std::make_unique<YApplicationLog>();
    }

    YAppSettingsBase::m_YVersion.Clear();
    YVersion productVersion;
    if (!YFileToolsV2::GetFileVersion(YFileToolsV2::GetModuleFileNameA(), YAppSettingsBase::m_YVersion, productVersion))
        YAppSettingsBase::m_YVersion.Clear();
    g_pAppLog->SetKeepLogWithoutErrors(false);
    // A child made by fork makes its file at its first error or warning (a child that logs neither leaves none), and
    // takes its name and times from the zone its parent noted, never from the C library's zone code.
    if (platform::InForkedChild())
        g_pAppLog->ArmLog(YAppSettingsBase::m_ExeNameW, YAppSettingsBase::m_YVersion,
                          YAppSettingsLog::m_FileNameTemplate, YApplicationLog::E_OO_New, kKeptLogs,
                          YAppSettingsLog::m_FileNameCleanTemplate);
    else
    {
        YApplicationLog::CleanupOldFiles(kKeptLogs, YAppSettingsBase::m_ExeNameW, YAppSettingsBase::m_YVersion,
                                         YAppSettingsLog::m_FileNameCleanTemplate);
        g_pAppLog->OpenLog(YAppSettingsBase::m_ExeNameW, YAppSettingsBase::m_YVersion,
                           YAppSettingsLog::m_FileNameTemplate, YApplicationLog::E_OO_New, false);
    }
    g_pAppLog->Listen(&g_Logger, LOG_CH_INFO | LOG_CH_WARNING | LOG_CH_ERROR | LOG_CH_NOTE | LOG_CH_USER_ERROR);
}

void CloseAppLog()
{
    std::lock_guard<platform::ForkSafeMutex> guard(g_AppLogLock);
    CloseAppLogLocked();
}

bool IsAppLogOpen()
{
    std::lock_guard<platform::ForkSafeMutex> guard(g_AppLogLock);
    return g_pAppLog && g_pAppLog->IsStarted();
}
