#include "YGfx/YHeicItemStream.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YMedia/YQT/YHEVCDecoderConfig.h"
#include "exceptions/YException.h"

#include <string>

namespace
{
unsigned char const kStartCode[4] = {0, 0, 0, 1};

bool IsParameterSet(unsigned char header)
{
    int const type = (header >> 1) & 63;
    return type >= HEVC_NAL_VPS && type <= HEVC_NAL_PPS;
}
} // namespace

std::uint64_t YHeicItemStream::AppendParameterSets(YHEVCDecoderConfig const& config, YBuffer& output)
{
    std::uint64_t written = 0;
    for (auto type : {HEVC_NAL_VPS, HEVC_NAL_SPS, HEVC_NAL_PPS})
    {
        // The record writes each set behind its own start code.
        YMemoryBuffer set;
        if (config.GetParameterSet(type, set) && set.Size() != 0)
        {
            output.Write(set);
            written += set.Size();
        }
    }
    return written;
}

void YHeicItemStream::AppendUnits(unsigned char const* data, std::uint64_t size, unsigned lengthSize, YBuffer& output)
{
    if (lengthSize != 1 && lengthSize != 2 && lengthSize != 4)
        throw YException("Assertion FAILED - lengthSize", "GetHEVCItemData", Y_SRC_FILE, __LINE__);
    // A view: a unit past the end is the buffer's own read overflow.
    YMemoryBuffer units(data, size, true);
    units.Seek2(0);
    bool first = true;
    while (units.CurrentOffset() < units.Size())
    {
        std::uint32_t length = 0;
        for (unsigned i = 0; i < lengthSize; ++i)
        {
            std::uint8_t byte = 0;
            units.ReadTBE(byte);
            length = (length << 8) | byte;
        }
        if (length == 0)
            throw YException("Assertion FAILED - length", "GetHEVCItemData", Y_SRC_FILE, __LINE__);
        std::uint8_t header = 0;
        units.ReadTBE(header);
        if (first || IsParameterSet(header))
            output.WriteTBE<std::uint8_t>(0);
        output.Write(kStartCode + 1, 3);
        output.Write(&header, 1);
        output.Write(units, length - 1u);
        first = false;
    }
}

void YHeicItemStream::ToStartCodes(unsigned char* data, std::uint64_t size)
{
    std::uint64_t at = 0;
    while (at < size)
    {
        if (size - at < 5)
            throw YBuffer::IException(E_IOE_ReadOverflow, "NAL unit past the end of the item", at, "ToStartCodes",
                                      Y_SRC_FILE, __LINE__);
        std::uint32_t const length = (std::uint32_t(data[at]) << 24) | (std::uint32_t(data[at + 1]) << 16) |
                                     (std::uint32_t(data[at + 2]) << 8) | data[at + 3];
        if (length == 0)
            throw YException("Assertion FAILED - length", "GetHEVCItemData", Y_SRC_FILE, __LINE__);
        if (length > size - at - 4)
            throw YBuffer::IException(E_IOE_ReadOverflow,
                                      "NAL unit past the end of the item - " + std::to_string(length), at,
                                      "ToStartCodes", Y_SRC_FILE, __LINE__);
        for (int i = 0; i < 4; ++i)
            data[at + i] = kStartCode[i];
        at += 4 + std::uint64_t(length);
    }
}
