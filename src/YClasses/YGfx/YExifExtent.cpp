// How much of a block of TIFF data its directories refer to.
#include "YGfx/YExif.h"

#include "YBuffer/YBuffer.h"
#include "YLimits.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace
{
// Walks every directory that the header, the chain and the pointer entries lead to and keeps the end of the last
// byte any of them refers to. Anything it cannot follow makes the walk fail.
class IExtentWalk
{
public:
    explicit IExtentWalk(std::vector<std::uint8_t> const& data) : m_Data(data) {}

    std::uint64_t Run()
    {
        if (m_Data.size() < 8)
            return 0;
        if (m_Data[0] == 'I' && m_Data[1] == 'I' && m_Data[2] == 42 && m_Data[3] == 0)
            m_Big = false;
        else if (m_Data[0] == 'M' && m_Data[1] == 'M' && m_Data[2] == 0 && m_Data[3] == 42)
            m_Big = true;
        else
            return 0;
        m_End = 8;
        return Walk(U32(4)) ? m_End : 0;
    }

private:
    static constexpr std::uint16_t kSubIFDs = 0x014A;
    static constexpr std::uint16_t kExifIFD = 0x8769;
    static constexpr std::uint16_t kGPSIFD = 0x8825;
    static constexpr std::uint16_t kInteropIFD = 0xA005;

    std::uint16_t U16(std::uint64_t at) const
    {
        std::uint8_t const* p = m_Data.data() + at;
        return m_Big ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
    }
    std::uint32_t U32(std::uint64_t at) const
    {
        std::uint8_t const* p = m_Data.data() + at;
        return m_Big ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]
                     : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }
    // Records [start, start + length) as referred to; false when it does not lie inside the data.
    bool Cover(std::uint64_t start, std::uint64_t length)
    {
        if (start > m_Data.size() || length > m_Data.size() - start)
            return false;
        m_End = std::max(m_End, start + length);
        return true;
    }
    static std::uint64_t TypeSize(std::uint16_t type)
    {
        switch (type)
        {
        case 1:
        case 2:
        case 6:
        case 7:
            return 1;
        case 3:
        case 8:
            return 2;
        case 4:
        case 9:
        case 11:
        case 13:
            return 4;
        case 5:
        case 10:
        case 12:
            return 8;
        default:
            return 0;
        }
    }

    struct IEntry
    {
        std::uint16_t m_Tag;
        std::uint16_t m_Type;
        std::uint32_t m_Count;
        std::uint64_t m_FieldAt; // the entry's value field
        std::uint64_t m_ValueAt; // where the values lie: the value field itself or the offset it holds
    };

    bool Walk(std::uint64_t ifd)
    {
        if (ifd == 0 || m_Visited.count(ifd) != 0)
            return true;
        if (m_Visited.size() >= YLimits::MaxExifChainIFDs)
            return false;
        m_Visited.insert(ifd);
        if (!Cover(ifd, 2))
            return false;
        std::uint64_t const count = U16(ifd);
        if (!Cover(ifd + 2, 12 * count + 4))
            return false;
        std::vector<IEntry> entries;
        for (std::uint64_t i = 0; i < count; ++i)
        {
            std::uint64_t const at = ifd + 2 + 12 * i;
            IEntry entry{U16(at), U16(at + 2), U32(at + 4), at + 8, at + 8};
            std::uint64_t const size = TypeSize(entry.m_Type);
            if (size == 0)
                return false;
            if (size * entry.m_Count > 4)
            {
                entry.m_ValueAt = U32(at + 8);
                if (!Cover(entry.m_ValueAt, size * entry.m_Count))
                    return false;
            }
            entries.push_back(entry);
        }
        for (auto const& entry : entries)
        {
            bool const pointer = entry.m_Tag == kSubIFDs || entry.m_Tag == kExifIFD || entry.m_Tag == kGPSIFD ||
                                 entry.m_Tag == kInteropIFD;
            if (!pointer)
                continue;
            // Readers take a pointer entry's value field as an offset whatever its type; LONG arrays list several.
            if (entry.m_Type == 4 || entry.m_Type == 13)
            {
                for (std::uint32_t k = 0; k < entry.m_Count; ++k)
                {
                    if (!Walk(U32(entry.m_ValueAt + 4ull * k)))
                        return false;
                }
            }
            else if (!Walk(U32(entry.m_FieldAt)))
                return false;
        }
        // Blocks named by an offset entry and a length entry: the thumbnail, strips and tiles.
        static std::uint16_t const pairs[][2] = {{0x0201, 0x0202}, {0x0111, 0x0117}, {0x0144, 0x0145}};
        for (auto const& pair : pairs)
        {
            IEntry const* offsets = Find(entries, pair[0]);
            IEntry const* lengths = Find(entries, pair[1]);
            if (!offsets || !lengths)
                continue;
            if (!IsNumber(*offsets) || !IsNumber(*lengths))
                return false;
            for (std::uint32_t k = 0; k < std::min(offsets->m_Count, lengths->m_Count); ++k)
            {
                if (!Cover(Value(*offsets, k), Value(*lengths, k)))
                    return false;
            }
        }
        return Walk(U32(ifd + 2 + 12 * count));
    }

    static IEntry const* Find(std::vector<IEntry> const& entries, std::uint16_t tag)
    {
        for (auto const& entry : entries)
        {
            if (entry.m_Tag == tag)
                return &entry;
        }
        return nullptr;
    }
    static bool IsNumber(IEntry const& entry) { return entry.m_Type == 3 || entry.m_Type == 4; }
    // Value k of a SHORT or LONG entry.
    std::uint64_t Value(IEntry const& entry, std::uint32_t k) const
    {
        return entry.m_Type == 3 ? U16(entry.m_ValueAt + 2ull * k) : U32(entry.m_ValueAt + 4ull * k);
    }

    std::vector<std::uint8_t> const& m_Data;
    bool m_Big = false;
    std::uint64_t m_End = 0;
    std::set<std::uint64_t> m_Visited;
};
} // namespace

std::uint64_t YExif::GetReferencedSize(YBuffer& tiff)
{
    try
    {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(tiff.Size()));
        tiff.Seek2(0);
        if (!data.empty())
            tiff.Read(data.data(), data.size());
        tiff.Seek2(0);
        return IExtentWalk(data).Run();
    }
    catch (...)
    {
        return 0;
    }
}
