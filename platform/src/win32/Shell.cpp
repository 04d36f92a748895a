/*
 * Keeps shell change notices in process memory: SHChangeNotify raises a count and overwrites the
 * last notice, and the two platform functions read them back. One mutex covers both values, so
 * they always match.
 */
#include "win32/Shell.h"

#include "win32/ForkSafety.h"

#include <mutex>

namespace
{
std::mutex g_NoticeLock;
unsigned long long g_NoticeCount = 0;
platform::ShellNotice g_LastNotice;
platform::ForkSafeLock const g_NoticeFork(platform::ForkRank::ShellNotices, g_NoticeLock);
} // namespace

void SHChangeNotify(LONG eventId, UINT flags, LPCVOID item1, LPCVOID item2)
{
    std::lock_guard<std::mutex> guard(g_NoticeLock);
    ++g_NoticeCount;
    g_LastNotice = platform::ShellNotice{eventId, flags, item1, item2};
}

namespace platform
{
unsigned long long ShellNoticeCount()
{
    std::lock_guard<std::mutex> guard(g_NoticeLock);
    return g_NoticeCount;
}

bool LastShellNotice(ShellNotice& notice)
{
    std::lock_guard<std::mutex> guard(g_NoticeLock);
    // Before the first notice, the caller's structure is left untouched.
    if (g_NoticeCount == 0)
        return false;
    notice = g_LastNotice;
    return true;
}
} // namespace platform
