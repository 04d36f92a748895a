// Self-deleting reference counts and the holder of one reference.
#pragma once

#include "win32/WinTypes.h"

#include <cstdint>

// Shared between threads: the count changes through interlocked operations.
class YRefCounted
{
public:
    explicit YRefCounted(bool bDelOnRelease = true);
    YRefCounted(YRefCounted const&) = delete;
    YRefCounted& operator=(YRefCounted const&) = delete;
    virtual ~YRefCounted() noexcept(false);

    virtual std::int64_t AddRef() const;
    virtual std::int64_t Use() const;
    virtual std::int64_t Release() const;
    virtual void ForceRelease() const;
    virtual std::int64_t GetRefCount() const;
    virtual std::int64_t GetUseCount() const;

private:
    mutable bool m_Deleted;
    mutable LONG m_RefCount;
    bool m_DelOnRelease;
};

// The same for one thread: a plain count.
class YSimpleRefCounted
{
public:
    explicit YSimpleRefCounted(bool bDelOnRelease);
    // Counting state is never copied.
    YSimpleRefCounted(YSimpleRefCounted const&);
    YSimpleRefCounted& operator=(YSimpleRefCounted const&) { return *this; }
    virtual ~YSimpleRefCounted() noexcept(false);

    virtual std::int64_t AddRef() const;
    virtual std::int64_t Use() const;
    virtual std::int64_t Release() const;
    virtual void ForceRelease() const;
    virtual std::int64_t GetRefCount() const;
    virtual std::int64_t GetUseCount() const;
    virtual bool GetDelOnRelease() const;

private:
    mutable bool m_Deleted;
    mutable std::int64_t m_RefCount;
    bool m_DelOnRelease;
};

// Holds one reference to a counted object, or nothing.
template <class T> class YAutoRelease
{
public:
    // With bAddRef clear the holder adopts a reference the caller already owns.
    explicit YAutoRelease(T* pObject = nullptr, bool bAddRef = true) : m_pObject(pObject)
    {
        if (m_pObject && bAddRef)
            m_pObject->AddRef();
    }

    YAutoRelease(YAutoRelease const& other) : m_pObject(nullptr) { Assign(other.m_pObject); }

    // Takes the new reference before letting the old one go, so self-assignment is safe.
    YAutoRelease& operator=(YAutoRelease const& other)
    {
        Assign(other.m_pObject);
        return *this;
    }

    ~YAutoRelease()
    {
        if (m_pObject)
            m_pObject->Release();
    }

    T* Get() const { return m_pObject; }
    T* operator->() const { return m_pObject; }
    T& operator*() const { return *m_pObject; }
    explicit operator bool() const { return m_pObject != nullptr; }

private:
    void Assign(T* pObject)
    {
        if (pObject)
            pObject->AddRef();
        T* old = m_pObject;
        m_pObject = pObject;
        if (old)
            old->Release();
    }

    T* m_pObject;
};
