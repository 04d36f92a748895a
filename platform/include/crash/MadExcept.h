// Crash-reporter stand-in: reports go to registered handlers, else to the error channel (stderr).
#pragma once

#include "win32/WinTypes.h"

#include <string>
#include <vector>

enum TExceptType
{
    etNormal = 0,
    etFrozen = 1,
    etHidden = 2
};

enum TExceptSource
{
    esManual = 0,
    esAntiFreezeCheck = 1,
    esBcbAbnormalProgramTermination = 2,
    esSysUtilsShowException = 3,
    esApplicationShowException = 4,
    esApplicationHandleException = 5,
    esCGI = 6,
    esISAPI = 7,
    esHttpExtension = 8,
    esIntraweb = 9,
    esTThreadSynchronize = 10,
    esRuntimeError = 11,
    esInitializePackage = 12,
    esExceptProc = 13,
    esSystemExceptionHandler = 14,
    esHidden = 15,
    esThreadFrame = 16,
    esTThreadExecute = 17,
    esUnhandledFilter = 18
};

enum TSyncType
{
    stDontSync = 0,
    stTrySyncCallOnSuccess = 1,
    stAlwaysSync = 2
};

enum TExceptPhase
{
    epNotHandledYet = 0,
    epQuickFiltering = 1,
    epMainPhase = 2,
    epPostProcessing = 3,
    epCompleteReport = 4
};

// One frame of a call stack.
struct TStackItem
{
    void* Addr = nullptr;
    DWORD relAddr = 0;
    std::wstring ModuleName;
    std::wstring UnitName;
    int Line = 0;
    int relLine = 0;
    std::wstring FunctionName;
};

using TStackTrace = std::vector<TStackItem>;

// Named sections of a report.
class IMEFields
{
public:
    virtual ~IMEFields() = default;
    virtual int GetItemCount() const = 0;
    virtual std::wstring GetItem(int index) const = 0;
    virtual std::wstring GetContent(std::wstring const& name) const = 0;
};

// A crash report as handlers see it.
class IMEException
{
public:
    virtual ~IMEException() = default;
    virtual std::wstring GetExceptClass() const = 0;
    virtual std::wstring GetExceptMessage() const = 0;
    virtual TExceptType GetExceptType() const = 0;
    virtual TExceptSource GetSource() const = 0;
    virtual DWORD GetCrashedThreadId() const = 0;
    virtual TStackTrace const& GetCallstack() const = 0;
    virtual IMEFields const& GetBugReportSections() const = 0;
    virtual std::wstring GetBugReport_() const = 0;
};

using TExceptEvent = void (*)(IMEException const& exceptIntf, bool& handled);

bool RegisterExceptionHandler(TExceptEvent handler, TSyncType sync, TExceptPhase phase = epMainPhase);
bool UnregisterExceptionHandler(TExceptEvent handler);

// Builds a report of the exception being handled (if any) with the calling thread's stack and hands it
// to the registered handlers; when none of them handles it, writes it to stderr. Never shows a window.
void HandleException(TExceptType exceptType, void* exceptObject, void* exceptAddr, bool canContinue, DWORD exceptThread,
                     DWORD currentEsp, void* context, TExceptSource source, void* relatedObject, DWORD package,
                     void* preparedBugReport);

// Lets a higher layer name the class and message of exception types this layer does not know.
// The describer runs inside a handler of the current exception; it rethrows and answers true when it knows it.
using TExceptDescriber = bool (*)(std::wstring& exceptClass, std::wstring& message);
void RegisterExceptionDescriber(TExceptDescriber describer);
