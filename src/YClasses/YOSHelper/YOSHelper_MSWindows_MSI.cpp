/*
 * Runs installer programs and msiexec as child processes and waits for them to finish. The methods
 * check files and arguments first, then start the program; unpacking and extracting are tried up
 * to ten times, installing and uninstalling once. Those last two have msiexec write a log in the
 * temporary folder, copy the error lines from it into the program's own log on failure, and then
 * delete it. For the msiexec methods ConvertMSIError turns exit codes into the E_MSI values
 * returned.
 */
#include "YOSHelper/YOSHelper_MSWindows.h"

#include "YBuffer/YFileBuffer.h"
#include "YFileTools/YFileToolsV2.h"
#include "YLogger/YLogger.h"
#include "YOSHelper/YOSHelper_MSWindows_Internal.h"
#include "exceptions/LogException.h"
#include "win32/ChildProcess.h"
#include "win32/File.h"
#include "win32/Sync.h"

#include <deque>
#include <string>

namespace
{
using H = YOSHelper_MSWindows;

// "(" code ") " name.
std::wstring CodePart(int code)
{
    return L"(" + std::to_wstring(code) + L") " + H::DefErrorMessage(static_cast<DWORD>(code));
}

// The spawn functions join arguments with spaces and add no quotes, so a path such as C:\My Files
// would otherwise arrive as two arguments. Text supplied by a caller has to pass HasQuote first.
std::wstring Quoted(std::wstring const& text)
{
    return L"\"" + text + L"\"";
}

// A quotation mark would end the quoted argument early and let the text add arguments of its own.
bool HasQuote(std::wstring const& text)
{
    return text.find(L'"') != std::wstring::npos;
}

// Only writes the log line; the caller must still return without starting the program.
void RefuseQuoted(char const* operation, std::wstring const& text)
{
    YLogLine(LOG_CH_ERROR) << operation << " - FAILED - quotation mark in argument - " << text;
}

// Waits for the program; its exit code, or -1 when it cannot be started.
template <class... Args> int Run(wchar_t const* program, Args const&... args)
{
    // The program is given twice, as the file to start and as the child's first argument. The
    // typed null pointer ends the variable argument list and must stay last. This variant searches
    // PATH, which is why plain "msiexec" is enough.
    return static_cast<int>(::_wspawnlp(_P_WAIT, program, program, args.c_str()..., static_cast<wchar_t*>(nullptr)));
}

// Like Run, but uses the given path as it stands, without a PATH search.
template <class... Args> int RunPath(std::wstring const& program, Args const&... args)
{
    return static_cast<int>(
        ::_wspawnl(_P_WAIT, program.c_str(), program.c_str(), args.c_str()..., static_cast<wchar_t*>(nullptr)));
}

// The installer's log in the temporary folder, created empty, exclusively and private to this user before the
// run, as other users share the folder.
std::wstring CreateLogFile(wchar_t const* base)
{
    std::wstring const path = H::GetTempDirW() + base;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        // Picking a free name and creating the file are two steps, so another process can take the
        // name in between.
        std::wstring const candidate = YFileToolsV2::MakeFileNameUnique(path, L"", L".log", 10000, false);
        if (candidate.empty())
            break;
        DWORD const code = platform::CreatePrivateFile(candidate);
        if (code == ERROR_SUCCESS)
            return candidate;
        // Only a name that was just taken is worth another attempt; any other error would come
        // back, so the loop ends and the result is empty.
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
            break;
    }
    return std::wstring();
}

void DeleteLog(std::wstring const& log)
{
    // An empty path means that no log was created.
    if (!log.empty() && YFileToolsV2::FileExists(log))
        YFileToolsV2::DeleteFileW(log);
}
} // namespace

// True only when the installer ends with exit code 0. The one-second pause after each failed
// attempt adds up to about ten seconds before it gives up.
bool YOSHelper_MSWindows::UnpackMSIInstaller(std::wstring const& installer, std::wstring const& destination, bool quiet)
{
    try
    {
        if (!YFileToolsV2::FileExists(installer))
        {
            YLogLine(LOG_CH_ERROR) << "Unpack installer - FAILED - file not found - " << installer;
            return false;
        }
        if (!YFileToolsV2::CreateDirectoryList(destination))
        {
            YLogLine(LOG_CH_ERROR) << "Unpack installer - FAILED - create dest dir - " << destination;
            return false;
        }
        if (HasQuote(destination))
        {
            RefuseQuoted("Unpack installer", destination);
            return false;
        }
        int code = -1;
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            // The installer is itself the program here, so its path goes to RunPath unquoted and
            // only the destination needs quotes.
            code = quiet ? RunPath(installer, std::wstring(L"/qn"), std::wstring(L"/quiet"), std::wstring(L"/extract"),
                                   Quoted(destination))
                         : RunPath(installer, std::wstring(L"/extract"), Quoted(destination));
            if (code == 0)
            {
                // A named object, so that the retry count can be added to the same line; success
                // on the third attempt reports 2 retries.
                YLogLine line(LOG_CH_INFO);
                line << "Unpack installer - OK - " << installer;
                if (attempt > 0)
                    line << " - retries - " << attempt;
                return true;
            }
            YLogLine(LOG_CH_INFO) << "Unpack installer - FAILED - " << installer << " - error - " << CodePart(code)
                                  << " - retries - " << attempt;
            ::Sleep(1000);
        }
        // Reached after ten failures; code holds the exit code of the last one.
        YLogLine(LOG_CH_ERROR) << "Unpack installer - FAILED - " << CodePart(code);
    }
    catch (...)
    {
        // the unit's source name, not this file's
        ::LogCurrentException(LOG_CH_ERROR, false, "UnpackMSIInstaller", YOSHelperInternal::kSourceFile, __LINE__);
    }
    return false;
}

int YOSHelper_MSWindows::InstallMSIPackage(std::wstring const& package, bool quiet, bool repair)
{
    // Stays the answer when the argument is refused or an exception comes before the exit code is
    // converted.
    int result = E_MSI_Other;
    // Declared outside the try block so that the log is also deleted after an exception.
    std::wstring log;
    try
    {
        if (!YFileToolsV2::FileExists(package))
        {
            YLogLine(LOG_CH_ERROR) << "Install package - FAILED - file not found - " << package;
            return E_MSI_FileNotFound;
        }
        if (HasQuote(package))
        {
            RefuseQuoted("Install package", package);
            return result;
        }
        log = CreateLogFile(L"installLog");
        // /i installs the package; /f repairs one that is installed, with the letters after it
        // choosing what is renewed.
        std::wstring const mode = repair ? L"/fvomus" : L"/i";
        // Both forms forbid a restart by the installer and ask for a verbose log; they differ in
        // how much the user sees.
        int const code = quiet ? Run(L"msiexec", mode, Quoted(package), std::wstring(L"/norestart"),
                                     std::wstring(L"/quiet"), std::wstring(L"/qn"), std::wstring(L"/L*V"), Quoted(log))
                               : Run(L"msiexec", mode, Quoted(package), std::wstring(L"/passive"),
                                     std::wstring(L"/norestart"), std::wstring(L"/L*V"), Quoted(log));
        result = ConvertMSIError(code);
        // Relies on the order of the E_MSI values: those up to and including E_MSI_RebootRequired
        // do not count as failures, so a new failure value must be placed above it.
        if (result > E_MSI_RebootRequired)
        {
            YLogLine(LOG_CH_ERROR) << "Install package - FAILED - "
                                   << YFileToolsV2::ExtractFileNameNoExt(package, L'\\') << " - error - "
                                   << CodePart(code);
            // Has to run before DeleteLog below removes the file.
            ExtractMSILogInfos(log);
        }
    }
    catch (...)
    {
        // the unit's source name, not this file's
        ::LogCurrentException(LOG_CH_ERROR, false, "InstallMSIPackage", YOSHelperInternal::kSourceFile, __LINE__);
    }
    DeleteLog(log);
    return result;
}

// Works like InstallMSIPackage, but product goes to msiexec while displayName is used for log
// lines alone and so needs no check for quotes.
int YOSHelper_MSWindows::UninstallMSIPackage(std::wstring const& product, std::wstring const& displayName, bool quiet)
{
    int result = E_MSI_Other;
    std::wstring log;
    try
    {
        if (HasQuote(product))
        {
            RefuseQuoted("Uninstall package", product);
            return result;
        }
        log = CreateLogFile(L"uninstallLog");
        YLogLine(LOG_CH_INFO) << "Uninstall package... - " << displayName;
        int const code =
            quiet ? Run(L"msiexec", std::wstring(L"/uninstall"), Quoted(product), std::wstring(L"/quiet"),
                        std::wstring(L"/norestart"), std::wstring(L"/qn"), std::wstring(L"/L*V"), Quoted(log))
                  : Run(L"msiexec", std::wstring(L"/uninstall"), Quoted(product), std::wstring(L"/passive"),
                        std::wstring(L"/norestart"), std::wstring(L"/L*V"), Quoted(log));
        result = ConvertMSIError(code);
        // The same order of values matters here: a result that asks for a restart is logged as OK.
        if (result > E_MSI_RebootRequired)
        {
            YLogLine(LOG_CH_ERROR) << "Uninstall package - FAILED - " << displayName << " - error - " << CodePart(code);
            ExtractMSILogInfos(log);
        }
        else
            YLogLine(LOG_CH_INFO) << "Uninstall package - OK";
    }
    catch (...)
    {
        // the unit's source name, not this file's
        ::LogCurrentException(LOG_CH_ERROR, false, "UninstallMSIPackage", YOSHelperInternal::kSourceFile, __LINE__);
    }
    DeleteLog(log);
    return result;
}

// Uses msiexec's administrative mode, /a, which unpacks the files to the target folder without
// installing the product. E_MSI_NotStarted is returned when a check fails before the first run.
int YOSHelper_MSWindows::ExtractMSIPackage(std::wstring const& package, std::wstring const& destination, bool quiet)
{
    int result = E_MSI_NotStarted;
    try
    {
        if (!YFileToolsV2::FileExists(package))
        {
            YLogLine(LOG_CH_ERROR) << "Extract package - FAILED - file not found - " << package;
            return E_MSI_NotStarted;
        }
        if (!YFileToolsV2::CreateDirectoryList(destination))
        {
            YLogLine(LOG_CH_ERROR) << "Extract package - FAILED - create dest dir - " << destination;
            return E_MSI_NotStarted;
        }
        if (HasQuote(package) || HasQuote(destination))
        {
            RefuseQuoted("Extract package", HasQuote(package) ? package : destination);
            return E_MSI_NotStarted;
        }
        // Only the value is quoted, giving for example TARGETDIR="C:\Out Dir" as a single
        // argument.
        std::wstring const target = L"TARGETDIR=" + Quoted(destination);
        int code = -1;
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            code = quiet ? Run(L"msiexec", std::wstring(L"/quiet"), std::wstring(L"/a"), Quoted(package),
                               std::wstring(L"/qn"), target)
                         : Run(L"msiexec", std::wstring(L"/a"), Quoted(package), std::wstring(L"/qb"), target);
            // Converted on each attempt, so after the loop result belongs to the last run.
            result = ConvertMSIError(code);
            if (code == 0)
                return E_MSI_Success;
            // 1602 is the installer's code for a cancel by the user; another attempt would bring
            // back the dialog just dismissed.
            if (code == 1602)
            {
                YLogLine(LOG_CH_WARNING) << "Extract package - CANCELLED - by user";
                return result;
            }
            YLogLine(LOG_CH_INFO) << "Extract package - FAILED - " << YFileToolsV2::ExtractFileNameNoExt(package, L'\\')
                                  << " - error - " << CodePart(code) << " - retries - " << attempt;
            ::Sleep(1000);
        }
        YLogLine(LOG_CH_ERROR) << "Extract package - FAILED - " << CodePart(code);
    }
    catch (...)
    {
        // the unit's source name, not this file's
        ::LogCurrentException(LOG_CH_ERROR, false, "ExtractMSIPackage", YOSHelperInternal::kSourceFile, __LINE__);
    }
    return result;
}

void YOSHelper_MSWindows::ExtractMSILogInfos(std::wstring const& logPath)
{
    try
    {
        YLogLine(LOG_CH_NOTE) << "Extract MSI log...";
        YFileBuffer buffer;
        buffer.OpenForRead(logPath);
        std::deque<std::wstring> recent;
        std::wstring line;
        while (buffer.CurrentOffset() < buffer.Size())
        {
            buffer.ReadLineLE(0x000A, line);
            // Three spellings are searched as plain text, so a match inside a longer word counts
            // too.
            bool const error = line.find(L"Error") != std::wstring::npos || line.find(L"error") != std::wstring::npos ||
                               line.find(L"ERROR") != std::wstring::npos;
            if (!error)
            {
                // Drops the oldest line before adding one, which keeps the context at five.
                if (recent.size() == 5)
                    recent.pop_front();
                recent.push_back(line);
                continue;
            }
            // Empties the queue while writing, so a context line is not repeated for the next
            // error.
            for (; !recent.empty(); recent.pop_front())
                YLogLine(LOG_CH_INFO, YLogLine::NoTime) << recent.front();
            YLogLine(LOG_CH_INFO, YLogLine::NoTime) << line;
        }
        buffer.Close();
        YLogLine(LOG_CH_NOTE) << "Extract MSI log - OK";
    }
    catch (...)
    {
        // The exception ends here, so an unreadable log does not change the result that the
        // install and uninstall methods return.
        YLogLine(LOG_CH_ERROR, YLogLine::NoTime) << "Silent exception";
        YLogLine(LOG_CH_ERROR, YLogLine::NoTime) << "Extract MSI log - FAILED - error reading log";
        // the unit's source name, not this file's
        ::LogCurrentExceptionRecord(LOG_CH_ERROR, false, "ExtractMSILogInfos", YOSHelperInternal::kSourceFile,
                                    __LINE__);
    }
}
