// GIF through giflib: the first frame on the logical screen, as 8bppIndexed with the frame's palette.
#include "GdiplusInternal.h"

#include <gif_lib.h>

#include <cstring>

namespace Gdiplus::detail
{
namespace
{
struct IReader
{
    std::uint8_t const* data;
    std::size_t size;
    std::size_t pos;
};

int ReadFn(GifFileType* gif, GifByteType* out, int count)
{
    auto* r = static_cast<IReader*>(gif->UserData);
    if (count <= 0)
        return 0;
    std::size_t const n = std::min<std::size_t>(static_cast<std::size_t>(count), r->size - r->pos);
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
}

struct ICloser
{
    GifFileType* gif;
    ~ICloser()
    {
        if (gif != nullptr)
        {
            int err = 0;
            DGifCloseFile(gif, &err);
        }
    }
};
} // namespace

Status DecodeGif(std::uint8_t const* data, std::size_t size, IPixels& out)
{
    IReader reader{data, size, 0};
    int err = 0;
    ICloser gif{DGifOpen(&reader, ReadFn, &err)};
    if (gif.gif == nullptr)
        return InvalidParameter;
    GifFileType* g = gif.gif;
    if (g->SWidth <= 0 || g->SHeight <= 0)
        return InvalidParameter;
    if (!SizeAllowed(static_cast<std::uint64_t>(g->SWidth), static_cast<std::uint64_t>(g->SHeight),
                     PixelFormat8bppIndexed))
        return OutOfMemory;

    int transparent = -1;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    do
    {
        if (DGifGetRecordType(g, &type) == GIF_ERROR)
            return InvalidParameter;
        if (type == EXTENSION_RECORD_TYPE)
        {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(g, &code, &ext) == GIF_ERROR)
                return InvalidParameter;
            while (ext != nullptr)
            {
                if (code == GRAPHICS_EXT_FUNC_CODE && ext[0] >= 4)
                {
                    GraphicsControlBlock gcb;
                    if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK)
                        transparent = gcb.TransparentColor;
                }
                if (DGifGetExtensionNext(g, &ext) == GIF_ERROR)
                    return InvalidParameter;
            }
        }
        else if (type == IMAGE_DESC_RECORD_TYPE)
            break;
    } while (type != TERMINATE_RECORD_TYPE);
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(g) == GIF_ERROR)
        return InvalidParameter;

    GifImageDesc const& d = g->Image;
    ColorMapObject const* map = d.ColorMap != nullptr ? d.ColorMap : g->SColorMap;
    if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0)
        return InvalidParameter;
    if (Allocate(out, static_cast<UINT>(g->SWidth), static_cast<UINT>(g->SHeight), PixelFormat8bppIndexed) != Ok)
        return OutOfMemory;
    out.palette.assign(256, 0xFF000000u);
    if (map != nullptr)
        for (int i = 0; i < map->ColorCount && i < 256; ++i)
            out.palette[static_cast<std::size_t>(i)] =
                Color::MakeARGB(255, map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
    int const background = transparent >= 0 ? transparent : (g->SColorMap != nullptr ? g->SBackGroundColor : 0);
    if (transparent >= 0 && transparent < 256)
        out.palette[static_cast<std::size_t>(transparent)] &= 0x00FFFFFFu;
    for (UINT y = 0; y < out.height; ++y)
        std::memset(out.Row(y), background & 0xFF, out.width);

    // The frame's rows, clipped to the logical screen.
    std::vector<GifPixelType> line(static_cast<std::size_t>(d.Width));
    auto put = [&](int row) {
        long long const y = static_cast<long long>(d.Top) + row;
        if (y >= static_cast<long long>(out.height) || d.Left >= static_cast<int>(out.width))
            return;
        std::size_t const n = std::min<std::size_t>(line.size(), out.width - static_cast<std::size_t>(d.Left));
        std::memcpy(out.Row(static_cast<UINT>(y)) + d.Left, line.data(), n);
    };
    if (d.Interlace)
    {
        static int const start[4] = {0, 4, 2, 1};
        static int const step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int row = start[pass]; row < d.Height; row += step[pass])
            {
                if (DGifGetLine(g, line.data(), d.Width) == GIF_ERROR)
                    return InvalidParameter;
                put(row);
            }
    }
    else
        for (int row = 0; row < d.Height; ++row)
        {
            if (DGifGetLine(g, line.data(), d.Width) == GIF_ERROR)
                return InvalidParameter;
            put(row);
        }
    return Ok;
}
} // namespace Gdiplus::detail
