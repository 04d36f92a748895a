// libFuzzer target for the HEVC item stream: the first byte picks the length size, the rest are an item's
// length-prefixed units. The copying and the in-place conversion must agree on what is well formed, by bytes and
// counts and with the slice segments read, and a stream they take holds one start code per unit (the zero bytes a
// unit ends in, dropped by the copy and left in place, make none), so every decoder splits it where its units were;
// the parameter sets of the bytes, as they are and converted, are read for their coded size.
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

// Whether the copy and the in-place conversion take the units under the check, and the stream each made.
struct ITaken
{
    bool m_Copied = true;
    bool m_Converted = true;
    YMemoryBuffer m_Stream;
    std::vector<unsigned char> m_InPlace;
};

template <class Check>
void Take(std::vector<unsigned char> const& units, unsigned lengthSize, Check const& check, ITaken& taken)
{
    try
    {
        YHeicItemStream::IUnitCheck units0 = check();
        YHeicItemStream::AppendUnits(units.data(), units.size(), lengthSize, taken.m_Stream, units0);
    }
    catch (...)
    {
        taken.m_Copied = false;
    }
    if (lengthSize != 4)
        return;
    taken.m_InPlace = units;
    try
    {
        YHeicItemStream::IUnitCheck units0 = check();
        YHeicItemStream::ToStartCodes(taken.m_InPlace.data(), taken.m_InPlace.size(), units0);
    }
    catch (...)
    {
        taken.m_Converted = false;
    }
    if (taken.m_Copied != taken.m_Converted)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    unsigned const lengthSize = data[0] & 3 ? (data[0] & 3) == 3 ? 4 : data[0] & 3 : 4;
    std::vector<unsigned char> const units(data + 1, data + size);
    // The same bytes read as a start-code stream: the coded size its parameter sets declare.
    std::uint32_t width = 0, height = 0;
    YHeicItemStream::CodedSize(units.data(), units.size(), width, height);
    ITaken counted, read;
    Take(
        units, lengthSize, [] { return YHeicItemStream::IUnitCheck::BytesAndCounts(); }, counted);
    Take(
        units, lengthSize, [] { return YHeicItemStream::IUnitCheck(); }, read);
    // Reading the slice segments refuses more, never less.
    if (read.m_Copied && !counted.m_Copied)
        std::abort();
    std::uint64_t const count = counted.m_Copied ? UnitCount(data + 1, size - 1, lengthSize) : 0;
    if (counted.m_Copied && StartCodes(counted.m_Stream.GetData(), counted.m_Stream.Size()) != count)
        std::abort();
    if (lengthSize != 4)
        return 0;
    // Every unit of the copy but the first and the parameter sets is one byte shorter.
    if (counted.m_Copied && counted.m_Stream.Size() > units.size())
        std::abort();
    if (counted.m_Converted)
    {
        if (StartCodes(counted.m_InPlace.data(), counted.m_InPlace.size()) != count)
            std::abort();
        YHeicItemStream::CodedSize(counted.m_InPlace.data(), counted.m_InPlace.size(), width, height);
    }
    return 0;
}
