/*
 * Carries out GDI+ image and drawing calls in software on plain pixel memory. An image holds one
 * IPixels, which is filled by a decoder, copied from a bitmap handle, or set to view memory owned
 * by someone else. Pixels change format by way of straight 32-bit ARGB: DecodeRow produces it and
 * EncodeRow stores it, and blending and converted locks are built on that pair. Drawing reaches
 * the pixels through Graphics::Target, which refuses an image between LockBits and UnlockBits.
 * Image and Graphics keep their last failure until it is read, which is how a failed constructor
 * is noticed.
 */
#include "GdiplusInternal.h"

#include "YLimits.h"
#include "win32/File.h"
#include "win32/Handle.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Gdiplus
{
namespace
{
// Startups not yet matched by a shutdown. The count after the increment is handed out as the
// token, so the first caller gets 1 and a token value can come up again after a shutdown.
std::atomic<int> g_Started{0};

// PNG encoder class identifier as GDI+ numbers it.
constexpr CLSID kPngEncoder = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr GUID kPngFormat = {0xB96B3CAF, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

// Repeats the top bits in the low ones so the full range is reached: 31 gives 248 | 7 = 255, and
// 16 gives 128 | 4 = 132. The argument must be at most 31.
std::uint8_t Expand5(unsigned v)
{
    return static_cast<std::uint8_t>((v << 3) | (v >> 2));
}
// Same idea for 6 bits: 63 gives 252 | 3 = 255. The argument must be at most 63.
std::uint8_t Expand6(unsigned v)
{
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}
} // namespace

namespace detail
{
// Indexed pixels can be read through their palette but not written, as EncodeRow has no search for
// a matching palette entry.
bool CanRead(PixelFormat f)
{
    return f == PixelFormat8bppIndexed || CanWrite(f);
}

// Must list the same formats as the switch in EncodeRow, which silently writes nothing for a
// format it does not know.
bool CanWrite(PixelFormat f)
{
    switch (f)
    {
    case PixelFormat16bppRGB565:
    case PixelFormat16bppRGB555:
    case PixelFormat24bppRGB:
    case PixelFormat32bppRGB:
    case PixelFormat32bppARGB:
    case PixelFormat32bppPARGB:
        return true;
    default:
        return false;
    }
}

// Rounds a row up to a multiple of 4 bytes. Three pixels at 24 bits are 72 bits, (72 + 31) / 32 =
// 3 words, so 12 bytes. The sum is done in 64 bits so that a 32-bit width cannot overflow it.
std::uint64_t StrideOf(PixelFormat format, std::uint64_t width)
{
    std::uint64_t const bits = width * GetPixelFormatSize(format);
    return ((bits + 31) / 32) * 4;
}

// The side checks come first and so bound both factors of the product that is compared with the
// byte limit.
bool SizeAllowed(std::uint64_t width, std::uint64_t height, PixelFormat format)
{
    if (width == 0 || height == 0 || width > YLimits::MaxImageSide || height > YLimits::MaxImageSide)
        return false;
    return StrideOf(format, width) * height <= YLimits::MaxImageBytes;
}

// Converts count pixels to straight ARGB. The pointer in must already stand on the first pixel
// wanted, and out needs room for count values. The palette matters for indexed input alone;
// formats without alpha yield 255.
void DecodeRow(PixelFormat format, std::uint8_t const* in, UINT count, std::vector<ARGB> const& palette, ARGB* out)
{
    for (UINT i = 0; i < count; ++i)
    {
        switch (format)
        {
        case PixelFormat8bppIndexed: {
            std::uint8_t const k = in[i];
            // An index past the end of a short palette gives opaque black instead of reading
            // outside it.
            out[i] = k < palette.size() ? palette[k] : 0xFF000000u;
            break;
        }
        case PixelFormat16bppRGB565: {
            // The low byte comes first. Bytes 00 F8 make 0xF800, whose top five bits are 31, so
            // the pixel becomes 0xFFFF0000.
            unsigned const v = in[2 * i] | (in[2 * i + 1] << 8);
            out[i] = Color::MakeARGB(255, Expand5(v >> 11), Expand6((v >> 5) & 0x3F), Expand5(v & 0x1F));
            break;
        }
        case PixelFormat16bppRGB555: {
            unsigned const v = in[2 * i] | (in[2 * i + 1] << 8);
            // Red needs a mask here, unlike in the 565 case, because bit 15 lies above it and
            // carries no colour.
            out[i] = Color::MakeARGB(255, Expand5((v >> 10) & 0x1F), Expand5((v >> 5) & 0x1F), Expand5(v & 0x1F));
            break;
        }
        case PixelFormat24bppRGB:
            out[i] = Color::MakeARGB(255, in[3 * i + 2], in[3 * i + 1], in[3 * i]);
            break;
        case PixelFormat32bppRGB:
            // The fourth byte of the pixel is ignored and the result is opaque.
            out[i] = Color::MakeARGB(255, in[4 * i + 2], in[4 * i + 1], in[4 * i]);
            break;
        case PixelFormat32bppARGB:
            out[i] = Color::MakeARGB(in[4 * i + 3], in[4 * i + 2], in[4 * i + 1], in[4 * i]);
            break;
        case PixelFormat32bppPARGB: {
            unsigned const a = in[4 * i + 3];
            // Divides the alpha back out, rounding to nearest: c = 64 with a = 128 gives (16320 +
            // 64) / 128 = 128. Zero alpha would divide by zero and yields 0, and the minimum
            // catches components larger than their alpha.
            auto un = [a](unsigned c) {
                return static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a));
            };
            out[i] = Color::MakeARGB(static_cast<BYTE>(a), un(in[4 * i + 2]), un(in[4 * i + 1]), un(in[4 * i]));
            break;
        }
        default:
            out[i] = 0;
        }
    }
}

// Reverse of DecodeRow for the formats in CanWrite. The 16-bit formats drop the low bits of each
// component, and formats without alpha discard it without blending.
void EncodeRow(PixelFormat format, ARGB const* in, UINT count, std::uint8_t* out)
{
    for (UINT i = 0; i < count; ++i)
    {
        ARGB const p = in[i];
        unsigned const a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        switch (format)
        {
        case PixelFormat16bppRGB565: {
            unsigned const v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
            out[2 * i] = static_cast<std::uint8_t>(v);
            out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
            break;
        }
        case PixelFormat16bppRGB555: {
            unsigned const v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            out[2 * i] = static_cast<std::uint8_t>(v);
            out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
            break;
        }
        case PixelFormat24bppRGB:
            out[3 * i] = static_cast<std::uint8_t>(b);
            out[3 * i + 1] = static_cast<std::uint8_t>(g);
            out[3 * i + 2] = static_cast<std::uint8_t>(r);
            break;
        case PixelFormat32bppRGB:
        case PixelFormat32bppARGB:
            out[4 * i] = static_cast<std::uint8_t>(b);
            out[4 * i + 1] = static_cast<std::uint8_t>(g);
            out[4 * i + 2] = static_cast<std::uint8_t>(r);
            out[4 * i + 3] = static_cast<std::uint8_t>(format == PixelFormat32bppRGB ? 255 : a);
            break;
        case PixelFormat32bppPARGB:
            // Multiplies by alpha with rounding: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
            out[4 * i] = static_cast<std::uint8_t>((b * a + 127) / 255);
            out[4 * i + 1] = static_cast<std::uint8_t>((g * a + 127) / 255);
            out[4 * i + 2] = static_cast<std::uint8_t>((r * a + 127) / 255);
            out[4 * i + 3] = static_cast<std::uint8_t>(a);
            break;
        default:
            break;
        }
    }
}

// Lays one colour over part of a row by decoding the span, mixing and encoding it again. Nothing
// is clipped here: the caller must keep y and x0 + count inside the image and use a format that
// CanWrite accepts. A null coverage means full coverage; otherwise it needs count entries.
void BlendSpan(IPixels& px, UINT y, UINT x0, UINT count, ARGB color, std::uint8_t const* coverage)
{
    if (count == 0)
        return;
    std::vector<ARGB> row(count);
    std::size_t const bpp = GetPixelFormatSize(px.format) / 8;
    std::uint8_t* out = px.Row(y) + static_cast<std::size_t>(x0) * bpp;
    DecodeRow(px.format, out, count, px.palette, row.data());
    unsigned const ca = color >> 24;
    for (UINT i = 0; i < count; ++i)
    {
        // Coverage scales the colour's own alpha: alpha 128 with coverage 128 gives (16384 + 127)
        // / 255 = 64.
        unsigned const a = coverage == nullptr ? ca : (ca * coverage[i] + 127) / 255;
        // A skipped pixel keeps its decoded value, which the EncodeRow call after the loop writes
        // back with the rest of the span.
        if (a == 0)
            continue;
        // Weighted mean with rounding: 255 over 0 at a = 128 gives (32640 + 127) / 255 = 128.
        auto mix = [a](unsigned s, unsigned t) { return (s * a + t * (255 - a) + 127) / 255; };
        ARGB& d = row[i];
        unsigned const da = d >> 24;
        // An opaque destination stays opaque: with a = 128 and da = 255 the sum is 128 + 127 =
        // 255.
        d = Color::MakeARGB(static_cast<BYTE>(a + (da * (255 - a) + 127) / 255),
                            static_cast<BYTE>(mix((color >> 16) & 0xFF, (d >> 16) & 0xFF)),
                            static_cast<BYTE>(mix((color >> 8) & 0xFF, (d >> 8) & 0xFF)),
                            static_cast<BYTE>(mix(color & 0xFF, d & 0xFF)));
    }
    EncodeRow(px.format, row.data(), count, out);
}

// Gives pixels a zero-filled buffer of its own. Size and format fields are set only after the
// buffer exists. A bad format or empty size is InvalidParameter, while a size over the limits is
// reported as OutOfMemory, like a failed allocation.
Status Allocate(IPixels& pixels, UINT width, UINT height, PixelFormat format)
{
    if (!CanRead(format) || width == 0 || height == 0)
        return InvalidParameter;
    if (!SizeAllowed(width, height, format))
        return OutOfMemory;
    std::uint64_t const stride = StrideOf(format, width);
    try
    {
        pixels.own.assign(static_cast<std::size_t>(stride * height), 0);
    }
    catch (std::bad_alloc const&)
    {
        return OutOfMemory;
    }
    pixels.width = width;
    pixels.height = height;
    pixels.format = format;
    pixels.stride = static_cast<INT>(stride);
    // data points into own, so whoever moves an IPixels must keep the two in step, as
    // Bitmap::DecodeBytes does.
    pixels.data = pixels.own.data();
    return Ok;
}
} // namespace detail

Status GdiplusStartup(ULONG_PTR* token, GdiplusStartupInput const* input, GdiplusStartupOutput* output)
{
    if (token == nullptr || input == nullptr)
        return InvalidParameter;
    if (input->GdiplusVersion != 1)
        return UnsupportedGdiplusVersion;
    if (output != nullptr && !input->SuppressBackgroundThread)
        return InvalidParameter;
    *token = static_cast<ULONG_PTR>(++g_Started);
    return Ok;
}

// A zero token, or a call when no startup is outstanding, changes nothing. Apart from the zero
// test the token's value is not compared.
void GdiplusShutdown(ULONG_PTR token)
{
    if (token != 0 && g_Started > 0)
        --g_Started;
}

void* GdipAlloc(std::size_t size)
{
    // malloc(0) may return null, which operator new below would take for exhausted memory.
    return std::malloc(size == 0 ? 1 : size);
}

void GdipFree(void* ptr)
{
    std::free(ptr);
}

// Throws instead of returning null, so a new expression on a derived class needs no null check.
// The memory comes from GdipAlloc and must go back through GdipFree, which both delete forms do.
void* GdiplusBase::operator new(std::size_t size)
{
    void* p = GdipAlloc(size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
void GdiplusBase::operator delete(void* ptr)
{
    GdipFree(ptr);
}
void* GdiplusBase::operator new[](std::size_t size)
{
    return operator new(size);
}
void GdiplusBase::operator delete[](void* ptr)
{
    GdipFree(ptr);
}

// First half of a two-step query: the caller allocates size bytes and then passes both numbers to
// GetImageEncoders, which insists on a count of 1.
Status GetImageEncodersSize(UINT* numEncoders, UINT* size)
{
    if (numEncoders == nullptr || size == nullptr)
        return InvalidParameter;
    *numEncoders = 1;
    *size = sizeof(ImageCodecInfo);
    return Ok;
}

// The strings and tables put into the entry have static storage, so the caller frees nothing but
// its own array.
Status GetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders)
{
    if (encoders == nullptr || numEncoders != 1 || size < sizeof(ImageCodecInfo))
        return InvalidParameter;
    // Static because the entry keeps pointers to these arrays after the call returns.
    static BYTE const sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    static BYTE const mask[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ImageCodecInfo& c = encoders[0];
    c.Clsid = kPngEncoder;
    c.FormatID = kPngFormat;
    c.CodecName = L"Built-in PNG Codec";
    c.DllName = nullptr;
    c.FormatDescription = L"PNG";
    c.FilenameExtension = L"*.PNG";
    c.MimeType = L"image/png";
    c.Flags = 0x10007;
    c.Version = 1;
    c.SigCount = 1;
    c.SigSize = 8;
    c.SigPattern = sig;
    c.SigMask = mask;
    return Ok;
}

// ---- Image ----
Image::Image() : m_Pixels(new detail::IPixels) {}
Image::~Image() = default;

// Records failures only. A later success does not erase an earlier error, and the status is passed
// through so that callers can return it in the same statement.
Status Image::SetStatus(Status status) const
{
    if (status != Ok)
        m_LastStatus = status;
    return status;
}

// Reading resets the status, so a second call in a row returns Ok. After a constructor this is
// where its failure shows.
Status Image::GetLastStatus() const
{
    Status const s = m_LastStatus;
    m_LastStatus = Ok;
    return s;
}

PixelFormat Image::GetPixelFormat()
{
    return m_Pixels->format;
}
UINT Image::GetWidth()
{
    return m_Pixels->width;
}
UINT Image::GetHeight()
{
    return m_Pixels->height;
}

// The whole file is encoded in memory first, so an encoding error leaves the stream untouched.
Status Image::Save(IStream* stream, CLSID const* clsidEncoder, EncoderParameters const* params)
{
    if (stream == nullptr || clsidEncoder == nullptr)
        return SetStatus(InvalidParameter);
    if (*clsidEncoder != kPngEncoder)
        return SetStatus(FileNotFound);
    if (m_Pixels->data == nullptr)
        return SetStatus(WrongState);
    if (m_Pixels->locked)
        return SetStatus(ObjectBusy);
    // A negative level leaves libpng's default in place. A parameter of 12 is cut to 9, and if
    // several entries match, the last one wins.
    int compression = -1;
    if (params != nullptr)
        for (UINT i = 0; i < params->Count; ++i)
        {
            EncoderParameter const& p = params->Parameter[i];
            if (p.Guid == EncoderCompression && p.Type == EncoderParameterValueTypeLong && p.NumberOfValues >= 1 &&
                p.Value != nullptr)
                compression = static_cast<int>(std::min<ULONG>(*static_cast<ULONG const*>(p.Value), 9));
        }
    std::vector<std::uint8_t> bytes;
    Status const s = detail::EncodePng(*m_Pixels, compression, bytes);
    if (s != Ok)
        return SetStatus(s);
    std::size_t done = 0;
    // The stream may take less than it is offered, so the loop goes on from what was written. Zero
    // bytes written counts as failure, since it would otherwise loop forever.
    while (done < bytes.size())
    {
        ULONG const chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        ULONG written = 0;
        if (stream->Write(bytes.data() + done, chunk, &written) < 0 || written == 0)
            return SetStatus(Win32Error);
        done += written;
    }
    return Ok;
}

// ---- Bitmap ----
Bitmap::Bitmap(INT width, INT height, PixelFormat format) : Bitmap(width, height, 0, format, nullptr) {}

// Without scan0 the bitmap allocates zeroed pixels and ignores stride. With scan0 it only views
// the caller's memory, which must outlive the bitmap.
Bitmap::Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0)
{
    if (width <= 0 || height <= 0 || !detail::CanRead(format))
    {
        SetStatus(InvalidParameter);
        return;
    }
    if (scan0 == nullptr)
    {
        SetStatus(detail::Allocate(*m_Pixels, static_cast<UINT>(width), static_cast<UINT>(height), format));
        return;
    }
    // A negative stride means that rows run towards lower addresses from scan0. Its size must
    // still hold a row: 3 pixels at 24 bits need 12, so -12 passes and 9 does not. The negation is
    // done in 64 bits because the lowest INT has no positive counterpart.
    std::uint64_t const minStride = detail::StrideOf(format, static_cast<UINT>(width));
    if (stride == 0 || (stride > 0 && static_cast<std::uint64_t>(stride) < minStride) ||
        (stride < 0 && static_cast<std::uint64_t>(-static_cast<std::int64_t>(stride)) < minStride))
    {
        SetStatus(InvalidParameter);
        return;
    }
    m_Pixels->width = static_cast<UINT>(width);
    m_Pixels->height = static_cast<UINT>(height);
    m_Pixels->format = format;
    m_Pixels->stride = stride;
    m_Pixels->data = scan0;
}

Bitmap::Bitmap(IStream* stream, BOOL)
{
    if (stream == nullptr)
    {
        SetStatus(InvalidParameter);
        return;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;)
    {
        ULONG got = 0;
        HRESULT const hr = stream->Read(chunk, sizeof(chunk), &got);
        if (hr < 0)
        {
            SetStatus(Win32Error);
            return;
        }
        // Tested before appending, so the buffer never grows past the limit however long the
        // stream is.
        if (bytes.size() + got > YLimits::MaxImageBytes)
        {
            SetStatus(OutOfMemory);
            return;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
        // A read that does not fill the chunk ends the stream. A length that is an exact multiple
        // of 65536 takes one more read, which returns 0 bytes.
        if (got < sizeof(chunk))
            break;
    }
    DecodeBytes(bytes);
}

Bitmap::Bitmap(WCHAR const* filename, BOOL)
{
    if (filename == nullptr)
    {
        SetStatus(InvalidParameter);
        return;
    }
    HANDLE const file =
        ::CreateFileW(filename, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        SetStatus(Win32Error);
        return;
    }
    std::vector<std::uint8_t> bytes;
    LARGE_INTEGER size;
    // The size is checked before the resize, so a huge file is turned away without allocating for
    // it. An empty file passes and then ends as UnknownImageFormat in DecodeBytes.
    bool ok = ::GetFileSizeEx(file, &size) != FALSE && size.QuadPart >= 0 &&
              static_cast<std::uint64_t>(size.QuadPart) <= YLimits::MaxImageBytes;
    if (ok)
    {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        std::size_t done = 0;
        while (ok && done < bytes.size())
        {
            DWORD got = 0;
            DWORD const want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
            // Success with zero bytes means the file became shorter than its reported size, and is
            // treated as an error so the loop ends.
            ok = ::ReadFile(file, bytes.data() + done, want, &got, nullptr) != FALSE && got != 0;
            done += got;
        }
    }
    ::CloseHandle(file);
    if (!ok)
    {
        SetStatus(Win32Error);
        return;
    }
    DecodeBytes(bytes);
}

// Accepts a bitmap whose bits are directly addressable, such as a DIB section, at 24 or 32 bits.
// The pixels are copied, so the handle is not needed afterwards.
Bitmap::Bitmap(HBITMAP hbm, HPALETTE)
{
    BITMAP info;
    if (hbm == nullptr || ::GetObjectW(hbm, sizeof(info), &info) != static_cast<int>(sizeof(info)) ||
        info.bmBits == nullptr || (info.bmBitsPixel != 24 && info.bmBitsPixel != 32))
    {
        SetStatus(InvalidParameter);
        return;
    }
    // The 32-bit case is labelled as having no alpha, so the fourth byte is not read as
    // transparency.
    PixelFormat const format = info.bmBitsPixel == 24 ? PixelFormat24bppRGB : PixelFormat32bppRGB;
    Status const s =
        detail::Allocate(*m_Pixels, static_cast<UINT>(info.bmWidth), static_cast<UINT>(info.bmHeight), format);
    if (s != Ok)
    {
        SetStatus(s);
        return;
    }
    // Section rows are stored bottom-up.
    std::size_t const n = static_cast<std::size_t>(info.bmWidth) * (info.bmBitsPixel / 8);
    auto const* bits = static_cast<std::uint8_t const*>(info.bmBits);
    for (LONG y = 0; y < info.bmHeight; ++y)
        std::memcpy(
            m_Pixels->Row(static_cast<UINT>(y)),
            bits + static_cast<std::size_t>(info.bmHeight - 1 - y) * static_cast<std::size_t>(info.bmWidthBytes), n);
}

// The result is a new object owned by the caller even when loading failed, so check GetLastStatus
// and not for null.
Bitmap* Bitmap::FromHBITMAP(HBITMAP hbm, HPALETTE hpal)
{
    return new Bitmap(hbm, hpal);
}

Bitmap* Bitmap::FromStream(IStream* stream, BOOL useEmbeddedColorManagement)
{
    return new Bitmap(stream, useEmbeddedColorManagement);
}

// Chooses the decoder from the leading bytes, so a file name or extension plays no part. Each
// length test precedes its comparison and keeps it inside the data.
void Bitmap::DecodeBytes(std::vector<std::uint8_t> const& bytes)
{
    std::uint8_t const* d = bytes.data();
    std::size_t const n = bytes.size();
    // Decoding goes into a local, so a decoder that stops halfway does not leave a partial image
    // in this bitmap.
    detail::IPixels decoded;
    Status s = UnknownImageFormat;
    if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0)
        s = detail::DecodePng(d, n, decoded);
    else if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0))
        s = detail::DecodeGif(d, n, decoded);
    else if (n >= 2 && d[0] == 'B' && d[1] == 'M')
        s = detail::DecodeBmp(d, n, decoded);
    else if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
        s = detail::DecodeJpeg(d, n, decoded);
    if (s != Ok)
    {
        SetStatus(s);
        return;
    }
    *m_Pixels = std::move(decoded);
    // Set again after the move so that data refers to the buffer this object now owns.
    m_Pixels->data = m_Pixels->own.data();
}

// If the requested format is the image's own, the caller gets a pointer into the live pixels.
// Otherwise it gets a converted copy of the rectangle in lockBuffer, and the image changes only
// when UnlockBits writes that back.
Status Bitmap::LockBits(Rect const* rect, UINT flags, PixelFormat format, BitmapData* locked)
{
    detail::IPixels& px = *m_Pixels;
    if (locked == nullptr || px.data == nullptr)
        return SetStatus(InvalidParameter);
    // One lock at a time, because there is a single lockBuffer and a single record of rectangle
    // and flags.
    if (px.locked)
        return SetStatus(WrongState);
    if ((flags & ImageLockModeUserInputBuf) != 0)
        return SetStatus(NotImplemented);
    if ((flags & (ImageLockModeRead | ImageLockModeWrite)) == 0)
        return SetStatus(InvalidParameter);
    Rect r(0, 0, static_cast<INT>(px.width), static_cast<INT>(px.height));
    if (rect != nullptr)
        r = *rect;
    // Sums are taken in 64 bits so X + Width cannot wrap. In an image 100 wide, X = 60 with Width
    // = 41 reaches 101 and is refused.
    if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 ||
        static_cast<std::int64_t>(r.X) + r.Width > static_cast<std::int64_t>(px.width) ||
        static_cast<std::int64_t>(r.Y) + r.Height > static_cast<std::int64_t>(px.height))
        return SetStatus(InvalidParameter);
    bool const direct = format == px.format;
    if (!direct && (!detail::CanWrite(format) || !detail::CanRead(px.format)))
        return SetStatus(InvalidParameter);
    // Writing back needs an image format EncodeRow can produce. An indexed image can thus be
    // locked for reading as 32-bit, but for writing only in its own format.
    if (!direct && (flags & ImageLockModeWrite) != 0 && !detail::CanWrite(px.format))
        return SetStatus(InvalidParameter);

    locked->Width = static_cast<UINT>(r.Width);
    locked->Height = static_cast<UINT>(r.Height);
    locked->PixelFormat = format;
    if (direct)
    {
        std::size_t const bpp = GetPixelFormatSize(format) / 8;
        // The image's own stride, which is wider than the rectangle needs and negative for a
        // bottom-up view.
        locked->Stride = px.stride;
        locked->Scan0 = px.Row(static_cast<UINT>(r.Y)) + static_cast<std::size_t>(r.X) * bpp;
    }
    else
    {
        std::uint64_t const stride = detail::StrideOf(format, static_cast<UINT>(r.Width));
        try
        {
            px.lockBuffer.assign(static_cast<std::size_t>(stride * static_cast<UINT>(r.Height)), 0);
        }
        catch (std::bad_alloc const&)
        {
            return SetStatus(OutOfMemory);
        }
        // With a write-only lock the buffer stays zeroed, and UnlockBits copies the whole
        // rectangle, so pixels the caller leaves alone come back as zeros.
        if ((flags & ImageLockModeRead) != 0)
        {
            std::vector<ARGB> row(static_cast<std::size_t>(r.Width));
            // Bits per pixel here, divided by 8 after the multiplication, unlike the byte count in
            // the direct branch.
            std::size_t const bpp = GetPixelFormatSize(px.format);
            for (INT y = 0; y < r.Height; ++y)
            {
                std::uint8_t const* in = px.Row(static_cast<UINT>(r.Y + y)) + static_cast<std::size_t>(r.X) * bpp / 8;
                detail::DecodeRow(px.format, in, static_cast<UINT>(r.Width), px.palette, row.data());
                detail::EncodeRow(format, row.data(), static_cast<UINT>(r.Width),
                                  px.lockBuffer.data() + static_cast<std::size_t>(y) * stride);
            }
        }
        locked->Stride = static_cast<INT>(stride);
        locked->Scan0 = px.lockBuffer.data();
    }
    // UnlockBits works from these saved values and not from the caller's BitmapData, of which it
    // checks only Reserved.
    px.locked = true;
    px.lockFlags = flags;
    px.lockRect = r;
    px.lockFormat = format;
    px.lockDirect = direct;
    // Ties the lock to this bitmap, so UnlockBits can refuse a BitmapData from another one.
    locked->Reserved = reinterpret_cast<UINT_PTR>(this);
    return Ok;
}

Status Bitmap::UnlockBits(BitmapData* locked)
{
    detail::IPixels& px = *m_Pixels;
    if (locked == nullptr || !px.locked || locked->Reserved != reinterpret_cast<UINT_PTR>(this))
        return SetStatus(WrongState);
    // A direct lock has nothing to copy, because the caller wrote into the pixels themselves, and
    // a read-only lock discards its buffer.
    if (!px.lockDirect && (px.lockFlags & ImageLockModeWrite) != 0)
    {
        Rect const& r = px.lockRect;
        std::uint64_t const stride = detail::StrideOf(px.lockFormat, static_cast<UINT>(r.Width));
        std::vector<ARGB> row(static_cast<std::size_t>(r.Width));
        std::size_t const bpp = GetPixelFormatSize(px.format);
        for (INT y = 0; y < r.Height; ++y)
        {
            // lockFormat is one that CanWrite accepts here, so it is not indexed and the palette
            // argument goes unused.
            detail::DecodeRow(px.lockFormat, px.lockBuffer.data() + static_cast<std::size_t>(y) * stride,
                              static_cast<UINT>(r.Width), px.palette, row.data());
            detail::EncodeRow(px.format, row.data(), static_cast<UINT>(r.Width),
                              px.Row(static_cast<UINT>(r.Y + y)) + static_cast<std::size_t>(r.X) * bpp / 8);
        }
    }
    px.lockBuffer.clear();
    // clear alone would keep the capacity, leaving a full-size buffer attached to the image.
    px.lockBuffer.shrink_to_fit();
    px.locked = false;
    // Makes a second unlock with the same BitmapData fail.
    locked->Reserved = 0;
    return Ok;
}

// ---- attributes and brushes ----
Status ImageAttributes::SetWrapMode(WrapMode wrap, Color const& color, BOOL)
{
    // Relies on the enum running from Tile to Clamp without gaps in meaning. Of the modes stored,
    // DrawImage acts on WrapModeTileFlipXY.
    if (wrap < WrapModeTile || wrap > WrapModeClamp)
        return InvalidParameter;
    m_Wrap = wrap;
    m_Color = color;
    return Ok;
}

Status SolidBrush::GetColor(Color* color) const
{
    if (color == nullptr)
        return InvalidParameter;
    *color = m_Color;
    return Ok;
}

Status Pen::GetColor(Color* color) const
{
    if (color == nullptr)
        return InvalidParameter;
    *color = m_Color;
    return Ok;
}

// ---- Graphics ----
Graphics::Graphics(Image* image) : m_Image(image)
{
    // The image is not owned and must outlive this object. m_Image stays set after a failure, but
    // Target checks again on each drawing call and turns such an image down.
    if (image == nullptr || image->m_Pixels->data == nullptr)
        SetStatus(InvalidParameter);
    else if (image->m_Pixels->format == PixelFormat8bppIndexed)
        SetStatus(OutOfMemory); // GDI+ answers this for indexed targets
}

Graphics::Graphics(HDC hdc)
{
    BITMAP info;
    HGDIOBJ const selected = ::GetCurrentObject(hdc, OBJ_BITMAP);
    if (selected == nullptr || ::GetObjectW(selected, sizeof(info), &info) != static_cast<int>(sizeof(info)) ||
        info.bmBits == nullptr || (info.bmBitsPixel != 24 && info.bmBitsPixel != 32))
    {
        SetStatus(InvalidParameter);
        return;
    }
    // A view over the section's bottom-up rows: start at the last row, negative stride.
    auto* bits = static_cast<BYTE*>(info.bmBits) +
                 static_cast<std::size_t>(info.bmHeight - 1) * static_cast<std::size_t>(info.bmWidthBytes);
    // Drawing therefore changes the section directly. With 3 rows of 12 bytes, bits starts at
    // offset 24 and the rows follow at 24, 12 and 0.
    m_DcTarget = new Bitmap(info.bmWidth, info.bmHeight, -info.bmWidthBytes,
                            info.bmBitsPixel == 24 ? PixelFormat24bppRGB : PixelFormat32bppRGB, bits);
    m_Image = m_DcTarget;
}

Graphics::~Graphics()
{
    // Deletes the wrapper made for a device context, or null for an image target. The section's
    // memory is only viewed and stays with its bitmap.
    delete m_DcTarget;
}

Graphics* Graphics::FromImage(Image* image)
{
    return new Graphics(image);
}

Graphics* Graphics::FromHDC(HDC hdc)
{
    return new Graphics(hdc);
}

Status Graphics::FillPath(Brush const* brush, GraphicsPath const* path)
{
    Bitmap* target = Target();
    // A null brush and any brush that is not a SolidBrush both come out as null here and are
    // rejected together.
    auto const* solid = dynamic_cast<SolidBrush const*>(brush);
    if (target == nullptr || solid == nullptr || path == nullptr)
        return SetStatus(InvalidParameter);
    detail::FillFigures(*target->m_Pixels, path->GetFigures(), path->GetFillMode(),
                        m_Smoothing == SmoothingModeAntiAlias || m_Smoothing == SmoothingModeHighQuality,
                        solid->GetColorRef().GetValue());
    return Ok;
}

Status Graphics::DrawPath(Pen const* pen, GraphicsPath const* path)
{
    Bitmap* target = Target();
    if (target == nullptr || pen == nullptr || path == nullptr)
        return SetStatus(InvalidParameter);
    Color c;
    pen->GetColor(&c);
    detail::StrokeFigures(*target->m_Pixels, path->GetFigures(), pen->GetWidth(),
                          m_Smoothing == SmoothingModeAntiAlias || m_Smoothing == SmoothingModeHighQuality,
                          c.GetValue());
    return Ok;
}

Status Graphics::SetStatus(Status status) const
{
    if (status != Ok)
        m_LastStatus = status;
    return status;
}

Status Graphics::GetLastStatus() const
{
    Status const s = m_LastStatus;
    m_LastStatus = Ok;
    return s;
}

// Evaluated on each call because an image can be locked after the Graphics was made. Callers
// report null as InvalidParameter. The cast requires that the image really is a Bitmap.
Bitmap* Graphics::Target() const
{
    if (m_Image == nullptr || m_Image->m_Pixels->data == nullptr || !detail::CanWrite(m_Image->m_Pixels->format) ||
        m_Image->m_Pixels->locked)
        return nullptr;
    return static_cast<Bitmap*>(m_Image);
}

Status Graphics::SetInterpolationMode(InterpolationMode mode)
{
    // The range test depends on the order of the enum values, as does the one in SetSmoothingMode.
    if (mode < InterpolationModeDefault || mode > InterpolationModeHighQualityBicubic)
        return SetStatus(InvalidParameter);
    m_Interpolation = mode;
    return Ok;
}

Status Graphics::SetSmoothingMode(SmoothingMode mode)
{
    if (mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias)
        return SetStatus(InvalidParameter);
    m_Smoothing = mode;
    return Ok;
}

Status Graphics::DrawImage(Image* image, Rect const& destRect, INT srcx, INT srcy, INT srcwidth, INT srcheight,
                           Unit srcUnit, ImageAttributes const* attributes, DrawImageAbort, void*)
{
    Bitmap* target = Target();
    if (target == nullptr)
        return SetStatus(InvalidParameter);
    if (image == nullptr || image->m_Pixels->data == nullptr || image->m_Pixels->locked ||
        !detail::CanRead(image->m_Pixels->format) || srcUnit != UnitPixel)
        return SetStatus(InvalidParameter);
    detail::IPixels const& src = *image->m_Pixels;
    // The source rectangle must lie in the image; the destination may reach beyond the target.
    if (srcwidth <= 0 || srcheight <= 0 || srcx < 0 || srcy < 0 ||
        static_cast<std::int64_t>(srcx) + srcwidth > static_cast<std::int64_t>(src.width) ||
        static_cast<std::int64_t>(srcy) + srcheight > static_cast<std::int64_t>(src.height))
        return SetStatus(InvalidParameter);
    // An empty destination draws nothing and counts as success, but only after the source
    // arguments have passed their checks.
    if (destRect.Width <= 0 || destRect.Height <= 0)
        return Ok;
    bool const mirror = attributes != nullptr && attributes->GetWrapMode() == WrapModeTileFlipXY;
    return SetStatus(detail::Resample(src, Rect(srcx, srcy, srcwidth, srcheight), *target->m_Pixels, destRect,
                                      m_Interpolation, mirror));
}

Status Graphics::FillRectangle(Brush const* brush, INT x, INT y, INT width, INT height)
{
    return FillRectangle(brush, Rect(x, y, width, height));
}

// Clips to the target, then blends row by row, so a translucent brush mixes with what is there.
Status Graphics::FillRectangle(Brush const* brush, Rect const& rect)
{
    Bitmap* target = Target();
    auto const* solid = dynamic_cast<SolidBrush const*>(brush);
    if (target == nullptr || solid == nullptr)
        return SetStatus(InvalidParameter);
    detail::IPixels& px = *target->m_Pixels;
    // Worked out in 64 bits so X + Width cannot overflow. X = -5 with Width = 20 gives the range 0
    // to 15. A negative width leaves x1 at or below x0, and nothing is drawn.
    std::int64_t const x0 = std::max<std::int64_t>(rect.X, 0);
    std::int64_t const y0 = std::max<std::int64_t>(rect.Y, 0);
    std::int64_t const x1 = std::min<std::int64_t>(static_cast<std::int64_t>(rect.X) + rect.Width, px.width);
    std::int64_t const y1 = std::min<std::int64_t>(static_cast<std::int64_t>(rect.Y) + rect.Height, px.height);
    if (x0 >= x1 || y0 >= y1)
        return Ok;
    for (std::int64_t y = y0; y < y1; ++y)
        detail::BlendSpan(px, static_cast<UINT>(y), static_cast<UINT>(x0), static_cast<UINT>(x1 - x0),
                          solid->GetColorRef().GetValue(), nullptr);
    return Ok;
}

Status Graphics::DrawRectangle(Pen const* pen, INT x, INT y, INT width, INT height)
{
    return DrawRectangle(pen, Rect(x, y, width, height));
}

Status Graphics::DrawRectangle(Pen const* pen, Rect const& rect)
{
    if (pen == nullptr)
        return SetStatus(InvalidParameter);
    Color c;
    pen->GetColor(&c);
    SolidBrush const b(c);
    REAL const width = pen->GetWidth();
    // Pen width in whole pixels, at least 1: 0.2 becomes 1 and 2.5 becomes 3. Infinity and NaN
    // have no usable rounding and also become 1.
    std::int64_t const w = std::isfinite(width) ? std::clamp<std::int64_t>(std::llround(width), 1, 1 << 20) : 1;
    // Four bands centred on the outline's edges, in 64 bits and clipped to the non-negative plane.
    auto band = [this, &b](std::int64_t x, std::int64_t y, std::int64_t bw, std::int64_t bh) {
        // Both ends land between 0 and 0x7FFFFFFF, so the casts to INT below keep their values.
        // FillRectangle does the clipping to the target's size.
        std::int64_t const x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
        std::int64_t const x1 = std::min<std::int64_t>(x + bw, 0x7FFFFFFF);
        std::int64_t const y1 = std::min<std::int64_t>(y + bh, 0x7FFFFFFF);
        if (x0 < x1 && y0 < y1)
            FillRectangle(&b, Rect(static_cast<INT>(x0), static_cast<INT>(y0), static_cast<INT>(x1 - x0),
                                   static_cast<INT>(y1 - y0)));
    };
    // For w = 3 and a rectangle at 10,10 of 20 by 10, h is 1: the top band covers rows 9 to 11,
    // the bottom 19 to 21 and the sides 12 to 18. The sides start below the top band and stop
    // above the bottom one, so a translucent pen does not blend the corners twice.
    std::int64_t const h = w / 2, x = rect.X, y = rect.Y, rw = rect.Width, rh = rect.Height;
    band(x - h, y - h, rw + w, w);
    band(x - h, y + rh - h, rw + w, w);
    band(x - h, y + w - h, w, rh - w);
    band(x + rw - h, y + w - h, w, rh - w);
    return Ok;
}
} // namespace Gdiplus

// Flat form of Image::GetPixelFormat. A null argument is reported through the return value alone
// and leaves the image's last status as it was.
Gdiplus::Status GdipGetImagePixelFormat(Gdiplus::Image* image, Gdiplus::PixelFormat* format)
{
    if (image == nullptr || format == nullptr)
        return Gdiplus::InvalidParameter;
    *format = image->GetPixelFormat();
    return Gdiplus::Ok;
}
