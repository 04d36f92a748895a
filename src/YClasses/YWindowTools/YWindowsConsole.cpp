/*
 * Keeps one process-wide console: a single static flag records whether Open made it, and Close
 * acts only while that flag is set. The colour methods share one setter, which replaces the whole
 * text attribute of the standard output. The destructor of the global object closes an opened
 * console at program end.
 */
#include "YWindowTools/YWindowsConsole.h"

#include "YSystem/YSystem.h"
#include "win32/Console.h"

#include <cstdio>

bool YWindowsConsole::m_ConsoleOpended = false;

YWindowsConsole g_Console;

YWindowsConsole::~YWindowsConsole()
{
    Close();
}

void YWindowsConsole::Open()
{
    if (m_ConsoleOpended)
        return;
    if (::AllocConsole() != 1)
        return;
    ::SetConsoleOutputCP(65001);
    platform::ReopenOnConsole("CONIN$", "rb", stdin);
    platform::ReopenOnConsole("CONOUT$", "wb", stdout);
    platform::ReopenOnConsole("CONOUT$", "wb", stderr);
    m_ConsoleOpended = true;
}

void YWindowsConsole::Close()
{
    // A console joined through AttachToParentConsole never sets the flag, so the standard streams
    // stay open in that case.
    if (!m_ConsoleOpended)
        return;
    // Closing the streams first flushes buffered output while the console still exists.
    std::fclose(stdin);
    std::fclose(stdout);
    std::fclose(stderr);
    ::FreeConsole();
    m_ConsoleOpended = false;
}

bool YWindowsConsole::AttachToParentConsole()
{
    DWORD const parent = YSystem::GetParentProcessID();
    if (parent == 0)
        return false;
    return ::AttachConsole(parent) != FALSE;
}

void YWindowsConsole::SetColor(unsigned short attribute, bool bright)
{
    ::SetConsoleTextAttribute(::GetStdHandle(STD_OUTPUT_HANDLE),
                              static_cast<WORD>(bright ? (attribute | FOREGROUND_INTENSITY) : attribute));
}

void YWindowsConsole::ColorRed(bool bright)
{
    SetColor(FOREGROUND_RED, bright);
}

void YWindowsConsole::ColorGreen(bool bright)
{
    SetColor(FOREGROUND_GREEN, bright);
}

void YWindowsConsole::ColorBlue(bool bright)
{
    SetColor(FOREGROUND_BLUE, bright);
}

void YWindowsConsole::ColorYellow(bool bright)
{
    // Red and green together show as yellow.
    SetColor(FOREGROUND_RED | FOREGROUND_GREEN, bright);
}

void YWindowsConsole::ColorWhite(bool bright)
{
    SetColor(FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE, bright);
}

void YWindowsConsole::ColorPink(bool bright)
{
    SetColor(FOREGROUND_RED | FOREGROUND_BLUE, bright);
}
