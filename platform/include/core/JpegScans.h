// The scans of a JPEG stream as their headers describe them, read without decoding anything: the markers are
// walked as a decoder's marker reader walks them, skipping entropy-coded data up to the next marker.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace core
{
namespace jpeg
{
// Calls onScan(blocks, first, last, imageBlocks) for each scan header behind the frame header: the blocks the scan
// visits (a scan of one component its own blocks, an interleaved scan whole MCUs), its band of coefficients and the
// blocks of all components of the image. Stops when onScan answers false, at EOI, or at anything a decoder would
// stop on (a segment that runs past the data, a scan of a component the frame does not have).
template <class F> void ForEachScan(std::uint8_t const* data, std::size_t size, F&& onScan)
{
    struct Component
    {
        int id;
        int h;
        int v;
    };
    std::vector<Component> components;
    std::uint64_t width = 0, height = 0, imageBlocks = 0;
    int hMax = 1, vMax = 1;
    // Blocks along one side of a component sampled s of sMax, rounded up as libjpeg rounds them.
    auto blocks = [](std::uint64_t side, int s, int sMax) { return (side * s + 8 * sMax - 1) / (8 * sMax); };
    std::size_t i = 2;
    while (data != nullptr && i + 1 < size)
    {
        std::uint8_t const code = data[i + 1];
        // Entropy-coded data, fill bytes, stuffed zeros, restart markers.
        if (data[i] != 0xFF || code == 0xFF)
        {
            ++i;
            continue;
        }
        if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD7))
        {
            i += 2;
            continue;
        }
        if (code == 0xD9 || i + 4 > size)
            return;
        std::size_t const length = static_cast<std::size_t>(data[i + 2]) << 8 | data[i + 3];
        if (length < 2 || length > size - i - 2)
            return;
        std::uint8_t const* p = data + i + 4;
        std::size_t const left = length - 2;
        bool const frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frame && components.empty() && left >= 6)
        {
            height = static_cast<std::uint64_t>(p[1]) << 8 | p[2];
            width = static_cast<std::uint64_t>(p[3]) << 8 | p[4];
            std::size_t const count = p[5];
            if (left < 6 + 3 * count)
                return;
            for (std::size_t k = 0; k < count; ++k)
            {
                Component const c{p[6 + 3 * k], std::max(1, p[7 + 3 * k] >> 4), std::max(1, p[7 + 3 * k] & 15)};
                hMax = std::max(hMax, c.h);
                vMax = std::max(vMax, c.v);
                components.push_back(c);
            }
            for (Component const& c : components)
                imageBlocks += blocks(width, c.h, hMax) * blocks(height, c.v, vMax);
        }
        else if (code == 0xDA && !components.empty() && left >= 1)
        {
            std::size_t const count = p[0];
            if (count == 0 || left < 1 + 2 * count + 3)
                return;
            std::uint64_t scanBlocks = 0;
            for (std::size_t k = 0; k < count; ++k)
            {
                int const id = p[1 + 2 * k];
                auto const c =
                    std::find_if(components.begin(), components.end(), [id](Component const& x) { return x.id == id; });
                if (c == components.end())
                    return;
                scanBlocks += count == 1 ? blocks(width, c->h, hMax) * blocks(height, c->v, vMax)
                                         : blocks(width, 1, hMax) * blocks(height, 1, vMax) * c->h * c->v;
            }
            if (!onScan(scanBlocks, static_cast<int>(p[1 + 2 * count]), static_cast<int>(p[2 + 2 * count]),
                        imageBlocks))
                return;
        }
        i += 2 + length;
    }
}
} // namespace jpeg
} // namespace core
