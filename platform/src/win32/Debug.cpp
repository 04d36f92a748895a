/*
 * Passes debug text to an optional hook and, while a tracer is attached, to stderr as well. The
 * narrow call widens its text and goes through the wide one, so the hook sees both kinds in one
 * form.
 */
#include "win32/Debug.h"

#include "core/Utf.h"
#include "win32/ForkSafety.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

namespace
{
std::mutex& HookLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

platform::ForkSafeLock const g_HookFork(platform::ForkRank::DebugOutput, HookLock());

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
    // Each wchar_t is taken as a whole code point; surrogate pairs are not joined.
    for (wchar_t wc : text)
        core::utf::AppendUtf8(out, static_cast<char32_t>(wc));
    return out;
}

// Wide text of UTF-8; a byte that starts no valid sequence stands for itself.
std::wstring FromUtf8(char const* text)
{
    std::wstring out;
    char const* p = text;
    char const* const end = text + std::strlen(text);
    while (p < end)
    {
        core::utf::Decoded const d = core::utf::DecodeUtf8(p, end);
        // A lone byte 0xE9 becomes U+00E9, and one byte is consumed, so the loop moves on even
        // over malformed input.
        if (d.status == core::utf::Status::ok)
        {
            out += static_cast<wchar_t>(d.value);
            p += d.length;
        }
        else
            out += static_cast<wchar_t>(static_cast<unsigned char>(*p++));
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
        // The kernel writes 0 when nothing traces the process, so one nonzero digit is enough:
        // "120" answers TRUE at its 1.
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
        // Copied so the hook runs without the lock and may call SetDebugOutputHook itself.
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
    // The old hook is handed back so the caller can restore it later.
    DebugOutputHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}
} // namespace platform
