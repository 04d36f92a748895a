/*
 * Checks how YColor turns colours into hex and function text and back, and how it brightens,
 * blends, converts hues and makes a GDI+ brush. Colours are built through one helper and compared
 * channel by channel through another, whose label names the failing case. Expected fractions show
 * truncation, not rounding. The hex test carries one colour through successive parses, so the
 * order of its calls matters.
 */
#include "YGfx/YColor.h"
#include "gdiplus/Gdiplus.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
YColor Rgba(int r, int g, int b, int a)
{
    return YColor(static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b),
                  static_cast<unsigned char>(a));
}

// EXPECT rather than ASSERT lets a single run report every channel that differs.
void ExpectColor(YColor const& c, int r, int g, int b, int a, char const* what)
{
    EXPECT_EQ(c.m_Red, r) << what;
    EXPECT_EQ(c.m_Green, g) << what;
    EXPECT_EQ(c.m_Blue, b) << what;
    EXPECT_EQ(c.m_Alpha, a) << what;
}

TEST(YColor, HexTextForms)
{
    YColor const red = Rgba(255, 0, 0, 255);
    EXPECT_EQ(red.ToHex(false, "#", YColor::IE_HexFormat_RGB), "#ff0000");
    EXPECT_EQ(red.ToHex(true, "", YColor::IE_HexFormat_ARGB), "ffff0000");
    EXPECT_EQ(red.ToHex(false, "", YColor::IE_HexFormat_BGRA), "0000ffff");
    EXPECT_EQ(Rgba(0, 0, 0, 5).ToHex(false, "", YColor::IE_HexFormat_RGBA), "00000005");
    // A format value outside the known ones yields an empty string, without even the prefix.
    EXPECT_EQ(red.ToHex(false, "#", static_cast<YColor::IEHexFormat>(6)), "");

    YColor c = Rgba(1, 2, 3, 4);
    // RGB text carries no alpha, so a successful parse replaces the old alpha 4 with 255.
    EXPECT_TRUE(c.FromHex("#FF8000", YColor::IE_HexFormat_RGB));
    ExpectColor(c, 255, 128, 0, 255, "#FF8000");
    EXPECT_FALSE(c.FromHex("0xff8000", YColor::IE_HexFormat_RGB));
    EXPECT_FALSE(c.FromHex("ff8000", YColor::IE_HexFormat_ARGB));
    EXPECT_FALSE(c.FromHex("", YColor::IE_HexFormat_RGB));
    // A failed hex parse must leave the colour as the last successful one set it.
    ExpectColor(c, 255, 128, 0, 255, "unchanged after failures");
    EXPECT_TRUE(c.FromHex("11223344", YColor::IE_HexFormat_ABGR));
    ExpectColor(c, 0x44, 0x33, 0x22, 0x11, "ABGR");

    // Opacity is a percentage: 50 gives 255 * 50 / 100 = 127.5, cut to 127, and 101 is held at
    // 255.
    struct Case
    {
        unsigned opacity;
        int alpha;
    } const opacities[] = {{0, 0}, {50, 127}, {100, 255}, {101, 255}};
    for (auto const& o : opacities)
    {
        EXPECT_TRUE(c.FromHex("102030", o.opacity, YColor::IE_HexFormat_BGR));
        ExpectColor(c, 0x30, 0x20, 0x10, o.alpha, "opacity");
    }
    // A separate opacity is refused with ARGB, although the eight digits match that format.
    EXPECT_FALSE(c.FromHex("10203040", 50, YColor::IE_HexFormat_ARGB));
}

TEST(YColor, FunctionTexts)
{
    YColor const red = Rgba(255, 0, 0, 255);
    // The flags choose, in order, hsl over rgb, the alpha part, upper case, and a space after
    // commas.
    EXPECT_EQ(red.ToFunction(false, false, false, true), "rgb(255, 0, 0)");
    EXPECT_EQ(red.ToFunction(false, true, false, true), "rgba(255, 0, 0, 1)");
    // Alpha is written as a fraction of 255 to two decimals, without trailing zeros: 128 gives 0.5
    // and 200 gives 0.78.
    EXPECT_EQ(Rgba(1, 2, 3, 128).ToFunction(false, true, true, false), "RGBA(1,2,3,0.5)");
    EXPECT_EQ(Rgba(1, 2, 3, 200).ToFunction(false, true, false, false), "rgba(1,2,3,0.78)");
    EXPECT_EQ(red.ToFunction(true, false, false, true), "hsl(0, 100, 50)");

    YColor v;
    struct Valid
    {
        char const* text;
        bool ok;
    } const valid[] = {{"rgb(1, 2, 3)", true},  {"RGBA(1,2,3,0.5)", true}, {"hsl(120, 50%, 50%)", true},
                       {"rgb(1,,3)", true},     {"rgb(1,2)", false},       {"rgb(1,2,3,4)", false},
                       {"rgb(1%%,2,3)", false}, {"rgb(1,2,3) ", false},    {"x rgb(1,2,3)", false},
                       {"rgb(-1,2,3)", false}};
    // Validation does not promise a parse: rgb(1,,3) passes here, yet FromFunction rejects it
    // below.
    for (auto const& t : valid)
        EXPECT_EQ(v.ValidateFunction(t.text), t.ok) << t.text;

    struct Parse
    {
        char const* text;
        bool ok;
        int r, g, b, a;
    } const parse[] = {
        {"rgb(10%, 20%, 30%)", true, 25, 51, 76, 9},
        {"rgb(150%, 0, 0)", true, 255, 0, 0, 9},
        {"rgb(300, 0, 0)", true, 255, 0, 0, 9}, // clamped like the percent form
        {"rgba(255, 0, 0, 0.5)", true, 255, 0, 0, 127},
        {"rgba(255, 0, 0, 2)", true, 255, 0, 0, 255},
        {"rgb(5)", true, 5, 2, 3, 9},
        {"rgb(1.5, 2, 3)", false, 1, 2, 3, 9}, // not an exception
        {"rgb(1,,3)", false, 1, 2, 3, 9},
    };
    for (auto const& p : parse)
    {
        // Distinct starting channels show what the text left alone: rgb(5) changes red only, and
        // rgb forms keep alpha 9.
        YColor c = Rgba(1, 2, 3, 9);
        EXPECT_EQ(c.FromFunction(p.text), p.ok) << p.text;
        if (p.ok)
            ExpectColor(c, p.r, p.g, p.b, p.a, p.text);
    }
    YColor h = Rgba(0, 0, 0, 9);
    EXPECT_TRUE(h.FromFunction("hsla(0, 240, 120, 0.5)"));
    EXPECT_EQ(h.m_Alpha, 127);
    EXPECT_EQ(h.m_Red, 255);
    // Unlike rgb, hsl without an alpha resets it, here from 127 to 255.
    EXPECT_TRUE(h.FromFunction("hsl(0, 240, 120)"));
    EXPECT_EQ(h.m_Alpha, 255);
}

TEST(YColor, BrightnessBlendHueAndBrush)
{
    // A positive factor moves towards 255: 100 + 155 * 0.5 = 177.5, cut to 177. A negative one
    // scales towards 0.
    EXPECT_EQ(Rgba(100, 0, 0, 255).ChangeBrightness(0.5f).m_Red, 177);
    EXPECT_EQ(Rgba(100, 0, 0, 255).ChangeBrightness(-0.5f).m_Red, 50);
    ExpectColor(Rgba(1, 2, 3, 0).ChangeBrightness(1.0f), 255, 255, 255, 255, "white");
    ExpectColor(Rgba(1, 2, 3, 0).ChangeBrightness(-3.0f), 0, 0, 0, 255, "black");

    YColor const black = Rgba(0, 0, 0, 0);
    ExpectColor(black.Blend(255, 255, 255, 255, 0.5f), 127, 127, 127, 127, "half");
    ExpectColor(Rgba(255, 255, 255, 255).Blend(0, 0, 0, 0, 0.5f), 127, 127, 127, 127, "half down");
    // Factors at or below 0 keep the colour itself; those at or above 1 give the target exactly.
    ExpectColor(black.Blend(9, 9, 9, 9, -1.0f), 0, 0, 0, 0, "factor -1");
    ExpectColor(black.Blend(9, 9, 9, 9, 0.0f), 0, 0, 0, 0, "factor 0");
    ExpectColor(black.Blend(9, 8, 7, 6, 1.0f), 9, 8, 7, 6, "factor 1");
    ExpectColor(black.Blend(9, 8, 7, 6, 7.0f), 9, 8, 7, 6, "factor 7");

    // Hue wraps at 240, so 250 acts as 10.
    EXPECT_EQ(YColor::ConvertHue(250, 3, 200), YColor::ConvertHue(10, 3, 200));
    EXPECT_EQ(YColor::ConvertHue(130, 0, 240), 180);
    EXPECT_EQ(YColor::ConvertHue(170, 5, 9), 5);
    EXPECT_EQ(YColor::ConvertHue(60, 5, 9), 9);

    // The caller owns the returned brush and must delete it.
    std::unique_ptr<Gdiplus::Brush> brush(Rgba(1, 2, 3, 4).GetGDIPlusBrush());
    Gdiplus::Color c;
    ASSERT_EQ(static_cast<Gdiplus::SolidBrush*>(brush.get())->GetColor(&c), Gdiplus::Ok);
    EXPECT_EQ(c.GetValue(), 0x04010203u);
}
} // namespace
