// Application segments written while encoding, and the destination the encoder writes in blocks.
#include "YBuffer/YMemoryBuffer.h"
#include "BufferBytes.h"
#include "YGfx/YExif.h"
#include "YGfx/YJPEG.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

// Noise, so the stream spans several of the destination's blocks.
Bytes Noise(unsigned w, unsigned h, unsigned bytesPerPixel)
{
    // The cast widens the product before it is multiplied out, so w * h * bytesPerPixel is not
    // computed in 32-bit unsigned.
    Bytes px(static_cast<std::size_t>(w) * h * bytesPerPixel);
    // A fixed seed makes equal arguments give equal bytes, which the byte comparisons between
    // separate encodings rest on.
    std::uint32_t state = 12345;
    for (unsigned char& b : px)
    {
        // Unsigned overflow wraps modulo 2^32 by definition. The byte is taken from bits 16 to 23
        // because the low bits of such a generator repeat after a short period.
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 16);
    }
    return px;
}

// TIFF data as an EXIF block carries it: a header and one entry (orientation 6) in IFD0.
Bytes Tiff()
{
    return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0};
}

// The APP1 payload of a TIFF block: "Exif\0\0" and the TIFF data.
Bytes App1Payload(Bytes const& tiff)
{
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    std::copy(tiff.begin(), tiff.end(), std::back_inserter(payload));
    return payload;
}

// The marker is built from the payload's address and length, so keep the payload alive for as long
// as the marker is used.
YJPEG::IMarker App1(Bytes const& payload)
{
    return {0xE1, payload.data(), static_cast<unsigned int>(payload.size())};
}
} // namespace

TEST(JpegSegments, WrittenWhileEncodingEqualsInsertedAfterwards)
{
    struct Case
    {
        EPixelFormat format;
        unsigned bytesPerPixel;
        bool streamed;
    };
    Bytes const tiff = Tiff();
    Bytes const payload = App1Payload(tiff);
    for (Case const c : {Case{PF_24bppBGR, 3, false}, Case{PF_24bppBGR, 3, true}, Case{PF_32bppBGRA, 4, true}})
    {
        SCOPED_TRACE(::testing::Message() << c.format << (c.streamed ? " streamed" : ""));
        Bytes const px = Noise(640, 480, c.bytesPerPixel);
        unsigned long long asked = 0;
        // Records the latest row end the encoder asked for and lets it go on; returning false
        // would stop the encoding.
        YJPEG::IRowsReady const rows = [&](unsigned long long end) {
            asked = end;
            return true;
        };
        YJPEG::IRowsReady const none;

        YMemoryBuffer plain;
        ASSERT_TRUE(YJPEG::WriteJPEG(plain, 92, px.data(), 640, 480, c.format));
        // 1u << 17 is 131072 bytes; a smaller stream might not exercise the joins between blocks.
        ASSERT_GT(plain.Size(), 1u << 17); // several destination blocks
        YMemoryBuffer exif(tiff.data(), tiff.size(), false);
        YMemoryBuffer spliced;
        // The reference result: the same picture encoded without EXIF, with the block inserted
        // into the finished stream.
        ASSERT_TRUE(YExif::AddEXIFToJPEG(exif, plain, spliced, true));

        YMemoryBuffer direct;
        ASSERT_TRUE(
            YJPEG::WriteJPEG(direct, 92, px.data(), 640, 480, c.format, c.streamed ? rows : none, {App1(payload)}));
        // Byte equality covers the place and length of the segment as well as its content.
        EXPECT_EQ(testsupport::BufferBytes(direct), testsupport::BufferBytes(spliced));
        // The last request has to reach the full height of 480 rows. Without the callback, asked
        // keeps the 0 it is reset to for each case.
        EXPECT_EQ(asked, c.streamed ? 480u : 0u);

        YExif read;
        direct.Seek2(0);
        ASSERT_TRUE(read.LoadFromJPEG(direct));
        // 6 is the value Tiff() stores in its single entry, so the segment is also readable and
        // not merely present.
        EXPECT_EQ(read.GetOrientation(), YExifDefs::IEOrientation(6));
    }
}

TEST(JpegSegments, WithoutSegmentsTheStreamIsUnchanged)
{
    Bytes const px = Noise(200, 100, 3);
    YMemoryBuffer a, b;
    ASSERT_TRUE(YJPEG::WriteJPEG(a, 80, px.data(), 200, 100, PF_24bppBGR));
    // An empty callback and an empty marker list have to act like the omitted arguments above.
    ASSERT_TRUE(YJPEG::WriteJPEG(b, 80, px.data(), 200, 100, PF_24bppBGR, YJPEG::IRowsReady(), {}));
    Bytes const bytes = testsupport::BufferBytes(a);
    EXPECT_EQ(testsupport::BufferBytes(b), bytes);
    // JFIF right behind the start of image, as libjpeg writes it.
    ASSERT_GT(bytes.size(), 20u);
    // Eleven bytes: the start of image (2), the APP0 marker (2), its length 16 (2), which counts
    // itself, and "JFIF" with its zero (5).
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 11), (Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}));
}

TEST(JpegSegments, AFailedEncodingLeavesTheDestinationAsItWas)
{
    Bytes const px = Noise(640, 480, 3);
    Bytes const payload = App1Payload(Tiff());
    Bytes const before = {1, 2, 3, 4};
    struct Case
    {
        char const* name;
        YJPEG::IRowsReady rows;
        YJPEG::IMarker marker;
    };
    Case const cases[] = {
        // Stopped once several blocks have gone to the destination.
        {"stopped late", [](unsigned long long end) { return end < 400; }, App1(payload)},
        {"not an application segment", YJPEG::IRowsReady(), YJPEG::IMarker{0xC0, payload.data(), 4}},
        {"segment too long", YJPEG::IRowsReady(), YJPEG::IMarker{0xE1, payload.data(), 70000}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        YMemoryBuffer out;
        // Leaves the position behind the four bytes, so a successful encoding would append there
        // and any leftover of a failed one would lengthen the buffer.
        out.Write(before.data(), before.size());
        EXPECT_FALSE(YJPEG::WriteJPEG(out, 92, px.data(), 640, 480, PF_24bppBGR, c.rows, {c.marker}));
        // Compares length and content, so blocks already handed over in the late stop must be gone
        // too.
        EXPECT_EQ(testsupport::BufferBytes(out), before);
    }
}

TEST(JpegSegments, WritingAheadOfTheEndReplacesThoseBytes)
{
    Bytes const px = Noise(64, 64, 3);
    YMemoryBuffer alone;
    ASSERT_TRUE(YJPEG::WriteJPEG(alone, 92, px.data(), 64, 64, PF_24bppBGR));
    Bytes const jpeg = testsupport::BufferBytes(alone);

    // A position inside earlier bytes: the stream goes there whole, and only once finished.
    Bytes const filler(jpeg.size() + 10, 0xAA);
    YMemoryBuffer out;
    out.Write(filler.data(), filler.size());
    out.Seek2(5);
    ASSERT_TRUE(YJPEG::WriteJPEG(out, 92, px.data(), 64, 64, PF_24bppBGR));
    Bytes expected = filler;
    // The filler is 10 bytes longer than the stream. Written at 5, the stream leaves 5 filler
    // bytes before it and 5 after it, and the total size does not change.
    std::copy(jpeg.begin(), jpeg.end(), expected.begin() + 5);
    EXPECT_EQ(testsupport::BufferBytes(out), expected);
}
