// makesample OUT.heic
// Makes a phone-style HEIC file from ffmpeg's testsrc2 picture: a 1024x768 image stored as a 2x2 grid of
// 512x512 HEVC tiles (clipped at the bottom), turned by irot 270 (EXIF orientation 6), a 320x240 HEVC thumbnail
// and an Exif item (Make, Model, Orientation, DateTimeOriginal). Needs the ffmpeg command with libx265.
#include "HeifWriter.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>

using testfix::Bytes;

namespace
{
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kTile = 512;
constexpr int kColumns = 2;
constexpr int kRows = 2;

std::string g_Folder;

void Run(std::string const& command)
{
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

Bytes ReadAll(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        throw std::runtime_error("nothing written: " + path);
    return bytes;
}

// One HEVC picture of the picture file after the given filter.
Bytes Encode(std::string const& picture, std::string const& filter, std::string const& name)
{
    std::string const out = g_Folder + "/" + name + ".hevc";
    Run("ffmpeg -nostdin -hide_banner -loglevel error -i '" + picture + "' -vf '" + filter +
        "' -frames:v 1 -pix_fmt yuvj420p -c:v libx265 -x265-params log-level=error:crf=26 -f hevc -y '" + out + "'");
    return ReadAll(out);
}

void PutU16BE(Bytes& b, unsigned v)
{
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}

void PutU32BE(Bytes& b, unsigned v)
{
    PutU16BE(b, v >> 16);
    PutU16BE(b, v & 0xFFFF);
}

struct Entry
{
    unsigned tag;
    unsigned type; // 2 ASCII, 3 SHORT, 4 LONG
    std::string text;
    unsigned value;
};

// Big-endian TIFF block: IFD0 (Make, Model, Orientation, Exif pointer) and the Exif IFD (DateTimeOriginal).
Bytes ExifTiff()
{
    std::vector<Entry> const ifd0 = {
        {0x010F, 2, "Velquin", 0}, {0x0110, 2, "makesample", 0}, {0x0112, 3, "", 6}, {0x8769, 4, "", 0}};
    std::vector<Entry> const exif = {{0x9003, 2, "2026:12:13 12:00:00", 0}};

    auto ifdSize = [](std::size_t n) { return 2 + n * 12 + 4; };
    unsigned const ifd0Offset = 8;
    unsigned data0 = ifd0Offset + static_cast<unsigned>(ifdSize(ifd0.size()));
    unsigned dataSize0 = 0;
    for (auto const& e : ifd0)
        if (e.type == 2 && e.text.size() + 1 > 4)
            dataSize0 += static_cast<unsigned>(e.text.size() + 1);
    unsigned const exifOffset = data0 + dataSize0 + (dataSize0 & 1);
    unsigned const dataExif = exifOffset + static_cast<unsigned>(ifdSize(exif.size()));

    Bytes b = {'M', 'M', 0, 42};
    PutU32BE(b, ifd0Offset);
    auto writeIfd = [&](std::vector<Entry> const& entries, unsigned dataOffset, Bytes& data) {
        PutU16BE(b, static_cast<unsigned>(entries.size()));
        for (auto const& e : entries)
        {
            PutU16BE(b, e.tag);
            PutU16BE(b, e.type);
            if (e.type == 2)
            {
                PutU32BE(b, static_cast<unsigned>(e.text.size() + 1));
                Bytes text(e.text.begin(), e.text.end());
                text.push_back(0);
                if (text.size() <= 4)
                {
                    text.resize(4, 0);
                    b.insert(b.end(), text.begin(), text.end());
                }
                else
                {
                    PutU32BE(b, dataOffset + static_cast<unsigned>(data.size()));
                    data.insert(data.end(), text.begin(), text.end());
                }
            }
            else if (e.type == 3)
            {
                PutU32BE(b, 1);
                PutU16BE(b, e.value);
                PutU16BE(b, 0);
            }
            else
            {
                PutU32BE(b, 1);
                PutU32BE(b, e.tag == 0x8769 ? exifOffset : e.value);
            }
        }
        PutU32BE(b, 0);
    };
    Bytes data;
    writeIfd(ifd0, data0, data);
    if (data.size() & 1)
        data.push_back(0);
    b.insert(b.end(), data.begin(), data.end());
    data.clear();
    writeIfd(exif, dataExif, data);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes MakeHeic()
{
    std::string const picture = g_Folder + "/picture.png";
    Run("ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=" + std::to_string(kWidth) + "x" +
        std::to_string(kHeight) + " -frames:v 1 -y '" + picture + "'");

    testfix::HeifFile file;
    std::uint16_t const tileSize = file.AddProperty(testfix::Ispe(kTile, kTile));
    std::uint16_t const gridSize = file.AddProperty(testfix::Ispe(kWidth, kHeight));
    std::uint16_t const rotation = file.AddProperty(testfix::Irot(270));
    std::uint16_t const thumbSize = file.AddProperty(testfix::Ispe(320, 240));

    std::uint32_t const gridId = kRows * kColumns + 1;
    testfix::HeifReference tiles{"dimg", gridId, {}};
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
        {
            std::uint32_t const id = static_cast<std::uint32_t>(r * kColumns + c + 1);
            // The bottom row runs past the picture: pad it with black before cutting the tile.
            std::string const filter = "pad=" + std::to_string(kColumns * kTile) + ":" + std::to_string(kRows * kTile) +
                                       ":0:0:black,crop=" + std::to_string(kTile) + ":" + std::to_string(kTile) + ":" +
                                       std::to_string(c * kTile) + ":" + std::to_string(r * kTile);
            testfix::HevcItemParts parts = testfix::SplitAnnexB(Encode(picture, filter, "tile" + std::to_string(id)));
            testfix::HeifItem tile;
            tile.id = id;
            tile.type = "hvc1";
            tile.hidden = true;
            tile.data = parts.data;
            tile.properties = {file.AddProperty(parts.hvcC), tileSize};
            file.items.push_back(tile);
            tiles.to.push_back(id);
        }

    testfix::HeifItem grid;
    grid.id = gridId;
    grid.type = "grid";
    grid.inIdat = true;
    grid.data = testfix::GridPayload(kRows, kColumns, kWidth, kHeight);
    grid.properties = {gridSize, rotation};
    file.items.push_back(grid);
    file.primary = gridId;

    testfix::HevcItemParts thumbParts = testfix::SplitAnnexB(Encode(picture, "scale=320:240", "thumb"));
    testfix::HeifItem thumb;
    thumb.id = gridId + 1;
    thumb.type = "hvc1";
    thumb.data = thumbParts.data;
    thumb.properties = {file.AddProperty(thumbParts.hvcC), thumbSize, rotation};
    file.items.push_back(thumb);

    testfix::HeifItem exif;
    exif.id = gridId + 2;
    exif.type = "Exif";
    exif.hidden = true;
    exif.data = testfix::ExifPayload(ExifTiff());
    file.items.push_back(exif);

    file.references.push_back(tiles);
    file.references.push_back({"thmb", thumb.id, {gridId}});
    file.references.push_back({"cdsc", exif.id, {gridId}});
    return file.Build();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: makesample OUT.heic\n");
        return 2;
    }
    char folder[] = "/tmp/makesample-XXXXXX";
    if (!::mkdtemp(folder))
    {
        std::perror("mkdtemp");
        return 1;
    }
    g_Folder = folder;
    int status = 0;
    try
    {
        Bytes const heic = MakeHeic();
        std::ofstream out(argv[1], std::ios::binary);
        out.write(reinterpret_cast<char const*>(heic.data()), static_cast<std::streamsize>(heic.size()));
        if (!out)
            throw std::runtime_error(std::string("cannot write ") + argv[1]);
    }
    catch (std::exception const& e)
    {
        std::fprintf(stderr, "makesample: %s\n", e.what());
        status = 1;
    }
    Run("rm -rf '" + g_Folder + "'");
    return status;
}
