// Debugger output and small debugging aids: heartbeat thread, pointer registry, debug-event statistics.
#pragma once

#include "YThreadTools/YThreadTools.h"

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

class YDebugTools
{
public:
    static void DebugOutput(std::string const& text);
    static void DebugOutput(std::wstring const& text);
    // No call stack is recorded: always empty.
    static std::wstring GetLastExceptionCallStack();
    // Fills the memory the heap hands out next with a 64-bit pattern (maximum 0: until the heap is exhausted).
    static void InitFreeMemory(unsigned long long value, unsigned long long maxBytes);
    // Sets each byte to the lowest byte of the value.
    static void InitMemory(void const* memory, unsigned long long byteCount, unsigned long long value);

    // A thread that writes the name after a first delay and then every interval, and the end text with the total
    // running time when the object goes (nothing when it goes before the first beat). An interval of 0 counts as
    // 1 ms. Destruction wakes the thread at once and waits for it.
    class IHeartBeat
    {
    public:
        IHeartBeat(std::string const& name, std::string const& endText, unsigned long long firstDelay,
                   unsigned long long interval, unsigned long long beatChannel, unsigned long long endChannel);
        ~IHeartBeat();
        IHeartBeat(IHeartBeat const&) = delete;
        IHeartBeat& operator=(IHeartBeat const&) = delete;

        struct IState;

    private:
        static unsigned int HearbeatThreadProc(void* state);

        std::shared_ptr<IState> m_State;
        std::thread m_Thread;
    };

    // ---- Pointer registry ----
    static void RegisterGlobalPtr(void* address, std::string const& className);
    static void UnregisterGlobalPtr(void* address);
    static void LogGlobalPtrList(bool classesOnly);

    // ---- Debug-event statistics ----
    enum IEDebugEvent : int
    {
        E_DE_SlowLock = 0,
        E_DE_Count // number of events, not an event
    };

    struct IEventKey
    {
        int m_Line = 0;
        std::string m_Function;
        std::string m_File;
        bool operator<(IEventKey const& other) const;
    };

    struct IEventValue
    {
        unsigned long long m_Count = 0;
        long long m_TotalTime = 0;
    };

    using IEventEntry = std::pair<IEventKey, IEventValue>;

    // Counts one occurrence at the location (null texts count as empty); an undefined event is ignored.
    static void StatEvent(IEDebugEvent event, char const* function, char const* file, int line, long long time);
    static void ClearEvent(IEDebugEvent event);
    static void ClearAllEvents();
    static void LogEvent(IEDebugEvent event);
    static void LogAllEvents();
    static std::string ToStr(IEDebugEvent event);
    static bool CompareEventsByCount(IEventEntry const& first, IEventEntry const& second);

    static std::map<void*, std::string> m_PointersMap;
    static YThreadTools::ITLock m_PointerMapLock;
    static std::map<std::string, int> m_ObjctCountMap;
};
