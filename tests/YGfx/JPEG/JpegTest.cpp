/*
 * Encodes small synthetic pictures to JPEG in memory, decodes them again and compares pixels,
 * sizes, buffer positions and return values; the last tests go through the image class and its raw
 * loader. Quadrants supplies the pixels, Encode and Decode wrap the codec calls, and Near and
 * MaxDiff allow a tolerance because the compression is lossy. Where two encodings are compared
 * with each other, the bytes must match exactly. Damaged streams are mostly made by cutting or
 * patching a valid encoding. Buffers are rewound after filling, since the codec works from the
 * current position.
 */
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YImage.h"
#include "YGfx/YJPEG.h"

#include "JpegFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// A BGR test card: four flat quadrants (red, green, blue, white) so block artefacts stay small.
std::vector<unsigned char> Quadrants(unsigned w, unsigned h)
{
    std::vector<unsigned char> px(static_cast<std::size_t>(w) * h * 3);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
        {
            unsigned char* p = &px[(static_cast<std::size_t>(y) * w + x) * 3];
            // Integer halves: with an odd size the extra column or row goes to the right or bottom
            // quadrants, so a width of 5 splits into 2 and 3.
            bool const right = x >= w / 2, bottom = y >= h / 2;
            // Each chain runs through top-left, top-right, bottom-left, bottom-right. In a 64 x 48
            // card the pixel (40, 8) is right and not bottom, which gives b 0, g 255, r 0: green.
            unsigned char const b = (!right && !bottom) ? 0 : (right && !bottom) ? 0 : (!right && bottom) ? 255 : 255;
            unsigned char const g = (!right && !bottom) ? 0 : (right && !bottom) ? 255 : (!right && bottom) ? 0 : 255;
            unsigned char const r = (!right && !bottom) ? 255 : (right && !bottom) ? 0 : (!right && bottom) ? 0 : 255;
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    return px;
}

// Returns the whole content from offset 0, wherever the position was, and moves the position in
// doing so. An empty buffer skips the read, as data() of an empty vector may be null.
std::vector<unsigned char> Bytes(YBuffer& buffer)
{
    std::vector<unsigned char> out(buffer.Size());
    buffer.Seek2(0);
    if (!out.empty())
        buffer.Read(out.data(), out.size());
    return out;
}

// The rewind is needed because writing leaves the position behind the last byte, while the codec
// starts at the current one.
void Load(YMemoryBuffer& buffer, std::vector<unsigned char> const& bytes)
{
    buffer.Write(bytes.data(), bytes.size());
    buffer.Seek2(0);
}

// Owns the decoded pixels. Check ok before touching px, which can be null after a failed decode.
struct Decoded
{
    bool ok = false;
    unsigned long long w = 0, h = 0;
    std::unique_ptr<unsigned char[]> px;
};

Decoded Decode(std::vector<unsigned char> const& jpeg, EPixelFormat format = PF_24bppBGR)
{
    YMemoryBuffer buffer;
    Load(buffer, jpeg);
    Decoded d;
    // ReadJPEG hands its array back through this reference. Starting from null keeps the reset
    // below valid when nothing was allocated.
    unsigned char* px = nullptr;
    d.ok = YJPEG::ReadJPEG(buffer, format, px, false, d.w, d.h);
    // Takes ownership whether or not the decode succeeded, so a test can return early without
    // leaking; the array form of unique_ptr releases it with delete[].
    d.px.reset(px);
    return d;
}

// Uses EXPECT_TRUE because the ASSERT macros return without a value and cannot stand in a function
// that returns one. After a failed encoding the caller still gets whatever the buffer holds.
std::vector<unsigned char> Encode(std::vector<unsigned char> const& px, unsigned w, unsigned h, int quality = 92,
                                  EPixelFormat format = PF_24bppBGR)
{
    YMemoryBuffer out;
    EXPECT_TRUE(YJPEG::WriteJPEG(out, quality, px.data(), w, h, format));
    return Bytes(out);
}

// Largest per-channel difference between two pixel blocks of the same size.
int MaxDiff(unsigned char const* a, unsigned char const* b, std::size_t n)
{
    int worst = 0;
    for (std::size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// Colour (b, g, r) at (x, y) of a BGR block.
std::vector<int> At(Decoded const& d, unsigned x, unsigned y)
{
    // Assumes three bytes per pixel and rows without padding, so it fits only 24-bit decodes.
    // Nothing checks the coordinates or a null px: assert ok and the size first.
    unsigned char const* p = d.px.get() + (static_cast<std::size_t>(y) * d.w + x) * 3;
    return {p[0], p[1], p[2]};
}

// The tolerance is inclusive: with 12, a difference of 12 passes and 13 fails. b must have at
// least as many entries as a, since the loop runs over a.
bool Near(std::vector<int> const& a, std::vector<int> const& b, int tolerance = 12)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

// Stored in the order b, g, r, the same as At returns, which is why red has its 255 last.
std::vector<int> const kRed = {0, 0, 255}, kGreen = {0, 255, 0}, kBlue = {255, 0, 0}, kWhite = {255, 255, 255};
} // namespace

TEST(JpegCodec, RoundTripAtQuality92)
{
    // The quadrants are 32 x 24, so the sample points below lie at least 16 pixels from the inner
    // edges, clear of the ringing and colour bleeding there.
    unsigned const w = 64, h = 48;
    std::vector<unsigned char> const px = Quadrants(w, h);
    std::vector<unsigned char> const jpeg = Encode(px, w, h);
    // Keeps the index size() - 2 below from wrapping around on a short result.
    ASSERT_GE(jpeg.size(), 4u);
    // A complete stream opens with the start-of-image marker FF D8 and closes with the
    // end-of-image marker FF D9.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);

    Decoded d = Decode(jpeg);
    // Stops here on failure, as At would otherwise read through a null pointer.
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.w, w);
    ASSERT_EQ(d.h, h);
    // Away from the quadrant edges the colours come back within a few levels.
    EXPECT_TRUE(Near(At(d, 8, 8), kRed, 6));
    EXPECT_TRUE(Near(At(d, 56, 8), kGreen, 6));
    EXPECT_TRUE(Near(At(d, 8, 40), kBlue, 6));
    EXPECT_TRUE(Near(At(d, 56, 40), kWhite, 6));
}

TEST(JpegCodec, InputFormatsGiveTheSameImage)
{
    unsigned const w = 32, h = 16;
    std::vector<unsigned char> const bgr = Quadrants(w, h);
    std::vector<unsigned char> rgb(bgr.size()), bgra(w * h * 4), rgba(w * h * 4);
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
    {
        // Swaps the first and third byte of each pixel; the two alpha layouts are then copied from
        // these and given alpha 255, which must not alter the colours.
        rgb[3 * i] = bgr[3 * i + 2];
        rgb[3 * i + 1] = bgr[3 * i + 1];
        rgb[3 * i + 2] = bgr[3 * i];
        std::memcpy(&bgra[4 * i], &bgr[3 * i], 3);
        bgra[4 * i + 3] = 255;
        std::memcpy(&rgba[4 * i], &rgb[3 * i], 3);
        rgba[4 * i + 3] = 255;
    }
    // All four inputs describe the same pixels, so the streams have to be identical byte for byte
    // and no tolerance is needed.
    std::vector<unsigned char> const reference = Encode(bgr, w, h);
    EXPECT_EQ(Encode(rgb, w, h, 92, PF_24bppRGB), reference);
    EXPECT_EQ(Encode(bgra, w, h, 92, PF_32bppBGRA), reference);
    EXPECT_EQ(Encode(rgba, w, h, 92, PF_32bppRGBA), reference);
}

TEST(JpegCodec, AlphaIsCompositedOverBlack)
{
    // BGRA (200, 100, 50, 128) encodes as the RGB pixel (25, 50, 100); alpha 0 as black.
    std::vector<unsigned char> const half(8 * 8 * 4, 0);
    std::vector<unsigned char> bgra(8 * 8 * 4), bgr(8 * 8 * 3);
    for (int i = 0; i < 64; ++i)
    {
        // Each channel is scaled by alpha / 255: 200 * 128 / 255 is 100.4, 100 gives 50.2 and 50
        // gives 25.1, which round to the 100, 50, 25 expected below.
        unsigned char const in[4] = {200, 100, 50, 128};
        std::memcpy(&bgra[4 * i], in, 4);
        unsigned char const out[3] = {100, 50, 25};
        std::memcpy(&bgr[3 * i], out, 3);
    }
    EXPECT_EQ(Encode(bgra, 8, 8, 92, PF_32bppBGRA), Encode(bgr, 8, 8));
    std::vector<unsigned char> const black(8 * 8 * 3, 0);
    // Every byte of half is 0, alpha included, so this is the fully transparent case.
    EXPECT_EQ(Encode(half, 8, 8, 92, PF_32bppBGRA), Encode(black, 8, 8));
}

TEST(JpegCodec, QualityIsClamped)
{
    std::vector<unsigned char> const px = Quadrants(16, 16);
    // The accepted range is 1 to 100: 0 and -5 act as 1, and 150 acts as 100.
    EXPECT_EQ(Encode(px, 16, 16, 0), Encode(px, 16, 16, 1));
    EXPECT_EQ(Encode(px, 16, 16, 150), Encode(px, 16, 16, 100));
    EXPECT_EQ(Encode(px, 16, 16, -5), Encode(px, 16, 16, 1));
}

TEST(JpegCodec, UnsupportedFormatsAreRefused)
{
    std::vector<unsigned char> px(16 * 16 * 4, 0);
    YMemoryBuffer out;
    EXPECT_FALSE(YJPEG::WriteJPEG(out, 92, px.data(), 16, 16, PF_32bppPBGRA));
    EXPECT_EQ(out.Size(), 0u) << "the destination stays untouched";

    // The stream itself is valid, which leaves the output format as the only reason for the decode
    // to fail.
    std::vector<unsigned char> const jpeg = Encode(Quadrants(16, 16), 16, 16);
    EXPECT_FALSE(Decode(jpeg, PF_16bppRGB565).ok);
}

TEST(JpegCodec, RgbAndAlphaOutputLayouts)
{
    std::vector<unsigned char> const jpeg = Encode(Quadrants(16, 16), 16, 16);
    Decoded bgr = Decode(jpeg, PF_24bppBGR);
    Decoded rgb = Decode(jpeg, PF_24bppRGB);
    Decoded bgra = Decode(jpeg, PF_32bppBGRA);
    Decoded rgba = Decode(jpeg, PF_32bppRGBA);
    ASSERT_TRUE(bgr.ok && rgb.ok && bgra.ok && rgba.ok);
    // 16 x 16 is 256 pixels. All four decodes come from one stream, so the channels must agree
    // exactly, and the added alpha must be opaque.
    for (std::size_t i = 0; i < 256; ++i)
    {
        unsigned char const* p = &bgr.px[3 * i];
        EXPECT_EQ(rgb.px[3 * i], p[2]);
        EXPECT_EQ(rgb.px[3 * i + 2], p[0]);
        EXPECT_EQ(bgra.px[4 * i], p[0]);
        EXPECT_EQ(bgra.px[4 * i + 3], 255);
        EXPECT_EQ(rgba.px[4 * i], p[2]);
        EXPECT_EQ(rgba.px[4 * i + 3], 255);
    }
}

TEST(JpegCodec, EncodeAppendsAtThePosition)
{
    YMemoryBuffer out;
    unsigned char const prefix[3] = {1, 2, 3};
    // Moves the position to 3, so the stream's FF D8 is expected at indexes 3 and 4, behind the
    // untouched prefix.
    out.Write(prefix, 3);
    std::vector<unsigned char> const px = Quadrants(8, 8);
    ASSERT_TRUE(YJPEG::WriteJPEG(out, 92, px.data(), 8, 8, PF_24bppBGR));
    std::vector<unsigned char> const all = Bytes(out);
    ASSERT_GT(all.size(), 5u);
    EXPECT_EQ(all[0], 1);
    EXPECT_EQ(all[3], 0xFF);
    EXPECT_EQ(all[4], 0xD8);
}

TEST(JpegDecode, TruncatedAndCorruptStreamsFailCleanly)
{
    std::vector<unsigned char> const jpeg = Encode(Quadrants(64, 64), 64, 64);
    // Finds the first FF byte followed by the given marker code. The search starts at 2, behind
    // the start of image, so 0 can stand for not found. It is written std::size_t(0) because both
    // returns must deduce the same type.
    auto find = [&](unsigned char marker) {
        for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
            if (jpeg[i] == 0xFF && jpeg[i + 1] == marker)
                return i;
        return std::size_t(0);
    };
    std::size_t const sof = find(0xC0), dht = find(0xC4), sos = find(0xDA);
    // A marker that was not found would leave offset 0, and the patches below would then damage
    // the wrong bytes.
    ASSERT_NE(sof, 0u);
    ASSERT_NE(sos, 0u);
    ASSERT_NE(dht, 0u);
    struct Case
    {
        char const* name;
        std::vector<unsigned char> bytes;
        bool headerReadable;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, false});
    // The frame header comes after the start of image (2 bytes), the JFIF segment (18) and two
    // quantisation tables of 69 bytes each, so it begins at 158 and a cut at 100 loses it.
    cases.push_back({"first 100 bytes", std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + 100), false});
    // Cuts halfway between the scan marker and the end: with the marker at 600 in 1000 bytes, 800
    // are kept. The header is whole, so the probe succeeds while the decode must still fail.
    cases.push_back({"cut in the entropy data",
                     std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + (sos + jpeg.size()) / 2), true});
    // Keeps only FF D8, so the stream is recognised as a JPEG before the noise begins.
    std::vector<unsigned char> noise(jpeg.begin(), jpeg.begin() + 2);
    for (int i = 0; i < 500; ++i)
        noise.push_back(static_cast<unsigned char>((i * 73 + 11) & 0xFF));
    cases.push_back({"SOI then noise", noise, false});
    std::vector<unsigned char> precision = jpeg;
    // Offset 4 skips the marker and the length, two bytes each.
    precision[sof + 4] = 12; // sample precision libjpeg was not built for
    cases.push_back({"bad precision", precision, false});
    std::vector<unsigned char> huffman = jpeg;
    // Behind the marker (2), the length (2) and the table's class and number (1) come 16 code
    // counts, at offsets 5 to 20. Sixteen times 255 is 4080 codes, while a table holds at most
    // 256.
    for (std::size_t i = dht + 5; i < dht + 21; ++i)
        huffman[i] = 0xFF; // code counts that overflow the table
    cases.push_back({"bogus Huffman table", huffman, false});
    // An APP15 segment that claims 64 KiB where only 200 bytes follow: the skip stops at the data end.
    std::vector<unsigned char> longSkip = {0xFF, 0xD8, 0xFF, 0xEF, 0xFF, 0xFF};
    longSkip.resize(longSkip.size() + 200, 0xAB);
    cases.push_back({"segment past the end", longSkip, false});
    for (Case const& c : cases)
    {
        YMemoryBuffer probe;
        Load(probe, c.bytes);
        YJPEG::IBasicInfo info;
        EXPECT_EQ(YJPEG::GetImageInfo(probe, info), c.headerReadable) << c.name;
        // The probe has to put the position back whether it succeeds or fails.
        EXPECT_EQ(probe.CurrentOffset(), 0u) << c.name;
        EXPECT_EQ(probe.Size(), c.bytes.size()) << c.name << ": the buffer never grows";
        // Decodes from a fresh buffer, so the probe cannot influence it. Every case must fail
        // here, even the one with a readable header.
        Decoded d = Decode(c.bytes);
        EXPECT_FALSE(d.ok) << c.name;
    }
}

TEST(JpegDecode, HeaderProbe)
{
    std::vector<unsigned char> const jpeg = Encode(Quadrants(40, 24), 40, 24);
    YMemoryBuffer buffer;
    unsigned char const lead[5] = {9, 9, 9, 9, 9};
    buffer.Write(lead, 5);
    buffer.Write(jpeg.data(), jpeg.size());
    // The stream begins at 5, which shows that the probe reads from the current position and
    // returns to it, not to 0.
    buffer.Seek2(5);
    YJPEG::IBasicInfo info;
    ASSERT_TRUE(YJPEG::GetImageInfo(buffer, info));
    EXPECT_EQ(info.m_Width, 40u);
    EXPECT_EQ(info.m_Height, 24u);
    // Three components of 8 bits each.
    EXPECT_EQ(info.m_BitsPerPixel, 24);
    EXPECT_EQ(buffer.CurrentOffset(), 5u);

    YMemoryBuffer cut;
    Load(cut, std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + 100));
    cut.Seek2(0);
    EXPECT_FALSE(YJPEG::GetImageInfo(cut, info));
    EXPECT_EQ(cut.CurrentOffset(), 0u);
}

TEST(JpegDecode, HugeDeclaredSizeIsRefusedBeforeAllocation)
{
    std::vector<unsigned char> jpeg = Encode(Quadrants(16, 16), 16, 16);
    // Patch the frame header (SOF0: FF C0, length, precision, height, width) to 65500 x 65500.
    bool patched = false;
    // The bound is i + 8 because the patch writes up to that index.
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0)
        {
            // 65500 is 0xFFDC, stored high byte first: 255 * 256 + 220.
            jpeg[i + 5] = 0xFF;
            jpeg[i + 6] = 0xDC;
            jpeg[i + 7] = 0xFF;
            jpeg[i + 8] = 0xDC;
            patched = true;
            break;
        }
    ASSERT_TRUE(patched);
    YMemoryBuffer buffer;
    Load(buffer, jpeg);
    YJPEG::IBasicInfo info;
    // The patched header is still well formed, so the probe reports the declared size; the refusal
    // belongs to the decode.
    ASSERT_TRUE(YJPEG::GetImageInfo(buffer, info));
    EXPECT_EQ(info.m_Width, 65500u);

    unsigned char* px = nullptr;
    unsigned long long w = 0, h = 0;
    // At three bytes per pixel the picture would need 65500 * 65500 * 3 = 12870750000 bytes. The
    // outputs must keep their initial values.
    EXPECT_FALSE(YJPEG::ReadJPEG(buffer, PF_24bppBGR, px, false, w, h));
    EXPECT_EQ(px, nullptr) << "nothing allocated";
    EXPECT_EQ(w, 0u);

    YMemoryBuffer lossless;
    Load(buffer, jpeg);
    EXPECT_FALSE(YJPEG::Transform(buffer, jpeg.size(), lossless, YJPEG::IT_Rotate90, false));
}

TEST(JpegDecode, ScaledDecoding)
{
    std::vector<unsigned char> const jpeg = Encode(Quadrants(800, 600), 800, 600, 75);
    struct Case
    {
        // With best set, a and b are the width and height of a box to fill; otherwise they are the
        // numerator and denominator of a scale.
        unsigned long long a, b;
        bool best;
        unsigned long long w, h;
    };
    // The sizes follow from eighths of 800 x 600, and 1/8 is 100 x 75. In the first row the height
    // 75 stays below the box's 80 and is still accepted, since only the longer side of the box has
    // to be reached.
    Case const cases[] = {
        {100, 80, true, 100, 75},   // wide box: 1/8 reaches 100
        {120, 120, true, 200, 150}, // square: 1/8 falls short, 2/8 passes
        {80, 100, true, 200, 150},  // tall box: height counts (1/8 gives 75 < 100)
        {900, 700, true, 800, 600}, // larger than the image: full size
        {1, 2, false, 400, 300},    // fraction 1/2
        {1, 0, false, 800, 600},    // denominator 0 means 1
        {0, 0, false, 800, 600},    // full size
    };
    for (Case const& c : cases)
    {
        YMemoryBuffer buffer;
        Load(buffer, jpeg);
        unsigned char* px = nullptr;
        unsigned long long w = 0, h = 0;
        EXPECT_TRUE(YJPEG::ReadJPEG(buffer, PF_24bppBGR, c.a, c.b, c.best, px, false, w, h));
        std::unique_ptr<unsigned char[]> owned(px);
        EXPECT_EQ(w, c.w) << c.a << "," << c.b;
        EXPECT_EQ(h, c.h) << c.a << "," << c.b;
        // The size query takes a fraction, so the box rows cannot be checked with it. It must
        // agree with the decode, also for denominator 0.
        if (!c.best)
        {
            unsigned long long sw = 0, sh = 0;
            EXPECT_TRUE(YJPEG::GetScaleFactorDimensions(buffer, c.a, c.b, sw, sh));
            EXPECT_EQ(sw, c.w);
            EXPECT_EQ(sh, c.h);
        }
    }
}

TEST(JpegDecode, ComponentCounts)
{
    // Greyscale: one component, expanded to g, g, g (and 255 alpha).
    std::vector<unsigned char> const grey = testsupport::Greyscale(16, 8, 90);
    YMemoryBuffer probe;
    Load(probe, grey);
    YJPEG::IBasicInfo info;
    ASSERT_TRUE(YJPEG::GetImageInfo(probe, info));
    // One component of 8 bits; the probe reports what the stream stores, not what a decode would
    // produce.
    EXPECT_EQ(info.m_BitsPerPixel, 8);
    Decoded d = Decode(grey, PF_32bppBGRA);
    ASSERT_TRUE(d.ok);
    for (int i = 0; i < 16 * 8; ++i)
    {
        // The level may move by one through the lossy compression, but the other two channels
        // repeat the same sample and must match exactly.
        EXPECT_NEAR(d.px[4 * i], 90, 1);
        EXPECT_EQ(d.px[4 * i + 1], d.px[4 * i]);
        EXPECT_EQ(d.px[4 * i + 2], d.px[4 * i]);
        EXPECT_EQ(d.px[4 * i + 3], 255);
    }
    // CMYK: the probe answers 32 bits, the decoder refuses four components.
    std::vector<unsigned char> const cmyk = testsupport::Cmyk(16, 8);
    YMemoryBuffer cmykProbe;
    Load(cmykProbe, cmyk);
    ASSERT_TRUE(YJPEG::GetImageInfo(cmykProbe, info));
    EXPECT_EQ(info.m_BitsPerPixel, 32);
    EXPECT_FALSE(Decode(cmyk).ok);
    // Tables only: the probe answers 0 x 0 and 0 bits, the decoder fails (no image).
    std::vector<unsigned char> const tables = testsupport::TablesOnly();
    YMemoryBuffer t;
    Load(t, tables);
    // info still holds the CMYK answer here, so the zeros below show that the probe overwrites it.
    ASSERT_TRUE(YJPEG::GetImageInfo(t, info));
    EXPECT_EQ(info.m_Width, 0u);
    EXPECT_EQ(info.m_BitsPerPixel, 0);
    EXPECT_FALSE(Decode(tables).ok);
}

TEST(ImageSave, SaveToJpegAndBack)
{
    YImage image;
    std::vector<unsigned char> const px = Quadrants(32, 32);
    ASSERT_TRUE(image.LoadRaw(px.data(), PF_24bppBGR, 32, 32));
    YMemoryBuffer out;
    ASSERT_TRUE(image.SaveToJPEG(out, 92));
    Decoded d = Decode(Bytes(out));
    ASSERT_TRUE(d.ok);
    // Compares 24 bytes, the first eight pixels of the top row. The red quadrant is 16 wide, so
    // they stay clear of the green one.
    EXPECT_LE(MaxDiff(d.px.get(), px.data(), 8 * 3), 8) << "first row start, inside the red quadrant";

    unsigned char* block = nullptr;
    unsigned int size = 0;
    // This overload returns the stream in an array that the caller has to free, hence the owning
    // pointer right after it.
    ASSERT_TRUE(image.SaveToJPEG(block, size, 92));
    std::unique_ptr<unsigned char[]> owned(block);
    EXPECT_EQ(std::vector<unsigned char>(block, block + size), Bytes(out));

    YImage empty;
    YMemoryBuffer untouched;
    EXPECT_FALSE(empty.SaveToJPEG(untouched, 92));
    EXPECT_EQ(untouched.Size(), 0u);
    // A non-null placeholder that is never dereferenced: it tells a pointer left alone from one
    // that was reset to null.
    unsigned char* none = reinterpret_cast<unsigned char*>(&size);
    EXPECT_FALSE(empty.SaveToJPEG(none, size, 92));
    EXPECT_EQ(none, reinterpret_cast<unsigned char*>(&size)) << "out-parameters untouched";
}

TEST(ImageRaw, LoadRawFromABuffer)
{
    unsigned char const bytes[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    {
        YMemoryBuffer buffer;
        Load(buffer, std::vector<unsigned char>(bytes, bytes + 20));
        YImage image;
        ASSERT_TRUE(image.LoadRaw(buffer, 20, PF_24bppBGR, 2, 2));
        // 2 x 2 pixels of three bytes need 12 of the 20 bytes offered. The comparison below also
        // shows that the 6-byte rows are stored without padding.
        EXPECT_EQ(buffer.CurrentOffset(), 12u) << "only the image's bytes are read";
        EXPECT_EQ(std::vector<unsigned char>(image.GetData(), image.GetData() + 12),
                  std::vector<unsigned char>(bytes, bytes + 12));
    }
    {
        // A short source fills the start; the rest is zeroed, never stale memory.
        YImage image;
        unsigned char const stale[16] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                         0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        // Fills the image with 16 bytes of 0xEE first, so old content would show up if the shorter
        // load left the tail alone.
        ASSERT_TRUE(image.LoadRaw(stale, PF_32bppBGRA, 2, 2));
        YMemoryBuffer buffer;
        Load(buffer, std::vector<unsigned char>(bytes, bytes + 6));
        // Supplies 6 of the 12 bytes needed, which is one row; the second row must come out as
        // zeros.
        ASSERT_TRUE(image.LoadRaw(buffer, 6, PF_24bppBGR, 2, 2));
        std::vector<unsigned char> expected(bytes, bytes + 6);
        expected.resize(12, 0);
        EXPECT_EQ(std::vector<unsigned char>(image.GetData(), image.GetData() + 12), expected);
    }
    {
        // 32-bit rows.
        YMemoryBuffer buffer;
        Load(buffer, std::vector<unsigned char>(bytes, bytes + 16));
        YImage image;
        ASSERT_TRUE(image.LoadRaw(buffer, 16, PF_32bppBGRA, 2, 2));
        EXPECT_EQ(std::vector<unsigned char>(image.GetData(), image.GetData() + 16),
                  std::vector<unsigned char>(bytes, bytes + 16));
    }
    {
        // Fewer bytes left than asked for: the read fails inside, the call answers false.
        YMemoryBuffer buffer;
        Load(buffer, std::vector<unsigned char>(bytes, bytes + 12));
        // Leaves 4 of the 12 bytes ahead of the position, fewer than the 12 asked for.
        buffer.Seek2(8);
        YImage image;
        EXPECT_FALSE(image.LoadRaw(buffer, 12, PF_24bppBGR, 2, 2));
        YImage refused;
        // With all 12 bytes available again, the RGB layout is what the next call is refused for,
        // and the declared size the one after it.
        buffer.Seek2(0);
        EXPECT_FALSE(refused.LoadRaw(buffer, 12, PF_24bppRGB, 2, 2));
        EXPECT_FALSE(refused.LoadRaw(buffer, 12, PF_24bppBGR, 65500, 65500));
    }
}
