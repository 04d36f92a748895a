/*
 * Reads and writes a count byte followed by one byte of bit depth per channel.
 */
#include "YMedia/YQT/YQT_Atom_ImagePixelInfo_pixi.h"

#include "YBuffer/YBuffer.h"

#include <ostream>

YQT_Atom_ImagePixelInfo_pixi::YQT_Atom_ImagePixelInfo_pixi() : YQT_AtomEx("pixi") {}

void YQT_Atom_ImagePixelInfo_pixi::DoClear()
{
    YQT_AtomEx::DoClear();
    // DoReadEx appends, so entries left here would pile up on the next read.
    m_BitsPerChannel.clear();
}

void YQT_Atom_ImagePixelInfo_pixi::DoReadEx(YBuffer& buffer)
{
    std::uint8_t channels = 0;
    buffer.ReadTBE(channels);
    for (unsigned i = 0; i < channels; ++i)
    {
        std::uint8_t bits = 0;
        buffer.ReadTBE(bits);
        m_BitsPerChannel.push_back(bits);
    }
}

void YQT_Atom_ImagePixelInfo_pixi::DoWriteEx(YBuffer& buffer)
{
    // The count fits its byte, since one read into a cleared box adds at most 255 entries.
    buffer.WriteTBE(static_cast<std::uint8_t>(m_BitsPerChannel.size()));
    for (std::uint8_t bits : m_BitsPerChannel)
        buffer.WriteTBE(bits);
}

void YQT_Atom_ImagePixelInfo_pixi::DoDump(std::ostream& os) const
{
    YQT_AtomEx::DoDump(os);
    os << " bits";
    // Without the cast the byte would print as a character.
    for (std::uint8_t bits : m_BitsPerChannel)
        os << ' ' << static_cast<unsigned>(bits);
}
