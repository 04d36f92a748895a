// The application log: a numbered log file from a name template, an alert line after a bad close, a header,
// the logger's lines, deletion at close of a log without errors or warnings, removal of old logs.
#pragma once

#include "YLogger/YLogFile.h"
#include "YLogger/YLogObserver_YLogFile.h"
#include "YVersion/YVersion.h"

#include <atomic>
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
    // Readies the log without making its file, which is made at the first error or warning line the log receives: its
    // name from the template, the cleanup of old logs (the newest `keep` kept), the header, the lines received before
    // it (the newest 64 KiB of them, with a line saying how many earlier ones were left out), then the line. What takes
    // a lock that comes before the logger's, or logs, is done here (the folders the templates name, the header's
    // figures); that line, delivered under the logger's lock, only dates the name and the header, cleans up and makes
    // the file, logging nothing. How a child made by fork opens its log: one that logs no error and no warning leaves
    // no file.
    bool ArmLog(std::wstring const& programName, YVersion const& version, std::wstring const& nameTemplate,
                IEOpenOptions option, unsigned int keep, std::wstring const& cleanupTemplate);
    // Open, or armed (its file made at its first error or warning).
    bool IsStarted() const { return m_Armed.load() || IsOpen(); }
    // Detaches (deferred when called from the logger's own delivery); a log without errors is deleted while it is still
    // open and held here (ISafeFolder::RemoveOwnFile), then closed.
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

    // What the header says but the date and time, the up time and the time zone, which are read as it is written.
    struct IHeaderFacts
    {
        std::wstring m_Title;  // the program and its version, up to the date
        std::wstring m_System; // from the build date to the antivirus line
        std::wstring m_Paths;  // the program's and the module's paths
    };
    static IHeaderFacts GatherHeader(std::wstring const& programName, std::wstring const& versionText);
    bool AddHeader(std::wstring const& programName, std::wstring const& versionText);
    bool WriteHeader(IHeaderFacts const& facts);
    static void LogMonitors(std::wostringstream& stream);

    static char const* AlertLine() { return "<#ERR>ALERT - Application was not closed properly</#ERR>"; }

    // Called with the name of each new log file as soon as it bears it, before anything is written to it (tests); null
    // for none.
    static void SetNamedHook(void (*hook)(std::wstring const& file));

protected:
    bool WriteLine(std::string const& line, bool alerts) override;

private:
    class ILogFolder;
    struct IArmed;

    // Makes or opens the file of a name resolved from the template ($Count still in it) as the option says, and
    // starts it (the alert line after a bad close, the header). Quiet: no line logged, and a failure left as it is.
    bool MakeFile(std::wstring const& name, IEOpenOptions option, bool bNoHeaderIfBadlyClosed,
                  IHeaderFacts const* header, bool quiet);
    // Makes an armed log's file and writes the lines it held; false when it cannot be made.
    bool MakeArmed();
    static void Named(std::wstring const& file);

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
    // Armed (and not closed since, its file made or not); what its first line needs, until then.
    std::atomic<bool> m_Armed;
    std::unique_ptr<IArmed> m_pArmed;
    unsigned long m_ArmedBy;
};
