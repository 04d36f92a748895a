// A console for diagnostic output and the colour of the text written to it.
#pragma once

class YWindowsConsole
{
public:
    YWindowsConsole() = default;
    YWindowsConsole(YWindowsConsole const&) = delete;
    YWindowsConsole& operator=(YWindowsConsole const&) = delete;
    // Closes a console that Open opened.
    ~YWindowsConsole();

    // Opens a console of this process and reopens the standard streams on it; nothing when one is open
    // already or none can be made.
    static void Open();
    static void Close();
    static bool IsOpen() { return m_ConsoleOpended; }
    // Attaches to the console of the parent process; the standard streams are left alone.
    static bool AttachToParentConsole();

    // Text colour of the standard output; bright adds the intensity bit.
    static void ColorRed(bool bright);
    static void ColorGreen(bool bright);
    static void ColorBlue(bool bright);
    static void ColorYellow(bool bright);
    static void ColorWhite(bool bright);
    static void ColorPink(bool bright);

private:
    static void SetColor(unsigned short attribute, bool bright);

    static bool m_ConsoleOpended;
};

extern YWindowsConsole g_Console;
