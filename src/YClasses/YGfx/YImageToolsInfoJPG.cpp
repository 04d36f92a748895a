// The facts dispatcher and the JPEG facts reader.
#include "YGfx/YImageTools.h"

#include "YBuffer/YBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YJPEG.h"
#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"

// Relies on GetImageType rewinding the buffer, so that the chosen reader starts at the same byte.
// The types tif and dng have no reader here: they return false with m_Type already filled in.
bool YImageTools::GetImageInfo(YBuffer& buffer, IImageInfo& info)
{
    info.m_Type = GetImageType(buffer);
    if (info.m_Type.empty())
        return false;
    if (info.m_Type == L"bmp")
        return GetImageInfoBMP(buffer, info);
    if (info.m_Type == L"jpg")
        return GetImageInfoJPG(buffer, info);
    if (info.m_Type == L"png")
        return GetImageInfoPNG(buffer, info);
    if (info.m_Type == L"gif")
        return GetImageInfoGIF(buffer, info);
    if (info.m_Type == L"heic")
        return GetImageInfoHEIC(buffer, info);
    return false;
}

bool YImageTools::GetImageInfoJPG(YBuffer& buffer, IImageInfo& info)
{
    try
    {
        YJPEG::IBasicInfo basic;
        if (!YJPEG::GetImageInfo(buffer, basic))
            return false;
        info.m_Width = basic.m_Width;
        info.m_Height = basic.m_Height;
        info.m_BitsPerPixel = basic.m_BitsPerPixel;
        // The header reader has put the position back, so this is still the start of the JPEG,
        // where the EXIF parser begins.
        unsigned long long const position = buffer.CurrentOffset();
        info.m_Exif.reset(new YExif());
        // EXIF is optional: when it cannot be loaded, m_Exif is left empty and the call still
        // succeeds.
        if (info.m_Exif->LoadFromJPEG(buffer))
        {
            if (info.m_Exif->WidthHeightNeedSwap())
            {
                // A stored 4000 x 3000 picture is then reported as 3000 x 4000, and the flag
                // records the exchange.
                info.m_Swapped = true;
                std::swap(info.m_Width, info.m_Height);
            }
        }
        else
            info.m_Exif.reset();
        buffer.SeekRead2(position);
        return true;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}
