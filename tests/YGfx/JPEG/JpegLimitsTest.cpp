// Files whose header asks libjpeg for more working memory or more scans than the bounds allow are refused
// by every decoding path, quickly and without the allocation.
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YImage.h"
#include "YGfx/YJPEG.h"
#include "YLimits.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace
{
// A progressive JPEG of the given components; bands = true gives one scan per AC coefficient and component.
std::vector<unsigned char> Progressive(int components, bool bands)
{
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = 16;
    c.image_height = 16;
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    std::vector<jpeg_scan_info> script;
    if (bands)
    {
        jpeg_scan_info dc = {};
        dc.comps_in_scan = components;
        for (int i = 0; i < components; ++i)
            dc.component_index[i] = i;
        script.push_back(dc);
        for (int i = 0; i < components; ++i)
            for (int k = 1; k < 64; ++k)
            {
                jpeg_scan_info ac = {};
                ac.comps_in_scan = 1;
                ac.component_index[0] = i;
                ac.Ss = k;
                ac.Se = k;
                script.push_back(ac);
            }
        c.scan_info = script.data();
        c.num_scans = static_cast<int>(script.size());
    }
    else
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(16 * components);
    while (c.next_scanline < c.image_height)
    {
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<unsigned char>(i * 13 + c.next_scanline * 7);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<unsigned char> out(mem, mem + size);
    std::free(mem);
    return out;
}

// The same stream with the frame header claiming another size.
std::vector<unsigned char> Resized(std::vector<unsigned char> v, unsigned width, unsigned height)
{
    for (std::size_t i = 0; i + 9 < v.size(); ++i)
        if (v[i] == 0xFF && v[i + 1] == 0xC2)
        {
            v[i + 5] = static_cast<unsigned char>(height >> 8);
            v[i + 6] = static_cast<unsigned char>(height);
            v[i + 7] = static_cast<unsigned char>(width >> 8);
            v[i + 8] = static_cast<unsigned char>(width);
            return v;
        }
    ADD_FAILURE() << "no progressive frame header";
    return v;
}

void Fill(YMemoryBuffer& b, std::vector<unsigned char> const& v)
{
    b.Write(v.data(), v.size());
    b.Seek2(0);
}

bool Decodes(std::vector<unsigned char> const& v)
{
    YMemoryBuffer b;
    Fill(b, v);
    unsigned char* pixels = nullptr;
    unsigned long long w = 0, h = 0;
    bool const ok = YJPEG::ReadJPEG(b, PF_24bppBGR, 1, 8, false, pixels, false, w, h);
    delete[] pixels;
    return ok;
}

bool Loads(std::vector<unsigned char> const& v)
{
    YMemoryBuffer b;
    Fill(b, v);
    YImage image;
    return image.LoadFromBuffer(b, b.Size(), false);
}

bool Transforms(std::vector<unsigned char> const& v)
{
    YMemoryBuffer in, out;
    Fill(in, v);
    return YJPEG::Transform(in, out, YJPEG::IT_Rotate90, false);
}
} // namespace

TEST(JpegLimits, WorkingMemoryOfMultiScanFilesIsBounded)
{
    // 16 x 16 decodes; the same few hundred bytes claiming 32000 x 32000 would need gigabytes of coefficients.
    for (int components : {1, 3})
    {
        std::vector<unsigned char> const small = Progressive(components, false);
        EXPECT_TRUE(Decodes(small)) << components;
        EXPECT_TRUE(Loads(small)) << components;
        EXPECT_TRUE(Transforms(small)) << components;
        std::vector<unsigned char> const huge = Resized(small, 32000, 32000);
        EXPECT_LT(huge.size(), 2000u);
        EXPECT_FALSE(Decodes(huge)) << components;
        EXPECT_FALSE(Loads(huge)) << components;
        EXPECT_FALSE(Transforms(huge)) << components;
    }
}

TEST(JpegLimits, ScanCountIsBounded)
{
    // One band per scan: 64 scans for grey (within the bound), 190 for colour (beyond it).
    static_assert(YLimits::MaxJPEGScans >= 64 && YLimits::MaxJPEGScans < 190, "bound between the two cases");
    std::vector<unsigned char> const grey = Progressive(1, true);
    EXPECT_TRUE(Decodes(grey));
    EXPECT_TRUE(Loads(grey));
    std::vector<unsigned char> const colour = Progressive(3, true);
    EXPECT_FALSE(Decodes(colour));
    EXPECT_FALSE(Loads(colour));
}
