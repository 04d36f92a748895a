// The raw EXIF (TIFF) block of an encoded image.
#include "YGfx/YImageTools.h"

#include "YBuffer/YBuffer.h"
#include "YGfx/YExif.h"
#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"

#if __has_include("YGfx/YHeic.h")
#include "YGfx/YHeic.h"
// Set when the YHeic header can be found at build time; without it a heic source yields false
// below.
#define VQ_HAVE_HEIC_MODEL 1
#endif

// Picks the parser by the type GetImageType finds at the current position. Types with no branch
// here, such as png, give false, and exceptions are logged and become false.
bool YImageTools::GetEXIFData(YBuffer& source, YBuffer& destination)
{
    try
    {
        std::wstring const type = GetImageType(source);
        if (type.empty())
            return false;
        if (type == L"jpg")
        {
            YExif exif;
            // The block is requested from the parser only once loading has succeeded.
            return exif.LoadFromJPEG(source) && exif.GetEXIFData(destination, false);
        }
        if (type == L"heic")
        {
#ifdef VQ_HAVE_HEIC_MODEL
            YHeic heic;
            return heic.Read(source, false) == 1 && heic.GetExif(destination);
#else
            return false;
#endif
        }
        if (type == L"tif" || type == L"dng")
        {
            YExif exif;
            return exif.LoadFromTIFF(source, false) && exif.GetEXIFData(destination, false);
        }
        return false;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}
