/*
 * Decodes, encodes and losslessly turns JPEG streams held in YBuffer objects, using libjpeg and
 * TurboJPEG. For decoding, a decompressor holder is paired with a buffer-backed source, the header
 * is read and its sizes checked, and the scans are bounded while pixels come out row by row. For
 * encoding, a destination adapter passes blocks to the target and can take them back on failure.
 * Fatal libjpeg errors are logged by a hook and thrown as an int, which the public methods turn
 * into false. The path overloads wrap the buffer ones.
 */
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <turbojpeg.h>

#include "YGfx/YJPEG.h"

#include "YBuffer/YBuffer.h"
#include "YBuffer/YFileBuffer.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YFileTools/YFileToolsV2.h"
#include "core/JpegScans.h"
#include "YGfx/YImageTools.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"

// ---------------------------------------------------------------------------------------------------------------
// Error manager hooks

// Logs libjpeg's current message on the information channel.
void Jpeg_output_message(jpeg_common_struct* info)
{
    // libjpeg formats into the caller's array without being told its length, so it must have
    // JMSG_LENGTH_MAX characters.
    char text[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, text);
    YLogLine(LOG_CH_INFO) << "JPEG error - " << text;
}

// Fatal libjpeg error: logged, the object destroyed, and control never returns to libjpeg.
[[noreturn]] void Jpeg_error_exit(jpeg_common_struct* info)
{
    (*info->err->output_message)(info);
    // Destroying clears the object's memory manager pointer, so the second destroy in the holder's
    // destructor finds nothing left to free.
    jpeg_destroy(info);
    // The thrown value is an int rather than a YException, which lets handlers tell an error that
    // was already logged here from one that still needs logging.
    throw 1;
}

namespace
{
// Standard error manager with our two hooks.
void InitErrorManager(jpeg_error_mgr& err)
{
    // This fills in every hook, so it has to run before the two replacements below.
    jpeg_std_error(&err);
    err.error_exit = Jpeg_error_exit;
    err.output_message = Jpeg_output_message;
}

// Refuses image sizes beyond the caps before anything is allocated for them.
void CheckImageSize(unsigned long long width, unsigned long long height, unsigned long long bytesPerPixel)
{
    // The sides are compared first, so the product is formed only from sides already within the
    // cap.
    if (width > YLimits::MaxImageSide || height > YLimits::MaxImageSide ||
        width * height * bytesPerPixel > YLimits::MaxImageBytes)
        Y_THROW("JPEG error - image size out of limits - " + std::to_string(width) + " x " + std::to_string(height));
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// libjpeg data source over a YBuffer window [start, start + length)

class YJpegBufferHelper
{
public:
    // The manager comes first so that the info.src pointer libjpeg holds can be cast back to the
    // whole record, and from there to the owner.
    struct ISource
    {
        jpeg_source_mgr m_Manager;
        YJpegBufferHelper* m_Owner;
    };

    // The window starts at the buffer's position at the time of construction, so callers seek
    // first. The helper must outlive the decoding, since libjpeg reaches it through m_Owner.
    YJpegBufferHelper(jpeg_decompress_struct& info, YBuffer* buffer, unsigned long long length,
                      unsigned long long stagingSize)
        : m_Buffer(buffer), m_Start(buffer->CurrentOffset()), m_ReadBuffer(new unsigned char[stagingSize]),
          m_ReadBufferSize(stagingSize)
    {
        // The window never reaches past the buffer's data.
        unsigned long long const size = buffer->Size();
        // A position beyond the data gives an empty window instead of a wrapped length.
        unsigned long long const left = size > m_Start ? size - m_Start : 0;
        m_End = m_Start + (length < left ? length : left);
        if (info.src != nullptr)
        {
            YLogLine(LOG_CH_ERROR) << "JPEG src mem manager already set";
            throw 1;
        }
        // Memory from the permanent pool is freed along with the decompressor, so nothing here
        // deletes it.
        void* memory =
            (*info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, sizeof(ISource));
        m_Source = static_cast<ISource*>(memory);
        std::memset(m_Source, 0, sizeof(ISource));
        m_Source->m_Owner = this;
        m_Source->m_Manager.init_source = OnInit;
        m_Source->m_Manager.fill_input_buffer = OnFill;
        m_Source->m_Manager.skip_input_data = OnSkip;
        m_Source->m_Manager.resync_to_restart = jpeg_resync_to_restart;
        m_Source->m_Manager.term_source = OnTerm;
        m_Source->m_Manager.next_input_byte = nullptr;
        // With no bytes staged, libjpeg calls OnFill before its first read.
        m_Source->m_Manager.bytes_in_buffer = 0;
        info.src = &m_Source->m_Manager;
    }

    YJpegBufferHelper(YJpegBufferHelper const&) = delete;
    YJpegBufferHelper& operator=(YJpegBufferHelper const&) = delete;

    static YJpegBufferHelper& Of(j_decompress_ptr info) { return *reinterpret_cast<ISource*>(info->src)->m_Owner; }

    // libjpeg calls this when it starts on the header, so moves of the buffer between construction
    // and that point do not matter.
    static void OnInit(j_decompress_ptr info)
    {
        YJpegBufferHelper& self = Of(info);
        self.m_Buffer->SeekRead2(self.m_Start);
    }

    // Stages the next part of the window. At the end it returns FALSE, which makes libjpeg suspend
    // and report it through the return value of the running call instead of raising an error. A
    // window of 600 bytes with 255 staged at a time yields 255, 255 and 90 bytes, then FALSE.
    static boolean OnFill(j_decompress_ptr info)
    {
        YJpegBufferHelper& self = Of(info);
        unsigned long long const pos = self.m_Buffer->CurrentOffset();
        unsigned long long const left = pos < self.m_End ? self.m_End - pos : 0;
        unsigned long long const n = left < self.m_ReadBufferSize ? left : self.m_ReadBufferSize;
        if (n == 0)
        {
            self.m_Source->m_Manager.bytes_in_buffer = 0;
            return FALSE;
        }
        self.m_Buffer->Read(self.m_ReadBuffer.get(), n);
        self.m_Source->m_Manager.next_input_byte = self.m_ReadBuffer.get();
        self.m_Source->m_Manager.bytes_in_buffer = static_cast<std::size_t>(n);
        return TRUE;
    }

    static void OnSkip(j_decompress_ptr info, long count)
    {
        Y_ASSERT(count >= 0);
        YJpegBufferHelper& self = Of(info);
        jpeg_source_mgr& src = self.m_Source->m_Manager;
        unsigned long long const skip = static_cast<unsigned long long>(count);
        // A skip within the staged bytes just moves the pointer; the buffer itself is already
        // positioned behind them.
        if (skip <= src.bytes_in_buffer)
        {
            src.next_input_byte += skip;
            src.bytes_in_buffer -= static_cast<std::size_t>(skip);
            return;
        }
        // Past the staged bytes: move within the window only, then refill.
        unsigned long long const rest = skip - src.bytes_in_buffer;
        src.bytes_in_buffer = 0;
        unsigned long long const pos = self.m_Buffer->CurrentOffset();
        unsigned long long const room = pos < self.m_End ? self.m_End - pos : 0;
        // With 100 bytes staged, a skip of 300 moves the buffer 200 further. A skip beyond the
        // window stops at its end, so the refill finds no data and the decoder suspends.
        self.m_Buffer->SeekRead2(rest < room ? pos + rest : (pos < self.m_End ? self.m_End : pos));
        OnFill(info);
    }

    static void OnTerm(j_decompress_ptr) {}

private:
    // Lives in libjpeg's pool and is not owned here.
    ISource* m_Source = nullptr;
    YBuffer* m_Buffer;
    unsigned long long m_Start;
    // Absolute buffer offset, exclusive; OnFill and OnSkip do not go past it.
    unsigned long long m_End = 0;
    std::unique_ptr<unsigned char[]> m_ReadBuffer;
    unsigned long long m_ReadBufferSize;
};

// ---------------------------------------------------------------------------------------------------------------
// Scale choice

class YLibJpegHelper
{
public:
    struct IFraction
    {
        long long m_Num;
        long long m_Den;
    };
    // Ordered from the smallest scale to the largest, so the first one that passes is the smallest
    // that is big enough.
    static IFraction const g_LibJpegScallingFactors[7];

    // Picks the smallest of libjpeg's scaled sizes 1/8 .. 7/8 that reaches the requested box along its longer
    // side (either side for a square box); full size and false when none does.
    static bool GetBestScaleFactor(jpeg_decompress_struct& info, unsigned long long width, unsigned long long height)
    {
        // No box requested means full size, which counts as a match.
        if (width == 0 && height == 0)
        {
            info.scale_num = 1;
            info.scale_denom = 1;
            return true;
        }
        for (IFraction const& f : g_LibJpegScallingFactors)
        {
            info.scale_num = static_cast<unsigned int>(f.m_Num);
            info.scale_denom = static_cast<unsigned int>(f.m_Den);
            // Works out the output size from the header and the scale just set, without decoding,
            // so the header must have been read before this call.
            jpeg_calc_output_dimensions(&info);
            bool pass;
            // For a 4000 x 3000 image and a 1000 x 750 box, 1/8 gives a width of 500 and fails,
            // while 2/8 gives 1000 and is taken.
            if (width > height)
                pass = info.output_width >= width;
            else if (width < height)
                pass = info.output_height >= height;
            else
                pass = info.output_width >= width || info.output_height >= height;
            if (pass)
                return true;
        }
        info.scale_num = 1;
        info.scale_denom = 1;
        return false;
    }
};

// libjpeg rounds a requested fraction up to the next eighth, so these stand for 1/8 to 7/8 in
// order: 0/1 gives the minimum of 1/8, 1/3 gives 3/8, 3/5 gives 5/8 and 4/5 gives 7/8.
YLibJpegHelper::IFraction const YLibJpegHelper::g_LibJpegScallingFactors[7] = {{0, 1}, {1, 4}, {1, 3}, {1, 2},
                                                                               {3, 5}, {2, 3}, {4, 5}};

// ---------------------------------------------------------------------------------------------------------------
// Decoding

namespace
{
// The scans of one decompressor, charged as each arrives.
struct IScanBudget
{
    jpeg_progress_mgr m_Progress; // first: libjpeg's pointer leads back here
    // Number of the last scan charged; libjpeg counts scans from 1, so 0 means none yet.
    int m_Scan = 0;
    // Running total over all scans of this decompressor, which is why one holder serves one image.
    YLimits::JPEGScanCharge m_Charge;
};

[[noreturn]] void RefuseScans(YLimits::JPEGScanCharge const& charge)
{
    // The scan count is tested first to choose the message; otherwise the work bound was the one
    // exceeded.
    if (charge.TooMany())
        Y_THROW("JPEG error - too many scans - " + std::to_string(charge.m_Scans));
    Y_THROW("JPEG error - too much scan work - scan " + std::to_string(charge.m_Scans) + " - " +
            std::to_string(charge.m_Work) + " of " + std::to_string(charge.m_Allowed));
}

// Blocks of every component of the image.
std::uint64_t ImageBlocks(jpeg_decompress_struct const& info)
{
    // Component sizes are taken after subsampling: a 16 x 16 picture in 4:2:0 has 4 luma blocks
    // and 1 for each chroma component, 6 in all.
    std::uint64_t blocks = 0;
    for (int i = 0; i < info.num_components; ++i)
        blocks += static_cast<std::uint64_t>(info.comp_info[i].width_in_blocks) * info.comp_info[i].height_in_blocks;
    return blocks;
}

// Refuses a scan before its data is read when the file has more scans than any encoder writes, or when its
// scans together would visit the image's blocks more often than a real progression does and cost more than any
// picture may.
void LimitScans(jpeg_common_struct* info)
{
    // Compressors and decompressors share this callback type, and the cast below fits only a
    // decompressor.
    if (!info->is_decompressor)
        return;
    jpeg_decompress_struct const& d = *reinterpret_cast<jpeg_decompress_struct*>(info);
    IScanBudget& budget = *reinterpret_cast<IScanBudget*>(info->progress);
    // libjpeg calls the monitor many times during one scan; the charge is made once, when the scan
    // number changes.
    if (d.input_scan_number == budget.m_Scan)
        return;
    budget.m_Scan = d.input_scan_number;
    // Blocks this scan visits: 100 MCUs per row, 50 rows and 6 blocks per MCU make 30000. Ss and
    // Se give the range of coefficients it carries.
    std::uint64_t const blocks = static_cast<std::uint64_t>(d.MCUs_per_row) * d.MCU_rows_in_scan * d.blocks_in_MCU;
    if (!budget.m_Charge.Add(blocks, d.Ss, d.Se, ImageBlocks(d)))
        RefuseScans(budget.m_Charge);
}

// The same bounds from the scan headers of a whole stream, before a decoder allocates or reads anything for it.
void CheckScans(unsigned char const* data, std::size_t size)
{
    YLimits::JPEGScanCharge charge;
    bool within = true;
    core::jpeg::ForEachScan(data, size, [&](std::uint64_t blocks, int first, int last, std::uint64_t image) {
        // The verdict is kept outside the callback so that the refusal is thrown after the walk
        // has ended, not from inside it. A stream in which no scan is found passes.
        within = charge.Add(blocks, first, last, image);
        return within;
    });
    if (!within)
        RefuseScans(charge);
}

// A decompressor with our error hooks, a bounded working memory and bounded scans, destroyed on every way out.
// Past the memory bound libjpeg asks for a backing store, which is a fatal error.
struct IDecompressor
{
    // The decompressor keeps pointers to this error manager and to the budget, so the three live
    // in one object that cannot be copied.
    jpeg_error_mgr m_Err;
    IScanBudget m_Budget;
    jpeg_decompress_struct m_Info;

    IDecompressor()
    {
        std::memset(&m_Info, 0, sizeof(m_Info));
        std::memset(&m_Budget.m_Progress, 0, sizeof(m_Budget.m_Progress));
        InitErrorManager(m_Err);
        // The error manager must be in place before the create call, which reports its own
        // failures through it.
        m_Info.err = &m_Err;
        jpeg_create_decompress(&m_Info);
        // The create call resets the structure apart from the error manager and client data, so
        // the memory bound and the progress monitor can be set only after it.
        m_Info.mem->max_memory_to_use = static_cast<long>(YLimits::MaxJPEGDecoderMemory);
        m_Budget.m_Progress.progress_monitor = LimitScans;
        m_Info.progress = &m_Budget.m_Progress;
    }
    ~IDecompressor() { jpeg_destroy_decompress(&m_Info); }
    IDecompressor(IDecompressor const&) = delete;
    IDecompressor& operator=(IDecompressor const&) = delete;
};

// Counterpart of IDecompressor for encoding: it ties the compressor to its error hooks and
// destroys it on every way out, exceptions included.
struct ICompressor
{
    jpeg_error_mgr m_Err;
    jpeg_compress_struct m_Info;

    ICompressor()
    {
        std::memset(&m_Info, 0, sizeof(m_Info));
        InitErrorManager(m_Err);
        m_Info.err = &m_Err;
        jpeg_create_compress(&m_Info);
        m_Info.mem->max_memory_to_use = 0;
    }
    ~ICompressor() { jpeg_destroy_compress(&m_Info); }
    ICompressor(ICompressor const&) = delete;
    ICompressor& operator=(ICompressor const&) = delete;
};

// The two numbers have two meanings: with bestScale they are the box to reach, otherwise the
// fraction a / b, where a zero b counts as 1. Both zero keeps the full size that libjpeg sets when
// it reads the header, so this must run after the header has been read.
void SetScale(jpeg_decompress_struct& info, unsigned long long a, unsigned long long b, bool bestScale)
{
    if (a == 0 && b == 0)
        return;
    if (bestScale)
    {
        YLibJpegHelper::GetBestScaleFactor(info, a, b);
        return;
    }
    info.scale_num = static_cast<unsigned int>(a);
    info.scale_denom = b != 0 ? static_cast<unsigned int>(b) : 1;
}

// One decoded row of 1 or 3 components into the output pixel layout.
void ConvertRow(unsigned char const* in, unsigned int components, unsigned char* out, unsigned int width,
                EPixelFormat format)
{
    bool const alpha = format == PF_32bppBGRA || format == PF_32bppRGBA;
    bool const bgr = format == PF_24bppBGR || format == PF_32bppBGRA;
    unsigned int const step = alpha ? 4 : 3;
    for (unsigned int x = 0; x < width; ++x, out += step)
    {
        unsigned char r, g, b;
        // A grey sample is repeated in all three channels.
        if (components == 1)
            r = g = b = in[x];
        else
        {
            r = in[3 * x];
            g = in[3 * x + 1];
            b = in[3 * x + 2];
        }
        out[0] = bgr ? b : r;
        out[1] = g;
        out[2] = bgr ? r : b;
        // JPEG carries no alpha, so formats with an alpha byte come out fully opaque.
        if (alpha)
            out[3] = 255;
    }
}
} // namespace

// Reads just the header from the current position and leaves the buffer where it was, whether or
// not the read works.
bool YJPEG::GetImageInfo(YBuffer& buffer, IBasicInfo& info)
{
    unsigned long long const start = buffer.CurrentOffset();
    bool ok = false;
    try
    {
        unsigned long long const size = buffer.Size();
        IDecompressor d;
        // The window runs from the current position to the end of the buffer. A small staging
        // block is enough because no pixels are decoded.
        YJpegBufferHelper source(d.m_Info, &buffer, size > start ? size - start : 0, 255);
        if (jpeg_read_header(&d.m_Info, FALSE) != JPEG_SUSPENDED)
        {
            info.m_Width = d.m_Info.image_width;
            info.m_Height = d.m_Info.image_height;
            // Eight bits for each component: 8 for grey, 24 for colour and 32 for four components.
            info.m_BitsPerPixel = static_cast<std::uint8_t>(d.m_Info.num_components * 8);
            ok = true;
        }
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION_RECORD(LOG_CH_ERROR);
        ok = false;
    }
    // A separate block, so the position is restored after a failed read too; if the seek itself
    // fails, the result turns false.
    try
    {
        buffer.SeekRead2(start);
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION_RECORD(LOG_CH_ERROR);
        ok = false;
    }
    return ok;
}

// The full decoder behind the other overloads. It reads from the start of the buffer whatever its
// position, and stop tells how far it got: header, scans or finished. With providedBlock the
// caller's pixels must hold the scaled output at the size of the chosen format; otherwise a block
// is allocated here.
bool YJPEG::ReadJPEG(YBuffer& buffer, EPixelFormat format, unsigned long long sizeA, unsigned long long sizeB,
                     bool bestScale, unsigned char*& pixels, bool providedBlock, unsigned long long& width,
                     unsigned long long& height, IEReadStop& stop)
{
    stop = IRS_Header;
    try
    {
        IDecompressor d;
        buffer.SeekRead2(0);
        YJpegBufferHelper source(d.m_Info, &buffer, buffer.Size() - buffer.CurrentOffset(), 4095);
        if (format != PF_24bppBGR && format != PF_24bppRGB && format != PF_32bppBGRA && format != PF_32bppRGBA)
        {
            YLogLine(LOG_CH_ERROR) << "JPEG error - unsupported out pixel format - "
                                   << YPixelFormat::PixelFormatToStr(format);
            return false;
        }
        // TRUE demands an image, not just tables. A source that ends inside the header suspends,
        // and that also ends here.
        if (jpeg_read_header(&d.m_Info, TRUE) != JPEG_HEADER_OK)
            return false;
        unsigned long long const bytesPerPixel = YPixelFormat::GetPixelFormatSize(format) / 8;
        // The stored size is checked here and the scaled size further down, because both drive
        // allocations.
        CheckImageSize(d.m_Info.image_width, d.m_Info.image_height, bytesPerPixel);
        SetScale(d.m_Info, sizeA, sizeB, bestScale);
        // What the output will be, from the header alone: a file that would be refused is refused before
        // jpeg_start_decompress reads any scan of it.
        jpeg_calc_output_dimensions(&d.m_Info);
        unsigned int const components = static_cast<unsigned int>(d.m_Info.output_components);
        // Grey comes out as one component and ordinary colour as three. A four-component file
        // keeps four and is refused, as ConvertRow handles one or three.
        if (components != 1 && components != 3)
        {
            YLogLine(LOG_CH_USER_ERROR) << "JPEG error - unsupported output color count - " << components;
            return false;
        }
        unsigned int const outW = d.m_Info.output_width;
        unsigned int const outH = d.m_Info.output_height;
        CheckImageSize(outW, outH, bytesPerPixel);
        // From here on a failure counts as one in the scans, not in the header.
        stop = IRS_Scans;
        // Bytes in memory are charged their scans before libjpeg takes the working memory of a multi-scan file;
        // the progress monitor charges every scan as it arrives in any case.
        if (auto const* memory = dynamic_cast<YMemoryBuffer const*>(&buffer))
            CheckScans(memory->GetData(), static_cast<std::size_t>(memory->Size()));
        // A multi-scan file whose data ends early suspends here.
        if (!jpeg_start_decompress(&d.m_Info))
            return false;
        // The limits were checked and the row and pixel blocks are sized from the earlier numbers,
        // so a decoder that now disagrees must not go on.
        if (d.m_Info.output_components != static_cast<int>(components) || d.m_Info.output_width != outW ||
            d.m_Info.output_height != outH)
            Y_THROW("JPEG error - output differs from the header");
        // Holds one decoded row; it belongs to libjpeg's image pool and is released when the
        // decoding finishes or is torn down.
        JSAMPARRAY row =
            (*d.m_Info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d.m_Info), JPOOL_IMAGE, outW * components, 1);
        width = outW;
        height = outH;
        unsigned long long const rowBytes = outW * bytesPerPixel;
        // Allocated with new[] and handed over through the reference at once, so the caller owns
        // the block even when a later step fails. At least one byte is requested.
        if (!providedBlock)
            pixels = new unsigned char[rowBytes * outH != 0 ? rowBytes * outH : 1];
        unsigned char* out = pixels;
        for (unsigned int y = 0; y < outH; ++y, out += rowBytes)
        {
            // A source that ran dry delivers no row: the row is left blank and libjpeg fails at the finish.
            if (jpeg_read_scanlines(&d.m_Info, row, 1) == 0)
            {
                std::memset(out, 0, rowBytes);
                continue;
            }
            ConvertRow(row[0], components, out, outW, format);
        }
        jpeg_finish_decompress(&d.m_Info);
        // Reached after a complete decode. A file that ran dry has its remaining rows blanked but
        // fails in the call above, so it returns false with stop still at the scans.
        stop = IRS_None;
        return true;
    }
    catch (YException&)
    {
        Y_LOG_CURRENT_EXCEPTION_RECORD(LOG_CH_ERROR);
        return false;
    }
    catch (...)
    {
        // Nothing is logged here because libjpeg errors were already logged by the exit hook.
        return false;
    }
}

bool YJPEG::ReadJPEG(YBuffer& buffer, EPixelFormat format, unsigned long long sizeA, unsigned long long sizeB,
                     bool bestScale, unsigned char*& pixels, bool providedBlock, unsigned long long& width,
                     unsigned long long& height)
{
    // For callers that do not care how far the decoding got.
    IEReadStop stop = IRS_None;
    return ReadJPEG(buffer, format, sizeA, sizeB, bestScale, pixels, providedBlock, width, height, stop);
}

bool YJPEG::ReadJPEG(YBuffer& buffer, EPixelFormat format, unsigned char*& pixels, bool providedBlock,
                     unsigned long long& width, unsigned long long& height)
{
    // Two zeros select full size.
    return ReadJPEG(buffer, format, 0, 0, false, pixels, providedBlock, width, height);
}

// Applies the scan bounds to bytes in memory without creating a decoder. A refusal is logged and
// becomes false.
bool YJPEG::ScansWithinBounds(unsigned char const* data, unsigned long long size)
{
    try
    {
        CheckScans(data, static_cast<std::size_t>(size));
        return true;
    }
    catch (YException&)
    {
        Y_LOG_CURRENT_EXCEPTION_RECORD(LOG_CH_ERROR);
        return false;
    }
}

bool YJPEG::ReadJPEG(std::wstring const& path, EPixelFormat format, unsigned long long sizeA, unsigned long long sizeB,
                     bool bestScale, unsigned char*& pixels, bool providedBlock, unsigned long long& width,
                     unsigned long long& height)
{
    // A missing file is an ordinary false, with no log entry made here.
    if (!YFileToolsV2::FileExists(path))
        return false;
    try
    {
        YFileBuffer file;
        file.OpenForRead(path);
        return ReadJPEG(file, format, sizeA, sizeB, bestScale, pixels, providedBlock, width, height);
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

bool YJPEG::ReadJPEG(std::wstring const& path, EPixelFormat format, unsigned char*& pixels, bool providedBlock,
                     unsigned long long& width, unsigned long long& height)
{
    return ReadJPEG(path, format, 0, 0, false, pixels, providedBlock, width, height);
}

// Tells what size a decode with this fraction would have, from the header alone. libjpeg rounds
// partial pixels up, so a width of 1001 at 1/2 gives 501; two zeros give the full size.
bool YJPEG::GetScaleFactorDimensions(YBuffer& buffer, unsigned long long numerator, unsigned long long denominator,
                                     unsigned long long& width, unsigned long long& height)
{
    try
    {
        IDecompressor d;
        buffer.SeekRead2(0);
        YJpegBufferHelper source(d.m_Info, &buffer, buffer.Size() - buffer.CurrentOffset(), 4095);
        if (jpeg_read_header(&d.m_Info, TRUE) != JPEG_HEADER_OK)
            return false;
        SetScale(d.m_Info, numerator, denominator, false);
        jpeg_calc_output_dimensions(&d.m_Info);
        width = d.m_Info.output_width;
        height = d.m_Info.output_height;
        return true;
    }
    catch (...)
    {
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Encoding

namespace
{
// Colour scaled by opacity (composited over black); opaque pixels copied exactly.
inline unsigned char Premultiply(unsigned char v, unsigned char a)
{
    // Skips the float arithmetic so that opaque colours pass through without rounding. Otherwise
    // the result is cut down: 200 at alpha 128 gives 100.
    if (a == 255)
        return v;
    float const f = static_cast<float>(a) / 255.0f;
    return static_cast<unsigned char>(f * static_cast<float>(v));
}

// libjpeg destination that hands the stream to a buffer in blocks as libjpeg fills them. Appending at the buffer's
// end it writes the buffer itself, and takes back what it wrote when the encoding fails; otherwise it collects
// the stream and writes it at the buffer's position once finished.
class IBufferDestination
{
public:
    // Whether the stream goes straight to the target is decided once, by comparing position and
    // size. The initializers run in declaration order, so m_Start and m_Size must stay declared
    // ahead of m_pOut.
    explicit IBufferDestination(YBuffer& target)
        : m_Target(target), m_Start(target.CurrentOffset()), m_Size(target.Size()),
          m_pOut(m_Start == m_Size ? &target : &m_Collected), m_Block(kBlockBytes)
    {
        m_Link.m_Manager.init_destination = &OnInit;
        m_Link.m_Manager.empty_output_buffer = &OnEmpty;
        m_Link.m_Manager.term_destination = &OnTerm;
        m_Link.m_pOwner = this;
    }
    IBufferDestination(IBufferDestination const&) = delete;
    IBufferDestination& operator=(IBufferDestination const&) = delete;

    // Must come before jpeg_start_compress, which calls OnInit through this record.
    void Attach(jpeg_compress_struct& info) { info.dest = &m_Link.m_Manager; }

    // After jpeg_finish_compress.
    void Finish()
    {
        // Nothing is left to do when the blocks went straight to the target.
        if (m_pOut == &m_Collected && m_Collected.Size() != 0)
            m_Target.Write(m_Collected.GetData(), m_Collected.Size());
    }

    // After a failure: the target as it was.
    void Undo() noexcept
    {
        // In the collecting case the target is not written before Finish, so there is nothing to
        // take back.
        if (m_pOut != &m_Target)
            return;
        try
        {
            // The size is cut back first, then the position returns to where the encoding began.
            if (m_Target.Size() != m_Size)
                m_Target.SetSize(m_Size);
            m_Target.Seek2(m_Start);
        }
        catch (...)
        {
        }
    }

private:
    // 65536 bytes are gathered before each write to the buffer.
    static constexpr std::size_t kBlockBytes = 1u << 16;

    // libjpeg's record first, so its pointer leads back to the owner.
    struct ILink
    {
        jpeg_destination_mgr m_Manager;
        IBufferDestination* m_pOwner;
    };

    // Casts libjpeg's destination pointer back to the record that contains it and follows it to
    // the owner.
    static IBufferDestination& Of(j_compress_ptr info) { return *reinterpret_cast<ILink*>(info->dest)->m_pOwner; }
    static void OnInit(j_compress_ptr info)
    {
        IBufferDestination& self = Of(info);
        self.m_Link.m_Manager.next_output_byte = self.m_Block.data();
        self.m_Link.m_Manager.free_in_buffer = self.m_Block.size();
    }
    static boolean OnEmpty(j_compress_ptr info)
    {
        IBufferDestination& self = Of(info);
        // libjpeg calls this when the block is full and expects the whole block to be written,
        // whatever free_in_buffer says. OnInit then hands the same block out again.
        self.m_pOut->Write(self.m_Block.data(), self.m_Block.size());
        OnInit(info);
        return TRUE;
    }
    static void OnTerm(j_compress_ptr info)
    {
        IBufferDestination& self = Of(info);
        // The last block is usually part full, so only its used bytes go out: a stream of 150000
        // bytes makes two full blocks and then 18928 bytes here.
        self.m_pOut->Write(self.m_Block.data(), self.m_Block.size() - self.m_Link.m_Manager.free_in_buffer);
    }

    YBuffer& m_Target;
    unsigned long long const m_Start;
    unsigned long long const m_Size;
    YMemoryBuffer m_Collected;
    YBuffer* const m_pOut;
    std::vector<unsigned char> m_Block;
    // libjpeg keeps a pointer to this member while encoding, so the object must stay in place.
    ILink m_Link{};
};

// Writes the segments behind the start-of-image marker, then the JFIF header libjpeg was told to leave to us, as
// libjpeg itself writes it.
void WriteLeadingMarkers(jpeg_compress_struct& info, std::vector<YJPEG::IMarker> const& leading, bool jfif)
{
    for (YJPEG::IMarker const& marker : leading)
    {
        // Segments must be APP0 to APP15 with at most 65533 bytes of data: the 16-bit length field
        // reaches 65535 and counts its own two bytes. A null pointer is accepted only for an empty
        // segment.
        bool const app = marker.m_Code >= JPEG_APP0 && marker.m_Code <= JPEG_APP0 + 15;
        // logged name differs from __func__
        if (!app || marker.m_Size > 65533 || (marker.m_pData == nullptr && marker.m_Size != 0))
            throw YException("JPEG error - invalid application segment - " + std::to_string(marker.m_Code) + " - " +
                                 std::to_string(marker.m_Size),
                             "WriteJPEG", Y_SRC_FILE, __LINE__);
        jpeg_write_marker(&info, marker.m_Code, marker.m_pData, marker.m_Size);
    }
    if (!jfif)
        return;
    // The name with its zero byte, version, density unit, both densities high byte first and a 0 x
    // 0 thumbnail, 14 bytes in all. A density of 300 is stored as 1, 44.
    JOCTET const header[14] = {'J',
                               'F',
                               'I',
                               'F',
                               0,
                               info.JFIF_major_version,
                               info.JFIF_minor_version,
                               info.density_unit,
                               static_cast<JOCTET>(info.X_density >> 8),
                               static_cast<JOCTET>(info.X_density & 0xFF),
                               static_cast<JOCTET>(info.Y_density >> 8),
                               static_cast<JOCTET>(info.Y_density & 0xFF),
                               0,
                               0};
    jpeg_write_marker(&info, JPEG_APP0, header, sizeof header);
}
} // namespace

bool YJPEG::WriteJPEG(YBuffer& destination, int quality, unsigned char const* pixels, unsigned long long width,
                      unsigned long long height, EPixelFormat format)
{
    // An empty callback means that all rows are ready from the start.
    return WriteJPEG(destination, quality, pixels, width, height, format, IRowsReady());
}

bool YJPEG::WriteJPEG(YBuffer& destination, int quality, unsigned char const* pixels, unsigned long long width,
                      unsigned long long height, EPixelFormat format, IRowsReady const& rowsReady)
{
    return WriteJPEG(destination, quality, pixels, width, height, format, rowsReady, {});
}

// The full encoder behind the other overloads. Rows are fetched in order, and rowsReady, when set,
// is asked before rows are read, so pixels may still be filling up while the encoding runs. On
// failure or a stop the destination is put back as it was and false is returned.
bool YJPEG::WriteJPEG(YBuffer& destination, int quality, unsigned char const* pixels, unsigned long long width,
                      unsigned long long height, EPixelFormat format, IRowsReady const& rowsReady,
                      std::vector<IMarker> const& leading)
{
    // Thrown when rowsReady says no. It is not a YException, so the stop ends in the last handler
    // and leaves no log entry.
    struct IStopped
    {
    };
    // Declared outside the try block so that the handlers can still undo its writes.
    IBufferDestination out(destination);
    try
    {
        {
            // The inner block destroys the compressor before the collected stream is written to
            // the destination.
            ICompressor c;
            c.m_Info.image_width = static_cast<JDIMENSION>(width);
            c.m_Info.image_height = static_cast<JDIMENSION>(height);
            if (format != PF_16bppRGB565 && format != PF_16bppBGR565 && format != PF_24bppBGR &&
                format != PF_24bppRGB && format != PF_32bppBGRA && format != PF_32bppRGBA)
            {
                YLogLine(LOG_CH_ERROR) << "JPEG error - unsupported input pixel format - "
                                       << YPixelFormat::PixelFormatToStr(format);
                return false;
            }
            // assertion text differs from the condition
            if (pixels == nullptr && width != 0 && height != 0)
                Y_THROW("Assertion FAILED - pixels");
            // Tested on the full 64-bit values, so a size cut short by the casts above is still
            // refused. A zero side gets past this point, but libjpeg rejects an empty image when
            // the compression starts.
            if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
                Y_THROW("JPEG error - image size out of limits - " + std::to_string(width) + " x " +
                        std::to_string(height));
            // 24-bit rows go to libjpeg as they are; the others through one RGB row.
            bool const direct = format == PF_24bppBGR || format == PF_24bppRGB;
            c.m_Info.input_components = 3;
            // The defaults set next depend on the input colour space, so it has to be chosen
            // first. Rows converted here are in RGB order, and 24-bit BGR is read by libjpeg
            // directly.
            c.m_Info.in_color_space = format == PF_24bppBGR ? JCS_EXT_BGR : JCS_RGB;
            jpeg_set_defaults(&c.m_Info);
            // Quality is held to 1..100, so 0 acts as 1 and 150 as 100. TRUE keeps the
            // quantization tables within baseline limits.
            jpeg_set_quality(&c.m_Info, quality < 1 ? 1 : (quality > 100 ? 100 : quality), TRUE);
            out.Attach(c.m_Info);
            // Remembers whether libjpeg would write a JFIF header. With leading segments its own
            // header is switched off, because it would come out ahead of them.
            bool const jfif = c.m_Info.write_JFIF_header;
            if (!leading.empty())
                c.m_Info.write_JFIF_header = FALSE;
            jpeg_start_compress(&c.m_Info, TRUE);
            // Extra segments are accepted only after the compression has started and before the
            // first row.
            if (!leading.empty())
                WriteLeadingMarkers(c.m_Info, leading, jfif);

            std::size_t const bytesPerPixel = YPixelFormat::GetPixelFormatSize(format) / 8;
            std::size_t const rowBytes = static_cast<std::size_t>(width) * bytesPerPixel;
            std::vector<unsigned char> rgb(direct ? 0 : static_cast<std::size_t>(width) * 3);
            // Direct rows go to libjpeg 16 at a time, since they need just pointers; converted
            // rows share one row buffer and go singly.
            constexpr unsigned int batch = 16;
            JSAMPROW rows[batch];
            for (unsigned long long y = 0; y < height;)
            {
                // The callback gets the number of rows needed from the top: at row 32 of a tall
                // 24-bit picture it is asked for 48, in the other formats for 33.
                if (rowsReady && !rowsReady(direct ? std::min<unsigned long long>(y + batch, height) : y + 1))
                    throw IStopped();
                unsigned int n = 0;
                if (direct)
                {
                    // The pointers lead into the caller's pixels without a copy. The const_cast
                    // serves libjpeg's signature; the compressor just reads the rows.
                    for (; n < batch && y + n < height; ++n)
                        rows[n] = const_cast<JSAMPROW>(pixels + (y + n) * rowBytes);
                }
                else
                {
                    unsigned char const* src = pixels + y * rowBytes;
                    unsigned int const w = static_cast<unsigned int>(width);
                    if (format == PF_16bppRGB565)
                        YImageTools::Convert(reinterpret_cast<unsigned short const*>(src),
                                             reinterpret_cast<YRGB888*>(rgb.data()), w, 1);
                    else if (format == PF_16bppBGR565)
                        YImageTools::Convert(reinterpret_cast<unsigned short const*>(src),
                                             reinterpret_cast<YBGR888*>(rgb.data()), w, 1);
                    else
                    {
                        bool const bgra = format == PF_32bppBGRA;
                        for (unsigned int x = 0; x < w; ++x)
                        {
                            unsigned char const* p = src + 4 * static_cast<std::size_t>(x);
                            unsigned char const a = p[3];
                            // Since JPEG has no alpha, the colour is darkened by its opacity, and
                            // the red and blue bytes are swapped over for BGRA.
                            rgb[3 * x] = Premultiply(bgra ? p[2] : p[0], a);
                            rgb[3 * x + 1] = Premultiply(p[1], a);
                            rgb[3 * x + 2] = Premultiply(bgra ? p[0] : p[2], a);
                        }
                    }
                    rows[0] = rgb.data();
                    n = 1;
                }
                unsigned int done = 0;
                // The call returns how many rows it took, so the rest is offered again until the
                // batch is used up.
                while (done < n)
                    done += jpeg_write_scanlines(&c.m_Info, rows + done, n - done);
                y += n;
            }
            // Flushes the remaining data and calls OnTerm, so the stream is complete before Finish
            // runs.
            jpeg_finish_compress(&c.m_Info);
        }
        out.Finish();
        return true;
    }
    catch (YException&)
    {
        out.Undo();
        Y_LOG_CURRENT_EXCEPTION_RECORD(LOG_CH_ERROR);
        return false;
    }
    catch (...)
    {
        out.Undo();
        return false;
    }
}

bool YJPEG::WriteJPEG(std::wstring const& path, bool overwrite, int quality, unsigned char const* pixels,
                      unsigned long long width, unsigned long long height, EPixelFormat format)
{
    try
    {
        if (!overwrite && YFileToolsV2::FileExists(path))
        {
            YLogLine(LOG_CH_USER_ERROR) << "Save jpeg to file - FAILED - file already exists - " << path;
            return false;
        }
        // The picture is encoded in memory first, so a failed encoding does not create or
        // overwrite the file.
        YMemoryBuffer encoded;
        if (!WriteJPEG(encoded, quality, pixels, width, height, format))
            return false;
        YFileBuffer file;
        file.OpenForWrite(path, overwrite);
        static_cast<YBuffer&>(file).Write(encoded);
        return true;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Lossless transforms

namespace
{
// Owns the TurboJPEG handle. Its creation can fail and leave null, which TransformBytes tests
// before using it.
struct ITjHandle
{
    tjhandle m_Handle = tjInitTransform();
    ~ITjHandle()
    {
        if (m_Handle != nullptr)
            tjDestroy(m_Handle);
    }
};

// Owns the output block that TurboJPEG allocates, so it must be released with tjFree; a null
// pointer is accepted there.
struct ITjBuffer
{
    unsigned char* m_Data = nullptr;
    ~ITjBuffer() { tjFree(m_Data); }
};

// Transforms one complete JPEG stream held in memory and appends the result to the destination.
bool TransformBytes(std::vector<unsigned char>& jpeg, YBuffer& destination, YJPEG::IETransform transform, bool perfect)
{
    ITjHandle tj;
    if (tj.m_Handle == nullptr)
        return false;
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.m_Handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width, &height,
                            &subsamp, &colorspace) != 0)
    {
        YLogLine(LOG_CH_INFO) << "JPEG error - " << tjGetErrorStr2(tj.m_Handle);
        return false;
    }
    CheckImageSize(static_cast<unsigned long long>(width), static_cast<unsigned long long>(height), 4);
    // The transform holds every DCT coefficient of the image (2 bytes per sample, colour counted unsubsampled).
    unsigned long long const samples = subsamp == TJSAMP_GRAY ? 1 : 3;
    // Sides are rounded up to a multiple of 32 to allow for padding to whole MCUs: 1000 x 1000 in
    // colour counts as 1024 * 1024 * 3 * 2 = 6291456 bytes.
    unsigned long long const paddedW = (static_cast<unsigned long long>(width) + 31) & ~31ull;
    unsigned long long const paddedH = (static_cast<unsigned long long>(height) + 31) & ~31ull;
    if (paddedW * paddedH * samples * 2 > YLimits::MaxJPEGDecoderMemory)
        Y_THROW("JPEG error - image size out of limits - " + std::to_string(width) + " x " + std::to_string(height));
    // TurboJPEG reads every scan with a decompressor of its own, where no progress monitor goes.
    CheckScans(jpeg.data(), jpeg.size());

    int op = static_cast<int>(transform);
    // A value outside TurboJPEG's range is treated as no transform.
    if (op < TJXOP_NONE || op > TJXOP_ROT270)
        op = TJXOP_NONE;
    // A partial MCU at the right or bottom edge cannot be moved to the opposite side without loss.
    // With perfect set, such a picture is refused instead of trimmed.
    if (perfect)
    {
        // MCU size depends on the subsampling, with 8 assumed when TurboJPEG does not know it. In
        // 4:2:0 it is 16, so a width of 1000 leaves 8 over and cannot be flipped horizontally,
        // while 1008 can.
        int const mcuW = subsamp >= 0 && subsamp < TJ_NUMSAMP ? tjMCUWidth[subsamp] : 8;
        int const mcuH = subsamp >= 0 && subsamp < TJ_NUMSAMP ? tjMCUHeight[subsamp] : 8;
        bool const wholeW = width % mcuW == 0, wholeH = height % mcuH == 0;
        bool ok = true;
        switch (op)
        {
        // Each case tests the source edge that would end up at the left or top of the result: the
        // right edge here, the bottom edge for the next pair and both for the last.
        case TJXOP_HFLIP:
        case TJXOP_ROT270:
            ok = wholeW;
            break;
        case TJXOP_VFLIP:
        case TJXOP_ROT90:
            ok = wholeH;
            break;
        case TJXOP_TRANSVERSE:
        case TJXOP_ROT180:
            ok = wholeW && wholeH;
            break;
        // No transform and the plain transpose leave the partial edges at the right and bottom, so
        // they pass with any size.
        default:
            break;
        }
        if (!ok)
        {
            YLogLine(LOG_CH_ERROR) << "JPEG transform - FAILED - not perfect";
            return false;
        }
    }

    tjtransform xform;
    std::memset(&xform, 0, sizeof(xform));
    xform.op = op;
    // Drops partial edge blocks that cannot be moved: a 4:2:0 picture 1000 wide comes out 992 wide
    // after a horizontal flip.
    xform.options = TJXOPT_TRIM;
    // Starting from null with size 0 lets TurboJPEG allocate the output itself.
    ITjBuffer out;
    unsigned long outSize = 0;
    if (tjTransform(tj.m_Handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), 1, &out.m_Data, &outSize, &xform,
                    0) != 0)
    {
        YLogLine(LOG_CH_INFO) << "JPEG error - " << tjGetErrorStr2(tj.m_Handle);
        return false;
    }
    // The destination is first touched here, so each failure above leaves it unchanged.
    destination.Write(out.m_Data, outSize);
    return true;
}

// Reads from the current position and moves it on by length; callers make sure that many bytes are
// there.
std::vector<unsigned char> ReadRange(YBuffer& source, unsigned long long length)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
    if (length != 0)
        source.Read(bytes.data(), length);
    return bytes;
}
} // namespace

// Transforms the whole source whatever its position, and puts the position back before the
// transform starts.
bool YJPEG::Transform(YMemoryBuffer& source, YBuffer& destination, IETransform transform, bool perfect)
{
    try
    {
        unsigned long long const position = source.CurrentOffset();
        source.SeekRead2(0);
        std::vector<unsigned char> bytes = ReadRange(source, source.Size());
        source.SeekRead2(position);
        return TransformBytes(bytes, destination, transform, perfect);
    }
    catch (YException&)
    {
        Y_LOG_CURRENT_EXCEPTION_RECORD(LOG_CH_ERROR);
        return false;
    }
    catch (...)
    {
        return false;
    }
}

// Transforms length bytes from the current position, for a JPEG embedded in a larger buffer. The
// position is left behind the bytes read.
bool YJPEG::Transform(YBuffer& source, unsigned long long length, YBuffer& destination, IETransform transform,
                      bool perfect)
{
    try
    {
        unsigned long long const size = source.Size();
        unsigned long long const position = source.CurrentOffset();
        // Comparing length with the remaining bytes avoids a sum that could overflow.
        if (position > size || length > size - position)
        {
            YLogLine(LOG_CH_ERROR) << "JPEG transform - FAILED - source is out of bounds";
            return false;
        }
        std::vector<unsigned char> bytes = ReadRange(source, length);
        return TransformBytes(bytes, destination, transform, perfect);
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

bool YJPEG::Transform(std::wstring const& sourcePath, std::wstring const& destinationPath, IETransform transform,
                      bool perfect)
{
    try
    {
        // The result is built in memory and the source file goes out of scope before the
        // destination is opened, so a failed transform leaves an existing destination file as it
        // was.
        YMemoryBuffer result;
        {
            YFileBuffer source;
            source.OpenForRead(sourcePath);
            if (!Transform(source, source.Size(), result, transform, perfect))
                return false;
        }
        YFileBuffer destination;
        destination.OpenForWrite(destinationPath, true);
        static_cast<YBuffer&>(destination).Write(result);
        return true;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}
