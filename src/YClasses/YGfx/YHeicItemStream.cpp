#include "YGfx/YHeicItemStream.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YLimits.h"
#include "YMedia/YQT/YHEVCDecoderConfig.h"
#include "exceptions/YException.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using IPictureSize = YHeicItemStream::IPictureSize;

namespace
{
unsigned char const kStartCode[4] = {0, 0, 0, 1};

bool IsParameterSet(unsigned char header)
{
    int const type = (header >> 1) & 63;
    return type >= HEVC_NAL_VPS && type <= HEVC_NAL_PPS;
}

// Where the bytes first hold 00 00 00, 00 00 01 or 00 00 02; size when nowhere. Zero bytes are rare in coded data,
// so they are looked for with memchr.
std::uint64_t StartCodePrefixAt(unsigned char const* data, std::uint64_t size)
{
    if (size < 3)
        return size;
    unsigned char const* const last = data + size - 2; // a prefix begins before it
    unsigned char const* at = data;
    while (at < last)
    {
        at = static_cast<unsigned char const*>(std::memchr(at, 0, static_cast<std::size_t>(last - at)));
        if (!at)
            break;
        if (at[1] != 0)
            at += 2;
        else if (at[2] <= 2)
            return static_cast<std::uint64_t>(at - data);
        else
            at += 3;
    }
    return size;
}

// The kinds of unit an item's stream is counted by, with their bounds.
struct IUnitKind
{
    char const* m_Name;
    std::uint32_t m_Most;
};
IUnitKind const kUnitKinds[] = {{"VPS", YLimits::MaxItemVPS},
                                {"SPS", YLimits::MaxItemSPS},
                                {"PPS", YLimits::MaxItemPPS},
                                {"slice segment", YLimits::MaxItemSliceSegments},
                                {"other", YLimits::MaxItemOtherUnits}};

unsigned KindOf(unsigned char header)
{
    unsigned const type = (header >> 1) & 63;
    if (type < 32)
        return 3;
    return type <= HEVC_NAL_PPS ? type - HEVC_NAL_VPS : 4;
}

std::uint64_t AppendSets(YHEVCDecoderConfig const& config, YBuffer& output, YHeicItemStream::IUnitCheck* units)
{
    std::uint64_t written = 0;
    for (auto type : {HEVC_NAL_VPS, HEVC_NAL_SPS, HEVC_NAL_PPS})
    {
        // The record writes each set behind its own start code.
        YMemoryBuffer set;
        if (config.GetParameterSet(type, set) && set.Size() != 0)
        {
            if (units)
                units->Add(set.GetData() + sizeof(kStartCode), set.Size() - sizeof(kStartCode));
            output.Write(set);
            written += set.Size();
        }
    }
    return written;
}

// Bits of a NAL unit's payload, emulation-prevention bytes dropped; reads past its end fail.
class IBitReader
{
public:
    IBitReader(unsigned char const* data, std::uint64_t size)
    {
        // The size fields of a parameter set lie within its first bytes, however many sub-layers it lists.
        int zeros = 0;
        for (std::uint64_t i = 0; i < size && m_Bytes.size() < kMaxBytes; ++i)
        {
            if (zeros >= 2 && data[i] == 3)
            {
                zeros = 0;
                continue;
            }
            zeros = data[i] == 0 ? zeros + 1 : 0;
            m_Bytes.push_back(data[i]);
        }
    }

    bool Bits(unsigned count, std::uint32_t& value)
    {
        value = 0;
        for (unsigned i = 0; i < count; ++i)
        {
            if (m_At >= m_Bytes.size() * 8)
                return false;
            value = (value << 1) | ((m_Bytes[m_At / 8] >> (7 - m_At % 8)) & 1u);
            ++m_At;
        }
        return true;
    }

    bool Skip(unsigned count)
    {
        std::uint32_t ignored = 0;
        for (; count > 24; count -= 24)
            if (!Bits(24, ignored))
                return false;
        return Bits(count, ignored);
    }

    // Exp-Golomb code of an unsigned value.
    bool UE(std::uint32_t& value)
    {
        unsigned zeros = 0;
        std::uint32_t bit = 0;
        for (;;)
        {
            if (!Bits(1, bit))
                return false;
            if (bit)
                break;
            if (++zeros > 31)
                return false;
        }
        std::uint32_t rest = 0;
        if (!Bits(zeros, rest))
            return false;
        value = static_cast<std::uint32_t>((1ull << zeros) - 1 + rest);
        return true;
    }

private:
    static constexpr std::size_t kMaxBytes = 256;
    std::vector<unsigned char> m_Bytes;
    std::uint64_t m_At = 0;
};

// The sizes a sequence parameter set's payload (behind its two-byte header) gives: the coded picture (false when it
// cannot be read) and, when `shown` comes back set, the picture a decoder delivers: the coded one less its
// conformance window.
bool ReadSPSSize(unsigned char const* payload, std::uint64_t size, IPictureSize& picture, bool& shown)
{
    shown = false;
    IBitReader bits(payload, size);
    std::uint32_t value = 0, subLayers = 0;
    // Parameter set id, sub-layers, temporal nesting.
    if (!bits.Bits(4, value) || !bits.Bits(3, subLayers) || !bits.Bits(1, value) || subLayers > 6)
        return false;
    // profile_tier_level: the general profile and level, then what each sub-layer adds.
    if (!bits.Skip(88 + 8))
        return false;
    bool profile[8] = {}, level[8] = {};
    for (std::uint32_t i = 0; i < subLayers; ++i)
    {
        if (!bits.Bits(1, value))
            return false;
        profile[i] = value != 0;
        if (!bits.Bits(1, value))
            return false;
        level[i] = value != 0;
    }
    if (subLayers > 0 && !bits.Skip(2 * (8 - subLayers)))
        return false;
    for (std::uint32_t i = 0; i < subLayers; ++i)
        if ((profile[i] && !bits.Skip(88)) || (level[i] && !bits.Skip(8)))
            return false;
    std::uint32_t chroma = 0, separatePlanes = 0;
    if (!bits.UE(value) || value > 15 || !bits.UE(chroma) || chroma > 3)
        return false;
    if (chroma == 3 && !bits.Bits(1, separatePlanes))
        return false;
    if (!bits.UE(picture.m_CodedWidth) || !bits.UE(picture.m_CodedHeight))
        return false;
    // The conformance window counts chroma samples: two luma columns (and rows in 4:2:0) each.
    std::uint32_t window = 0;
    if (!bits.Bits(1, window))
        return true;
    std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
    if (window != 0 && (!bits.UE(left) || !bits.UE(right) || !bits.UE(top) || !bits.UE(bottom)))
        return true;
    bool const subsampled = separatePlanes == 0 && (chroma == 1 || chroma == 2);
    std::uint64_t const across = (std::uint64_t(left) + right) * (subsampled ? 2 : 1);
    std::uint64_t const down = (std::uint64_t(top) + bottom) * (separatePlanes == 0 && chroma == 1 ? 2 : 1);
    if (across >= picture.m_CodedWidth || down >= picture.m_CodedHeight)
        return true;
    picture.m_Width = static_cast<std::uint32_t>(picture.m_CodedWidth - across);
    picture.m_Height = static_cast<std::uint32_t>(picture.m_CodedHeight - down);
    shown = true;
    return true;
}
} // namespace

void YHeicItemStream::IUnitCheck::Add(unsigned char const* unit, std::uint64_t size)
{
    ++m_Units;
    if (size == 0)
        Y_THROW("empty NAL unit - unit " + std::to_string(m_Units));
    std::uint64_t const prefix = StartCodePrefixAt(unit, size);
    if (prefix != size)
        Y_THROW("NAL unit holds a start code - unit " + std::to_string(m_Units) + " - byte " + std::to_string(prefix));
    unsigned const kind = KindOf(unit[0]);
    if (++m_Counts[kind] > kUnitKinds[kind].m_Most)
        Y_THROW(std::string("too many NAL units - ") + kUnitKinds[kind].m_Name + " - unit " + std::to_string(m_Units) +
                " - at most " + std::to_string(kUnitKinds[kind].m_Most));
}

std::uint64_t YHeicItemStream::AppendParameterSets(YHEVCDecoderConfig const& config, YBuffer& output)
{
    return AppendSets(config, output, nullptr);
}

std::uint64_t YHeicItemStream::AppendParameterSets(YHEVCDecoderConfig const& config, YBuffer& output, IUnitCheck& units)
{
    return AppendSets(config, output, &units);
}

void YHeicItemStream::AppendUnits(unsigned char const* data, std::uint64_t size, unsigned lengthSize, YBuffer& output)
{
    IUnitCheck units;
    AppendUnits(data, size, lengthSize, output, units);
}

void YHeicItemStream::AppendUnits(unsigned char const* data, std::uint64_t size, unsigned lengthSize, YBuffer& output,
                                  IUnitCheck& units)
{
    // assertion text and logged name differ from the code
    if (lengthSize != 1 && lengthSize != 2 && lengthSize != 4)
        throw YException("Assertion FAILED - lengthSize", "GetHEVCItemData", Y_SRC_FILE, __LINE__);
    // The stream is gathered in one growing block and written once: many small units cost no more than a few
    // large ones. What was gathered before a fault is written all the same.
    std::vector<unsigned char> stream;
    stream.reserve(static_cast<std::size_t>(size + size / 4 + 4));
    try
    {
        std::uint64_t at = 0;
        while (at < size)
        {
            if (size - at < lengthSize + 1u)
                throw YBuffer::IException(E_IOE_ReadOverflow, "NAL unit length past the end of the item", at,
                                          "AppendUnits", Y_SRC_FILE, __LINE__);
            std::uint32_t length = 0;
            for (unsigned i = 0; i < lengthSize; ++i)
                length = (length << 8) | data[at++];
            // logged name differs from __func__
            if (length == 0)
                throw YException("Assertion FAILED - length", "GetHEVCItemData", Y_SRC_FILE, __LINE__);
            unsigned char const header = data[at++];
            if (at == 1u + lengthSize || IsParameterSet(header))
                stream.push_back(0);
            stream.insert(stream.end(), {0, 0, 1, header});
            if (length - 1u > size - at)
                throw YBuffer::IException(E_IOE_ReadOverflow,
                                          "NAL unit past the end of the item - " + std::to_string(length), at,
                                          "AppendUnits", Y_SRC_FILE, __LINE__);
            units.Add(data + at - 1, length);
            stream.insert(stream.end(), data + at, data + at + (length - 1u));
            at += length - 1u;
        }
    }
    catch (...)
    {
        if (!stream.empty())
            output.Write(stream.data(), stream.size());
        throw;
    }
    if (!stream.empty())
        output.Write(stream.data(), stream.size());
}

void YHeicItemStream::ToStartCodes(unsigned char* data, std::uint64_t size)
{
    IUnitCheck units;
    ToStartCodes(data, size, units);
}

void YHeicItemStream::ToStartCodes(unsigned char* data, std::uint64_t size, IUnitCheck& units)
{
    std::uint64_t at = 0;
    while (at < size)
    {
        if (size - at < 5)
            throw YBuffer::IException(E_IOE_ReadOverflow, "NAL unit past the end of the item", at, "ToStartCodes",
                                      Y_SRC_FILE, __LINE__);
        std::uint32_t const length = (std::uint32_t(data[at]) << 24) | (std::uint32_t(data[at + 1]) << 16) |
                                     (std::uint32_t(data[at + 2]) << 8) | data[at + 3];
        // logged name differs from __func__
        if (length == 0)
            throw YException("Assertion FAILED - length", "GetHEVCItemData", Y_SRC_FILE, __LINE__);
        if (length > size - at - 4)
            throw YBuffer::IException(E_IOE_ReadOverflow,
                                      "NAL unit past the end of the item - " + std::to_string(length), at,
                                      "ToStartCodes", Y_SRC_FILE, __LINE__);
        units.Add(data + at + 4, length);
        for (int i = 0; i < 4; ++i)
            data[at + i] = kStartCode[i];
        at += 4 + std::uint64_t(length);
    }
}

bool YHeicItemStream::CodedSize(unsigned char const* data, std::uint64_t size, std::uint32_t& width,
                                std::uint32_t& height)
{
    IPictureSize picture;
    bool shown = false;
    bool const read = ReadSizes(data, size, picture, shown);
    width = picture.m_CodedWidth;
    height = picture.m_CodedHeight;
    return read;
}

bool YHeicItemStream::PictureSize(unsigned char const* data, std::uint64_t size, IPictureSize& picture)
{
    bool shown = false;
    return ReadSizes(data, size, picture, shown) && shown;
}

bool YHeicItemStream::ReadSizes(unsigned char const* data, std::uint64_t size, IPictureSize& picture, bool& shown)
{
    picture = IPictureSize();
    // Every set must tell the delivered size for the stream to tell it.
    shown = true;
    // Units begin behind 00 00 01 and end where the next 00 00 01 begins: the item decoder hands none that holds a
    // start code, so every decoder splits its stream alike.
    std::uint64_t i = 0;
    while (i + 3 < size)
    {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
        {
            ++i;
            continue;
        }
        std::uint64_t const begin = i + 3;
        std::uint64_t end = begin;
        while (end + 2 < size && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] == 1))
            ++end;
        if (end + 2 >= size)
            end = size;
        i = end;
        if (end - begin < 2)
            continue;
        unsigned const type = (data[begin] >> 1) & 63;
        unsigned const layer = ((data[begin] & 1u) << 5) | (data[begin + 1] >> 3);
        if (type != HEVC_NAL_SPS || layer != 0)
            continue;
        IPictureSize one;
        bool oneShown = false;
        if (!ReadSPSSize(data + begin + 2, end - begin - 2, one, oneShown))
            return false;
        shown = shown && oneShown;
        picture.m_CodedWidth = std::max(picture.m_CodedWidth, one.m_CodedWidth);
        picture.m_CodedHeight = std::max(picture.m_CodedHeight, one.m_CodedHeight);
        picture.m_Width = std::max(picture.m_Width, one.m_Width);
        picture.m_Height = std::max(picture.m_Height, one.m_Height);
    }
    return true;
}
