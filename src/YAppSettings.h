// Built-in application settings and the module's shared application log.
#pragma once

#include "YVersion/YVersion.h"

#include <memory>
#include <string>

class YApplicationLog;

class YAppSettingsBase
{
public:
    static std::string m_Name;
    static std::wstring m_NameW;
    static std::string m_ExeName;
    static std::wstring m_ExeNameW;
    static YVersion m_YVersion;
    static std::string m_ID;
    static YVersion m_ResetPrefsBeforeVersion;
    static std::wstring m_SpecialBuildSignature;
};

// Usage statistics upload settings; nothing in this module uploads anything.
class YAppSettingsStats
{
public:
    static std::string m_StatsSendURL;
    static std::string m_StatsAuthorizeURL;
    static std::string m_StatsCRCKey;
    static bool m_SendStats;
};

class YAppSettingsLog
{
public:
    static std::string m_URL;
    static std::string m_AuthorizeURL;
    static std::wstring m_FileNameTemplate;
    static std::wstring m_FileNameCleanTemplate;
    static bool m_SendErrors;
};

// Data folders of a sibling product.
class YAppSettingsBrannock
{
public:
    static std::wstring m_BrannockDir;
    static std::wstring m_BrannockCommonDir;
};

// The module's one application log; made and opened by OpenAppLog.
extern std::unique_ptr<YApplicationLog> g_pAppLog;

// Makes the log when there is none and opens a new log file listening to g_Logger (in a child made by fork, arms the
// log: its file is made at its first line). With keepIfOpen an open log stays as it is; otherwise it is closed and
// replaced. All work on g_pAppLog runs under one module lock.
void OpenAppLog(bool keepIfOpen);
// Closes and destroys the application log, if there is one.
void CloseAppLog();
// True when an application log exists and its file is open (in a child made by fork: or armed, to be made at its first
// line).
bool IsAppLogOpen();
