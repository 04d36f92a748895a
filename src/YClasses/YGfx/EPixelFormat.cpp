/*
 * Gives the bits per pixel and the display name of a pixel format from one constant table. The
 * numeric value of the format is the index into that table, so the rows must stay in the order of
 * the enumeration. Both lookups check the index first and answer an out-of-range value with a
 * fallback instead of failing.
 */
#include "YGfx/EPixelFormat.h"

namespace
{
struct IFormatEntry
{
    char const* m_Name;
    std::uint32_t m_Bits;
};

// Value 3 reads the fourth row, "4bppIndexed" with 4 bits. A row inserted in the middle shifts the
// answer for every later format. The bits are the storage size of a pixel, so 16bppBGR555 counts
// 16 although its channels use 15.
constexpr IFormatEntry g_Formats[] = {
    {"Undefined", 0},
    {"1bppIndexed", 1},
    {"2bppIndexed", 2},
    {"4bppIndexed", 4},
    {"8bppIndexed", 8},
    {"1bppBlackWhite", 1},
    {"2bppGray", 2},
    {"4bppGray", 4},
    {"8bppGray", 8},
    {"8bppAlpha", 8},
    {"16bppBGR555", 16},
    {"16bppRGB565", 16},
    {"16bppBGR565", 16},
    {"16bppBGRA5551", 16},
    {"16bppGray", 16},
    {"24bppBGR", 24},
    {"24bppRGB", 24},
    {"32bppBGR", 32},
    {"32bppBGRA", 32},
    {"32bppPBGRA", 32},
    {"32bppGrayFloat", 32},
    {"32bppRGBA", 32},
    {"32bppPRGBA", 32},
    {"48bppRGB", 48},
    {"48bppBGR", 48},
    {"64bppRGBA", 64},
    {"64bppBGRA", 64},
    {"64bppPRGBA", 64},
    {"64bppPBGRA", 64},
    {"16bppGrayFixedPoint", 16},
    {"32bppBGR101010", 32},
    {"48bppRGBFixedPoint", 48},
    {"48bppBGRFixedPoint", 48},
    {"96bppRGBFixedPoint", 96},
    {"128bppRGBAFloat", 128},
    {"128bppPRGBAFloat", 128},
    {"128bppRGBFloat", 128},
    {"32bppCMYK", 32},
    {"64bppRGBAFixedPoint", 64},
    {"64bppBGRAFixedPoint", 64},
    {"64bppRGBFixedPoint", 64},
    {"128bppRGBAFixedPoint", 128},
    {"128bppRGBFixedPoint", 128},
    {"64bppRGBAHalf", 64},
    {"64bppRGBHalf", 64},
    {"48bppRGBHalf", 48},
    {"32bppRGBE", 32},
    {"16bppGrayHalf", 16},
    {"32bppGrayFixedPoint", 32},
    {"32bppRGBA1010102", 32},
    {"32bppRGBA1010102XR", 32},
    {"64bppCMYK", 64},
    {"24bpp3Channels", 24},
    {"32bpp4Channels", 32},
    {"40bpp5Channels", 40},
    {"48bpp6Channels", 48},
    {"56bpp7Channels", 56},
    {"64bpp8Channels", 64},
    {"48bpp3Channels", 48},
    {"64bpp4Channels", 64},
    {"80bpp5Channels", 80},
    {"96bpp6Channels", 96},
    {"112bpp7Channels", 112},
    {"128bpp8Channels", 128},
    {"40bppCMYKAlpha", 40},
    {"80bppCMYKAlpha", 80},
    {"32bpp3ChannelsAlpha", 32},
    {"40bpp4ChannelsAlpha", 40},
    {"48bpp5ChannelsAlpha", 48},
    {"56bpp6ChannelsAlpha", 56},
    {"64bpp7ChannelsAlpha", 64},
    {"72bpp8ChannelsAlpha", 72},
    {"64bpp3ChannelsAlpha", 64},
    {"80bpp4ChannelsAlpha", 80},
    {"96bpp5ChannelsAlpha", 96},
    {"112bpp6ChannelsAlpha", 112},
    {"128bpp7ChannelsAlpha", 128},
    {"144bpp8ChannelsAlpha", 144},
};

constexpr std::uint32_t g_FormatCount = sizeof(g_Formats) / sizeof(g_Formats[0]);
// Catches a row added or dropped, but not two rows that changed places.
static_assert(g_FormatCount == 78, "one entry per format");
} // namespace

std::uint32_t YPixelFormat::GetPixelFormatSize(EPixelFormat format)
{
    std::uint32_t const index = static_cast<std::uint32_t>(format);
    // A size of 0 stands for "Undefined" as well as for an unknown value, so code that divides by
    // it must test it first.
    return index < g_FormatCount ? g_Formats[index].m_Bits : 0;
}

std::string YPixelFormat::PixelFormatToStr(EPixelFormat format)
{
    std::uint32_t const index = static_cast<std::uint32_t>(format);
    if (index < g_FormatCount)
        return g_Formats[index].m_Name;
    // The raw number is kept in the text: value 78, the first past the table, gives "Unknown pixel
    // format (78)".
    return "Unknown pixel format (" + std::to_string(index) + ")";
}
