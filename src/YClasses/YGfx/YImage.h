// The library's in-memory bitmap: one of three pixel formats, rows top-down without padding,
// optionally with the EXIF facts that travel with it.
#pragma once

#include "YGfx/EPixelFormat.h"
#include "YGfx/YExifDefs.h"
#include "YGfx/YGeometry.h"
#include "YGfx/YImageTools.h"
#include "YGPS/YGPS.h"
#include "YVersion/YVersion.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

class YBuffer;
struct YPixelBuffer;

// Restores a value when the scope ends, however it is left.
class YAutoSet
{
public:
    class IAutoSetI
    {
    public:
        virtual ~IAutoSetI() = default;
        virtual void operator()() const = 0;
    };

    template <typename T, typename V> class IAutoSet : public IAutoSetI
    {
    public:
        IAutoSet(T* target, V value) : m_Target(target), m_Value(value) {}
        void operator()() const override { *m_Target = m_Value; }

    private:
        T* m_Target;
        V m_Value;
    };

    YAutoSet() = default;
    template <typename T, typename V> YAutoSet(T& target, V value) : m_Set(new IAutoSet<T, V>(&target, value)) {}
    ~YAutoSet()
    {
        if (m_Set)
            (*m_Set)();
    }
    YAutoSet(YAutoSet const&) = delete;
    YAutoSet& operator=(YAutoSet const&) = delete;

private:
    std::unique_ptr<IAutoSetI> m_Set;
};

class YImage
{
public:
    // Camera facts read from the EXIF data of a loaded file.
    class IExifData
    {
    public:
        std::string m_DeviceName;
        std::string m_DeviceCompanyName;
        YExifDefs::IEOrientation m_Orientation = YExifDefs::IE_Or_Unknown;
        YGPSPosition m_GPSPosition;
        std::time_t m_OriginalDateTime = 0;
        YVersion m_DNGVersion;
    };

    YImage();
    ~YImage();
    YImage(YImage const&) = delete;
    YImage& operator=(YImage const&) = delete;

    // ---- format, size and memory ----
    void SetFormat(EPixelFormat format);
    void SetDimensions(std::uint32_t width, std::uint32_t height)
    {
        m_Width = width;
        m_Height = height;
    }
    void SetWidth(std::uint32_t width) { m_Width = width; }
    void SetHeight(std::uint32_t height) { m_Height = height; }
    // Makes the block fit format and size (it only grows). Sizes beyond the image caps throw YException.
    void AllocateMemory();
    // Adopts a block allocated with new[]; the image releases it with delete[]. A block shorter than width x
    // height x bytes per pixel (or a null block with a size) is released at once and refused with YException; the
    // image is then unchanged.
    void UseMemory(unsigned char* block, unsigned long long size);
    void FreeMemory(bool keepPixels);
    void Clear();
    void ClearNoFree();
    void ClearEXIF();

    // ---- copies ----
    void Acquire(YImage& source);
    void CopyFrom(YImage const& source);
    void Mimic(YImage const& source);

    // ---- accessors ----
    EPixelFormat GetFormat() const { return m_Format; }
    std::uint32_t GetWidth() const { return m_Width; }
    std::uint32_t GetHeight() const { return m_Height; }
    std::uint32_t GetBytesPerPixel() const { return m_BytesPerPixel; }
    std::uint64_t GetPixelsCount() const { return static_cast<std::uint64_t>(m_Width) * m_Height; }
    std::uint64_t Size() const { return m_Size; }
    std::uint64_t AllocatedSize() const { return m_AllocatedSize + sizeof(YImage); }
    bool IsEmpty() const { return m_Height == 0 || m_Width == 0 || m_Data == nullptr; }
    unsigned char const* GetData() const { return m_Data; }
    unsigned char* GetData() { return m_Data; }
    bool HasEXIF() const { return m_ExifData != nullptr; }
    std::string GetDeviceName() const;
    std::string GetDeviceCompanyName() const;
    std::time_t GetOriginalDateTime() const;
    YExifDefs::IEOrientation GetOrientation() const;
    // Signed decimal degrees and metres of the record's position; +infinity without a record.
    double GetLongitude() const;
    double GetLatitude() const;
    double GetAltitude() const;

    void BypassWIC(bool value) { m_BypassWIC = value; }
    void BypassGDIPlus(bool value) { m_BypassGDIPlus = value; }

    // ---- pixel operations ----
    // Copies the overlap of the rectangles into destination; throws YException when the pixel sizes differ.
    void Blit(YImage& destination, YRect<int> source, YRect<int> dest) const;

    void Rotate90CW(YImage& destination) const;
    void Rotate90CCW(YImage& destination) const;
    void MirrorH(YImage& destination) const;
    void MirrorV(YImage& destination) const;
    void Rotate90CW();
    void Rotate90CCW();
    void Rotate180();
    void MirrorH();
    void MirrorV();
    // Brings the image upright from an EXIF orientation; false for 0, above 8 or an empty image.
    bool FixOrientation(YExifDefs::IEOrientation orientation);

    bool LoadRaw(YBuffer& buffer, unsigned long long size, EPixelFormat format, std::uint32_t width,
                 std::uint32_t height);
    bool LoadRaw(unsigned char const* pixels, EPixelFormat format, std::uint32_t width, std::uint32_t height);

    void ChangeFormat(YImage& destination, EPixelFormat format, YImageTools::IEErrorDiffusion diffusion) const;
    void ChangeFormat(EPixelFormat format, YImageTools::IEErrorDiffusion diffusion);
    void ToGrayscale(YImage& destination) const;

    // ---- saving ----
    bool SaveToJPEG(YBuffer& out, unsigned int quality) const;
    bool SaveToJPEG(unsigned char*& data, unsigned int& size, unsigned int quality) const;
    bool SaveToJPEGFile(std::wstring const& path, unsigned int quality, bool overwrite) const;
    // The pixel block as it lies in memory, no header.
    bool SaveToFile(std::wstring const& path, bool overwrite) const;
    void PopulatePixelBuffer(YPixelBuffer& buffer) const;

    // ---- lossless JPEG rotation ----
    // Stores the JPEG of `source` (from position 0) upright in `destination` and sets its EXIF orientation to 1;
    // orientation 0 reads it from the source's EXIF block.
    static bool JPEGLosslessAutoRotate(YBuffer& source, YBuffer& destination, YExifDefs::IEOrientation orientation);
    static bool JPEGLosslessAutoRotate(std::wstring const& sourcePath, std::wstring const& destinationPath,
                                       bool overwrite);

    // Resizing, drawing, loading, PNG saving and the GDI+ bridge.
#include "YGfx/YImageGeomMembers.inc"

protected:
    std::string m_Name;
    EPixelFormat m_Format = PF_16bppRGB565;
    std::uint32_t m_BytesPerPixel = 2;
    std::uint32_t m_Width = 0;
    std::uint32_t m_Height = 0;
    bool m_KeepEXIF = false;
    bool m_BypassJPEG = false;
    bool m_BypassWIC = false;
    bool m_BypassGDIPlus = false;
    std::uint64_t m_Size = 0;
    std::uint64_t m_AllocatedSize = 0;
    unsigned char* m_Data = nullptr;
    IExifData* m_ExifData = nullptr;

private:
    void CopyExifFrom(YImage const& source);
    // Width x height x bytes per pixel, refused beyond the image caps.
    std::uint64_t RequiredBytes() const;
};
