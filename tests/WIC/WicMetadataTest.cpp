/*
 * Asks the imaging decoder's metadata query reader for photo properties by name and compares the
 * status, the PROPVARIANT type and the value it answers. The bytes come from sample files or from
 * HeicWithExif, which puts a TIFF block built in memory into a file with a small coded picture.
 * Reader opens them and holds the frame and its query reader together. A test checks that Reader
 * holds something, then asks through Get, or through operator-> where the earlier contents of the
 * PROPVARIANT matter. Returned strings and vectors belong to the test, which clears them. Expected
 * dates depend on the time zone, so the tests that check them set it first.
 */
#include "WicTestTools.h"

#include "ExifBuilder.h"
#include "HeifWriter.h"
#include "HevcFixture.h"
#include "LogCapture.h"
#include "PngFixture.h"
#include "Environment.h"
#include "YWICHEICMetadataQueryReader.h"
#include "com/PropVarUtil.h"

#include <cmath>

using namespace wictest;

namespace
{
// Owns an opened file together with the query reader of its frame. If the file gives no frame or
// the frame gives no query reader, m_Reader stays null; operator-> and Get would then go through a
// null pointer, so a test asserts the bool first.
class Reader
{
public:
    explicit Reader(std::vector<unsigned char> const& bytes)
    {
        m_Opened = Open(bytes);
        // The status is dropped here because a failure shows as a null m_Reader.
        if (m_Opened.frame)
            m_Opened.frame->GetMetadataQueryReader(m_Reader.ReleaseAndGetAddressOf());
    }
    IWICMetadataQueryReader* operator->() const { return m_Reader.Get(); }
    explicit operator bool() const { return bool(m_Reader); }
    // Asks one name into a fresh PROPVARIANT that the caller clears.
    HRESULT Get(wchar_t const* name, PROPVARIANT& pv) const
    {
        // This overwrites the value without freeing it. A string or vector from an earlier answer
        // must be cleared before the next Get or it leaks; plain numbers hold no memory and need
        // no clearing.
        PropVariantInit(&pv);
        return m_Reader->GetMetadataByName(name, &pv);
    }

private:
    // Declared before m_Reader, so that it is destroyed after it: the query reader is released
    // while the decoder and frame are still held.
    Opened m_Opened;
    ComPtr<IWICMetadataQueryReader> m_Reader;
};

// A rational as one 64-bit value, the numerator in the low half and the denominator in the high
// half: 1/33 becomes 0x0000002100000001.
ULONGLONG Packed(std::uint32_t numerator, std::uint32_t denominator)
{
    // The denominator is widened before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    return numerator | (static_cast<ULONGLONG>(denominator) << 32);
}

TEST(WicMetadata, PhoneSampleNamesAndTypes)
{
    // POSIX zone strings count hours west of UTC as positive, hence the minus sign for a zone
    // ahead. The camera's local time reaches the FILETIME below through this zone.
    testsupport::TimeZoneGuard zone("UTC-2"); // two hours ahead of UTC
    Reader reader(ReadFileBytes(testsupport::Sample("iphone_grid_rot.heic")));
    ASSERT_TRUE(reader);
    PROPVARIANT pv;

    ASSERT_EQ(reader.Get(L"System.Image.Dimensions", pv), S_OK);
    // Asserted, not merely expected: with another type, pwszVal would read some other union member
    // as a pointer.
    ASSERT_EQ(pv.vt, VT_LPWSTR);
    EXPECT_EQ(std::wstring(pv.pwszVal), L"3024 x 4032");
    PropVariantClear(&pv);
    struct U4
    {
        wchar_t const* name;
        ULONG value;
    };
    for (U4 const& c : {U4{L"System.Image.HorizontalSize", 3024}, U4{L"System.Image.VerticalSize", 4032},
                        U4{L"System.Image.BitDepth", 24}})
    {
        ASSERT_EQ(reader.Get(c.name, pv), S_OK);
        EXPECT_EQ(pv.vt, VT_UI4);
        EXPECT_EQ(pv.ulVal, c.value);
    }

    ASSERT_EQ(reader.Get(L"System.Photo.Orientation", pv), S_OK);
    EXPECT_EQ(pv.vt, VT_UI2);
    EXPECT_EQ(pv.uiVal, 6);
    ASSERT_EQ(reader.Get(L"System.Photo.ISOSpeed", pv), S_OK);
    EXPECT_EQ(pv.vt, VT_UI2);
    EXPECT_EQ(pv.uiVal, 25);

    for (auto const& text : {std::make_pair(L"System.Photo.CameraManufacturer", L"Apple"),
                             std::make_pair(L"System.Photo.CameraModel", L"iPhone 8 Plus")})
    {
        ASSERT_EQ(reader.Get(text.first, pv), S_OK);
        ASSERT_EQ(pv.vt, VT_LPWSTR);
        EXPECT_EQ(std::wstring(pv.pwszVal), text.second);
        PropVariantClear(&pv);
    }

    ASSERT_EQ(reader.Get(L"System.Photo.ExposureTime.Proxy", pv), S_OK);
    EXPECT_EQ(pv.vt, VT_UI8);
    EXPECT_EQ(pv.uhVal.QuadPart, Packed(1, 33));
    ASSERT_EQ(reader.Get(L"System.Photo.FNumber.Proxy", pv), S_OK);
    ASSERT_EQ(pv.vt, VT_UI8);
    // The quotient is compared because equal fractions can be stored differently, such as 9/5 and
    // 18/10. The numerator is made a double first, or the integer division would cut 1.8 to 1.
    EXPECT_NEAR(double(pv.uhVal.LowPart) / pv.uhVal.HighPart, 1.8, 1e-9);
    ASSERT_EQ(reader.Get(L"System.Photo.FocalLength.Proxy", pv), S_OK);
    ASSERT_EQ(pv.vt, VT_UI8);
    EXPECT_NEAR(double(pv.uhVal.LowPart) / pv.uhVal.HighPart, 3.99, 0.02);
    ASSERT_EQ(reader.Get(L"System.Photo.EXIFVersion", pv), S_OK);
    ASSERT_EQ(pv.vt, VT_LPWSTR);
    EXPECT_EQ(std::wstring(pv.pwszVal).size(), 4u);
    PropVariantClear(&pv);

    // 2018:07:31 14:52:07 local, two hours ahead: 12:52:07 UTC.
    ASSERT_EQ(reader.Get(L"System.Photo.DateTaken", pv), S_OK);
    ASSERT_EQ(pv.vt, VT_FILETIME);
    ULONGLONG const ticks = pv.filetime.dwLowDateTime | (ULONGLONG(pv.filetime.dwHighDateTime) << 32);
    ULONGLONG const unixSeconds = 1533041527; // 2018-07-31 12:52:07 UTC
    // FILETIME counts 100 ns ticks from 1601, and 11644473600 seconds lie between 1601 and 1970.
    // Here 1533041527 + 11644473600 = 13177515127 seconds, times ten million ticks.
    EXPECT_EQ(ticks, (unixSeconds + 11644473600ull) * 10000000ull);

    // No GPS in this file: every GPS name fails and leaves the value alone.
    for (auto const& entry : YWICHEICMetadataQueryReader::GetPropertyTable())
        if (entry.first.rfind(L"System.GPS.", 0) == 0)
        {
            // The rfind at position 0 is a test for the prefix. Names are taken from the reader's
            // own table, so a GPS name added there is covered without a change here.
            SCOPED_TRACE(std::string(entry.first.begin(), entry.first.end()));
            PropVariantInit(&pv);
            pv.vt = VT_UI4;
            pv.ulVal = 77;
            // Asked through operator-> because Get would reset the value first, and the 77 put
            // there to detect a write would be lost.
            EXPECT_EQ(reader->GetMetadataByName(entry.first.c_str(), &pv), E_FAIL);
            EXPECT_EQ(pv.vt, VT_UI4);
            EXPECT_EQ(pv.ulVal, 77u);
        }
}

TEST(WicMetadata, NamesAreExactAndArgumentsChecked)
{
    Reader reader(ReadFileBytes(testsupport::Sample("iphone_grid_rot.heic")));
    ASSERT_TRUE(reader);
    PROPVARIANT pv;
    // Wrong case, a trailing blank, a missing prefix, an empty name and a metadata query path:
    // none is matched loosely. In a file with Exif data such names answer "unsupported", not
    // E_FAIL.
    for (wchar_t const* name :
         {L"system.photo.datetaken", L"System.Photo.DateTaken ", L"Photo.DateTaken", L"", L"/app1/ifd/{ushort=274}"})
        EXPECT_EQ(reader.Get(name, pv), WINCODEC_ERR_UNSUPPORTEDOPERATION);
    EXPECT_EQ(reader->GetMetadataByName(L"System.Image.HorizontalSize", nullptr), E_INVALIDARG);
    EXPECT_EQ(reader.Get(nullptr, pv), E_INVALIDARG);

    // A string the caller still holds is freed before an answer is written (checked by the leak detector).
    ASSERT_EQ(InitPropVariantFromString(L"left over", &pv), S_OK);
    // Called without Get, whose PropVariantInit would drop the string and cause the very leak
    // being looked for. The check runs once for a name about the image and once for one stored in
    // Exif.
    EXPECT_EQ(reader->GetMetadataByName(L"System.Image.HorizontalSize", &pv), S_OK);
    EXPECT_EQ(pv.vt, VT_UI4);
    ASSERT_EQ(InitPropVariantFromString(L"left over", &pv), S_OK);
    EXPECT_EQ(reader->GetMetadataByName(L"System.Photo.Orientation", &pv), S_OK);
    EXPECT_EQ(pv.vt, VT_UI2);

    GUID format{};
    EXPECT_EQ(reader->GetContainerFormat(&format), S_OK);
    EXPECT_EQ(format, GUID_HEICContainerFormat);
    EXPECT_EQ(reader->GetContainerFormat(nullptr), E_INVALIDARG);
    // The 99 is a marker: the refused call must leave the length as it was.
    UINT length = 99;
    EXPECT_EQ(reader->GetLocation(0, nullptr, &length), WINCODEC_ERR_UNSUPPORTEDOPERATION);
    EXPECT_EQ(length, 99u);
    EXPECT_EQ(reader->GetEnumerator(nullptr), E_FAIL);
    // Starts non-null so that the check below proves that a failed QueryInterface sets the pointer
    // to null, as COM requires.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(reader->QueryInterface(IID_IWICBitmapSource, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST(WicMetadata, FileWithoutExifAnswersOnlyTheImageNames)
{
    Reader reader(ReadFileBytes(testsupport::Sample("single_451x461.heic")));
    ASSERT_TRUE(reader);
    PROPVARIANT pv;
    ASSERT_EQ(reader.Get(L"System.Image.HorizontalSize", pv), S_OK);
    EXPECT_EQ(pv.ulVal, 451u);
    ASSERT_EQ(reader.Get(L"System.Image.Dimensions", pv), S_OK);
    EXPECT_EQ(std::wstring(pv.pwszVal), L"451 x 461");
    PropVariantClear(&pv);
    // Without Exif data, unknown and empty names answer E_FAIL just as a known photo name does,
    // unlike the "unsupported" they get in a file that has it.
    for (wchar_t const* name : {L"System.Photo.DateTaken", L"Not.A.Name", L""})
        EXPECT_EQ(reader.Get(name, pv), E_FAIL);
}

// A 64 x 48 picture turned by 90 degrees whose Exif item holds the TIFF data.
std::vector<unsigned char> HeicWithExif(std::vector<unsigned char> const& tiff)
{
    auto parts = testsupport::SplitAnnexB(testsupport::MakeHevcStream({64, 48, "testsrc", "yuvj420p"}));
    testsupport::HeifFile f;
    testsupport::HeifItem item;
    item.id = 1;
    item.type = "hvc1";
    item.data = parts.data;
    // Ispe gives the size before turning. The quarter turn swaps the sides, so the reader is
    // expected to answer 48 x 64.
    item.properties = {f.AddProperty(parts.hvcC), f.AddProperty(testsupport::Ispe(64, 48)),
                       f.AddProperty(testsupport::Irot(90))};
    f.items.push_back(item);
    testsupport::AddExif(f, 2, 1, tiff);
    return f.Build();
}

// A small picture with an EXIF block holding one entry of each kind the value step converts.
std::vector<unsigned char> ExifFixture()
{
    using namespace testsupport;
    Block block(false);
    // An Entry gives the tag, the TIFF type, the count, the values and the bytes per value.
    // Negative numbers are written as their bit pattern in that width, so 0xFF in one byte is -1.
    Entry sbyte{0xA408, 6, 1, {0xFF}, 1};                        // Contrast: SBYTE -1
    Entry byte{0xA409, 1, 1, {200}, 1};                          // Saturation: BYTE 200
    Entry bias{0x9204, 10, 1, {0xFFFFFFFFu, 3}, 4};              // ExposureBias: SRATIONAL -1/3
    Entry shutter{0x9201, 10, 2, {5, 1, 0xFFFFFFFEu, 7}, 4};     // ShutterSpeed: two SRATIONALs
    Entry zoomEmpty = Raw(0xA404, 5, 0, 0);                      // DigitalZoom: RATIONAL without elements
    Entry doubles{0x9203, 12, 2, {0x3FF0000000000000ull, 0}, 8}; // Brightness: two DOUBLEs
    Entry flash{0x9209, 8, 1, {0xFFFE}, 2};                      // Flash: SSHORT -2
    Entry light{0x9208, 9, 1, {0xFFFFFFF0u}, 4};                 // LightSource: SLONG -16
    Entry isoTwo{0x8827, 3, 2, {100, 200}, 2};                   // ISOSpeed: two SHORTs
    // Two directories in a chain: Orientation stands in the first, Compression in the second, so
    // an answer for Compression shows that the chain is followed.
    block.chain = {IFD{Ascii(0x010F, "Maker"), Short(0x0112, 8)}, IFD{Short(0x0103, 6)}};
    block.exif = {sbyte,
                  byte,
                  bias,
                  shutter,
                  zoomEmpty,
                  doubles,
                  flash,
                  light,
                  isoTwo,
                  Undefined(0x9000, {'0', '2', '3', '2'}),
                  Ascii(0x9003, "2020:02:29 23:30:00")};
    block.gps = {Ascii(0x0001, "N"), Rational(0x0002, {{48, 1}, {51, 1}, {2406, 100}}), Ascii(0x001D, "2020:02:29")};
    return HeicWithExif(block.Build());
}

TEST(WicMetadata, ValueTypesFollowTheStoredType)
{
    testsupport::TimeZoneGuard zone("UTC0");
    testsupport::LogCapture capture;
    Reader reader(ExifFixture());
    ASSERT_TRUE(reader);
    PROPVARIANT pv;

    ASSERT_EQ(reader.Get(L"System.Image.Dimensions", pv), S_OK);
    EXPECT_EQ(std::wstring(pv.pwszVal), L"48 x 64");
    PropVariantClear(&pv);

    struct Case
    {
        wchar_t const* name;
        HRESULT hr;
        // VT_EMPTY in a failing row means that the value is still as Get initialised it.
        VARTYPE vt;
        LONGLONG value; // the member of the type, widened
    };
    // An entry that is stored but cannot be converted (no elements, or DOUBLE) answers
    // "unsupported", while a missing one, Sharpness, answers E_FAIL. Of the two ISO values the
    // first is taken. ExposureBias -1/3 packs to 0x00000003FFFFFFFF: numerator bits low,
    // denominator high.
    Case const cases[] = {
        {L"System.Photo.Contrast", S_OK, VT_I4, -1},
        {L"System.Photo.Saturation", S_OK, VT_UI4, 200},
        {L"System.Photo.Flash", S_OK, VT_I2, -2},
        {L"System.Photo.LightSource", S_OK, VT_I4, -16},
        {L"System.Photo.ISOSpeed", S_OK, VT_UI2, 100},
        {L"System.Photo.Orientation", S_OK, VT_UI2, 8},
        {L"System.Image.Compression", S_OK, VT_UI2, 6}, // only in IFD1
        {L"System.Photo.ExposureBias.Proxy", S_OK, VT_I8, LONGLONG(0x00000003FFFFFFFFull)},
        {L"System.Photo.DigitalZoom", WINCODEC_ERR_UNSUPPORTEDOPERATION, VT_EMPTY, 0},
        {L"System.Photo.Brightness.Proxy", WINCODEC_ERR_UNSUPPORTEDOPERATION, VT_EMPTY, 0},
        {L"System.Photo.Sharpness", E_FAIL, VT_EMPTY, 0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(std::string(c.name, c.name + std::wcslen(c.name)));
        ASSERT_EQ(reader.Get(c.name, pv), c.hr);
        ASSERT_EQ(pv.vt, c.vt);
        // Stays 0 for VT_EMPTY, which has no case below and matches the 0 in the failing rows.
        LONGLONG got = 0;
        switch (pv.vt)
        {
        case VT_I4:
            got = pv.lVal;
            break;
        case VT_UI4:
            got = pv.ulVal;
            break;
        case VT_I2:
            got = pv.iVal;
            break;
        case VT_UI2:
            got = pv.uiVal;
            break;
        case VT_I8:
            got = pv.hVal.QuadPart;
            break;
        }
        EXPECT_EQ(got, c.value);
    }

    ASSERT_EQ(reader.Get(L"System.Photo.ShutterSpeed.Proxy", pv), S_OK);
    // Two rationals come back as a vector, where the single ExposureBias above was a plain VT_I8.
    ASSERT_EQ(pv.vt, VT_VECTOR | VT_I8);
    ASSERT_EQ(pv.cah.cElems, 2u);
    EXPECT_EQ(pv.cah.pElems[0].QuadPart, LONGLONG(Packed(5, 1)));
    // LowPart is unsigned, so the numerator -2 is compared by its bits; the pair stands for -2/7.
    EXPECT_EQ(pv.cah.pElems[1].LowPart, 0xFFFFFFFEu);
    EXPECT_EQ(pv.cah.pElems[1].HighPart, 7);
    PropVariantClear(&pv);

    ASSERT_EQ(reader.Get(L"System.GPS.Latitude.Proxy", pv), S_OK);
    // Unsigned rationals use the unsigned vector type and its member cauh. The seconds stay
    // 2406/100, neither reduced nor divided.
    ASSERT_EQ(pv.vt, VT_VECTOR | VT_UI8);
    ASSERT_EQ(pv.cauh.cElems, 3u);
    EXPECT_EQ(pv.cauh.pElems[0].QuadPart, Packed(48, 1));
    EXPECT_EQ(pv.cauh.pElems[2].QuadPart, Packed(2406, 100));
    PropVariantClear(&pv);

    ASSERT_EQ(reader.Get(L"System.GPS.LatitudeRef", pv), S_OK);
    ASSERT_EQ(pv.vt, VT_LPWSTR);
    EXPECT_EQ(std::wstring(pv.pwszVal), L"N");
    PropVariantClear(&pv);
    ASSERT_EQ(reader.Get(L"System.Photo.EXIFVersion", pv), S_OK);
    ASSERT_EQ(pv.vt, VT_LPWSTR);
    EXPECT_EQ(std::wstring(pv.pwszVal), L"0232");
    PropVariantClear(&pv);

    ULONGLONG const epoch = 11644473600ull;
    ASSERT_EQ(reader.Get(L"System.Photo.DateTaken", pv), S_OK);
    ASSERT_EQ(pv.vt, VT_FILETIME);
    ULONGLONG ticks = pv.filetime.dwLowDateTime | (ULONGLONG(pv.filetime.dwHighDateTime) << 32);
    EXPECT_EQ(ticks, (1583019000ull + epoch) * 10000000ull); // 2020-02-29 23:30:00 UTC
    // A GPS date stamp without a time of day is midnight UTC of that date.
    ASSERT_EQ(reader.Get(L"System.GPS.Date", pv), S_OK);
    ASSERT_EQ(pv.vt, VT_FILETIME);
    ticks = pv.filetime.dwLowDateTime | (ULONGLONG(pv.filetime.dwHighDateTime) << 32);
    // 1582934400 is 84600 seconds, or 23.5 hours, before the DateTaken value, which is that day's
    // midnight.
    EXPECT_EQ(ticks, (1582934400ull + epoch) * 10000000ull);
}
TEST(WicMetadata, GPSNamesReadOnlyTheGPSDirectory)
{
    // Tags 1 and 2 of an Interop directory ("R98" and "0100") that the IFD chain runs into are no GPS values.
    using namespace testsupport;
    // Without a GPS directory the names must fail; with one, its values must win over the Interop
    // entries that carry the same tag numbers.
    for (bool withGPS : {false, true})
    {
        SCOPED_TRACE(withGPS ? "with a GPS IFD" : "without a GPS IFD");
        Block block(true);
        block.chain = {IFD{Short(0x0112, 1)}};
        block.exif = {Undefined(0x9000, {'0', '2', '3', '2'})};
        block.interop = {Ascii(0x0001, "R98"), Undefined(0x0002, {'0', '1', '0', '0'})};
        // Puts the Interop directory where a walk along the chain meets it. A lookup by tag number
        // alone would then give "R98" as the latitude reference.
        block.interopInChain = true;
        if (withGPS)
            block.gps = {Ascii(0x0001, "N"), Rational(0x0002, {{48, 1}, {51, 1}, {2406, 100}})};
        Reader reader(HeicWithExif(block.Build()));
        ASSERT_TRUE(reader);
        PROPVARIANT pv;
        if (!withGPS)
        {
            for (wchar_t const* name : {L"System.GPS.LatitudeRef", L"System.GPS.Latitude.Proxy"})
                EXPECT_EQ(reader.Get(name, pv), E_FAIL);
            continue;
        }
        ASSERT_EQ(reader.Get(L"System.GPS.LatitudeRef", pv), S_OK);
        ASSERT_EQ(pv.vt, VT_LPWSTR);
        EXPECT_EQ(std::wstring(pv.pwszVal), L"N");
        PropVariantClear(&pv);
        ASSERT_EQ(reader.Get(L"System.GPS.Latitude.Proxy", pv), S_OK);
        ASSERT_EQ(pv.vt, VT_VECTOR | VT_UI8);
        ASSERT_EQ(pv.cauh.cElems, 3u);
        EXPECT_EQ(pv.cauh.pElems[0].QuadPart, Packed(48, 1));
        PropVariantClear(&pv);
        // The ordinary entry in the first directory must still be found with the Interop directory
        // in the chain.
        ASSERT_EQ(reader.Get(L"System.Photo.Orientation", pv), S_OK);
        EXPECT_EQ(pv.uiVal, 1);
    }
}
} // namespace
