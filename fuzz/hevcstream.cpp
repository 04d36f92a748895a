// libFuzzer target for the HEVC item stream: the first byte picks the length size, the rest are an item's
// length-prefixed units. The copying and the in-place conversion must agree on what is well formed; the parameter
// sets of the bytes, as they are and converted, are read for their coded size.
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YHeicItemStream.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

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
