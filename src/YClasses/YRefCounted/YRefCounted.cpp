/*
 * Counts references to an object and deletes it when the last one is released. A new object starts
 * at 1, so its creator already owns a reference and must release it or hand it to a holder that
 * adopts it. YRefCounted changes its count with interlocked calls and may be shared between
 * threads; YSimpleRefCounted uses plain arithmetic and must stay on one thread. With
 * m_DelOnRelease clear the count still falls to 0, but the owner destroys the object.
 */
#include "YRefCounted/YRefCounted.h"

#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"
#include "exceptions/YException.h"

#include "win32/Sync.h"

#include <typeinfo>

namespace
{
char const* const kSource = "YClasses\\YRefCounted\\YRefCounted";

YException Assertion(char const* condition, char const* function, unsigned int line)
{
    // the caller's site
    return YException(std::string("Assertion FAILED - ") + condition, function, kSource, line);
}

void AlertZero(char const* prefix, char const* typeName, void const* pointer)
{
    YLogLine(LOG_CH_ERROR) << prefix << typeName << " - " << YStringTools::ToHexWStr(pointer, false, L"0x");
}
} // namespace

YRefCounted::YRefCounted(bool bDelOnRelease) : m_Deleted(false), m_RefCount(1), m_DelOnRelease(bDelOnRelease) {}

// Destructors are noexcept by default; without noexcept(false) the throw below would end the
// program instead of reaching a handler.
YRefCounted::~YRefCounted() noexcept(false)
{
    if (m_Deleted)
        throw Assertion("!m_Deleted", "~YRefCounted", 288);
    m_Deleted = true;
}

std::int64_t YRefCounted::AddRef() const
{
    return ::InterlockedIncrement(&m_RefCount);
}

std::int64_t YRefCounted::Use() const
{
    return AddRef();
}

std::int64_t YRefCounted::Release() const
{
    if (m_Deleted)
        throw Assertion("!m_Deleted", "Release", 17);
    // Exchanging 0 for 0 changes nothing and serves as an atomic read. A release at zero is logged
    // and answered with 0, so the count is not driven below zero.
    if (::InterlockedCompareExchange(&m_RefCount, 0, 0) == 0)
    {
        // The class is polymorphic, so typeid gives the name of the derived class that was
        // released too often.
        AlertZero("YRefCounted release - ALERT - already ZERO - ", typeid(*this).name(), this);
        return 0;
    }
    LONG const count = ::InterlockedDecrement(&m_RefCount);
    if (count == 0)
    {
        // After the delete no member may be touched, which is why a literal 0 is returned.
        if (m_DelOnRelease)
            delete this;
        return 0;
    }
    if (count < 0)
        throw Assertion("count > 0", "Release", 54);
    return count;
}

// Drops the count to zero regardless of who still holds references. With m_DelOnRelease set, other
// holders are left with dangling pointers, so the caller must know that none remain in use.
void YRefCounted::ForceRelease() const
{
    ::InterlockedExchange(&m_RefCount, 0);
    if (m_DelOnRelease)
        delete this;
}

std::int64_t YRefCounted::GetRefCount() const
{
    // The value is a snapshot; another thread may change the count before the caller looks at it.
    return ::InterlockedCompareExchange(&m_RefCount, 0, 0);
}

std::int64_t YRefCounted::GetUseCount() const
{
    return GetRefCount();
}

YSimpleRefCounted::YSimpleRefCounted(bool bDelOnRelease)
    : m_Deleted(false), m_RefCount(1), m_DelOnRelease(bDelOnRelease)
{
}

// Takes nothing from the source: a copy starts as a new object.
YSimpleRefCounted::YSimpleRefCounted(YSimpleRefCounted const&) : m_Deleted(false), m_RefCount(1), m_DelOnRelease(true)
{
}

YSimpleRefCounted::~YSimpleRefCounted() noexcept(false)
{
    if (m_Deleted)
        throw Assertion("!m_Deleted", "~YSimpleRefCounted", 154);
    m_Deleted = true;
}

std::int64_t YSimpleRefCounted::AddRef() const
{
    return ++m_RefCount;
}

std::int64_t YSimpleRefCounted::Use() const
{
    return AddRef();
}

std::int64_t YSimpleRefCounted::Release() const
{
    if (m_Deleted)
        throw Assertion("!m_Deleted", "Release", 178);
    if (m_RefCount == 0)
    {
        AlertZero("YSimpleRefCounted release - ALERT - already ZERO - ", typeid(*this).name(), this);
        return 0;
    }
    // The last reference is handled apart so that the count is already 0 when the destructor runs.
    if (m_RefCount == 1)
    {
        m_RefCount = 0;
        if (m_DelOnRelease)
            delete this;
        return 0;
    }
    return --m_RefCount;
}

void YSimpleRefCounted::ForceRelease() const
{
    m_RefCount = 0;
    if (m_DelOnRelease)
        delete this;
}

std::int64_t YSimpleRefCounted::GetRefCount() const
{
    return m_RefCount;
}

std::int64_t YSimpleRefCounted::GetUseCount() const
{
    return GetRefCount();
}

bool YSimpleRefCounted::GetDelOnRelease() const
{
    return m_DelOnRelease;
}
