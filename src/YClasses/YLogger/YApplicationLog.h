// The application log: a numbered log file from a name template, an alert line after a bad close, a header,
// the logger's lines, deletion at close of a log without errors or warnings, removal of old logs.
#pragma once

#include "YLogger/YLogFile.h"
#include "YLogger/YLogObserver_YLogFile.h"
#include "YVersion/YVersion.h"

#include <memory>
#include <sstream>
#include <string>

class YLogger;

// Writes narrow (UTF-8) text to a wide stream, converted with YStringTools::SafeStrToWStr (label "stream").
std::wostream& operator<<(std::wostream& stream, std::string const& text);

class YApplicationLog : public YLogFile
{
public:
    enum IEOpenOptions : int
    {
        E_OO_AppendLast = 0,
        E_OO_OverwriteLast = 1,
        E_OO_OverwriteLastIfClean = 2,
        E_OO_New = 3,
        E_OO_NewIfClean = 4
    };

    YApplicationLog();
    ~YApplicationLog() override;

    bool OpenLog(std::wstring const& programName, YVersion const& version, std::wstring const& nameTemplate,
                 IEOpenOptions option, bool bNoHeaderIfBadlyClosed);
    bool OpenLog(std::string const& programName, YVersion const& version, std::wstring const& nameTemplate,
                 IEOpenOptions option, bool bNoHeaderIfBadlyClosed);
    // Detaches (deferred when called from the logger's own delivery), closes, deletes a log without errors.
    void Close() override;
    // Detaches and closes without writing or deleting anything: in a child made by fork, the log is the parent's.
    void LetGo();

    void Listen(YLogger* pLogger, unsigned long long mask);
    void StopListening();

    void SetKeepLogWithoutErrors(bool keep) { m_KeepLogWithoutErrors = keep; }
    bool WasBadlyCosed() const { return m_BadlyClosed; }
    unsigned long long GetBadlyClosedCount() const;
    void SetProgramLanguage(std::wstring const& language);
    std::string const& GetProgramLanguage() const { return m_ProgramLanguage; }

    static bool CleanupOldFiles(unsigned int keep, std::wstring const& programName, YVersion const& version,
                                std::wstring const& cleanupTemplate);

    bool AddHeader(std::wstring const& programName, std::wstring const& versionText);
    static void LogMonitors(std::wostringstream& stream);

    static char const* AlertLine() { return "<#ERR>ALERT - Application was not closed properly</#ERR>"; }

private:
    class ILogFolder;

    bool m_KeepLogWithoutErrors;
    bool m_BadlyClosed;
    std::wstring m_ProgramName;
    std::wstring m_VersionText;
    std::string m_ProgramLanguage;
    YVersion m_Version;
    YLogObserver_YLogFile m_Observer;
    YLogger* m_pLogger;
    // The folder of the open log.
    std::unique_ptr<ILogFolder> m_pFolder;
};
