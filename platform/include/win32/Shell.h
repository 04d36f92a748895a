// Shell change notices. There is no shell here: each notice is recorded so tests can see it.
#pragma once

#include "win32/WinTypes.h"

constexpr LONG SHCNE_ASSOCCHANGED = 0x08000000;
constexpr UINT SHCNF_IDLIST = 0x0000;

void SHChangeNotify(LONG eventId, UINT flags, LPCVOID item1, LPCVOID item2);

namespace platform
{
struct ShellNotice
{
    LONG eventId = 0;
    UINT flags = 0;
    LPCVOID item1 = nullptr;
    LPCVOID item2 = nullptr;
};

// Notices recorded since the process started; the last one is copied out when there is one.
unsigned long long ShellNoticeCount();
bool LastShellNotice(ShellNotice& notice);
} // namespace platform
