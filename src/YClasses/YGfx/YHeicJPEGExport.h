// The JPEG export of a HEIC model: the primary image as decoded, its EXIF block with a thumbnail that fits the
// APP1 segment.
#pragma once

class YBuffer;
class YHeic;

class YHeicJPEGExport
{
public:
    YHeicJPEGExport() = delete;

    // YHeic::SaveToJPEG: writes one complete JPEG file at the output's position; exceptions pass.
    static bool Save(YHeic const& heic, YBuffer& output, unsigned int quality, bool multithread);

private:
    class IRun;
};
