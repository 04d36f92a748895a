/*
 * Turns JPEG images upright by a lossless transform, so the picture is not decoded to pixels and
 * compressed again. Both entry points, one for buffers and one for paths, find the EXIF
 * orientation, map it to a single YJPEG transform and write the result to the destination. They
 * then mark the result's EXIF as straight, since a viewer would otherwise turn the picture a
 * second time. An image that is already straight is copied, or left alone if source and
 * destination are the same path. Failures and exceptions end in false, while a failed EXIF update
 * is only logged.
 */
#include "YGfx/YImage.h"

#include "YBuffer/YBuffer.h"
#include "YBuffer/YFileBuffer.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YFileTools/YFileToolsV2.h"
#include "YStringTools/YStringTools.h"
#include "YGfx/YExif.h"
#include "YGfx/YJPEG.h"
#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"

namespace
{
// The unit the bitmap's log records name.
constexpr char const* kImageUnit = "YClasses\\YGfx\\YImage";

// The one lossless transform that brings each stored orientation upright; false for 0, 1 and invalid values.
bool UprightTransform(std::uint32_t orientation, YJPEG::IETransform& transform)
{
    // Flips, the half turn and the two diagonal mirrorings undo themselves, but a quarter turn
    // needs its opposite: IE_Or_90CCW gives IT_Rotate90 and IE_Or_90CW gives IT_Rotate270. When
    // the result is false, transform is not set and must not be used.
    switch (orientation)
    {
    case YExifDefs::IE_Or_HorizMirror:
        transform = YJPEG::IT_FlipH;
        return true;
    case YExifDefs::IE_Or_180:
        transform = YJPEG::IT_Rotate180;
        return true;
    case YExifDefs::IE_Or_VerticalMirror:
        transform = YJPEG::IT_FlipV;
        return true;
    case YExifDefs::IE_Or_HorizMirror90CCW:
        transform = YJPEG::IT_Transpose;
        return true;
    case YExifDefs::IE_Or_90CCW:
        transform = YJPEG::IT_Rotate90;
        return true;
    case YExifDefs::IE_Or_HorizMirror90CW:
        transform = YJPEG::IT_Transverse;
        return true;
    case YExifDefs::IE_Or_90CW:
        transform = YJPEG::IT_Rotate270;
        return true;
    default:
        return false;
    }
}
} // namespace

// A caller that knows the orientation can pass it in. With IE_Or_Unknown it is read from the
// source, and the call returns false if there is none to find.
bool YImage::JPEGLosslessAutoRotate(YBuffer& source, YBuffer& destination, YExifDefs::IEOrientation orientation)
{
    try
    {
        if (orientation == YExifDefs::IE_Or_Unknown)
        {
            YExif exif;
            source.SeekRead2(0);
            if (!exif.LoadFromJPEG(source))
                return false;
            orientation = exif.GetOrientation();
        }
        if (orientation == YExifDefs::IE_Or_Unknown)
            return false;
        bool done = false;
        if (orientation == YExifDefs::IE_Or_Straight)
        {
            destination.Write(source);
            done = true;
        }
        else
        {
            YJPEG::IETransform transform;
            // A value outside the known orientations leaves done false and ends in the error
            // record below.
            if (UprightTransform(orientation, transform))
            {
                source.SeekRead2(0);
                done = YJPEG::Transform(source, source.Size(), destination, transform, false);
            }
        }
        if (!done)
        {
            YLogLine(LOG_CH_ERROR) << "LosslessAutoRotate image - FAILED - transform - "
                                   << static_cast<unsigned int>(orientation);
            return false;
        }
        destination.SeekRead2(0);
        YExif result;
        // A result without EXIF needs no update. The picture itself is already turned, so a failed
        // update does not change the return value.
        if (result.LoadFromJPEG(destination) && !result.SetOrientation(YExifDefs::IE_Or_Straight))
            YLogLine(LOG_CH_ERROR) << "LosslessAutoRotate image - FAILED - EXIF orientation update";
        return true;
    }
    catch (...)
    {
        // the unit's source name, not this file's
        LogCurrentException(LOG_CH_ERROR, false, "JPEGLosslessAutoRotate", kImageUnit, __LINE__);
        return false;
    }
}

namespace
{
// The extension of the last path component, without the dot; empty when there is none.
std::wstring ExtensionOf(std::wstring const& path)
{
    // A dot counts only after the last separator: "C:\a.b\photo" has no extension, while
    // "C:\a.b\photo.JPG" gives "JPG".
    std::size_t const slash = path.find_last_of(L"\\/");
    std::size_t const dot = path.rfind(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return std::wstring();
    return path.substr(dot + 1);
}

// Reads the EXIF orientation of a JPEG file; false when it has no EXIF block.
bool ReadOrientation(std::wstring const& path, YExifDefs::IEOrientation& orientation)
{
    // The buffer is local, so it is gone before the caller transforms or replaces the same path.
    YFileBuffer file;
    file.OpenForRead(path);
    YExif exif;
    if (!exif.LoadFromJPEG(file))
        return false;
    orientation = exif.GetOrientation();
    return true;
}
} // namespace

bool YImage::JPEGLosslessAutoRotate(std::wstring const& sourcePath, std::wstring const& destinationPath, bool overwrite)
{
    try
    {
        // Lower case lets "JPG" pass as well. The test looks at the name alone; the content is
        // first read by ReadOrientation.
        std::wstring const extension = YStringTools::ToLowerCaseAZ(ExtensionOf(sourcePath));
        if (extension != L"jpg" && extension != L"jpeg")
        {
            YLogLine(LOG_CH_INFO) << "LosslessAutoRotate image - FAILED - only JPEG supported - " << extension;
            return false;
        }
        if (!YFileToolsV2::FileExists(sourcePath))
        {
            YLogLine(LOG_CH_INFO) << "LosslessAutoRotate image - FAILED - file not found - " << sourcePath;
            return false;
        }
        // Rotating a file in place does not need the overwrite flag. The flag protects only a
        // different file that already exists.
        bool const samePath = sourcePath == destinationPath;
        if (!samePath && !overwrite && YFileToolsV2::FileExists(destinationPath))
        {
            YLogLine(LOG_CH_INFO) << "LosslessAutoRotate image - FAILED - dest file already exists - "
                                  << destinationPath;
            return false;
        }
        YExifDefs::IEOrientation orientation = YExifDefs::IE_Or_Unknown;
        if (!ReadOrientation(sourcePath, orientation))
            return false;
        if (orientation == YExifDefs::IE_Or_Unknown)
            return false;
        if (orientation == YExifDefs::IE_Or_Straight)
        {
            // Already upright and in place, so there is nothing to write.
            if (samePath)
                return true;
            bool const copied = YFileToolsV2::SafeFileCopy(sourcePath, destinationPath, true,
                                                           YFileToolsV2::IProgressCallback(), nullptr);
            if (!copied)
                YLogLine(LOG_CH_ERROR) << "LosslessAutoRotate image - FAILED - file copy - " << destinationPath;
            return copied;
        }
        YJPEG::IETransform transform;
        // UprightTransform must run first because it sets transform; the short circuit keeps
        // Transform from being called with an unset value.
        if (!UprightTransform(orientation, transform) ||
            !YJPEG::Transform(sourcePath, destinationPath, transform, false))
        {
            YLogLine(LOG_CH_ERROR) << "LosslessAutoRotate image - FAILED - transform - "
                                   << static_cast<unsigned int>(orientation) << " - " << sourcePath;
            return false;
        }
        YFileBuffer result;
        result.SetReadBufferSize(0xFFFF);
        // The orientation is changed inside the finished destination file, so it is opened for
        // update, not written anew. exif is declared after result, the buffer it loads from, and
        // is therefore destroyed first.
        result.OpenForUpdate(destinationPath, false);
        YExif exif;
        if (exif.LoadFromJPEG(result) && !exif.SetOrientation(YExifDefs::IE_Or_Straight))
            YLogLine(LOG_CH_ERROR) << "LosslessAutoRotate image - FAILED - EXIF orientation update - "
                                   << destinationPath;
        return true;
    }
    catch (...)
    {
        // the unit's source name, not this file's
        LogCurrentException(LOG_CH_ERROR, false, "JPEGLosslessAutoRotate", kImageUnit, __LINE__);
        return false;
    }
}
