// libFuzzer target for the HEVC item stream: the first byte picks the length size, the rest are an item's
// length-prefixed units. The copying and the in-place conversion must agree on what is well formed, by bytes and
// counts and with the whole walk (parameter sets, slice segment headers, SEI messages), refusing for the same reason
// with the same tables taken and the same slice segments found; and a stream they take holds one start code per unit
// (the zero bytes a unit ends in, dropped by the copy and left in place, make none), so every decoder splits it where
// its units were; the parameter sets of the bytes, as they are and converted, are read for their coded size.
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YHeicItemStream.h"
#include "exceptions/YException.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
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

// The tables an item of up to 4096 x 4096 may build.
constexpr std::uint64_t LargestPicture = (4096ull + 128) * (4096ull + 128);

// Whether the copy and the in-place conversion take the units under the check, why not, the stream each made, the
// tables each took and where the slice segments each found begin.
struct ITaken
{
    bool m_Copied = true;
    bool m_Converted = true;
    std::string m_CopyRefusal;
    std::string m_ConversionRefusal;
    YMemoryBuffer m_Stream;
    std::vector<unsigned char> m_InPlace;
    YHeicItemStream::ITableWork m_CopyWork{LargestPicture};
    YHeicItemStream::ITableWork m_ConversionWork{LargestPicture};
    std::vector<std::uint64_t> m_CopyStarts;
    std::vector<std::uint64_t> m_ConversionStarts;
};

std::vector<std::uint64_t> Starts(YHeicItemStream::IUnitCheck const& units)
{
    YHeicItemStream::ICodedPicture const* picture = units.Picture();
    return picture ? picture->m_Starts : std::vector<std::uint64_t>();
}

// What the call throws; false when it throws. A unit past the end of the item is told in words of each path's own.
template <class Call> bool Taken(Call const& call, std::string& refusal)
{
    try
    {
        call();
        return true;
    }
    catch (YBuffer::IException&)
    {
        refusal = "(past the end)";
    }
    catch (YException& e)
    {
        refusal = e.Message();
    }
    catch (...)
    {
        refusal = "(not a YException)";
    }
    return false;
}

// whole: the whole check, its tables taken from the given; otherwise bytes and counts.
void Take(std::vector<unsigned char> const& units, unsigned lengthSize, bool whole, ITaken& taken)
{
    auto const check = [whole](YHeicItemStream::ITableWork& work) {
        return whole ? YHeicItemStream::IUnitCheck(work) : YHeicItemStream::IUnitCheck::BytesAndCounts();
    };
    taken.m_Copied = Taken(
        [&] {
            YHeicItemStream::IUnitCheck units0 = check(taken.m_CopyWork);
            YHeicItemStream::AppendUnits(units.data(), units.size(), lengthSize, taken.m_Stream, units0);
            taken.m_CopyStarts = Starts(units0);
        },
        taken.m_CopyRefusal);
    if (lengthSize != 4)
        return;
    taken.m_InPlace = units;
    taken.m_Converted = Taken(
        [&] {
            YHeicItemStream::IUnitCheck units0 = check(taken.m_ConversionWork);
            YHeicItemStream::ToStartCodes(taken.m_InPlace.data(), taken.m_InPlace.size(), units0);
            taken.m_ConversionStarts = Starts(units0);
        },
        taken.m_ConversionRefusal);
    if (taken.m_Copied != taken.m_Converted || taken.m_CopyRefusal != taken.m_ConversionRefusal ||
        taken.m_CopyWork.Taken() != taken.m_ConversionWork.Taken() || taken.m_CopyStarts != taken.m_ConversionStarts)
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
    auto counted = std::make_unique<ITaken>();
    auto read = std::make_unique<ITaken>();
    Take(units, lengthSize, false, *counted);
    Take(units, lengthSize, true, *read);
    // The walk refuses more, never less.
    if (read->m_Copied && !counted->m_Copied)
        std::abort();
    std::uint64_t const count = counted->m_Copied ? UnitCount(data + 1, size - 1, lengthSize) : 0;
    if (counted->m_Copied && StartCodes(counted->m_Stream.GetData(), counted->m_Stream.Size()) != count)
        std::abort();
    if (lengthSize != 4)
        return 0;
    // Every unit of the copy but the first and the parameter sets is one byte shorter.
    if (counted->m_Copied && counted->m_Stream.Size() > units.size())
        std::abort();
    if (counted->m_Converted)
    {
        if (StartCodes(counted->m_InPlace.data(), counted->m_InPlace.size()) != count)
            std::abort();
        YHeicItemStream::CodedSize(counted->m_InPlace.data(), counted->m_InPlace.size(), width, height);
    }
    return 0;
}
