// Builds small EXIF/TIFF blocks by hand, in either byte order: for the EXIF tests and tools/makesample.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace testsupport
{
struct Entry
{
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    // Elements in host order, each elementSize bytes wide; or raw bytes (elementSize 1).
    std::vector<std::uint64_t> elements;
    unsigned elementSize = 1;
    // When set, the value field holds this number instead of the values or their offset.
    bool rawField = false;
    std::uint32_t field = 0;
};

inline Entry Short(std::uint16_t tag, std::uint16_t value)
{
    return Entry{tag, 3, 1, {value}, 2};
}
inline Entry Long(std::uint16_t tag, std::uint32_t value)
{
    return Entry{tag, 4, 1, {value}, 4};
}
inline Entry Ascii(std::uint16_t tag, std::string const& text)
{
    Entry e{tag, 2, std::uint32_t(text.size() + 1), {}, 1};
    for (unsigned char c : text)
        e.elements.push_back(c);
    e.elements.push_back(0);
    return e;
}
inline Entry Undefined(std::uint16_t tag, std::vector<std::uint8_t> const& bytes)
{
    Entry e{tag, 7, std::uint32_t(bytes.size()), {}, 1};
    for (auto b : bytes)
        e.elements.push_back(b);
    return e;
}
inline Entry Rational(std::uint16_t tag, std::vector<std::pair<std::uint32_t, std::uint32_t>> const& values)
{
    Entry e{tag, 5, std::uint32_t(values.size()), {}, 4};
    for (auto const& v : values)
    {
        e.elements.push_back(v.first);
        e.elements.push_back(v.second);
    }
    return e;
}
// An entry whose value field is given as is (offsets pointing anywhere, counts that lie).
inline Entry Raw(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t field)
{
    Entry e{tag, type, count, {}, 1};
    e.rawField = true;
    e.field = field;
    return e;
}

using IFD = std::vector<Entry>;

class Block
{
public:
    explicit Block(bool bigEndian) : m_Big(bigEndian) {}

    // The IFD chain (IFD0, IFD1, ...), the Exif sub-IFD, the GPS IFD and the Interop directory (empty: none).
    // IFD0 gets the pointer entries of the Exif sub-IFD and the GPS IFD, the Exif sub-IFD that of the Interop
    // directory (an Exif sub-IFD with only that entry is made when none is given).
    std::vector<IFD> chain;
    IFD exif;
    IFD gps;
    IFD interop;
    // Also makes the Interop directory the next directory of the chain (the last chain directory's next-IFD field
    // points at it), as in a block whose chain runs into it.
    bool interopInChain = false;

    // Starts every directory after the first at an even offset, as TIFF asks (the tests' blocks keep their exact
    // layout without it).
    bool wordAligned = false;

    // Offsets of the directories in the built data, by name: "0", "1", ..., "exif", "gps", "interop".
    std::map<std::string, std::uint32_t> offsets;

    std::vector<std::uint8_t> Build()
    {
        m_Data.clear();
        offsets.clear();
        m_Data.push_back(m_Big ? 'M' : 'I');
        m_Data.push_back(m_Big ? 'M' : 'I');
        Put16(42);
        Put32(chain.empty() ? 0 : 8);
        std::vector<IFD> dirs = chain;
        IFD exifDir = exif;
        if (!interop.empty())
            exifDir.push_back(Long(0xA005, 0));
        if (!dirs.empty())
        {
            if (!exifDir.empty())
                dirs[0].push_back(Long(0x8769, 0));
            if (!gps.empty())
                dirs[0].push_back(Long(0x8825, 0));
        }
        for (IFD& ifd : dirs)
            SortByTag(ifd);
        SortByTag(exifDir);
        SortByTag(gps);
        IFD interopDir = interop;
        SortByTag(interopDir);
        std::vector<std::uint32_t> nextFields;
        std::map<std::uint16_t, std::uint64_t> pointerFields;
        std::map<std::uint16_t, std::uint64_t> exifPointerFields;
        for (std::size_t i = 0; i < dirs.size(); ++i)
        {
            if (i > 0)
            {
                Align();
                Set32(nextFields.back(), std::uint32_t(m_Data.size()));
            }
            offsets[std::to_string(i)] = std::uint32_t(m_Data.size());
            nextFields.push_back(WriteIFD(dirs[i], i == 0 ? &pointerFields : nullptr));
        }
        if (!exifDir.empty())
        {
            Align();
            Set32(pointerFields[0x8769], std::uint32_t(m_Data.size()));
            offsets["exif"] = std::uint32_t(m_Data.size());
            WriteIFD(exifDir, &exifPointerFields);
        }
        if (!gps.empty())
        {
            Align();
            Set32(pointerFields[0x8825], std::uint32_t(m_Data.size()));
            offsets["gps"] = std::uint32_t(m_Data.size());
            WriteIFD(gps, nullptr);
        }
        if (!interopDir.empty())
        {
            Align();
            Set32(exifPointerFields[0xA005], std::uint32_t(m_Data.size()));
            offsets["interop"] = std::uint32_t(m_Data.size());
            if (interopInChain && !nextFields.empty())
                Set32(nextFields.back(), std::uint32_t(m_Data.size()));
            WriteIFD(interopDir, nullptr);
        }
        return m_Data;
    }

    void Set16(std::uint64_t at, std::uint16_t v)
    {
        for (int i = 0; i < 2; ++i)
            m_Data[at + i] = std::uint8_t(m_Big ? v >> (8 * (1 - i)) : v >> (8 * i));
    }
    void Set32(std::uint64_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_Data[at + i] = std::uint8_t(m_Big ? v >> (8 * (3 - i)) : v >> (8 * i));
    }
    // Patches a number into built data, in the block's byte order.
    void Put16At(std::vector<std::uint8_t>& d, std::uint64_t at, std::uint16_t v) const
    {
        for (int i = 0; i < 2; ++i)
            d[at + i] = std::uint8_t(m_Big ? v >> (8 * (1 - i)) : v >> (8 * i));
    }
    void Put32At(std::vector<std::uint8_t>& d, std::uint64_t at, std::uint32_t v) const
    {
        for (int i = 0; i < 4; ++i)
            d[at + i] = std::uint8_t(m_Big ? v >> (8 * (3 - i)) : v >> (8 * i));
    }
    std::uint16_t Get16(std::vector<std::uint8_t> const& d, std::uint64_t at) const
    {
        return m_Big ? std::uint16_t((d[at] << 8) | d[at + 1]) : std::uint16_t(d[at] | (d[at + 1] << 8));
    }
    std::uint32_t Get32(std::vector<std::uint8_t> const& d, std::uint64_t at) const
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t(d[at + i]) << (m_Big ? 8 * (3 - i) : 8 * i);
        return v;
    }

private:
    void Align()
    {
        if (wordAligned && (m_Data.size() & 1))
            m_Data.push_back(0);
    }
    static void SortByTag(IFD& ifd)
    {
        std::stable_sort(ifd.begin(), ifd.end(), [](Entry const& a, Entry const& b) { return a.tag < b.tag; });
    }
    void Put16(std::uint16_t v)
    {
        m_Data.resize(m_Data.size() + 2);
        Set16(m_Data.size() - 2, v);
    }
    void Put32(std::uint32_t v)
    {
        m_Data.resize(m_Data.size() + 4);
        Set32(m_Data.size() - 4, v);
    }
    void PutElement(std::vector<std::uint8_t>& out, std::uint64_t v, unsigned size) const
    {
        for (unsigned i = 0; i < size; ++i)
            out.push_back(std::uint8_t(m_Big ? v >> (8 * (size - 1 - i)) : v >> (8 * i)));
    }
    // Writes one directory and the values that do not fit their fields; answers its next-IFD field offset.
    std::uint32_t WriteIFD(IFD const& ifd, std::map<std::uint16_t, std::uint64_t>* pointerFields)
    {
        std::uint64_t const start = m_Data.size();
        Put16(std::uint16_t(ifd.size()));
        std::uint64_t const dataAt = start + 2 + 12 * ifd.size() + 4;
        m_Data.resize(dataAt, 0);
        Set32(dataAt - 4, 0);
        for (std::size_t i = 0; i < ifd.size(); ++i)
        {
            Entry const& e = ifd[i];
            std::uint64_t const at = start + 2 + 12 * i;
            Set16(at, e.tag);
            Set16(at + 2, e.type);
            Set32(at + 4, e.count);
            if (pointerFields != nullptr && (e.tag == 0x8769 || e.tag == 0x8825 || e.tag == 0xA005))
                (*pointerFields)[e.tag] = at + 8;
            if (e.rawField)
            {
                Set32(at + 8, e.field);
                continue;
            }
            std::vector<std::uint8_t> bytes;
            for (auto v : e.elements)
                PutElement(bytes, v, e.elementSize);
            if (bytes.size() <= 4)
                std::copy(bytes.begin(), bytes.end(), m_Data.begin() + at + 8);
            else
            {
                if (m_Data.size() & 1)
                    m_Data.push_back(0);
                Set32(at + 8, std::uint32_t(m_Data.size()));
                m_Data.insert(m_Data.end(), bytes.begin(), bytes.end());
            }
        }
        return std::uint32_t(dataAt - 4);
    }

    bool m_Big;
    std::vector<std::uint8_t> m_Data;
};
} // namespace testsupport
