// libFuzzer target for the HEVC item stream: the first byte picks the length size, the rest are an item's
// length-prefixed units. The copying and the in-place conversion must agree on what is well formed, and a stream they
// take holds one start code per unit, so every decoder splits it where its units were; the parameter sets of the
// bytes, as they are and converted, are read for their coded size.
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YHeicItemStream.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
// How many units a well-formed item's lengths give.
std::uint64_t UnitCount(std::uint8_t const* data, std::uint64_t size, unsigned lengthSize)
{
    std::uint64_t count = 0;
    for (std::uint64_t at = 0; at < size; ++count)
    {
        std::uint64_t length = 0;
        for (unsigned i = 0; i < lengthSize; ++i)
            length = (length << 8) | data[at + i];
        at += lengthSize + length;
    }
    return count;
}

// How many times 00 00 01 occurs in the bytes.
std::uint64_t StartCodes(unsigned char const* data, std::uint64_t size)
{
    std::uint64_t count = 0;
    for (std::uint64_t i = 0; i + 2 < size; ++i)
        count += data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1;
    return count;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    unsigned const lengthSize = data[0] & 3 ? (data[0] & 3) == 3 ? 4 : data[0] & 3 : 4;
    std::vector<unsigned char> units(data + 1, data + size);
    // The same bytes read as a start-code stream: the coded size its parameter sets declare.
    std::uint32_t width = 0, height = 0;
    YHeicItemStream::CodedSize(units.data(), units.size(), width, height);
    bool copied = true;
    YMemoryBuffer stream;
    try
    {
        YHeicItemStream::AppendUnits(units.data(), units.size(), lengthSize, stream);
    }
    catch (...)
    {
        copied = false;
    }
    if (copied && StartCodes(stream.GetData(), stream.Size()) != UnitCount(data + 1, size - 1, lengthSize))
        std::abort();
    if (lengthSize != 4)
        return 0;
    bool converted = true;
    try
    {
        YHeicItemStream::ToStartCodes(units.data(), units.size());
    }
    catch (...)
    {
        converted = false;
    }
    if (copied != converted)
        std::abort();
    if (converted)
        YHeicItemStream::CodedSize(units.data(), units.size(), width, height);
    // Every unit of the copy but the first and the parameter sets is one byte shorter.
    if (copied && stream.Size() > units.size())
        std::abort();
    return 0;
}
