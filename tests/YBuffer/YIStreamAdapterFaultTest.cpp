/*
 * Makes a buffer throw during Write and checks that YIStreamAdapter answers with an HRESULT,
 * because a C++ exception must not cross a COM call. Lack of memory maps to E_OUTOFMEMORY, and a
 * standard exception or a thrown int maps to E_FAIL.
 */
#include "YBuffer/YIStreamAdapter.h"
#include "YBuffer/YMemoryBuffer.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace
{
// A memory buffer whose writes fail the way a test chooses.
class FailingBuffer : public YMemoryBuffer
{
public:
    enum Kind
    {
        BadAlloc,
        Standard,
        Unknown
    };
    explicit FailingBuffer(Kind kind) : m_Kind(kind) {}
    using YMemoryBuffer::Write;
    // This override would hide the other Write overloads of the base, which is why the
    // using-declaration stands above it.
    YBuffer& Write(void const*, unsigned long long) override
    {
        if (m_Kind == BadAlloc)
            throw std::bad_alloc();
        if (m_Kind == Standard)
            throw std::runtime_error("disk on fire");
        throw 42;
    }

private:
    Kind m_Kind;
};
} // namespace

TEST(YIStreamAdapterFaults, NoExceptionLeavesAComMethod)
{
    struct Case
    {
        FailingBuffer::Kind kind;
        HRESULT expected;
    };
    Case const cases[] = {
        {FailingBuffer::BadAlloc, E_OUTOFMEMORY}, {FailingBuffer::Standard, E_FAIL}, {FailingBuffer::Unknown, E_FAIL}};
    for (Case const& c : cases)
    {
        FailingBuffer buffer(c.kind);
        YIStreamAdapter* s = new YIStreamAdapter(&buffer, false);
        // The value 77 shows that a failed write leaves the caller's count untouched.
        ULONG written = 77;
        EXPECT_EQ(s->Write("abc", 3, &written), c.expected);
        EXPECT_EQ(written, 77u);
        EXPECT_EQ(s->Write(nullptr, 3, &written), STG_E_INVALIDPOINTER);
        unsigned char out[4];
        EXPECT_EQ(s->Read(nullptr, 4, nullptr), STG_E_INVALIDPOINTER);
        EXPECT_EQ(s->Read(out, 4, nullptr), S_OK);
        // Zero means the last reference is gone. The buffer lives on the stack, and the adapter
        // was told with false not to own it.
        EXPECT_EQ(s->Release(), 0u);
    }
}
