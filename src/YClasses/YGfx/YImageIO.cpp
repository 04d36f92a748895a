// The bitmap's operations over byte buffers: raw import and JPEG saving.
#include "YGfx/YImage.h"

#include "YBuffer/YBuffer.h"
#include "YBuffer/YFileBuffer.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YFileTools/YFileToolsV2.h"
#include "YGfx/YJPEG.h"
#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace
{
// Log records of these operations name the bitmap's unit.
constexpr char const* kImageUnit = "YClasses\\YGfx\\YImage";
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Raw import

bool YImage::LoadRaw(YBuffer& buffer, unsigned long long size, EPixelFormat format, std::uint32_t width,
                     std::uint32_t height)
{
    try
    {
        ClearEXIF();
        SetFormat(format);
        SetDimensions(width, height);
        AllocateMemory();
        std::uint64_t const n = std::min<std::uint64_t>(m_Size, size);
        if (n != 0)
            buffer.Read(m_Data, n);
        // Bytes the source did not fill are cleared, never left from an earlier use of the block.
        std::memset(m_Data + n, 0, m_Size - n);
        return true;
    }
    catch (...)
    {
        // the unit's source name, not this file's
        LogCurrentException(LOG_CH_ERROR, false, "LoadRaw", kImageUnit, __LINE__);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Saving

bool YImage::SaveToJPEG(YBuffer& out, unsigned int quality) const
{
    if (m_Size == 0)
        return false;
    try
    {
        int const q = quality > 100 ? 100 : static_cast<int>(quality);
        return YJPEG::WriteJPEG(out, q, m_Data, m_Width, m_Height, m_Format);
    }
    catch (...)
    {
        // the unit's source name, not this file's
        LogCurrentException(LOG_CH_ERROR, false, "SaveToJPEG", kImageUnit, __LINE__);
        return false;
    }
}

bool YImage::SaveToJPEG(unsigned char*& data, unsigned int& size, unsigned int quality) const
{
    if (m_Size == 0)
        return false;
    data = nullptr;
    try
    {
        YMemoryBuffer out;
        if (!SaveToJPEG(out, quality))
            return false;
        std::uint64_t const bytes = out.Size();
        // the unit's source name, not this file's
        if (bytes > std::numeric_limits<unsigned int>::max())
            throw YException("JPEG stream larger than 32 bits", "SaveToJPEG", kImageUnit, __LINE__);
        std::unique_ptr<unsigned char[]> block(new unsigned char[bytes != 0 ? bytes : 1]);
        out.Seek2(0);
        if (bytes != 0)
            out.Read(block.get(), bytes);
        size = static_cast<unsigned int>(bytes);
        data = block.release();
        return true;
    }
    catch (...)
    {
        // the unit's source name, not this file's
        LogCurrentException(LOG_CH_ERROR, false, "SaveToJPEG", kImageUnit, __LINE__);
        return false;
    }
}

bool YImage::SaveToJPEGFile(std::wstring const& path, unsigned int quality, bool overwrite) const
{
    if (m_Size == 0)
        return false;
    try
    {
        int const q = quality > 100 ? 100 : static_cast<int>(quality);
        return YJPEG::WriteJPEG(path, overwrite, q, m_Data, m_Width, m_Height, m_Format);
    }
    catch (...)
    {
        // the unit's source name, not this file's
        LogCurrentException(LOG_CH_ERROR, false, "SaveToJPEGFile", kImageUnit, __LINE__);
        return false;
    }
}

bool YImage::SaveToFile(std::wstring const& path, bool overwrite) const
{
    if (m_Size == 0)
        return false;
    try
    {
        if (!overwrite && YFileToolsV2::FileExists(path))
        {
            YLogLine(LOG_CH_USER_ERROR) << "Save image to file - FAILED - file already exists - " << path;
            return false;
        }
        YFileBuffer file;
        file.OpenForWrite(path, overwrite);
        file.Write(m_Data, m_Size);
        file.Close();
        return true;
    }
    catch (...)
    {
        // the unit's source name, not this file's
        LogCurrentException(LOG_CH_ERROR, false, "SaveToFile", kImageUnit, __LINE__);
        return false;
    }
}
