/*
 * Replaces message boxes with one line on stderr and answers IDOK at once, whatever buttons were
 * asked for. Both entry points turn null strings into empty ones and end in Show; the wide one
 * converts to UTF-8 first.
 */
#include "win32/Dialog.h"

#include "win32/Text.h"

#include <cstdio>
#include <string>

namespace
{
std::string Narrow(LPCWSTR text)
{
    if (text == nullptr || *text == 0)
        return std::string();
    // Length -1 makes the count include the terminating null: "abc" needs 4, and the resize below
    // drops it back to 3.
    int const needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
    {
        std::string narrow;
        for (LPCWSTR p = text; *p != 0; ++p)
            narrow.push_back(*p >= 0 && *p < 0x80 ? static_cast<char>(*p) : '?');
        return narrow;
    }
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), needed, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(needed - 1));
    return narrow;
}

int Show(std::string const& caption, std::string const& text)
{
    std::string const line = "[" + caption + "] " + text + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    SetLastError(ERROR_SUCCESS);
    return IDOK;
}
} // namespace

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT)
{
    return Show(Narrow(caption), Narrow(text));
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT)
{
    return Show(caption != nullptr ? caption : "", text != nullptr ? text : "");
}
