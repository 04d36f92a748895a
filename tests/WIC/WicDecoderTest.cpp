/*
 * Runs the HEIC decoder through its WIC interfaces on sample files and checks answers, pixels, log
 * lines and object lifetimes. Data goes from file bytes to a memory stream, then to a decoder, its
 * single frame, and from there to pixels, thumbnail and metadata reader. MAIN_nObjects is the
 * shared count of live objects, so tests that compare it must let go of their pointers first.
 * Several failures share one error code, and there the captured log line tells which check refused
 * the call. The last tests use frames from many threads at once.
 */
#include "WicTestTools.h"

#include "ComObjectBase.h"
#include "LogCapture.h"
#include "PngFixture.h"
#include "YWICHEICFrameDecoder.h"

#include <atomic>
#include <climits>
#include <thread>

using namespace wictest;

namespace
{
// What a sample must decode to. The sizes are those reported by the frame, and the thumbnail sizes
// are read only when thumb is true.
struct SampleFacts
{
    char const* file;
    UINT width;
    UINT height;
    bool thumb;
    UINT thumbWidth;
    UINT thumbHeight;
};

SampleFacts const kSamples[] = {
    {"iphone_grid_rot.heic", 3024, 4032, true, 240, 320},
    {"single_451x461.heic", 451, 461, false, 0, 0},
    {"grid_29x100.heif", 29, 100, false, 0, 0},
    {"tenbit_128x128.heif", 128, 128, false, 0, 0},
};

class WicSamples : public testing::TestWithParam<SampleFacts>
{
};

TEST_P(WicSamples, SizeFormatPixelsAndThumbnail)
{
    SampleFacts const& s = GetParam();
    // Taken before anything is opened. The inner block ends the life of the decoder, frame,
    // thumbnail and preview pointers, so that the comparison after it finds no object of theirs
    // still counted.
    LONG const before = MAIN_nObjects;
    {
        Opened o = Open(ReadFileBytes(testsupport::Sample(s.file)));
        ASSERT_EQ(o.initialize, S_OK);
        ASSERT_TRUE(o.frame);

        UINT w = 0, h = 0;
        ASSERT_EQ(o.frame->GetSize(&w, &h), S_OK);
        EXPECT_EQ(w, s.width);
        EXPECT_EQ(h, s.height);
        WICPixelFormatGUID format{};
        ASSERT_EQ(o.frame->GetPixelFormat(&format), S_OK);
        EXPECT_EQ(format, GUID_WICPixelFormat24bppBGR);

        std::vector<unsigned char> pixels;
        UINT bpp = 0;
        // ReadPixels sets w, h and bpp anew, so the checks below are about the decoded picture and
        // not about the earlier GetSize answer.
        ASSERT_EQ(ReadPixels(o.frame.Get(), pixels, w, h, bpp), S_OK);
        EXPECT_EQ(w, s.width);
        EXPECT_EQ(h, s.height);
        ASSERT_EQ(bpp, 3u);
        // The format is asked again because decoding must not change what the frame announced
        // before it.
        ASSERT_EQ(o.frame->GetPixelFormat(&format), S_OK);
        EXPECT_EQ(format, GUID_WICPixelFormat24bppBGR);
        testsupport::RgbImage ref = testsupport::ReadPng(testsupport::Sample(std::string("ref/") + s.file + ".png"));
        ASSERT_EQ(ref.width, w);
        ASSERT_EQ(ref.height, h);
        // A small average difference from the reference picture is allowed, as two decoders need
        // not round every pixel alike.
        EXPECT_LT(testsupport::MeanAbsDiff(pixels.data(), 3, ref), 3.0);

        ComPtr<IWICBitmapSource> thumb;
        HRESULT hr = o.frame->GetThumbnail(thumb.ReleaseAndGetAddressOf());
        ComPtr<IWICBitmapSource> preview;
        HRESULT previewHr = o.decoder->GetPreview(preview.ReleaseAndGetAddressOf());
        if (!s.thumb)
        {
            EXPECT_EQ(hr, WINCODEC_ERR_CODECNOTHUMBNAIL);
            // The preview of the decoder follows the thumbnail of its frame, in failure as well as
            // in success.
            EXPECT_EQ(previewHr, WINCODEC_ERR_CODECNOTHUMBNAIL);
            return;
        }
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(previewHr, S_OK);
        // Both calls must hand out the same object, not two thumbnails with equal content.
        EXPECT_EQ(thumb.Get(), preview.Get());
        std::vector<unsigned char> thumbPixels;
        // From here on w and h are the size of the thumbnail; the frame size is taken from s.
        ASSERT_EQ(ReadPixels(thumb.Get(), thumbPixels, w, h, bpp), S_OK);
        EXPECT_EQ(w, s.thumbWidth);
        EXPECT_EQ(h, s.thumbHeight);
        // The thumbnail shows the same picture, turned the same way: compare with the frame reduced.
        double diff = 0;
        std::size_t n = 0;
        // Every seventh pixel in both directions is enough to notice a wrong turn or a wrong
        // picture.
        for (UINT y = 0; y < h; y += 7)
            for (UINT x = 0; x < w; x += 7)
            {
                // Maps a thumbnail position to the frame by proportion. For the 240x320 thumbnail
                // of the 3024x4032 frame, x = 7 gives 7 * 3024 / 240 = 88 and y = 7 gives 7 * 4032
                // / 320 = 88.
                UINT fx = x * s.width / w, fy = y * s.height / h;
                for (int c = 0; c < 3; ++c)
                    diff += std::abs(int(thumbPixels[(y * w + x) * 3 + c]) - int(pixels[(fy * s.width + fx) * 3 + c]));
                n += 3;
            }
        // n counts channel values, three for each pixel. The limit is loose because one frame
        // pixel is compared with a thumbnail pixel that stands for a larger area.
        EXPECT_LT(diff / n, 40.0);
    }
    EXPECT_EQ(MAIN_nObjects, before);
}

INSTANTIATE_TEST_SUITE_P(Samples, WicSamples, testing::ValuesIn(kSamples),
                         [](testing::TestParamInfo<SampleFacts> const& info) {
                             std::string name = info.param.file;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// The order of the calls is the test: one decoder goes from fresh, through two refused Initialize
// calls, to a good one and then a repeated one.
TEST(WicDecoder, StatesOfInitializeAndGetFrame)
{
    testsupport::LogCapture capture;
    auto good = ReadFileBytes(testsupport::Sample("single_451x461.heic"));
    auto bad = ReadFileBytes(testsupport::Sample("corrupted.heic"));
    ComPtr<IWICBitmapDecoder> decoder = NewDecoder();
    ComPtr<IWICBitmapFrameDecode> frame;

    EXPECT_EQ(decoder->GetFrame(0, frame.ReleaseAndGetAddressOf()), WINCODEC_ERR_WRONGSTATE);
    EXPECT_EQ(decoder->Initialize(nullptr, WICDecodeMetadataCacheOnDemand), E_INVALIDARG);
    EXPECT_TRUE(capture.Contains("YWICHEICBitmapDecoder::Initialize - ERROR - NULL stream"));
    ComPtr<IWICBitmapSource> preview;
    EXPECT_EQ(decoder->GetPreview(preview.ReleaseAndGetAddressOf()), WINCODEC_ERR_UNSUPPORTEDOPERATION);

    ComPtr<IStream> badStream = MemStream(bad);
    // A failed Initialize must leave the decoder usable, since the same object takes the good
    // stream next. The code equals that of a repeated Initialize, so the log line tells the two
    // apart.
    EXPECT_EQ(decoder->Initialize(badStream.Get(), WICDecodeMetadataCacheOnDemand), WINCODEC_ERR_WRONGSTATE);
    EXPECT_TRUE(capture.Contains("YWICHEICBitmapDecoder::Initialize - ERROR - create from stream"));
    ComPtr<IStream> goodStream = MemStream(good);
    ASSERT_EQ(decoder->Initialize(goodStream.Get(), WICDecodeMetadataCacheOnDemand), S_OK);

    ComPtr<IWICBitmapFrameDecode> first, second;
    ASSERT_EQ(decoder->GetFrame(0, first.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(decoder->GetFrame(0, second.ReleaseAndGetAddressOf()), S_OK);
    // Asking twice gives the same frame object; it is not decoded into a second one.
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(decoder->GetFrame(1, frame.ReleaseAndGetAddressOf()), WINCODEC_ERR_FRAMEMISSING);
    EXPECT_EQ(decoder->GetFrame(0, nullptr), E_INVALIDARG);
    // With a frame, the frame's thumbnail answers a null pointer.
    EXPECT_EQ(decoder->GetPreview(nullptr), E_INVALIDARG);

    // A second Initialize keeps the first frame.
    ComPtr<IStream> other = MemStream(ReadFileBytes(testsupport::Sample("tenbit_128x128.heif")));
    EXPECT_EQ(decoder->Initialize(other.Get(), WICDecodeMetadataCacheOnDemand), WINCODEC_ERR_WRONGSTATE);
    EXPECT_TRUE(capture.Contains("YWICHEICBitmapDecoder::Initialize - ERROR - already initialized"));
    ASSERT_EQ(decoder->GetFrame(0, frame.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(frame.Get(), first.Get());
    UINT w = 0, h = 0;
    EXPECT_EQ(frame->GetSize(&w, &h), S_OK);
    // The width of the first file; the refused second stream would have given 128.
    EXPECT_EQ(w, 451u);
}

// This decoder is never initialized, so all the answers here have to come without a file.
TEST(WicDecoder, FixedAnswersAndDecoderInfo)
{
    testsupport::LogCapture capture;
    ComPtr<IWICBitmapDecoder> decoder = NewDecoder();
    ComPtr<IStream> empty = MemStream({});
    DWORD caps = 0;
    // Even a stream without data gets the full answer, so the capabilities do not depend on what
    // the stream holds. Only a null stream is refused.
    EXPECT_EQ(decoder->QueryCapability(empty.Get(), &caps), S_OK);
    EXPECT_EQ(caps, 0x1Cu);
    EXPECT_EQ(decoder->QueryCapability(nullptr, &caps), E_INVALIDARG);
    EXPECT_TRUE(capture.Contains("YWICHEICBitmapDecoder::QueryCapability - ERROR - 0x0000000000000000 - "));
    GUID container{};
    EXPECT_EQ(decoder->GetContainerFormat(&container), S_OK);
    EXPECT_EQ(container, GUID_HEICContainerFormat);
    EXPECT_EQ(decoder->GetContainerFormat(nullptr), E_INVALIDARG);
    UINT count = 0;
    EXPECT_EQ(decoder->GetFrameCount(&count), S_OK);
    // One frame is reported even though none has been loaded yet.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(decoder->CopyPalette(nullptr), WINCODEC_ERR_PALETTEUNAVAILABLE);
    EXPECT_EQ(decoder->GetMetadataQueryReader(nullptr), WINCODEC_ERR_UNSUPPORTEDOPERATION);
    EXPECT_EQ(decoder->GetColorContexts(0, nullptr, nullptr), WINCODEC_ERR_UNSUPPORTEDOPERATION);
    EXPECT_EQ(decoder->GetThumbnail(nullptr), WINCODEC_ERR_CODECNOTHUMBNAIL);
    // Before any frame there is nothing to preview, even for a null pointer.
    EXPECT_EQ(decoder->GetPreview(nullptr), WINCODEC_ERR_UNSUPPORTEDOPERATION);

    // Starts as a pointer that is not null, so the check below can see that the failed call
    // cleared it, as COM requires.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(decoder->QueryInterface(IID_IWICBitmapFrameDecode, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(capture.Contains("YWICHEICBitmapDecoder::QueryInterface - ERROR - E_NOINTERFACE"));

    // The second round shows that the info can be had again after the first one was released.
    for (int i = 0; i < 2; ++i)
    {
        ComPtr<IWICBitmapDecoderInfo> info;
        ASSERT_EQ(decoder->GetDecoderInfo(info.ReleaseAndGetAddressOf()), S_OK);
        CLSID clsid{};
        EXPECT_EQ(info->GetCLSID(&clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_HEICBitmapDecoder);
        GUID format{};
        EXPECT_EQ(info->GetContainerFormat(&format), S_OK);
        EXPECT_EQ(format, GUID_HEICContainerFormat);
    }
    EXPECT_EQ(decoder->GetDecoderInfo(nullptr), E_INVALIDARG);
}

// Damage may show at Initialize or only when pixels are read. Both are accepted, as long as the
// failure arrives as one of the expected codes.
TEST(WicDecoder, DamagedFilesFailCleanly)
{
    testsupport::LogCapture capture;
    EXPECT_EQ(Open(ReadFileBytes(testsupport::Sample("corrupted.heic"))).initialize, WINCODEC_ERR_WRONGSTATE);
    // Bytes that are no HEIC file at all, and nothing.
    for (auto const& bytes : {std::vector<unsigned char>{}, std::vector<unsigned char>(100, 0xFF)})
        EXPECT_EQ(Open(bytes).initialize, WINCODEC_ERR_WRONGSTATE);

    // An item that runs past the end of the file: each answer is a clean success or failure.
    Opened o = Open(ReadFileBytes(testsupport::Sample("truncated.heic")));
    // Refusing the truncated file at once is a valid outcome, and then there is no frame left to
    // examine.
    if (o.initialize != S_OK)
    {
        EXPECT_EQ(o.initialize, WINCODEC_ERR_WRONGSTATE);
        return;
    }
    ASSERT_TRUE(o.frame);
    std::vector<unsigned char> pixels;
    UINT w = 0, h = 0, bpp = 0;
    HRESULT hr = ReadPixels(o.frame.Get(), pixels, w, h, bpp);
    // CopyPixels may report the missing data only as E_FAIL, and then it must also have logged the
    // reason.
    EXPECT_TRUE(hr == S_OK || hr == E_FAIL) << hr;
    if (hr == E_FAIL)
    {
        EXPECT_TRUE(capture.Contains("Decoder::CopyPixels - FAILED - get image"));
    }
    ComPtr<IWICBitmapSource> thumb;
    hr = o.frame->GetThumbnail(thumb.ReleaseAndGetAddressOf());
    // The result of reading the thumbnail is not judged; the call only has to return.
    if (SUCCEEDED(hr))
        ReadPixels(thumb.Get(), pixels, w, h, bpp);
    ComPtr<IWICMetadataQueryReader> reader;
    // The reader must be available even for a truncated file. The lookup may fail, so pv is
    // initialized first and clearing it is valid either way.
    ASSERT_EQ(o.frame->GetMetadataQueryReader(reader.ReleaseAndGetAddressOf()), S_OK);
    PROPVARIANT pv;
    PropVariantInit(&pv);
    reader->GetMetadataByName(L"System.Photo.DateTaken", &pv);
    PropVariantClear(&pv);
}

// The HEIC data starts behind 37 filler bytes. Reading from position 0 meets the filler and fails,
// while reading from position 37 finds a whole file.
TEST(WicDecoder, CreateFromStreamReadsFromTheStreamPosition)
{
    auto bytes = ReadFileBytes(testsupport::Sample("single_451x461.heic"));
    std::vector<unsigned char> padded(37, 0xAB);
    padded.insert(padded.end(), bytes.begin(), bytes.end());
    ComPtr<IStream> stream = MemStream(padded);
    ComPtr<YWICHEICFrameDecoder> frame;
    EXPECT_EQ(YWICHEICFrameDecoder::CreateFromStream(stream.Get(), &frame, 0), E_FAIL);
    LARGE_INTEGER move;
    move.QuadPart = 37;
    // The seek counts from the start of the stream, because the failed attempt may have moved the
    // position.
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(YWICHEICFrameDecoder::CreateFromStream(stream.Get(), &frame, 0), S_OK);
    UINT w = 0, h = 0;
    EXPECT_EQ(frame->GetSize(&w, &h), S_OK);
    EXPECT_EQ(w, 451u);
    EXPECT_EQ(YWICHEICFrameDecoder::CreateFromStream(nullptr, &frame, 0), E_INVALIDARG);
}

// Decodes the whole 451x461 sample once for each test. m_Full then serves as the truth for partial
// copies, with rows of 451 * 3 = 1353 bytes and no padding. If an assertion in SetUp fails,
// GoogleTest skips the test body.
class WicCopyPixels : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Opened = Open(ReadFileBytes(testsupport::Sample("single_451x461.heic")));
        ASSERT_TRUE(m_Opened.frame);
        UINT bpp = 0;
        ASSERT_EQ(ReadPixels(m_Opened.frame.Get(), m_Full, m_Width, m_Height, bpp), S_OK);
    }
    Opened m_Opened;
    std::vector<unsigned char> m_Full;
    UINT m_Width = 0;
    UINT m_Height = 0;
};

// Each request breaks one rule and must be refused with its own code and log line, before a single
// byte of the buffer is written.
TEST_F(WicCopyPixels, RefusesBadRequestsBeforeCopying)
{
    testsupport::LogCapture capture;
    struct Case
    {
        WICRect rect;
        bool nullRect;
        UINT stride;
        UINT size;
        HRESULT expected;
        char const* line;
    };
    UINT const row = m_Width * 3;
    // With rows of 1353 bytes, a stride of 1352 is one too few, and so is a buffer of 1353 * 461 -
    // 1 = 623732 bytes. The rectangle at x = 1 with width 451 ends at 452, one past the edge. The
    // INT_MAX cases have a position plus size beyond the range of int; a sum that wrapped would
    // look small and pass a simple comparison.
    Case const cases[] = {
        {{0, 0, 0, 0}, true, 0, 1u << 20, E_INVALIDARG, "invalid stride"},
        {{0, 0, 0, 0}, true, row - 1, 1u << 20, E_INVALIDARG, "invalid stride"},
        {{0, 0, 0, 0}, true, row, row * m_Height - 1, WINCODEC_ERR_INSUFFICIENTBUFFER, "dest buffer too small"},
        {{1, 0, 451, 1}, false, row, row, E_INVALIDARG, "rect bigger than image"},
        {{0, 461, 1, 1}, false, row, row, E_INVALIDARG, "rect bigger than image"},
        {{INT_MAX, 0, INT_MAX, 1}, false, row, row, E_INVALIDARG, "rect bigger than image"},
        {{0, INT_MAX, 1, INT_MAX}, false, row, UINT_MAX, E_INVALIDARG, "rect bigger than image"},
        {{-1, 0, 1, 1}, false, row, row, E_INVALIDARG, "invalid rect"},
        {{0, 0, 1, -1}, false, row, row, E_INVALIDARG, "invalid rect"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.line);
        // Several cases expect the same text, so a line left from the case before would satisfy
        // the next check.
        capture.Clear();
        // The case that claims UINT_MAX bytes gets only 16 real ones, which avoids allocating 4
        // GB. That works only because the call must refuse before it writes. The other cases get
        // the size they state.
        std::vector<unsigned char> buffer(c.size > (4u << 20) ? 16 : c.size, 0x5A);
        EXPECT_EQ(m_Opened.frame->CopyPixels(c.nullRect ? nullptr : &c.rect, c.stride, c.size, buffer.data()),
                  c.expected);
        EXPECT_TRUE(capture.Contains(c.line));
        for (unsigned char b : buffer)
            ASSERT_EQ(b, 0x5A);
    }
    EXPECT_EQ(m_Opened.frame->CopyPixels(nullptr, row, row, nullptr), E_INVALIDARG);
    EXPECT_TRUE(capture.Contains("Decoder::CopyPixels - FAILED - invalid dest buffer"));
}

// Rows are 50 * 3 = 150 bytes of pixels in a stride of 155, so five bytes after each row must keep
// their filling.
TEST_F(WicCopyPixels, CopiesTheRectangleAndNothingElse)
{
    WICRect const rect{100, 200, 50, 3};
    UINT const stride = 50 * 3 + 5;
    std::vector<unsigned char> buffer(stride * 3, 0x5A);
    ASSERT_EQ(m_Opened.frame->CopyPixels(&rect, stride, static_cast<UINT>(buffer.size()), buffer.data()), S_OK);
    for (UINT k = 0; k < 3; ++k)
    {
        // Start of the same row in the full picture. For k = 0 it is (200 * 451 + 100) * 3 =
        // 270900.
        auto expected = m_Full.begin() + ((200 + k) * m_Width + 100) * 3;
        EXPECT_TRUE(std::equal(expected, expected + 150, buffer.begin() + k * stride));
        for (UINT pad = 150; pad < stride; ++pad)
            EXPECT_EQ(buffer[k * stride + pad], 0x5A);
    }
    // A rectangle without rows that lies inside the picture is a valid request. It needs no bytes,
    // so a buffer size of 0 is enough, though the stride must still hold one pixel of 3 bytes.
    WICRect const empty{450, 460, 1, 0};
    EXPECT_EQ(m_Opened.frame->CopyPixels(&empty, 3, 0, buffer.data()), S_OK);
}

TEST(WicCounters, BackToZeroAfterEveryObjectIsReleased)
{
    LONG const before = MAIN_nObjects;
    Opened o = Open(ReadFileBytes(testsupport::Sample("iphone_grid_rot.heic")));
    ASSERT_TRUE(o.frame);
    ComPtr<IWICBitmapSource> thumb;
    ASSERT_EQ(o.frame->GetThumbnail(thumb.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IWICMetadataQueryReader> reader;
    ASSERT_EQ(o.frame->GetMetadataQueryReader(reader.ReleaseAndGetAddressOf()), S_OK);
    // Decoder, frame, thumbnail and reader count one each.
    EXPECT_EQ(MAIN_nObjects, before + 4);
    // The thumbnail and reader outlive the decoder and the frame.
    o.frame.Reset();
    o.decoder.Reset();
    // Only the thumbnail and the reader are left. They must hold what they need themselves, as the
    // calls below use them after the frame is gone.
    EXPECT_EQ(MAIN_nObjects, before + 2);
    UINT w = 0, h = 0;
    EXPECT_EQ(thumb->GetSize(&w, &h), S_OK);
    PROPVARIANT pv;
    PropVariantInit(&pv);
    EXPECT_EQ(reader->GetMetadataByName(L"System.Image.HorizontalSize", &pv), S_OK);
    EXPECT_EQ(pv.ulVal, 3024u);
    thumb.Reset();
    reader.Reset();
    EXPECT_EQ(MAIN_nObjects, before);
}

// Threads 0 to 3 each open a file of their own, while threads 4 to 7 read the one shared frame.
// All results are compared with pixels decoded beforehand on a single thread.
TEST(WicThreads, DifferentFilesAndOneSharedFrameAtOnce)
{
    std::vector<std::vector<unsigned char>> files;
    std::vector<std::vector<unsigned char>> expected;
    for (SampleFacts const& s : kSamples)
    {
        files.push_back(ReadFileBytes(testsupport::Sample(s.file)));
        Opened o = Open(files.back());
        ASSERT_TRUE(o.frame);
        std::vector<unsigned char> pixels;
        UINT w, h, bpp;
        ASSERT_EQ(ReadPixels(o.frame.Get(), pixels, w, h, bpp), S_OK);
        expected.push_back(pixels);
    }
    Opened shared = Open(files[0]);
    ASSERT_TRUE(shared.frame);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::size_t i = static_cast<std::size_t>(t) % files.size();
            // For the later threads this copies the pointers and not the picture, so they add and
            // drop references on the same objects at the same time.
            Opened o = t < 4 ? Open(files[i]) : shared;
            // The shared frame comes from files[0], so its pixels belong to expected[0]. Without
            // this, thread 5 would compare with expected[1].
            if (t >= 4)
                i = 0;
            std::vector<unsigned char> pixels;
            UINT w, h, bpp;
            if (!o.frame || ReadPixels(o.frame.Get(), pixels, w, h, bpp) != S_OK || pixels != expected[i])
                ++failures;
            ComPtr<IWICBitmapSource> thumb;
            HRESULT hr = o.frame ? o.frame->GetThumbnail(thumb.ReleaseAndGetAddressOf()) : E_FAIL;
            // Only the first sample has a thumbnail, so the code for a missing one is a correct
            // answer for the others.
            if (FAILED(hr) && hr != WINCODEC_ERR_CODECNOTHUMBNAIL)
                ++failures;
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}
} // namespace

namespace
{
// Eight threads ask one frame for its thumbnail and reader at once. Whichever comes first, all
// must receive the same two objects.
TEST(WicThreads, OneFrameMakesOneThumbnailAndOneReader)
{
    Opened o = Open(ReadFileBytes(testsupport::Sample("iphone_grid_rot.heic")));
    ASSERT_TRUE(o.frame);
    constexpr int kThreads = 8;
    // Plain pointers, because each successful call hands over a reference that is released by hand
    // at the end. They start as null so that a slot whose call failed is skipped there. Each
    // thread writes only its own slot, so the arrays need no lock.
    IWICBitmapSource* thumbs[kThreads] = {};
    IWICMetadataQueryReader* readers[kThreads] = {};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            if (o.frame->GetThumbnail(&thumbs[t]) != S_OK || o.frame->GetMetadataQueryReader(&readers[t]) != S_OK)
            {
                ++failures;
                return;
            }
            // Lookups on one shared reader at the same time.
            for (int i = 0; i < 20; ++i)
            {
                PROPVARIANT pv;
                PropVariantInit(&pv);
                if (readers[t]->GetMetadataByName(L"System.Photo.CameraModel", &pv) != S_OK || pv.vt != VT_LPWSTR ||
                    std::wstring(pv.pwszVal) != L"iPhone 8 Plus")
                    ++failures;
                // Each lookup hands back a string owned by pv, which has to be freed in every
                // round.
                PropVariantClear(&pv);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    for (int t = 0; t < kThreads; ++t)
    {
        // Equal addresses prove that no thread got an object of its own. The comparison uses only
        // the pointer values, so it still holds after slot 0 has been released.
        EXPECT_EQ(thumbs[t], thumbs[0]);
        EXPECT_EQ(readers[t], readers[0]);
        if (thumbs[t])
            thumbs[t]->Release();
        if (readers[t])
            readers[t]->Release();
    }
}
} // namespace
