/*
 * Counts the process's malloc arenas beyond the main one, and its threads, from glibc's
 * malloc_info report and /proc/self/status; both counts are set only when both could be read.
 */
#include "win32/ThreadHeaps.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace
{
// The arenas glibc reports, the main one included: one "<heap nr=" element each in malloc_info's report.
bool Arenas(DWORD& arenas)
{
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* report = ::open_memstream(&text, &size);
    if (report == nullptr)
        return false;
    bool const written = ::malloc_info(0, report) == 0;
    // The stream's buffer is complete only after fclose, and it must be freed even when writing
    // failed.
    bool const closed = std::fclose(report) == 0;
    DWORD count = 0;
    if (written && closed && text != nullptr)
        for (char const* at = std::strstr(text, "<heap nr="); at != nullptr; at = std::strstr(at + 1, "<heap nr="))
            ++count;
    std::free(text);
    if (count == 0)
        return false;
    arenas = count;
    return true;
}

bool Threads(DWORD& threads)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
        {
            // Skips the eight characters of "Threads:"; strtoul passes over the tab that follows.
            threads = static_cast<DWORD>(std::strtoul(line.c_str() + 8, nullptr, 10));
            return threads != 0;
        }
    return false;
}
} // namespace

bool platform::ThreadHeaps(DWORD& heaps, DWORD& threads)
{
    DWORD arenas = 0, running = 0;
    if (!Arenas(arenas) || !Threads(running))
        return false;
    // Leaves out the main arena. Arenas succeeds only with a count of 1 or more, so this cannot
    // wrap.
    heaps = arenas - 1;
    threads = running;
    return true;
}
