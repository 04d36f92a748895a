/*
 * Reduces 24- and 32-bit pixels to RGB565 with a diffusion filter chosen at run time. Both public
 * overloads forward to one template, which picks the plain, kernel-table or Sierra2 routine from
 * the header. An unknown mode ends in an exception that carries the public function's name.
 */
#include "YGfx/YImageTools.h"

#include "exceptions/YException.h"

namespace
{
// Kernels of the Floyd-Steinberg-like modes 1..3 and their shifts.
constexpr int g_Kernels[3][2][3] = {{{0, 0, 7}, {3, 5, 1}}, {{0, 0, 7}, {3, 5, 1}}, {{0, 0, 6}, {2, 4, 1}}};
// Divisors as powers of two: shift 4 divides a weighted error by 16, shift 3 by 8.
constexpr int g_Shifts[3] = {4, 3, 3};

template <typename T>
void ConvertTo16(T const* src, unsigned short* dst, std::uint32_t w, std::uint32_t h,
                 YImageTools::IEErrorDiffusion mode, char const* function, char const* file)
{
    switch (mode)
    {
    case YImageTools::NoDiffusion:
        YImageTools::Convert_To_16Bit(src, dst, w, h);
        return;
    case YImageTools::FloydSteinberg:
    case YImageTools::FloydSteinbergBy8:
    case YImageTools::Kernel6241By8:
        // Modes 1 to 3 index the tables from 0, so enum values and table order must change
        // together.
        YImageTools::Convert_To_16Bit_Floyd_Steinberg_Like(src, dst, w, h, g_Kernels[mode - 1], g_Shifts[mode - 1]);
        return;
    case YImageTools::Sierra2:
        YImageTools::Convert_To_16Bit_Sierra2(src, dst, w, h);
        return;
    }
    // the caller's site
    throw YException("Internal error - unknown error diffusion filter - ", static_cast<int>(mode), function, file,
                     __LINE__);
}
} // namespace

void YImageTools::Convert_To_16Bit(YBGR888 const* src, unsigned short* dst, std::uint32_t w, std::uint32_t h,
                                   IEErrorDiffusion mode)
{
    ConvertTo16(src, dst, w, h, mode, "Convert_To_16Bit", Y_SRC_FILE);
}

void YImageTools::Convert_To_16Bit(YBGRA8888 const* src, unsigned short* dst, std::uint32_t w, std::uint32_t h,
                                   IEErrorDiffusion mode)
{
    ConvertTo16(src, dst, w, h, mode, "Convert_To_16Bit", Y_SRC_FILE);
}
