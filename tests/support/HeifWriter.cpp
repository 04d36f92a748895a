/*
 * Serializes a HEIF file described as items, properties and references into bytes. Small helpers
 * append big-endian numbers and wrap payloads in boxes, others turn an HEVC stream, a grid or a
 * TIFF block into item data, and HeifFile::Build puts it all together. Properties must be added
 * before an item can name them, since items hold the index AddProperty returns. Few values are
 * checked for consistency, so a caller can describe files that contradict themselves.
 */
#include "HeifWriter.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace testsupport
{
// Keeps the low 16 bits only: 0x12345 is written as 23 45. Values that must survive, such as item
// ids, have to be below 65536.
void PutU16(Bytes& out, std::uint32_t v)
{
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

void PutU32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

namespace
{
void PutType(Bytes& out, std::string const& type)
{
    if (type.size() != 4)
        throw std::invalid_argument("box type must have 4 characters: " + type);
    out.insert(out.end(), type.begin(), type.end());
}

void Append(Bytes& out, Bytes const& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// Overwrites four bytes that are already there; at + 4 must not pass the end of out.
void PatchU32(Bytes& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}
} // namespace

Bytes Box(std::string const& type, Bytes const& payload)
{
    Bytes out;
    // A box's size counts its own 8-byte header, so an empty payload gives 8.
    PutU32(out, static_cast<std::uint32_t>(payload.size() + 8));
    PutType(out, type);
    Append(out, payload);
    return out;
}

Bytes FullBox(std::string const& type, std::uint8_t version, std::uint32_t flags, Bytes const& payload)
{
    Bytes body;
    // Version and flags share one 32-bit word, the version in the top byte; the mask keeps
    // oversized flags from changing it.
    PutU32(body, (static_cast<std::uint32_t>(version) << 24) | (flags & 0xFFFFFF));
    Append(body, payload);
    return Box(type, body);
}

Bytes Ispe(std::uint32_t width, std::uint32_t height)
{
    Bytes p;
    PutU32(p, width);
    PutU32(p, height);
    return FullBox("ispe", 0, 0, p);
}

Bytes Irot(int degrees)
{
    // The box stores quarter turns in two bits: 270 becomes 3, 360 wraps to 0 and -90 becomes 3.
    return Box("irot", Bytes{static_cast<unsigned char>((degrees / 90) & 3)});
}

Bytes Imir(int axis)
{
    return Box("imir", Bytes{static_cast<unsigned char>(axis & 1)});
}

Bytes Pixi(std::vector<std::uint8_t> const& bits)
{
    Bytes p(1 + bits.size());
    // The channel count comes before the depths: {8, 8, 8} gives 3, 8, 8, 8.
    p[0] = static_cast<unsigned char>(bits.size());
    std::copy(bits.begin(), bits.end(), p.begin() + 1);
    return FullBox("pixi", 0, 0, p);
}

Bytes Clap(std::uint32_t width, std::uint32_t height)
{
    Bytes p;
    // Four fractions, each a numerator and a denominator: width, height, and the two centre
    // offsets. Offsets of 0/1 keep the aperture centred on the picture.
    for (std::uint32_t value : {width, 1u, height, 1u, 0u, 1u, 0u, 1u})
        PutU32(p, value);
    return Box("clap", p);
}

Bytes Clap(std::uint32_t width, std::uint32_t height, std::uint32_t pictureWidth, std::uint32_t pictureHeight,
           std::uint32_t left, std::uint32_t top)
{
    // The offsets move the aperture's centre from the picture's, in halves of a pixel.
    auto const half = [](std::uint32_t at, std::uint32_t side, std::uint32_t whole) {
        // An aperture 40 wide at left 10 in a picture 100 wide gives 20 + 40 - 100 = -40, over 2:
        // its centre, 30, lies 20 left of the picture's, 50. The sum is taken in 64 bits because
        // it can be negative, then stored as a 32-bit two's complement number.
        return static_cast<std::uint32_t>(std::int64_t(2) * at + side - whole);
    };
    Bytes p;
    for (std::uint32_t value :
         {width, 1u, height, 1u, half(left, width, pictureWidth), 2u, half(top, height, pictureHeight), 2u})
        PutU32(p, value);
    return Box("clap", p);
}

// Turns a start-code stream into what an HEIF item needs: the parameter sets go into the hvcC
// property, and every other unit goes into the item data behind a length of lengthSize bytes.
HevcItemParts SplitAnnexB(Bytes const& s, int lengthSize)
{
    // Unit boundaries at 00 00 01 start codes (a leading 00 belongs to the start code).
    std::vector<std::pair<std::size_t, std::size_t>> units;
    // npos means that no start code has been seen yet, so bytes before the first one belong to no
    // unit.
    std::size_t i = 0, start = std::string::npos;
    while (i + 3 <= s.size())
    {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1)
        {
            if (start != std::string::npos)
            {
                std::size_t end = i;
                // Drops the zeros before the next start code, among them the first byte of a
                // four-byte code 00 00 00 01. An HEVC unit does not end in a zero byte, so none of
                // its own are lost.
                while (end > start && s[end - 1] == 0)
                    --end;
                units.emplace_back(start, end);
            }
            i += 3;
            start = i;
        }
        else
            ++i;
    }
    // The last unit has no start code behind it and runs to the end of the stream, with any
    // trailing zeros kept.
    if (start != std::string::npos)
        units.emplace_back(start, s.size());

    HevcItemParts parts;
    Bytes vps, sps, pps;
    for (auto [b, e] : units)
    {
        // The unit type is the six bits below the top bit of the first byte: 0x40 gives 32 (VPS),
        // 0x42 gives 33 (SPS) and 0x44 gives 34 (PPS).
        int type = (s[b] >> 1) & 63;
        Bytes unit(s.begin() + static_cast<std::ptrdiff_t>(b), s.begin() + static_cast<std::ptrdiff_t>(e));
        // The first set of each kind is kept. A further one matches no branch, since the last
        // excludes types 32 to 34, and is dropped from both the hvcC and the data.
        if (type == 32 && vps.empty())
            vps = unit;
        else if (type == 33 && sps.empty())
            sps = unit;
        else if (type == 34 && pps.empty())
            pps = unit;
        else if (type < 32 || type > 34)
        {
            // The length is big-endian: a 300-byte unit with lengthSize 4 starts with 00 00 01 2C.
            // The size must fit in lengthSize bytes, as higher bytes are not written.
            std::uint32_t n = static_cast<std::uint32_t>(unit.size());
            for (int k = lengthSize - 1; k >= 0; --k)
                parts.data.push_back(static_cast<unsigned char>(n >> (8 * k)));
            Append(parts.data, unit);
        }
    }

    // Profile, level, chroma format and bit depths are constants, not read from the SPS, so they
    // describe the stream truly only if it was encoded to match.
    Bytes c;
    c.push_back(1);                           // configurationVersion
    c.push_back(0x01);                        // profile space 0, tier 0, profile Main
    PutU32(c, 0x60000000);                    // compatibility flags
    c.insert(c.end(), {0x90, 0, 0, 0, 0, 0}); // constraint flags
    c.push_back(90);                          // level 3
    PutU16(c, 0xF000);                        // min spatial segmentation
    c.push_back(0xFC);                        // parallelism type
    c.push_back(0xFD);                        // chroma format 4:2:0
    c.push_back(0xF8);                        // luma bit depth 8
    c.push_back(0xF8);                        // chroma bit depth 8
    PutU16(c, 0);                             // average frame rate
    // The low two bits hold lengthSize - 1, which tells a reader how wide the length prefixes in
    // the data are; both must come from the same lengthSize.
    c.push_back(static_cast<unsigned char>(0x0C | ((lengthSize - 1) & 3)));
    Bytes const* sets[] = {&vps, &sps, &pps};
    unsigned char count = 0;
    // Counts only the sets that were found, because the loop below writes no array for a missing
    // one.
    for (auto* set : sets)
        count += set->empty() ? 0 : 1;
    c.push_back(count);
    int typeOf[] = {32, 33, 34};
    for (int k = 0; k < 3; ++k)
    {
        if (sets[k]->empty())
            continue;
        // The top bit marks the array as complete, meaning that no further sets of this type are
        // in the item data. Each array then holds one unit with a 16-bit length.
        c.push_back(static_cast<unsigned char>(0x80 | typeOf[k]));
        PutU16(c, 1);
        PutU16(c, static_cast<std::uint32_t>(sets[k]->size()));
        Append(c, *sets[k]);
    }
    parts.hvcC = Box("hvcC", c);
    return parts;
}

Bytes GridPayload(int rows, int columns, std::uint32_t w, std::uint32_t h, bool large)
{
    // Rows and columns are stored less one, so a byte covers 1 to 256. Bit 0 of the second byte
    // tells the reader that width and height take 32 bits each instead of 16.
    Bytes p{0, static_cast<unsigned char>(large ? 1 : 0), static_cast<unsigned char>(rows - 1),
            static_cast<unsigned char>(columns - 1)};
    if (large)
    {
        PutU32(p, w);
        PutU32(p, h);
    }
    else
    {
        PutU16(p, w);
        PutU16(p, h);
    }
    return p;
}

Bytes ExifPayload(Bytes const& tiff)
{
    Bytes p;
    // The leading number is the distance from behind itself to the TIFF header, here the six bytes
    // of the Exif marker.
    PutU32(p, 6);
    // The explicit length keeps the two zero bytes, at which a plain literal would end.
    for (char c : std::string("Exif\0\0", 6))
        p.push_back(static_cast<unsigned char>(c));
    Append(p, tiff);
    return p;
}

HeifItem PictureItem(HeifFile& f, std::uint32_t id, HevcItemParts const& parts, std::uint32_t declaredWidth,
                     std::uint32_t declaredHeight)
{
    HeifItem item;
    item.id = id;
    item.type = "hvc1";
    item.data = parts.data;
    // Braced initializers run left to right, so hvcC gets the lower index and comes first in the
    // item's associations.
    item.properties = {f.AddProperty(parts.hvcC), f.AddProperty(Ispe(declaredWidth, declaredHeight))};
    return item;
}

// Makes tile items 1 to tiles with the two pictures in turn, then the grid. The tiles share one
// hvcC, that of odd, so the data of even must decode with the same parameter sets. The grid's id
// must lie outside 1 to tiles to stay unique. The number of tile items comes from tiles, not from
// rows and columns, and a non-empty refs replaces the default list.
HeifFile HeifGrid::Build(HevcItemParts const& odd, HevcItemParts const& even) const
{
    HeifFile f;
    f.primary = id;
    std::uint16_t const hv = f.AddProperty(odd.hvcC);
    std::uint16_t const is = f.AddProperty(Ispe(tileWidth, tileHeight));
    for (int k = 1; k <= tiles; ++k)
    {
        HeifItem t;
        t.id = static_cast<std::uint32_t>(k);
        t.type = "hvc1";
        t.hidden = true;
        t.data = (k % 2) ? odd.data : even.data;
        t.properties = {hv, is};
        f.items.push_back(t);
    }
    f.items.push_back(GridItem(f, id, rows, columns, width, height));
    f.references.push_back({"dimg", id, refs.empty() ? ItemIds(tiles) : refs});
    return f;
}

HeifItem GridItem(HeifFile& f, std::uint32_t id, int rows, int columns, std::uint32_t width, std::uint32_t height,
                  bool inIdat)
{
    HeifItem grid;
    grid.id = id;
    grid.type = "grid";
    grid.inIdat = inIdat;
    // One side above 65535 is enough to make both fields 32 bits wide.
    grid.data = GridPayload(rows, columns, width, height, width > 0xFFFF || height > 0xFFFF);
    grid.properties = {f.AddProperty(Ispe(width, height))};
    return grid;
}

void AddExif(HeifFile& f, std::uint32_t id, std::uint32_t describes, Bytes const& tiff, bool hidden)
{
    HeifItem exif;
    exif.id = id;
    exif.type = "Exif";
    exif.hidden = hidden;
    exif.data = ExifPayload(tiff);
    f.items.push_back(exif);
    // The reference runs from the metadata to the picture it describes.
    f.references.push_back({"cdsc", id, {describes}});
}

std::vector<std::uint32_t> ItemIds(int count)
{
    std::vector<std::uint32_t> ids;
    for (int k = 1; k <= count; ++k)
        ids.push_back(static_cast<std::uint32_t>(k));
    return ids;
}

std::uint16_t HeifFile::AddProperty(Bytes const& box)
{
    properties.push_back(box);
    // The index counts from 1, as ipma does, where 0 means no property. Equal boxes are not
    // merged, so adding the same one twice gives two indices.
    return static_cast<std::uint16_t>(properties.size());
}

// Writes ftyp, meta and mdat in that order. Item locations in mdat depend on the size of meta,
// which comes before it, so iloc is written with zeros that are filled in at the end. The write
// flags each leave out their box without changing the rest.
Bytes HeifFile::Build() const
{
    Bytes ftypPayload;
    PutType(ftypPayload, majorBrand);
    PutU32(ftypPayload, 0);
    for (auto const& b : compatibleBrands)
        PutType(ftypPayload, b);
    Bytes ftyp = Box("ftyp", ftypPayload);

    Bytes hdlrPayload;
    PutU32(hdlrPayload, 0);
    PutType(hdlrPayload, "pict");
    for (int k = 0; k < 12; ++k)
        hdlrPayload.push_back(0);
    hdlrPayload.push_back(0);
    Bytes meta = FullBox("hdlr", 0, 0, hdlrPayload);

    if (writePitm)
    {
        Bytes p;
        PutU16(p, primary);
        Append(meta, FullBox("pitm", 0, 0, p));
    }
    if (writeIinf)
    {
        Bytes p;
        std::uint16_t n = 0;
        Bytes entries;
        for (auto const& item : items)
        {
            // Such an item is missing from the item list only; its property associations and its
            // location are still written.
            if (!item.hasInfe)
                continue;
            Bytes e;
            PutU16(e, item.id);
            PutU16(e, 0); // protection index
            PutType(e, item.type);
            e.push_back(0); // empty name
            // A mime entry must carry its content type, zero-terminated, after the name. It is the
            // XMP type for every such item.
            if (item.type == "mime")
            {
                for (char ch : std::string("application/rdf+xml"))
                    e.push_back(static_cast<unsigned char>(ch));
                e.push_back(0);
            }
            // Bit 0 of the infe flags marks the item as hidden.
            Append(entries, FullBox("infe", 2, item.hidden ? 1 : 0, e));
            ++n;
        }
        PutU16(p, n);
        Append(p, entries);
        Append(meta, FullBox("iinf", 0, 0, p));
    }
    if (!references.empty())
    {
        Bytes p;
        for (auto const& r : references)
        {
            Bytes e;
            PutU16(e, r.from);
            PutU16(e, static_cast<std::uint32_t>(r.to.size()));
            for (auto t : r.to)
                PutU16(e, t);
            Append(p, Box(r.type, e));
        }
        Append(meta, FullBox("iref", 0, 0, p));
    }
    if (writeIprp)
    {
        Bytes ipco;
        for (auto const& prop : properties)
            Append(ipco, prop);
        Bytes ipma;
        std::uint32_t n = 0;
        Bytes entries;
        for (auto const& item : items)
        {
            // An item without properties gets no entry, and n must leave it out too, as it tells
            // the reader how many entries follow.
            if (item.properties.empty())
                continue;
            PutU16(entries, item.id);
            entries.push_back(static_cast<unsigned char>(item.properties.size()));
            for (auto index : item.properties)
            {
                // The top bit, which would mark the property as essential, stays clear. The narrow
                // form has 7 bits for the index: property 130 would come out as 2, so more than
                // 127 properties need wideAssociations.
                if (wideAssociations)
                    PutU16(entries, index & 0x7FFF);
                else
                    entries.push_back(static_cast<unsigned char>(index & 0x7F));
            }
            ++n;
        }
        PutU32(ipma, n);
        Append(ipma, entries);
        Append(meta, Box("iprp", [&] {
                   Bytes b = Box("ipco", ipco);
                   Append(b, FullBox("ipma", 0, wideAssociations ? 1 : 0, ipma));
                   return b;
               }()));
    }

    // iloc, version 1: 4-byte offsets and lengths, no base offset, construction method per item.
    Bytes idatPayload;
    Bytes mdatPayload;
    std::vector<std::size_t> patchAt;   // positions of mdat-relative offsets inside meta
    std::vector<std::uint32_t> patchBy; // their offsets inside mdat's payload
    // Taken before iloc is appended: this is where the box will start within meta's payload.
    std::size_t ilocStart = meta.size();
    if (writeIloc)
    {
        Bytes p;
        p.push_back(0x44); // offset size 4, length size 4
        p.push_back(0x00); // base offset size 0, index size 0
        std::uint16_t n = 0;
        for (auto const& item : items)
            n += item.located ? 1 : 0;
        PutU16(p, n);
        // Each item's own data once, in item order; items located at another's name its place.
        struct Place
        {
            bool inIdat = false;
            std::uint32_t offset = 0;
            std::uint32_t size = 0;
        };
        std::map<std::uint32_t, Place> places;
        for (auto const& item : items)
        {
            if (item.dataOf != 0 || !item.located)
                continue;
            Bytes& payload = item.inIdat ? idatPayload : mdatPayload;
            // The offset is the payload's size before this item's data goes in, so the place must
            // be recorded before the append.
            places[item.id] = {item.inIdat, static_cast<std::uint32_t>(payload.size()),
                               static_cast<std::uint32_t>(item.data.size())};
            Append(payload, item.data);
        }
        for (auto const& item : items)
        {
            if (!item.located)
                continue;
            // Looks one step deep: dataOf must name a located item with data of its own. Naming an
            // item that itself borrows its data throws. As all places are recorded first, the
            // named item may come later in the list.
            auto const found = places.find(item.dataOf != 0 ? item.dataOf : item.id);
            if (found == places.end())
                throw std::invalid_argument("an item is located at the data of an item that has none of its own");
            Place const& place = found->second;
            std::vector<std::pair<std::uint32_t, std::uint32_t>> extents = {{place.offset, place.size}};
            // Data at offset 100, 50 bytes long and split at 8, becomes (100, 8) and (108, 42). A
            // split at 0 or at the size or beyond leaves one extent, so none is empty.
            if (item.splitAt != 0 && item.splitAt < place.size)
                extents = {{place.offset, item.splitAt}, {place.offset + item.splitAt, place.size - item.splitAt}};
            PutU16(p, item.id);
            // Construction method 1 counts offsets from the start of idat's payload, 0 from the
            // start of the file.
            PutU16(p, place.inIdat ? 1 : 0);
            PutU16(p, 0); // data reference index
            PutU16(p, static_cast<std::uint32_t>(extents.size()));
            for (auto const& [offset, length] : extents)
            {
                // An idat offset is final already. One into mdat is not known yet, so four zero
                // bytes hold its place, and both its position in p and its offset in the payload
                // are kept for later.
                if (!place.inIdat)
                {
                    patchAt.push_back(p.size());
                    patchBy.push_back(offset);
                    PutU32(p, 0);
                }
                else
                    PutU32(p, offset);
                PutU32(p, length);
            }
        }
        Bytes iloc = FullBox("iloc", 1, 0, p);
        std::size_t payloadStart = ilocStart + 12; // size, type, version and flags
        // Turns positions within iloc's payload into positions within meta's payload.
        for (auto& at : patchAt)
            at += payloadStart;
        Append(meta, iloc);
    }
    if (!idatPayload.empty())
        Append(meta, Box("idat", idatPayload));

    Bytes metaBox = FullBox("meta", 0, 0, meta);
    Bytes out = ftyp;
    // Skips meta's own size, type, version and flags.
    std::size_t metaPayloadStart = out.size() + 12;
    if (writeMeta)
        Append(out, metaBox);
    // Measured with meta in place, or left out; the 8 bytes are mdat's size and type.
    std::size_t mdatDataStart = out.size() + 8;
    Append(out, Box("mdat", mdatPayload));
    if (writeMeta)
    {
        // With an ftyp of 24 bytes and a meta box of 300, mdat's data starts at 332, so an extent
        // at 50 in the payload gets the file offset 382. The patch replaces four bytes with four,
        // so no size or position shifts.
        for (std::size_t k = 0; k < patchAt.size(); ++k)
            PatchU32(out, metaPayloadStart + patchAt[k], static_cast<std::uint32_t>(mdatDataStart + patchBy[k]));
    }
    return out;
}
} // namespace testsupport
