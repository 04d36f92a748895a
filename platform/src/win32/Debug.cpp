#include "win32/Debug.h"

#include <cstdio>
#include <fstream>
#include <mutex>

namespace
{
std::mutex& HookLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

platform::DebugOutputHook& Hook()
{
    static platform::DebugOutputHook* hook = new platform::DebugOutputHook;
    return *hook;
}

// UTF-8 of a wide text; code points outside Unicode become U+FFFD.
std::string ToUtf8(std::wstring const& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text)
    {
        auto cp = static_cast<std::uint32_t>(wc);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        if (cp < 0x80)
            out += static_cast<char>(cp);
        else if (cp < 0x800)
        {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        else if (cp < 0x10000)
        {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Wide text of UTF-8; a byte that starts no valid sequence stands for itself.
std::wstring FromUtf8(char const* text)
{
    std::wstring out;
    auto const* p = reinterpret_cast<unsigned char const*>(text);
    while (*p)
    {
        unsigned char lead = *p;
        int extra = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? (lead < 0xF0 ? 2 : -1) : lead >= 0xC2 ? 1 : 0;
        if (lead < 0x80 || extra <= 0)
        {
            out += static_cast<wchar_t>(lead);
            ++p;
            continue;
        }
        std::uint32_t cp = lead & (0x3F >> extra);
        int i = 1;
        for (; i <= extra; ++i)
        {
            if ((p[i] & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        bool shortest = (extra == 2 && cp >= 0x800) || (extra == 3 && cp >= 0x10000) || extra == 1;
        if (i <= extra || !shortest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        {
            out += static_cast<wchar_t>(lead);
            ++p;
            continue;
        }
        out += static_cast<wchar_t>(cp);
        p += extra + 1;
    }
    return out;
}
} // namespace

BOOL IsDebuggerPresent()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.compare(0, 10, "TracerPid:") == 0)
        {
            for (char c : line.substr(10))
                if (c >= '1' && c <= '9')
                    return TRUE;
            return FALSE;
        }
    }
    return FALSE;
}

void OutputDebugStringW(LPCWSTR text)
{
    std::wstring value = text ? std::wstring(text) : std::wstring();
    platform::DebugOutputHook hook;
    {
        std::lock_guard<std::mutex> guard(HookLock());
        hook = Hook();
    }
    if (hook)
        hook(value);
    if (IsDebuggerPresent())
    {
        std::string bytes = ToUtf8(value);
        std::fwrite(bytes.data(), 1, bytes.size(), stderr);
        std::fflush(stderr);
    }
}

void OutputDebugStringA(LPCSTR text)
{
    std::wstring value = FromUtf8(text ? text : "");
    OutputDebugStringW(value.c_str());
}

namespace platform
{
DebugOutputHook SetDebugOutputHook(DebugOutputHook hook)
{
    std::lock_guard<std::mutex> guard(HookLock());
    DebugOutputHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}
} // namespace platform
