// A buffer over memory: an owned block that grows with writes, or a read-only view of someone else's bytes.
#pragma once

#include "YBuffer/YBuffer.h"

class YMemoryBuffer : public YBuffer
{
public:
    YMemoryBuffer();
    explicit YMemoryBuffer(unsigned long long extensionSize);
    // attach: a read-only view of the caller's bytes; otherwise an owned copy (offset at its end).
    YMemoryBuffer(void const* pData, unsigned long long count, bool attach);
    YMemoryBuffer(YMemoryBuffer const& other);
    YMemoryBuffer(YBuffer const& other);
    ~YMemoryBuffer() override;

    using YBuffer::Compare;
    using YBuffer::Read;
    using YBuffer::Write;

    YBuffer& Read(void* pData, unsigned long long count) override;
    YBuffer& Read(YBuffer& destination, unsigned long long count) override;
    YBuffer& Write(void const* pData, unsigned long long count) override;
    YBuffer& WriteFill(unsigned char value, unsigned long long count) override;
    YBuffer& Write(YBuffer& source) override;
    YBuffer& Write(YBuffer& source, unsigned long long count) override;
    unsigned long long CurrentOffset() const override;
    // A writer's seek: a target beyond the capacity grows the buffer (new bytes zeroed).
    YBuffer& Seek(unsigned long long base, unsigned long long offset) override;
    unsigned long long Size() const override;
    bool SetSize(unsigned long long size) override;
    YBuffer& Clear() override;
    bool Compare(void const* pData, unsigned long long count) override;
    YBuffer& Flush() override;
    YBuffer& operator=(YBuffer const& other) override;

    virtual YMemoryBuffer& operator=(YMemoryBuffer const& other);
    virtual bool SetSizeEx(unsigned long long size, bool force);
    virtual void ClearNoFree();
    virtual void Burn(bool clear);

    void Init();
    bool Extend(unsigned long long size, bool force);
    void SetExtensionSize(unsigned long long step);
    // Hands the block to the caller (null for a view); release it with FreeMemoryBufferBytes.
    unsigned char* GetBytesOwnership();
    static void FreeMemoryBufferBytes(void* pData);

    // Direct access to the bytes (null when there is no block).
    unsigned char const* GetData() const { return m_pData; }
    unsigned char* GetData() { return m_bReadOnly ? nullptr : m_pData; }
    unsigned long long GetCapacity() const { return m_Capacity; }
    bool IsReadOnly() const { return m_bReadOnly; }

private:
    void RefuseReadOnly(char const* function) const;
    void ZeroRange(unsigned long long from, unsigned long long to);
    void CopyFrom(YBuffer& source);

    unsigned char* m_pData = nullptr;
    unsigned long long m_Offset = 0;
    unsigned long long m_Capacity = 0;
    unsigned long long m_Size = 0;
    unsigned long long m_ExtensionSize = 1024;
    bool m_bExternal = false;
    bool m_bReadOnly = false;
};
