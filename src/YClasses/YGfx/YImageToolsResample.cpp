/*
 * Completes or adjusts W and H in place so that they keep the proportion a : b, rounding down and
 * returning at least 1 for each.
 */
#include "YGfx/YImageTools.h"

#include <cmath>

void YImageTools::GetProportionalSize(std::uint32_t a, std::uint32_t b, std::uint32_t& W, std::uint32_t& H, bool fit)
{
    // A zero b gives a ratio of 0, which the helpers check before dividing by it.
    float const r = b != 0 ? static_cast<float>(a) / static_cast<float>(b) : 0.0f;
    auto byH = [&]() { return static_cast<std::uint32_t>(std::floor(static_cast<float>(H) * r)); };
    auto byW = [&]() { return r != 0.0f ? static_cast<std::uint32_t>(std::floor(static_cast<float>(W) / r)) : 0u; };
    if (W == 0)
        W = static_cast<std::uint32_t>(static_cast<float>(H) * r);
    else if (H == 0)
        H = r != 0.0f ? static_cast<std::uint32_t>(static_cast<float>(W) / r) : 0u;
    else
    {
        float const q = static_cast<float>(W) / static_cast<float>(H);
        bool const wide = static_cast<double>(r) > 1.0;
        // With fit the result stays inside the W x H box, otherwise it covers it: 2:1 in 100 x 100
        // gives 100 x 50 or 200 x 100.
        if (fit)
        {
            if (wide)
                (q > r ? W : H) = q > r ? byH() : byW();
            else
                (r > q ? H : W) = r > q ? byW() : byH();
        }
        else
        {
            if (wide)
                (q > r ? H : W) = q > r ? byW() : byH();
            else
                (r > q ? W : H) = r > q ? byH() : byW();
        }
    }
    if (W == 0)
        W = 1;
    if (H == 0)
        H = 1;
}
