// libFuzzer target: Apple maker notes read directly, and EXIF blocks whose maker note, GPS position and DNG
// version are read. No reader may change the length of the buffer it reads.
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YExifiOSMakerNote.h"

#include <cstdint>
#include <cstdlib>

namespace
{
void Fill(YMemoryBuffer& buffer, std::uint8_t const* data, std::size_t size)
{
    if (size != 0)
        buffer.Write(data, size);
    buffer.Seek2(0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    {
        YMemoryBuffer buffer;
        Fill(buffer, data, size);
        YExifiOSMakerNote note;
        if (note.Load(buffer))
        {
            (void)note.GetContentID();
            for (auto const& kv : note.GetTags())
                (void)note.ReadStr(kv.second);
        }
        if (buffer.Size() != size)
            std::abort();
    }
    {
        YMemoryBuffer buffer;
        Fill(buffer, data, size);
        YExif exif;
        if (exif.LoadFromTIFF(buffer, false))
        {
            YMemoryBuffer out;
            (void)exif.HasMakerNote();
            (void)exif.GetMakerNote(out);
            (void)exif.GetAppleContentID();
            (void)exif.GetDNGVersion();
            (void)exif.GetLatitude().GetDouble();
            (void)exif.GetLongitude().ToStr();
            (void)exif.GetAltitude().ToStr(2);
            if (buffer.Size() != size)
                std::abort();
        }
    }
    {
        std::string const text(reinterpret_cast<char const*>(data), size);
        YGPSValue value;
        value.FromISO6709(text, IE_GPS_Latitude);
        YGPSAltitude altitude;
        altitude.FromISO6709(text);
    }
    return 0;
}
