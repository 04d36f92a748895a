// The VCL's abstract byte stream.
#pragma once

#include <cstdint>
#include <vector>

enum TSeekOrigin : std::uint8_t
{
    soBeginning = 0,
    soCurrent = 1,
    soEnd = 2
};

// Origins of the 32-bit Seek.
constexpr std::uint16_t soFromBeginning = 0;
constexpr std::uint16_t soFromCurrent = 1;
constexpr std::uint16_t soFromEnd = 2;

class TStream
{
public:
    using TBytes = std::vector<std::uint8_t>;

    virtual ~TStream();

    virtual std::int64_t GetSize();
    virtual void SetSize(std::int32_t newSize);
    virtual void SetSize(std::int64_t newSize);
    virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
    virtual std::int32_t Write(void const* buffer, std::int32_t count) = 0;
    virtual std::int32_t Seek(std::int32_t offset, std::uint16_t origin);
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin);
    // Dynamic-array forms: count bytes from or to buffer[offset]; the caller keeps the range inside the array.
    virtual std::int32_t Read(TBytes& buffer, std::int32_t offset, std::int32_t count);
    virtual std::int32_t Write(TBytes const& buffer, std::int32_t offset, std::int32_t count);
    virtual std::int64_t Read64(TBytes& buffer, std::int64_t offset, std::int64_t count);
    virtual std::int64_t Write64(TBytes const& buffer, std::int64_t offset, std::int64_t count);

    std::int64_t GetPosition();
    void SetPosition(std::int64_t position);
};
