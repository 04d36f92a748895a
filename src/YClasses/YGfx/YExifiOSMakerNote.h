// Maker notes of EXIF blocks: the abstract reader and the Apple iOS maker note (a small TIFF-like directory
// behind the signature "Apple iOS").
#pragma once

#include "YBuffer/YEndianness.h"
#include "YGfx/YExif.h"

#include <cstdint>
#include <map>
#include <string>

class YBuffer;

class YExifMakerNote
{
public:
    YExifMakerNote() = default;
    virtual ~YExifMakerNote() = default;

    virtual bool Load(YBuffer& buffer) = 0;
};

class YExifiOSMakerNote : public YExifMakerNote
{
public:
    // The 16-byte header: signature, a zero byte, version, byte-order mark and entry count.
    struct IHeader
    {
        std::string m_Signature = "Apple iOS";
        std::uint16_t m_Version = 0;
        YMemTools::IEEndianness m_Endianness = YMemTools::IEEndianness(1);
        std::uint64_t m_Offset = 0;
        std::uint64_t m_Size = 16;
        std::uint16_t m_EntryCount = 0;

        bool Read(YBuffer& buffer);
    };

    // Content identifier tag of the note's directory.
    static constexpr std::uint16_t kContentIDTag = 0x0011;

    YExifiOSMakerNote() = default;
    ~YExifiOSMakerNote() override = default;

    // Reads header and directory from the buffer's position; the buffer must outlive every later read.
    bool Load(YBuffer& buffer) override;
    virtual bool HasContentID() const;
    virtual std::string GetContentID() const;

    std::string ReadStr(YExif::ITag const& entry) const;

    IHeader const& GetHeader() const { return m_Header; }
    std::map<std::uint16_t, YExif::ITag> const& GetTags() const { return m_Tags; }

private:
    YBuffer* m_pBuffer = nullptr;
    IHeader m_Header;
    std::map<std::uint16_t, YExif::ITag> m_Tags;
};
