// A VCL stream whose bytes are those of a YBuffer, with a switch that stops further reads and writes.
#pragma once

#include "YBuffer/YBuffer.h"
#include "YThreadTools/YThreadTools.h"
#include "vcl/TStream.h"

class YBufferVCLStreamAdapter : public TStream
{
public:
    YBufferVCLStreamAdapter(YBuffer* pBuffer, bool deleteBuffer);
    ~YBufferVCLStreamAdapter() override;

    using TStream::Read;
    using TStream::Write;

    std::int64_t GetSize() override;
    void SetSize(std::int32_t newSize) override;
    // 0 leaves the buffer as it is.
    void SetSize(std::int64_t newSize) override;
    // A count of 0 or less moves nothing; a buffer error becomes EReadError / EWriteError with its message.
    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(void const* buffer, std::int32_t count) override;
    // A target before the start is refused (-1) and nothing moves.
    std::int32_t Seek(std::int32_t offset, std::uint16_t origin) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

    virtual void Clear();
    virtual std::int64_t Tell();

    void Abort();
    bool IsAborted();
    YBuffer* GetBuffer() const;

private:
    long long BaseOf(unsigned int origin);

    YThreadTools::ITLock m_Lock;
    YBuffer* m_pBuffer;
    bool m_bDeleteBuffer;
    bool m_bAborted = false;
};
