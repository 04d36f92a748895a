#include "YGfx/YHeicItemStream.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YMedia/YQT/YHEVCDecoderConfig.h"
#include "exceptions/YException.h"

#include <string>
#include <vector>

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
        for (int i = 0; i < 4; ++i)
            data[at + i] = kStartCode[i];
        at += 4 + std::uint64_t(length);
    }
}
