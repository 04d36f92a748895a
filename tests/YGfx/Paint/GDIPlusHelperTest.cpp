/*
 * Checks the moves between YPixelBuffer and GDI+ bitmaps, the PNG encoding of a bitmap, the
 * encoder lookup and the status names. Fill gives a buffer known bytes, and the two Rows functions
 * reduce a bitmap and a buffer to the same unpadded list of bytes, so they can be compared
 * whatever stride either side uses. Failures are held in one table: Outcome turns a return value
 * or a YException into text, and a log capture per row shows what was written.
 */
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YGDIPlus/YGDIPlusHelper.h"
#include "YGfx/YPixelBuffer.h"
#include "com/MemoryStream.h"
#include "exceptions/YException.h"
#include "gdiplus/Gdiplus.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Helper = YGDIPlusHelper;

// A buffer that owns rows of the given stride, filled with a counting pattern.
void Fill(YPixelBuffer& buffer, EPixelFormat format, std::uint32_t width, std::uint32_t height, std::uint32_t stride)
{
    buffer.m_OwnsData = true;
    buffer.m_Format = format;
    buffer.m_Width = width;
    buffer.m_Height = height;
    buffer.m_Stride = stride;
    // The fields above describe the memory wanted, so they are set before Allocate; m_Size is not
    // set here and is read only afterwards.
    buffer.Allocate();
    // The bytes differ from row to row: with a stride of 9, row 0 starts with 1 and row 1 with 9 *
    // 7 + 1 = 64, so a shifted or swapped row shows up.
    for (std::uint64_t i = 0; i < buffer.m_Size; ++i)
        buffer.m_Data[i] = static_cast<unsigned char>(i * 7 + 1);
}

// The bitmap's rows in the given format, without padding.
std::vector<std::uint8_t> Rows(Gdiplus::Bitmap& bitmap, Gdiplus::PixelFormat format)
{
    Gdiplus::Rect const all(0, 0, static_cast<INT>(bitmap.GetWidth()), static_cast<INT>(bitmap.GetHeight()));
    Gdiplus::BitmapData data;
    // LockBits converts to the format asked for, so a bitmap can be read in another layout than
    // its own.
    EXPECT_EQ(Gdiplus::Ok, bitmap.LockBits(&all, Gdiplus::ImageLockModeRead, format, &data));
    std::size_t const row = bitmap.GetWidth() * (Gdiplus::GetPixelFormatSize(format) / 8);
    std::vector<std::uint8_t> bytes;
    for (UINT y = 0; y < bitmap.GetHeight(); ++y)
    {
        // Stride counts bytes from one row to the next, padding included, and can be negative, so
        // the offset is worked out as a signed number. For 3 pixels of 24 bits it is 12, while 9
        // bytes are copied.
        auto const* at = static_cast<std::uint8_t const*>(data.Scan0) + static_cast<std::ptrdiff_t>(y) * data.Stride;
        bytes.insert(bytes.end(), at, at + row);
    }
    bitmap.UnlockBits(&data);
    return bytes;
}

// rowBytes is the part of a row to copy and must not exceed the stride, or the last row would be
// read past its end.
std::vector<std::uint8_t> Rows(YPixelBuffer const& buffer, std::uint32_t rowBytes)
{
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t y = 0; y < buffer.m_Height; ++y)
        bytes.insert(bytes.end(), buffer.m_Data + y * buffer.m_Stride, buffer.m_Data + y * buffer.m_Stride + rowBytes);
    return bytes;
}

// What an operation gave: its result, or the exception's message, code and function.
std::string Outcome(std::function<std::string()> const& run)
{
    try
    {
        return run();
    }
    catch (YException const& e)
    {
        return std::string("throw ") + e.Message() + " (" + std::to_string(e.Code()) + ") " + e.Function();
    }
}

std::string Text(bool value)
{
    return value ? "true" : "false";
}
} // namespace

TEST(YGDIPlusHelper, StatusNames)
{
    // The names follow the status numbers; a number past them has none.
    struct Row
    {
        int status;
        char const* name;
    };
    // 20 is the last status with a name, so 21 and -1 test both ends of the range.
    for (Row const row :
         {Row{0, "Gdiplus::Ok"}, Row{3, "Gdiplus::OutOfMemory"}, Row{10, "Gdiplus::FileNotFound"},
          Row{13, "Gdiplus::UnknownImageFormat"}, Row{18, "Gdiplus::GdiplusNotInitialized"},
          Row{20, "Gdiplus::PropertyNotSupported"}, Row{21, "Unknown"}, Row{100, "Unknown"}, Row{-1, "Unknown"}})
        EXPECT_EQ(row.name, Helper::StatusToStr(static_cast<Gdiplus::Status>(row.status))) << row.status;
}

TEST(YGDIPlusHelper, FromPixelsFormatsAndRows)
{
    struct Case
    {
        EPixelFormat format;
        std::uint32_t width;
        std::uint32_t stride;
        // Both 16-bit formats map to the same GDI+ format, and since the bytes are compared
        // unchanged, neither may have its channels swapped.
        Gdiplus::PixelFormat expected;
    } const cases[] = {
        {PF_24bppBGR, 3, 9, Gdiplus::PixelFormat24bppRGB}, // rows of 9 bytes into GDI+'s rows of 12
        {PF_24bppBGR, 4, 12, Gdiplus::PixelFormat24bppRGB},
        {PF_16bppRGB565, 3, 6, Gdiplus::PixelFormat16bppRGB565},
        {PF_16bppBGR565, 2, 4, Gdiplus::PixelFormat16bppRGB565},
        {PF_32bppBGRA, 3, 12, Gdiplus::PixelFormat32bppARGB},
        {PF_32bppPBGRA, 2, 8, Gdiplus::PixelFormat32bppPARGB},
    };
    for (Case const& c : cases)
    {
        YPixelBuffer buffer;
        Fill(buffer, c.format, c.width, 3, c.stride);
        std::unique_ptr<Gdiplus::Bitmap> bitmap(Helper::FromPixels(buffer));
        ASSERT_NE(nullptr, bitmap) << c.format;
        EXPECT_EQ(c.expected, bitmap->GetPixelFormat()) << c.format;
        EXPECT_EQ(c.width, bitmap->GetWidth());
        EXPECT_EQ(3u, bitmap->GetHeight());
        // The strides in the table equal width times pixel size, so a stride also serves as the
        // count of pixel bytes in a row.
        EXPECT_EQ(Rows(buffer, c.stride), Rows(*bitmap, c.expected)) << c.format;
    }
}

TEST(YGDIPlusHelper, ToPixelsFormatsAndRows)
{
    struct Case
    {
        Gdiplus::PixelFormat source;
        EPixelFormat format;
        std::uint32_t bytesPerPixel;
        // The format in which the source is read again for the comparison. Where it differs from
        // the source's own, GDI+ converts, and ToPixels has to give the same bytes.
        Gdiplus::PixelFormat lock;
    } const cases[] = {
        {Gdiplus::PixelFormat24bppRGB, PF_24bppBGR, 3, Gdiplus::PixelFormat24bppRGB},
        {Gdiplus::PixelFormat16bppRGB565, PF_16bppRGB565, 2, Gdiplus::PixelFormat16bppRGB565},
        {Gdiplus::PixelFormat8bppIndexed, PF_16bppBGR565, 2, Gdiplus::PixelFormat16bppRGB565},
        {Gdiplus::PixelFormat32bppRGB, PF_32bppBGRA, 4, Gdiplus::PixelFormat32bppARGB},
        {Gdiplus::PixelFormat32bppARGB, PF_32bppBGRA, 4, Gdiplus::PixelFormat32bppARGB},
        {Gdiplus::PixelFormat16bppRGB555, PF_32bppBGRA, 4, Gdiplus::PixelFormat32bppARGB},
    };
    for (Case const& c : cases)
    {
        Gdiplus::Bitmap bitmap(3, 2, c.source);
        ASSERT_EQ(Gdiplus::Ok, bitmap.GetLastStatus()) << c.source;
        // The indexed bitmap keeps the content it was created with; its row checks the chosen
        // format and the conversion to 16 bits.
        if (c.source != Gdiplus::PixelFormat8bppIndexed)
        {
            Gdiplus::Rect const all(0, 0, 3, 2);
            Gdiplus::BitmapData data;
            ASSERT_EQ(Gdiplus::Ok, bitmap.LockBits(&all, Gdiplus::ImageLockModeWrite, c.source, &data));
            for (INT y = 0; y < 2; ++y)
                for (UINT x = 0; x < 3 * (Gdiplus::GetPixelFormatSize(c.source) / 8); ++x)
                    static_cast<std::uint8_t*>(data.Scan0)[y * data.Stride + static_cast<INT>(x)] =
                        static_cast<std::uint8_t>(y * 31 + x * 5 + 3);
            // ToPixels locks the bitmap itself and fails on one that is still locked, as
            // FailureRows shows.
            bitmap.UnlockBits(&data);
        }
        YPixelBuffer buffer(true);
        ASSERT_TRUE(Helper::ToPixels(&bitmap, buffer)) << c.source;
        EXPECT_EQ(c.format, buffer.m_Format) << c.source;
        EXPECT_EQ(3u, buffer.m_Width);
        EXPECT_EQ(2u, buffer.m_Height);
        EXPECT_EQ(3 * c.bytesPerPixel, buffer.m_Stride) << c.source; // no gaps between rows
        EXPECT_EQ(Rows(bitmap, c.lock), Rows(buffer, 3 * c.bytesPerPixel)) << c.source;
    }
}

TEST(YGDIPlusHelper, PngOfABitmapDecodesToTheSamePixels)
{
    YPixelBuffer source;
    Fill(source, PF_24bppBGR, 5, 3, 15);
    std::unique_ptr<Gdiplus::Bitmap> bitmap(Helper::FromPixels(source));
    ASSERT_NE(nullptr, bitmap);
    YMemoryBuffer out;
    out.Write("head", 4);
    for (unsigned int compression : {0u, 9u})
    {
        // Cuts off the picture of the round before and puts the position back behind "head", so
        // both rounds start alike.
        out.SetSize(4);
        out.Seek2(4);
        ASSERT_TRUE(Helper::ToPNG(bitmap.get(), compression, out)) << compression;
        ASSERT_GT(out.Size(), 12u);
        EXPECT_EQ(0, std::memcmp(out.GetData(), "head\x89PNG", 8)); // written at the buffer's position
        IStream* stream = SHCreateMemStream(out.GetData() + 4, static_cast<UINT>(out.Size() - 4));
        ASSERT_NE(nullptr, stream);
        Gdiplus::Bitmap decoded(stream);
        // Gives up the reference held here; the bitmap keeps its own for as long as it reads from
        // the stream.
        stream->Release();
        ASSERT_EQ(Gdiplus::Ok, decoded.GetLastStatus());
        YPixelBuffer back(true);
        ASSERT_TRUE(Helper::ToPixels(&decoded, back));
        ASSERT_EQ(5u, back.m_Width);
        std::vector<std::uint8_t> const want = Rows(source, 15);
        std::vector<std::uint8_t> got;
        // Takes the first three bytes of a pixel, so the comparison holds whether the decoded
        // picture has 24 or 32 bits per pixel.
        for (std::uint32_t y = 0; y < back.m_Height; ++y)
            for (std::uint32_t x = 0; x < back.m_Width; ++x)
                got.insert(got.end(), back.m_Data + y * back.m_Stride + x * (back.GetPixelSize() / 8),
                           back.m_Data + y * back.m_Stride + x * (back.GetPixelSize() / 8) + 3);
        EXPECT_EQ(want, got) << compression;
    }
}

TEST(YGDIPlusHelper, EncoderClsidByExactMimeType)
{
    CLSID const png = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
    CLSID clsid = GUID_NULL;
    EXPECT_TRUE(Helper::GetEncoderClsid(L"image/png", &clsid));
    EXPECT_TRUE(clsid == png);
    struct Case
    {
        wchar_t const* mime;
        bool withOutput;
    } const cases[] = {
        {L"", true}, {L"image/png", false}, {L"IMAGE/PNG", true}, {L"image/png ", true}, {L"image/gif", true}};
    for (Case const& c : cases)
    {
        // A failed lookup must leave the caller's value alone. In the row without output null is
        // passed, so there the false answer is what counts.
        CLSID untouched = GUID_NULL;
        EXPECT_FALSE(Helper::GetEncoderClsid(c.mime, c.withOutput ? &untouched : nullptr)) << c.mime;
        EXPECT_TRUE(untouched == GUID_NULL) << c.mime;
    }
}

TEST(YGDIPlusHelper, FailureRows)
{
    // Shared subjects of the rows: a bitmap that is locked, and a buffer that refuses writes.
    Gdiplus::Bitmap locked(3, 2, Gdiplus::PixelFormat24bppRGB);
    Gdiplus::Rect const all(0, 0, 3, 2);
    Gdiplus::BitmapData lockData;
    // The lock is held until the end of the test, since the rows on a locked bitmap depend on it.
    ASSERT_EQ(Gdiplus::Ok, locked.LockBits(&all, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat24bppRGB, &lockData));
    Gdiplus::Bitmap plain(3, 2, Gdiplus::PixelFormat24bppRGB);
    unsigned char const fixed[4] = {1, 2, 3, 4};
    YMemoryBuffer readOnly(fixed, sizeof(fixed), true);

    // The outer function returns work to be done later, so its arguments are captured by value.
    // The buffer has a format and a size but no memory, enough for rows that end in a throw or a
    // null. The one of 40000 x 40000 at 4 bytes a pixel would need 6,400,000,000 bytes, more than
    // 32 bits can count.
    auto const fromPixels = [](EPixelFormat format, std::uint32_t width, std::uint32_t height) {
        return [=] {
            YPixelBuffer buffer;
            buffer.m_Format = format;
            buffer.m_Width = width;
            buffer.m_Height = height;
            std::unique_ptr<Gdiplus::Bitmap> bitmap(Helper::FromPixels(buffer));
            return std::string(bitmap ? "bitmap" : "null");
        };
    };
    auto const toPixels = [](Gdiplus::Bitmap* bitmap, YPixelBuffer::IAllocator allocator) {
        return [=] {
            YPixelBuffer buffer(true);
            buffer.m_OnAllocate = allocator;
            return Text(Helper::ToPixels(bitmap, buffer));
        };
    };
    // Thrown from inside ToPixels through m_OnAllocate; the row expects it to be logged and then
    // to reach the caller with its message and function intact.
    auto const refuse = [](YPixelBuffer&) { throw YException("no room", "Allocate", "Test", 1); };

    struct Row
    {
        char const* what;
        std::function<std::string()> run;
        std::string outcome;
        // The first line on the error and warning channels (without its time), empty for none, and how many there
        // are (an exception record and its time line are two).
        std::wstring firstLine;
        std::size_t lines;
    } const rows[] = {
        {"FromPixels of 8bppIndexed", fromPixels(PF_8bppIndexed, 2, 2),
         "throw Unknown or unsupported format (4) FromPixels", L"", 0},
        {"FromPixels of 24bppRGB", fromPixels(PF_24bppRGB, 2, 2), "throw Unknown or unsupported format (16) FromPixels",
         L"", 0},
        {"FromPixels of width 0", fromPixels(PF_24bppBGR, 0, 2), "null",
         L"Pixels to GDI+ bitmap - FAILED - create bitmap - 2", 1},
        {"FromPixels beyond the size caps", fromPixels(PF_32bppBGRA, 40000, 40000), "null",
         L"Pixels to GDI+ bitmap - FAILED - create bitmap - 3", 1},
        {"ToPixels of null", toPixels(nullptr, nullptr), "throw Assertion FAILED - pBitmap (0) ToPixels",
         L"[Exception - '10YException']", 2},
        {"ToPixels of a locked bitmap", toPixels(&locked, nullptr), "false",
         L"GDI+ bitmap to pixels - FAILED - lock bits - 8", 1},
        {"ToPixels with an allocation that throws", toPixels(&plain, refuse), "throw no room (0) Allocate",
         L"Pixel format - 137224 - width - 3 - height - 2", 3},
        {"ToPNG of null",
         [&] {
             // Adds " moved" if the position has left 0, so the row also checks that a null bitmap
             // does not touch the output.
             std::string const result = Text(Helper::ToPNG(nullptr, 0, readOnly));
             return result + (readOnly.Tell() == 0 ? "" : " moved");
         },
         "false", L"", 0},
        {"ToPNG of a locked bitmap", [&] { return Text(Helper::ToPNG(&locked, 0, readOnly)); }, "false",
         L"Convert GDI+ bitmap to PNG - FAILED - 4", 1},
        {"GetEncoderClsid of an empty type", [] { return Text(Helper::GetEncoderClsid(L"", nullptr)); }, "false", L"",
         0},
    };
    for (Row const& row : rows)
    {
        // A new capture for each row keeps the lines of one row out of the count of the next.
        testsupport::LogCapture capture;
        EXPECT_EQ(row.outcome, Outcome(row.run)) << row.what;
        std::vector<std::wstring> const lines = capture.Bare(LOG_CH_ERROR | LOG_CH_WARNING);
        EXPECT_EQ(row.lines, lines.size()) << row.what;
        if (!row.firstLine.empty() && !lines.empty())
        {
            EXPECT_EQ(0u, lines[0].find(row.firstLine)) << row.what << ": " << lines[0];
        }
    }
    // The caught exception's record names the catching function.
    {
        testsupport::LogCapture capture;
        Outcome(toPixels(&plain, refuse));
        EXPECT_TRUE(capture.Contains("[CatchFunct - ToPixels]", LOG_CH_ERROR));
        EXPECT_FALSE(capture.Contains("Silent exception"));
    }
    // A save whose stream refuses the bytes fails with the save's status, last.
    {
        testsupport::LogCapture capture;
        // This bitmap is not locked, so the failure comes from the read-only buffer, whose size
        // must still be 4 afterwards.
        EXPECT_FALSE(Helper::ToPNG(&plain, 0, readOnly));
        std::vector<std::wstring> const lines = capture.Bare(LOG_CH_ERROR);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(L"Convert GDI+ bitmap to PNG - FAILED - 7", lines.back());
        EXPECT_EQ(4u, readOnly.Size());
    }
    locked.UnlockBits(&lockData);
}
