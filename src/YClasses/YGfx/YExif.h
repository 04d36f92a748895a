// Reader and writer of EXIF/TIFF blocks: the IFD chain with the Exif sub-IFD and the GPS IFD, as found in a
// JPEG APP1 segment, a HEIC Exif item or bare TIFF data. Values are read from the source buffer on demand.
#pragma once

#include "YGfx/YExifDefs.h"
#include "YBuffer/YEndianness.h"
#include "YGPS/YGPS.h"
#include "YMetaData/YMetaData.h"
#include "YVersion/YVersion.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class YBuffer;
class YDateTime2;
class YSimpleDateTime;

class YExif
{
public:
    // One 12-byte IFD entry as read, with the buffer offset of its first byte.
    struct ITag
    {
        std::uint64_t m_EntryOffset = 0;
        std::uint16_t m_Tag = 0;
        std::uint16_t m_Type = 0;
        std::uint32_t m_Count = 0;
        std::uint8_t m_Value[4] = {0, 0, 0, 0};

        void Read(YBuffer& buffer, YMemTools::IEEndianness order);
        void Write(YBuffer& buffer, YMemTools::IEEndianness order) const;
        std::wstring ToStr() const;

        // The value field as the first byte, 16-bit and 32-bit number (host order).
        std::uint8_t ValueU8() const { return m_Value[0]; }
        std::uint16_t ValueU16() const;
        std::uint32_t ValueU32() const;
        void SetValueU16(std::uint16_t value);
        void SetValueU32(std::uint32_t value);
    };

    // One directory: entries keyed by tag, ascending.
    struct IIFD
    {
        std::map<std::uint16_t, ITag> m_Tags;

        ITag const* Find(std::uint16_t tag) const;
        ITag* Find(std::uint16_t tag);
    };

    // The decoded values of one entry: field type, plain values or rational pairs.
    struct ITagValue
    {
        YExifDefs::IEIDFDataFormat m_Format = YExifDefs::IE_Fmt_Undefined;
        std::vector<YMetaData> m_Values;
        std::vector<std::pair<YMetaData, YMetaData>> m_Rationals;

        // Empties both lists; the format stays.
        void Clear();
        std::wstring ToStr() const;
    };

    // The header of one JPEG marker segment.
    struct IJPEGChunk
    {
        std::uint8_t m_Marker = 0;
        std::uint64_t m_Offset = 0;
        std::uint16_t m_Length = 0;
        std::uint64_t m_DataOffset = 0;

        void Clear();
        bool Read(YBuffer& buffer);
    };

    YExif();
    ~YExif();
    YExif(YExif const&) = delete;
    YExif& operator=(YExif const&) = delete;

    // Reading
    bool LoadFromJPEG(YBuffer& jpeg);
    bool LoadFromTIFF(YBuffer& buffer, bool keep);
    bool LoadFromHEIC(YBuffer& buffer, bool copy);
    bool ReadTags(YBuffer& buffer, std::uint64_t offset);
    bool HasSubIFD() const;
    std::uint32_t GetSubIFD() const;
    bool HasGPSIFD() const;
    std::uint32_t GetGPSIFD() const;
    void Close();
    static bool SeekToJPEGExifOffset(YBuffer& jpeg, IJPEGChunk& chunk);
    static bool JPEGHasExif(YBuffer& jpeg);

    // Tag names
    static std::string ToStr(YExifDefs::IEExifTag tag);

    // The block in JPEG files
    static bool AddEXIFToJPEG(YBuffer& exif, YBuffer& jpeg, YBuffer& out, bool replace);
    static void WriteEXIFToJPG(YBuffer& exif, YBuffer& out);
    bool GetEXIFData(YBuffer& out, bool header) const;
    std::uint16_t GetDataSize() const;

    // Thumbnail reading
    bool HasThumb() const;
    bool HasThumb(bool& isJPEG) const;
    std::uint32_t GetThumbSize() const;
    bool GetThumbInfo(std::uint64_t& offset, std::uint64_t& size, std::uint16_t& compression) const;
    std::uint64_t GetThumbOffset(std::uint64_t& position) const;
    bool GetThumb(YBuffer& out) const;
    bool IsThumbNextToImage(bool allowZeroPadding) const;
    std::uint32_t GetIFD1Offset() const;

    // Thumbnail writing
    static bool AddThumb(YBuffer& thumbnail, YBuffer& tiff);
    static bool AddThumb(YBuffer& thumbnail, YBuffer& tiff, YExif const& model);
    // The length of TIFF data up to the last byte that its header, a directory, a value, the thumbnail or a strip
    // refers to; 0 when the directories cannot be followed. Bytes behind it are read by nothing.
    static std::uint64_t GetReferencedSize(YBuffer& tiff);
    bool CanReplaceThumb(std::uint64_t newSize) const;
    bool ReplaceThumb(YBuffer& thumbnail);

    // Orientation
    bool HasOrientation() const;
    YExifDefs::IEOrientation GetOrientation() const;
    bool SetOrientation(YExifDefs::IEOrientation value);
    bool Rotate90CW();
    bool Rotate90CCW();
    static std::wstring OrientationToStr(YExifDefs::IEOrientation value);
    static bool WidthHeightNeedSwap(YExifDefs::IEOrientation value);
    bool WidthHeightNeedSwap() const;

    // Camera make and model; the one reader of ASCII entries
    bool HasCompanyName() const;
    std::string GetCompanyName() const;
    bool HasModelName() const;
    std::string GetModelName() const;
    // Typed values of the tag's entry in the directory that defines it: a GPS tag (numbers up to 0x1F) from the GPS
    // IFD alone, any other tag from the first of IFD0, the further chain directories and the Exif sub-IFD.
    bool Get(YExifDefs::IEExifTag tag, ITagValue& value) const;
    bool GetTagData(ITag const& tag, ITagValue& value) const;
    // Every directory with its decoded entries, one line each.
    std::wstring Print() const;
    // DateTimeOriginal of the Exif sub-IFD and the EXIF date text parser.
    bool HasOriginalDateTime() const;
    std::string GetOriginalDateTimeStr() const;
    std::int64_t GetOriginalDateTime() const;
    static bool DateFromStr(std::string const& text, bool local, YDateTime2& result);
    static bool DateFromStr(std::wstring const& text, bool local, YDateTime2& result);
    static bool DateFromStr(std::wstring const& text, bool& local, YSimpleDateTime& result);
    // DateTimeOriginal of a JPEG file, as local time.
    static bool GetTakenDate(YBuffer& jpeg, std::tm& result);
    static std::uint64_t CountToNextSeparator(std::string const& text, std::uint64_t start);
    std::string ReadStr(ITag const& entry) const;

    // GPS position of the GPS IFD; the getters return values that are not set when nothing usable is there.
    bool HasLongitude() const;
    bool HasLatitude() const;
    bool HasAltitude() const;
    YGPSValue GetLongitude() const;
    YGPSValue GetLatitude() const;
    YGPSValue GetGPSValue(EGPSValueType type) const;
    YGPSAltitude GetAltitude() const;

    // DNG version of IFD0; the maker note of the Exif sub-IFD and the content identifier of Apple's.
    bool HasDNGVersion() const;
    YVersion GetDNGVersion() const;
    bool HasMakerNote() const;
    bool GetMakerNote(YBuffer& out) const;
    std::string GetAppleContentID() const;

    // Read-only views for the value readers and the tests.
    YBuffer* GetBuffer() const { return m_pBuffer; }
    YMemTools::IEEndianness GetEndianness() const { return m_Endianness; }
    std::vector<IIFD> const& GetIFDs() const { return m_IFDs; }
    IJPEGChunk const* GetJPEGChunk() const { return m_pJPEGChunk.get(); }
    std::uint64_t GetExifDataStart() const { return m_ExifDataStart; }
    std::uint64_t GetExifDataSize() const { return m_ExifDataSize; }
    std::uint64_t GetTIFFOffset() const { return m_TIFFOffset; }
    std::uint64_t GetSubIFDOffset() const { return m_SubIFDOffset; }
    std::uint64_t GetGPSIFDOffset() const { return m_GPSIFDOffset; }
    std::uint64_t GetSubIFDIndex() const { return m_SubIFDIndex; }
    std::uint64_t GetGPSIFDIndex() const { return m_GPSIFDIndex; }
    std::uint64_t GetChainIFDCount() const { return m_ChainIFDCount; }
    bool IsJPEG() const { return m_IsJPEG; }

private:
    void Reset();
    ITag const* FindInIFD0(std::uint16_t tag) const;
    ITag const* FindInIFD1(std::uint16_t tag) const;
    ITag const* FindInSubIFD(std::uint16_t tag) const;
    bool HasUsableGPSIFD() const;
    ITag const* FindInGPSIFD(std::uint16_t tag) const;
    bool LocateThumb(std::uint64_t& offset, std::uint64_t& size, std::uint16_t& compression, char const* who) const;
    bool GetThumbOffsetCore(std::uint64_t& position, std::uint64_t& size) const;

    std::unique_ptr<YBuffer> m_pOwnBuffer;
    YBuffer* m_pBuffer = nullptr;
    YMemTools::IEEndianness m_Endianness = YMemTools::IEEndianness(0);
    std::unique_ptr<IJPEGChunk> m_pJPEGChunk;
    std::vector<IIFD> m_IFDs;
    std::uint64_t m_ExifDataStart = 0;
    std::uint64_t m_ExifDataSize = 0;
    std::uint64_t m_TIFFOffset = 0;
    std::uint64_t m_SubIFDOffset = 0;
    std::uint64_t m_GPSIFDOffset = 0;
    std::uint64_t m_SubIFDIndex = 0;
    std::uint64_t m_GPSIFDIndex = 0;
    bool m_IsJPEG = false;
    // How many directories the IFD chain itself read (IFD0, IFD1, ...), sub-directories not counted.
    std::uint64_t m_ChainIFDCount = 0;
};
