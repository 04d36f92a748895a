// The conversion exports when memory runs out: E_FAIL and the export's own exception record, never another value.
// This executable replaces the global allocation functions so that large requests can be made to fail.
#include "HeicToJPEG.h"
#include "TempFolder.h"
#include "LogCapture.h"
#include "YAppSettings.h"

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

TEST(ExportOutOfMemory, ABadAllocAnswersFailWithTheExportsRecord)
{
    testsupport::TempFolder programData;
    ::setenv("PROGRAMDATA", programData.Path().c_str(), 1);
    // A command line whose copy cannot be had.
    std::wstring wide(2u << 20, L'a');
    std::string narrow(2u << 20, 'a');
    for (bool narrowForm : {false, true})
    {
        SCOPED_TRACE(narrowForm);
        testsupport::LogCapture capture;
        HRESULT result = S_OK;
        {
            FailLargeAllocations const failing(4u << 20);
            result =
                narrowForm ? HeicToJPEG(nullptr, nullptr, &narrow[0], 0) : HeicToJPEGW(nullptr, nullptr, &wide[0], 0);
        }
        EXPECT_EQ(result, E_FAIL);
        if (!narrowForm)
        {
            EXPECT_TRUE(capture.Contains("Silent exception"));
            EXPECT_TRUE(capture.Contains("[CatchFunct - HeicToJPEGW]"));
            EXPECT_TRUE(capture.Contains("[CatchFile  - main]"));
        }
    }
    CloseAppLog();
    ::unsetenv("PROGRAMDATA");
}
