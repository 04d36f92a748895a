// Counts of entries in a file against their bounds: a box at its bound reads, one entry more fails the read
// with the box reader's "Too many" failure before the entries are kept.
#include "BoxBytes.h"
#include "Expect.h"

#include "YLimits.h"
#include "YMedia/YQT/YQT.h"
#include "YMedia/YQT/YQT_Atom_FileType_ftyp.h"
#include "YMedia/YQT/YQT_Atom_ItemInfo_iinf.h"
#include "YMedia/YQT/YQT_Atom_ItemLocation_iloc.h"
#include "YMedia/YQT/YQT_Atom_ItemPropertyMap_ipma.h"
#include "YMedia/YQT/YQT_Atom_ItemRef_iref.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace BoxBytes;

namespace
{
Bytes Repeat(Bytes const& one, std::uint64_t times)
{
    Bytes out;
    out.reserve(one.size() * times);
    for (std::uint64_t i = 0; i < times; ++i)
        out.insert(out.end(), one.begin(), one.end());
    return out;
}

// iinf version 1 with n entries of version 2.
Bytes Iinf(std::uint64_t n)
{
    return FullBox("iinf", 1, 0,
                   U32(static_cast<std::uint32_t>(n)) +
                       Repeat(FullBox("infe", 2, 0, U16(1) + U16(0) + Text("hvc1") + Str("")), n));
}

// iloc version 2 with n items of no extent.
Bytes IlocItems(std::uint64_t n)
{
    return FullBox("iloc", 2, 0,
                   U16(0x4400) + U32(static_cast<std::uint32_t>(n)) + Repeat(U32(1) + U16(0) + U16(0) + U16(0), n));
}

// iloc version 0 with one item of n extents.
Bytes IlocExtents(std::uint64_t n)
{
    return FullBox("iloc", 0, 0,
                   U16(0x1100) + U16(1) + U16(1) + U16(0) + U16(static_cast<std::uint16_t>(n)) +
                       Repeat(U8(0) + U8(0), n));
}

// ipma version 1 with n items of one association each.
Bytes IpmaItems(std::uint64_t n)
{
    Bytes entries;
    entries.reserve(6 * n);
    for (std::uint32_t id = 1; id <= n; ++id)
        entries.insert(entries.end(),
                       {std::uint8_t(id >> 24), std::uint8_t(id >> 16), std::uint8_t(id >> 8), std::uint8_t(id), 1, 1});
    return FullBox("ipma", 1, 0, U32(static_cast<std::uint32_t>(n)) + entries);
}

// ipma whose item 1 is listed in entries of 255 associations, n associations in all (a multiple of 255 plus
// the rest).
Bytes IpmaProperties(std::uint64_t n)
{
    Bytes entries;
    std::uint32_t count = 0;
    for (std::uint64_t left = n; left > 0; ++count)
    {
        std::uint64_t const here = left > 255 ? 255 : left;
        entries = entries + U16(1) + U8(static_cast<unsigned>(here)) + Repeat(U8(1), here);
        left -= here;
    }
    return FullBox("ipma", 0, 0, U32(count) + entries);
}

// iref version 0 with one reference to n items.
Bytes IrefTo(std::uint64_t n)
{
    return FullBox("iref", 0, 0, Box("dimg", U16(1) + U16(static_cast<std::uint16_t>(n)) + Repeat(U16(2), n)));
}

// iref version 0 with n references.
Bytes IrefReferences(std::uint64_t n)
{
    return FullBox("iref", 0, 0, Repeat(Box("cdsc", U16(1) + U16(1) + U16(2)), n));
}

Bytes Ftyp(std::uint64_t brands)
{
    return Box("ftyp", Text("heic") + U32(0) + Repeat(Text("mif1"), brands));
}

// A meta box holding n free boxes.
Bytes MetaChildren(std::uint64_t n)
{
    return FullBox("meta", 0, 0, Repeat(Box("free", {}), n));
}

struct Case
{
    char const* name;
    std::function<Bytes(std::uint64_t)> make;
    std::uint64_t bound;
    std::function<std::unique_ptr<YQT_Atom>()> box; // null: read as a whole file
};

template <class T> std::function<std::unique_ptr<YQT_Atom>()> Make()
{
    return [] { return std::make_unique<T>(); };
}

void ReadAs(Case const& c, Bytes const& bytes)
{
    Source src(bytes);
    if (c.box)
        c.box()->Read(src.buffer);
    else
        YQT().Read(src.buffer);
}
} // namespace

TEST(YQT_Bounds, CountsReadUpToTheirBoundAndFailOneAbove)
{
    Case const cases[] = {
        {"items of iinf", Iinf, YLimits::MaxItemsPerFile, Make<YQT_Atom_ItemInfo_iinf>()},
        {"items of iloc", IlocItems, YLimits::MaxItemsPerFile, Make<YQT_Atom_ItemLocation_iloc>()},
        {"extents of one item", IlocExtents, YLimits::MaxExtentsPerItem, Make<YQT_Atom_ItemLocation_iloc>()},
        {"items of ipma", IpmaItems, YLimits::MaxItemsPerFile, Make<YQT_Atom_ItemPropertyMap_ipma>()},
        {"properties of one item", IpmaProperties, YLimits::MaxPropertiesPerItem,
         Make<YQT_Atom_ItemPropertyMap_ipma>()},
        {"items one reference names", IrefTo, YLimits::MaxGridTiles, Make<YQT_Atom_ItemRef_iref>()},
        {"item references", IrefReferences, YLimits::MaxItemsPerFile, Make<YQT_Atom_ItemRef_iref>()},
        {"compatible brands", Ftyp, YLimits::MaxCompatibleBrands, Make<YQT_Atom_FileType_ftyp>()},
        {"boxes in one box", MetaChildren, YLimits::MaxChildBoxes, nullptr},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Thrown const at = Catch([&] { ReadAs(c, c.make(c.bound)); });
        EXPECT_EQ(at.kind, Thrown::None) << at.message;
        Thrown const over = Catch([&] { ReadAs(c, c.make(c.bound + 1)); });
        EXPECT_EQ(over.kind, Thrown::Box);
        EXPECT_EQ(over.code, Code(YQT_Error::ProbablyCorrupted));
        EXPECT_EQ(over.message.rfind("Too many ", 0), 0u) << over.message;
    }
}
