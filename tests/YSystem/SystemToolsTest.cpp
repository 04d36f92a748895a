/*
 * Checks what YSystem reports about the running process and the machine: integrity level, parent,
 * processor counts and real handles. Expected values come from POSIX calls such as geteuid,
 * getppid and sysconf, so the tests do not depend on one user or one machine. Integrity levels go
 * through two steps, from a RID to a level and from the level to its name.
 */
#include "YSystem/YSystem.h"
#include "win32/Process.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

TEST(IntegrityLevel, ThisProcessIsHighForRootAndMediumOtherwise)
{
    YSystem::IEProcIntegriyLevel const level = YSystem::GetProcessIntegrityLevel();
    EXPECT_EQ(::geteuid() == 0 ? YSystem::E_PIL_High : YSystem::E_PIL_Medium, level);
    EXPECT_EQ(::geteuid() == 0 ? L"High" : L"Medium", YSystem::ToStr(level));

    // The 77 shows that a failed call still writes to its output and sets it to 0.
    DWORD rid = 77;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetProcessIntegrityLevel(0x7FFFFFF0u, rid));
    EXPECT_EQ(0u, rid);
}

TEST(IntegrityLevel, LevelsAndNames)
{
    struct Case
    {
        DWORD rid;
        YSystem::IEProcIntegriyLevel level;
        wchar_t const* name;
    };
    Case const cases[] = {
        {0x0000, YSystem::E_PIL_Unknown, L"Unknown"},     {0x1000, YSystem::E_PIL_Low, L"Low"},
        {0x2000, YSystem::E_PIL_Medium, L"Medium"},       {0x2100, YSystem::E_PIL_MediumPlus, L"Medium plus"},
        {0x3000, YSystem::E_PIL_High, L"High"},           {0x4000, YSystem::E_PIL_System, L"System"},
        {0x5000, YSystem::E_PIL_Protected, L"Protected"},
    };
    for (auto const& c : cases)
    {
        EXPECT_EQ(c.level, YSystem::IntegrityLevelOfRID(c.rid));
        EXPECT_EQ(c.name, YSystem::ToStr(c.level));
    }
    EXPECT_EQ(L"Unknown", YSystem::ToStr(YSystem::E_PIL_None));
    // A number cast to the enum gets the fallback name, just like the none value above.
    EXPECT_EQ(L"Unknown", YSystem::ToStr(static_cast<YSystem::IEProcIntegriyLevel>(8)));

    testsupport::LogCapture capture(g_Logger, LOG_CH_ERROR);
    // 0x2010 (8208 in the log line) lies between Medium at 0x2000 and Medium plus at 0x2100. RIDs
    // must match exactly and are not rounded down to the nearest level.
    EXPECT_EQ(YSystem::E_PIL_None, YSystem::IntegrityLevelOfRID(0x2010));
    auto const lines = capture.Bare(LOG_CH_ERROR);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(L"Unknown integrity level value detected - 8208", lines[0]);
}

TEST(ProcessFacts, ParentProcess)
{
    EXPECT_EQ(static_cast<DWORD>(::getppid()), YSystem::GetParentProcessID());
    EXPECT_EQ(0u, YSystem::GetParentProcessID(0x7FFFFFF0u));
}

TEST(CPUInfo, CountsFitTogether)
{
    YSystem::ICPUInfo info;
    ASSERT_TRUE(YSystem::GetCPUInfo(info));
    long const online = ::sysconf(_SC_NPROCESSORS_ONLN);
    // The count stops at 64: a machine with 128 processors online must report 64.
    EXPECT_EQ(static_cast<std::uint32_t>(online > 64 ? 64 : online), info.m_LogicalProcessors);
    EXPECT_GE(info.m_Packages, 1u);
    // Each package has at least one core and each core at least one logical processor, so the
    // three counts can only grow in this order.
    EXPECT_GE(info.m_Cores, info.m_Packages);
    EXPECT_LE(info.m_Cores, info.m_LogicalProcessors);
}

TEST(RealHandles, NameTheThreadThatAskedAndFailForBadHandles)
{
    HANDLE const process = YSystem::GetCurrentProcessHandle(false);
    ASSERT_NE(nullptr, process);
    // GetCurrentProcess returns a pseudo handle. The real one must differ from it and has to be
    // closed by the caller.
    EXPECT_NE(GetCurrentProcess(), process);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(STILL_ACTIVE, code);
    EXPECT_TRUE(CloseHandle(process));

    HANDLE thread = nullptr;
    // The join comes before the handle is read, so there is no race on the variable. The thread
    // has ended by then, yet its handle must still be valid to close.
    std::thread([&] { thread = YSystem::GetCurrentThreadHandle(false); }).join();
    ASSERT_NE(nullptr, thread);
    EXPECT_NE(GetCurrentThread(), thread);
    EXPECT_TRUE(CloseHandle(thread));

    // A value that is no handle gives null rather than being passed through.
    EXPECT_EQ(nullptr, YSystem::ConvertPseudoToRealHandle(reinterpret_cast<HANDLE>(0x7654), false));
}
