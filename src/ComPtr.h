// Holds at most one COM reference.
#pragma once

#include <cstddef>
#include <utility>

template <class T> class ComPtr
{
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Adds a reference to p.
    explicit ComPtr(T* p) : m_P(p)
    {
        if (m_P)
            m_P->AddRef();
    }
    ComPtr(ComPtr const& other) : ComPtr(other.m_P) {}
    ComPtr(ComPtr&& other) noexcept : m_P(other.m_P) { other.m_P = nullptr; }
    ~ComPtr() { Reset(); }

    ComPtr& operator=(T* p)
    {
        if (p)
            p->AddRef();
        T* old = m_P;
        m_P = p;
        if (old)
            old->Release();
        return *this;
    }
    ComPtr& operator=(ComPtr const& other) { return *this = other.m_P; }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        if (this != &other)
        {
            Reset();
            m_P = other.m_P;
            other.m_P = nullptr;
        }
        return *this;
    }
    ComPtr& operator=(std::nullptr_t)
    {
        Reset();
        return *this;
    }

    // Takes over the reference that p carries (a freshly constructed object's) without adding one.
    void Attach(T* p)
    {
        T* old = m_P;
        m_P = p;
        if (old)
            old->Release();
    }
    // Gives up the held reference to the caller.
    T* Detach()
    {
        T* p = m_P;
        m_P = nullptr;
        return p;
    }
    void Reset()
    {
        T* old = m_P;
        m_P = nullptr;
        if (old)
            old->Release();
    }
    // Releases what is held and answers the slot for an out parameter.
    T** ReleaseAndGetAddressOf()
    {
        Reset();
        return &m_P;
    }

    T* Get() const { return m_P; }
    T* operator->() const { return m_P; }
    explicit operator bool() const { return m_P != nullptr; }

private:
    T* m_P = nullptr;
};
