// The one window search that catches, when memory runs out. This executable replaces the global allocation
// functions so that large requests can be made to fail on the thread that asks for it.
#include "YWindowTools/YWindowTools.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

namespace
{
// Requests of at least this many bytes fail on the thread that set it; 0: none fail.
thread_local std::size_t t_FailFrom = 0;

void* Allocate(std::size_t size)
{
    if (t_FailFrom != 0 && size >= t_FailFrom)
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

struct FailLargeAllocations
{
    explicit FailLargeAllocations(std::size_t from) { t_FailFrom = from; }
    ~FailLargeAllocations() { t_FailFrom = 0; }
};
} // namespace

void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
void* operator new(std::size_t size, std::nothrow_t const&) noexcept
{
    try
    {
        return Allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::nothrow_t const& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p, std::nothrow_t const&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::nothrow_t const&) noexcept
{
    std::free(p);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

TEST(WindowToolsOutOfMemory, TitleContainsLogsOneSilentLineAndAnswersNull)
{
    // A class name whose copy cannot be had.
    std::wstring const className(1u << 20, L'c');
    testsupport::LogCapture capture(g_Logger, LOG_CH_ERROR);
    HWND found = reinterpret_cast<HWND>(1);
    {
        FailLargeAllocations const failing(2u << 20);
        found = YWindowTools::FindWindowHandle_TitleContains(className.c_str(), L"t");
    }
    EXPECT_EQ(nullptr, found);
    std::wstring const text = capture.Text(LOG_CH_ERROR);
    std::size_t silent = 0;
    for (std::size_t at = text.find(L"Silent exception"); at != std::wstring::npos;
         at = text.find(L"Silent exception", at + 1))
        ++silent;
    EXPECT_EQ(1u, silent) << text;
    EXPECT_EQ(0u, text.find(L"Silent exception\r\n")) << text;
    EXPECT_NE(std::wstring::npos, text.find(L"[STD Exception - 'std::bad_alloc']")) << text;
    EXPECT_NE(std::wstring::npos, text.find(L"[CatchFunct - FindWindowHandle_TitleContains]")) << text;
    // The catch site's own source file (the build may put a folder before "YClasses").
    std::size_t const file = text.find(L"[CatchFile  - ");
    ASSERT_NE(std::wstring::npos, file) << text;
    std::wstring const catchFile = text.substr(file, text.find(L"]", file) + 1 - file);
    std::wstring const own = L"YClasses\\YWindowTools\\YWindowTools]";
    ASSERT_GE(catchFile.size(), own.size());
    EXPECT_EQ(own, catchFile.substr(catchFile.size() - own.size())) << catchFile;
}
