#include "crash/MadExcept.h"
#include "win32/PathEdge.h"

#include "vcl/Exception.h"
#include "win32/ForkSafety.h"
#include "win32/Sync.h"
#include "win32/Text.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <exception>
#include <mutex>
#include <typeinfo>
#include <utility>

namespace
{
// Built on first use, so registrations from other units' static initialisers are safe.
struct Registry
{
    std::mutex m_Mutex;
    std::vector<TExceptEvent> m_Handlers;
    std::vector<TExceptDescriber> m_Describers;
};

Registry& TheRegistry()
{
    static Registry* const registry = new Registry(); // outlives every static destructor that may still report
    return *registry;
}

platform::ForkSafeLock const g_RegistryFork(platform::ForkRank::CrashReports, TheRegistry().m_Mutex);
thread_local bool t_Reporting = false;

std::wstring Widen(char const* text)
{
    // Narrow texts are UTF-8; bytes that are not show as replacement characters.
    return text == nullptr ? std::wstring() : platform::Utf8ToUtf32(text);
}

std::string Narrow(std::wstring const& text)
{
    if (text.empty())
        return std::string();
    int const needed = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
    {
        std::string narrow;
        for (wchar_t c : text)
            narrow.push_back(c >= 0 && c < 0x80 ? static_cast<char>(c) : '?');
        return narrow;
    }
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), needed, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(needed - 1));
    return narrow;
}

std::wstring Demangle(char const* name)
{
    if (name == nullptr)
        return std::wstring();
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::wstring text = Widen(status == 0 && plain != nullptr ? plain : name);
    std::free(plain);
    return text;
}

std::wstring Hex(unsigned long long value, int digits)
{
    wchar_t buffer[32];
    std::swprintf(buffer, 32, L"%0*llx", digits, value);
    return buffer;
}

// The class and text of the exception being handled on this thread, if any.
void DescribeCurrent(std::wstring& exceptClass, std::wstring& message)
{
    std::type_info const* type = abi::__cxa_current_exception_type();
    if (type == nullptr)
        return;
    exceptClass = Demangle(type->name());
    std::vector<TExceptDescriber> describers;
    {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> hold(registry.m_Mutex);
        describers = registry.m_Describers;
    }
    try
    {
        throw;
    }
    catch (std::exception const& e)
    {
        message = Widen(e.what());
    }
    catch (Exception const& e)
    {
        message = e.Message;
    }
    catch (...)
    {
        for (TExceptDescriber describer : describers)
        {
            std::wstring cls;
            std::wstring text;
            if (describer(cls, text))
            {
                if (!cls.empty())
                    exceptClass = cls;
                message = text;
                break;
            }
        }
    }
}

TStackTrace CaptureStack(int skip)
{
    void* frames[64];
    int const count = backtrace(frames, 64);
    TStackTrace stack;
    for (int i = skip; i < count; ++i)
    {
        TStackItem item;
        item.Addr = frames[i];
        Dl_info info{};
        if (dladdr(frames[i], &info) != 0)
        {
            if (info.dli_fname != nullptr)
            {
                char const* slash = std::strrchr(info.dli_fname, '/');
                item.ModuleName = Widen(slash != nullptr ? slash + 1 : info.dli_fname);
            }
            if (info.dli_sname != nullptr)
                item.FunctionName = Demangle(info.dli_sname);
            char const* base = static_cast<char const*>(info.dli_saddr != nullptr ? info.dli_saddr : info.dli_fbase);
            if (base != nullptr)
                item.relAddr = static_cast<DWORD>(static_cast<char const*>(frames[i]) - base);
        }
        stack.push_back(std::move(item));
    }
    return stack;
}

class Fields : public IMEFields
{
public:
    void Add(std::wstring name, std::wstring content) { m_Items.emplace_back(std::move(name), std::move(content)); }
    int GetItemCount() const override { return static_cast<int>(m_Items.size()); }
    std::wstring GetItem(int index) const override
    {
        return index >= 0 && index < GetItemCount() ? m_Items[static_cast<std::size_t>(index)].first : std::wstring();
    }
    std::wstring GetContent(std::wstring const& name) const override
    {
        for (auto const& item : m_Items)
            if (item.first == name)
                return item.second;
        return std::wstring();
    }

private:
    std::vector<std::pair<std::wstring, std::wstring>> m_Items;
};

class Report : public IMEException
{
public:
    std::wstring GetExceptClass() const override { return m_Class; }
    std::wstring GetExceptMessage() const override { return m_Message; }
    TExceptType GetExceptType() const override { return m_Type; }
    TExceptSource GetSource() const override { return m_Source; }
    DWORD GetCrashedThreadId() const override { return m_ThreadId; }
    TStackTrace const& GetCallstack() const override { return m_Stack; }
    IMEFields const& GetBugReportSections() const override { return m_Sections; }
    std::wstring GetBugReport_() const override { return m_Text; }

    std::wstring m_Class;
    std::wstring m_Message;
    TExceptType m_Type = etNormal;
    TExceptSource m_Source = esManual;
    DWORD m_ThreadId = 0;
    TStackTrace m_Stack;
    Fields m_Sections;
    std::wstring m_Text;
};

std::wstring FrameText(TStackItem const& item)
{
    return L"0x" + Hex(reinterpret_cast<std::uintptr_t>(item.Addr), 16) + L" +" + std::to_wstring(item.relAddr) + L" " +
           item.ModuleName + L" " + item.FunctionName;
}
} // namespace

bool RegisterExceptionHandler(TExceptEvent handler, TSyncType, TExceptPhase)
{
    if (handler == nullptr)
        return false;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.m_Mutex);
    if (std::find(registry.m_Handlers.begin(), registry.m_Handlers.end(), handler) == registry.m_Handlers.end())
        registry.m_Handlers.push_back(handler);
    return true;
}

bool UnregisterExceptionHandler(TExceptEvent handler)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.m_Mutex);
    auto const found = std::find(registry.m_Handlers.begin(), registry.m_Handlers.end(), handler);
    if (found == registry.m_Handlers.end())
        return false;
    registry.m_Handlers.erase(found);
    return true;
}

void RegisterExceptionDescriber(TExceptDescriber describer)
{
    if (describer == nullptr)
        return;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.m_Mutex);
    if (std::find(registry.m_Describers.begin(), registry.m_Describers.end(), describer) == registry.m_Describers.end())
        registry.m_Describers.push_back(describer);
}

void HandleException(TExceptType exceptType, void*, void*, bool, DWORD, DWORD, void*, TExceptSource source, void*,
                     DWORD, void*)
{
    // A report raised while reporting is dropped rather than recursing.
    if (t_Reporting)
        return;
    t_Reporting = true;
    try
    {
        Report report;
        report.m_Type = exceptType;
        report.m_Source = source;
        report.m_ThreadId = GetCurrentThreadId();
        DescribeCurrent(report.m_Class, report.m_Message);
        report.m_Stack = CaptureStack(1);

        std::wstring stackText;
        for (TStackItem const& item : report.m_Stack)
            stackText += FrameText(item) + L"\n";
        std::wstring const threadSection = L"thread $" + Hex(report.m_ThreadId, 1);
        report.m_Sections.Add(L"exception class", report.m_Class);
        report.m_Sections.Add(L"exception message", report.m_Message);
        report.m_Sections.Add(threadSection, stackText);
        report.m_Text = L"exception class   : " + report.m_Class + L"\nexception message : " + report.m_Message +
                        L"\n\n" + threadSection + L":\n" + stackText;

        std::vector<TExceptEvent> handlers;
        {
            Registry& registry = TheRegistry();
            std::lock_guard<std::mutex> hold(registry.m_Mutex);
            handlers = registry.m_Handlers;
        }
        bool handled = false;
        for (TExceptEvent handler : handlers)
        {
            handler(report, handled);
            if (handled)
                break;
        }
        if (!handled)
        {
            std::string const text = "crash report (not sent anywhere)\n" + Narrow(report.m_Text);
            std::fputs(text.c_str(), stderr);
            std::fflush(stderr);
        }
    }
    catch (...)
    {
        // The reporter never throws into its caller.
    }
    t_Reporting = false;
}
