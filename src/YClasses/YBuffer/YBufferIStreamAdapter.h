// A buffer over a caller's COM stream: stream-position mode asks the stream where it stands, counting mode counts
// the bytes read itself. The size is asked of the stream or stored.
#pragma once

#include "YBuffer/YBuffer.h"
#include "YThreadTools/YThreadTools.h"
#include "com/ObjIdl.h"

class YBufferIStreamAdapter : public YBuffer
{
public:
    // attach: take over a reference the caller holds; streamMode: offsets and size come from the stream.
    YBufferIStreamAdapter(IStream* pStream, bool attach, bool streamMode);
    // Offsets as streamMode says; the size is the given number.
    YBufferIStreamAdapter(IStream* pStream, bool attach, bool streamMode, unsigned long long size);
    ~YBufferIStreamAdapter() override;

    using YBuffer::Read;

    // Reads exactly count bytes; a short read throws code 25 after counting what was delivered.
    YBuffer& Read(void* pData, unsigned long long count) override;
    YBuffer& Read(YBuffer& destination, unsigned long long count) override;
    // Writes exactly count bytes; a short write throws code 33.
    YBuffer& Write(void const* pData, unsigned long long count) override;
    YBuffer& WriteFill(unsigned char value, unsigned long long count) override;
    YBuffer& Write(YBuffer& source) override;
    YBuffer& Write(YBuffer& source, unsigned long long count) override;
    unsigned long long CurrentOffset() const override;
    YBuffer& Seek(unsigned long long base, unsigned long long offset) override;
    unsigned long long Size() const override;
    bool SetSize(unsigned long long size) override;
    YBuffer& Clear() override;
    YBuffer& Flush() override;

    // Everything from the current position to the stream's end into the destination, 1 MiB at a time.
    virtual YBuffer& ReadLeftover(YBuffer& destination);
    // Reads at most count bytes; returns what the stream delivered.
    virtual unsigned long long ReadPvt(void* pData, unsigned long long count);

private:
    [[noreturn]] void Fail(char const* logText, HRESULT hr, char const* message, char const* function,
                           unsigned int line) const;

    mutable YThreadTools::ITLock m_Lock;
    IStream* m_pStream = nullptr;
    bool m_bStreamOffset = false;
    unsigned long long m_Offset = 0;
    bool m_bStreamSize = false;
    unsigned long long m_Size = 0;
};
