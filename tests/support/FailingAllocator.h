// Replaces the global allocation functions of the test executable that includes it (in one source file only), so
// that large requests can be made to fail on the thread that asks for it.
#pragma once

#include <cstdlib>
#include <new>

namespace testsupport
{
namespace failing_allocator
{
// Requests of at least this many bytes fail on the thread that set it; 0: none fail.
inline thread_local std::size_t t_FailFrom = 0;

inline void* Allocate(std::size_t size)
{
    if (t_FailFrom != 0 && size >= t_FailFrom)
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace failing_allocator

// While it lives, requests of at least `from` bytes fail on this thread.
struct FailLargeAllocations
{
    explicit FailLargeAllocations(std::size_t from) { failing_allocator::t_FailFrom = from; }
    ~FailLargeAllocations() { failing_allocator::t_FailFrom = 0; }
};
} // namespace testsupport

void* operator new(std::size_t size)
{
    return testsupport::failing_allocator::Allocate(size);
}
void* operator new[](std::size_t size)
{
    return testsupport::failing_allocator::Allocate(size);
}
void* operator new(std::size_t size, std::nothrow_t const&) noexcept
{
    try
    {
        return testsupport::failing_allocator::Allocate(size);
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
