#include "exceptions/ErrorDialog.h"

#include "YLogger/YLogger.h"
#include "win32/Dialog.h"

namespace
{
template <class Char> Char const* OrEmpty(Char const* text)
{
    static Char const empty[1] = {0};
    return text != nullptr ? text : empty;
}

template <class Char> void ShowBasic(Char const* text)
{
    YLogLine(LOG_CH_INFO) << "GUI Show error dialog basic - " << text;
    if constexpr (sizeof(Char) == 1)
        MessageBoxA(nullptr, text, "Error", MB_TOPMOST | MB_ICONERROR);
    else
        MessageBoxW(nullptr, text, L"Error", MB_TOPMOST | MB_ICONERROR);
    YLogLine(LOG_CH_INFO) << "Error dialog closed";
}

template <class Char> void Show(Char const* text)
{
    YLogLine(LOG_CH_INFO) << "GUI Show error dialog - " << text;
    ShowBasic(text);
    YLogLine(LOG_CH_INFO) << "Error dialog closed";
}
} // namespace

// The window takes no part: the box has no owner.
void ShowErrorDialog(wchar_t const* text, void*)
{
    Show(OrEmpty(text));
}

void ShowErrorDialog(char const* text, void*)
{
    Show(OrEmpty(text));
}

void ShowErrorDialogBasic(wchar_t const* text)
{
    ShowBasic(OrEmpty(text));
}

void ShowErrorDialogBasic(char const* text)
{
    ShowBasic(OrEmpty(text));
}
