// A grid sample's tiles written again by the test tree's HEIF writer at other sizes (the 200 MP grid of the bench and
// the end-to-end tests), and what that takes: a file's model and an item's Annex-B stream.
#pragma once

#include "Files.h"
#include "HeifWriter.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YHeic.h"
#include "YMedia/YQT/YHEVCDecoderConfig.h"
#include "YMedia/YQT/YQT.h"
#include "YMedia/YQT/YQT_Atom_HEVCDecoderConfig_hvcC.h"
#include "YMedia/YQT/YQT_Atom_ItemProperties_iprp.h"

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport
{
// The model of a grid file, read from its bytes; null when it is not one.
inline std::unique_ptr<YHeic> GridModel(Bytes const& bytes)
{
    auto buffer = std::make_unique<YMemoryBuffer>();
    buffer->Write(bytes.data(), bytes.size());
    buffer->Seek2(0);
    auto heic = std::make_unique<YHeic>();
    if (heic->ReadOwn(std::move(buffer)) != 1 || !heic->GetPrimaryInfo() || !heic->GetPrimaryInfo()->m_pGrid)
        return nullptr;
    return heic;
}

// An item's whole Annex-B stream: its hvcC parameter sets, then its units.
inline Bytes ItemAnnexB(YHeic const& heic, std::uint32_t id)
{
    YMemoryBuffer out;
    auto const* meta = dynamic_cast<YQT_AtomContainer const*>(heic.GetQT()->GetChild(std::string("meta")));
    auto const* iprp =
        meta ? dynamic_cast<YQT_Atom_ItemProperties_iprp const*>(meta->GetChild(std::string("iprp"))) : nullptr;
    unsigned lengthSize = 4;
    std::vector<std::pair<bool, YQT_Atom const*>> properties;
    if (iprp)
        properties = iprp->GetItemProperties(id);
    for (auto const& property : properties)
        if (auto const* hvcC = dynamic_cast<YQT_Atom_HEVCDecoderConfig_hvcC const*>(property.second))
        {
            for (auto type : {HEVC_NAL_VPS, HEVC_NAL_SPS, HEVC_NAL_PPS})
                hvcC->GetConfig()->GetParameterSet(type, out);
            lengthSize = hvcC->GetConfig()->m_LengthSizeMinusOne + 1u;
            break;
        }
    heic.GetHEVCItemData(id, out, lengthSize);
    return Bytes(out.GetData(), out.GetData() + out.Size());
}

// A grid sample (the phone photo) written again by the test tree's writer: the given grid size, tiles taken from
// the sample in turn, its rotation and Exif item, no thumbnail item.
inline bool WriteSampleGrid(std::string const& sample, std::string const& path, int rows, int columns)
{
    std::unique_ptr<YHeic> const heic = GridModel(ReadFileBytes(sample));
    if (!heic)
        return false;
    YHeic::IImageInfo const& info = *heic->GetPrimaryInfo();
    YHeic::IImageInfo tileInfo;
    if (info.m_ComponentIDs.empty() || !heic->PopulateImageInfo(info.m_ComponentIDs[0], {}, tileInfo))
        return false;
    std::uint32_t const tileW = tileInfo.m_Width, tileH = tileInfo.m_Height;
    bool const same = rows == info.m_pGrid->m_Rows && columns == info.m_pGrid->m_Columns;
    std::uint32_t const width = same ? info.m_Width : tileW * columns;
    std::uint32_t const height = same ? info.m_Height : tileH * rows;

    HeifFile file;
    std::uint16_t const tileSize = file.AddProperty(Ispe(tileW, tileH));
    std::uint16_t const gridSize = file.AddProperty(Ispe(width, height));
    std::uint16_t const rotation = file.AddProperty(Irot(static_cast<int>(info.m_Rotation)));
    std::map<Bytes, std::uint16_t> configs;
    std::vector<HeifItem> sources;
    for (std::uint32_t id : info.m_ComponentIDs)
    {
        HevcItemParts parts = SplitAnnexB(ItemAnnexB(*heic, id));
        auto it = configs.find(parts.hvcC);
        if (it == configs.end())
            it = configs.emplace(parts.hvcC, file.AddProperty(parts.hvcC)).first;
        HeifItem tile;
        tile.type = "hvc1";
        tile.hidden = true;
        tile.data = std::move(parts.data);
        tile.properties = {it->second, tileSize};
        sources.push_back(std::move(tile));
    }
    if (sources.empty())
        return false;
    std::uint32_t const count = static_cast<std::uint32_t>(rows * columns);
    HeifReference tiles{"dimg", count + 1, {}};
    for (std::uint32_t i = 0; i < count; ++i)
    {
        HeifItem tile = sources[i % sources.size()];
        tile.id = i + 1;
        file.items.push_back(std::move(tile));
        tiles.to.push_back(i + 1);
    }
    HeifItem grid;
    grid.id = count + 1;
    grid.type = "grid";
    grid.inIdat = true;
    grid.data = GridPayload(rows, columns, width, height, width > 0xFFFF || height > 0xFFFF);
    grid.properties = {gridSize, rotation};
    file.items.push_back(grid);
    file.primary = grid.id;
    file.references.push_back(tiles);

    YMemoryBuffer tiff;
    if (heic->GetExif(tiff))
        AddExif(file, count + 2, grid.id, Bytes(tiff.GetData(), tiff.GetData() + tiff.Size()), true);
    try
    {
        WriteFileBytes(path, file.Build());
        return true;
    }
    catch (std::exception const&)
    {
        return false;
    }
}
} // namespace testsupport
