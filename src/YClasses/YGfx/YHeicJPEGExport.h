// The JPEG export of a HEIC model: the primary image as decoded, its EXIF block with a thumbnail that fits the
// APP1 segment.
#pragma once

class YBuffer;
class YHeic;
class YImage;
class YMemoryBuffer;
class YTimer;

class YHeicJPEGExport
{
public:
    YHeicJPEGExport() = delete;

    // YHeic::SaveToJPEG: writes one complete JPEG file at the output's position; exceptions pass.
    static bool Save(YHeic const& heic, YBuffer& output, unsigned int quality, bool multithread);

private:
    // With the file's own thumbnail the EXIF block is complete before the picture is encoded: the segment is
    // written while encoding, straight into the output.
    static bool SaveExifFirst(YHeic const& heic, YBuffer& output, unsigned int quality, bool multithread,
                              YMemoryBuffer& tiff, YImage& thumb, YTimer const& timer);
};
