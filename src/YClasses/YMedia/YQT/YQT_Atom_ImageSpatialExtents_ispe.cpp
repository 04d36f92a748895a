/*
 * Reads and writes the image width and height as two 32-bit values, placed after the version and
 * flags of the full box.
 */
#include "YMedia/YQT/YQT_Atom_ImageSpatialExtents_ispe.h"

#include "YBuffer/YBuffer.h"

#include <ostream>

YQT_Atom_ImageSpatialExtents_ispe::YQT_Atom_ImageSpatialExtents_ispe() : YQT_AtomEx("ispe") {}

void YQT_Atom_ImageSpatialExtents_ispe::DoClear()
{
    // The base resets version and flags, which this override would otherwise leave standing.
    YQT_AtomEx::DoClear();
    m_ImageWidth = 0;
    m_ImageHeight = 0;
}

void YQT_Atom_ImageSpatialExtents_ispe::DoReadEx(YBuffer& buffer)
{
    // Width precedes height in the buffer, as in DoWriteEx.
    buffer.ReadTBE(m_ImageWidth);
    buffer.ReadTBE(m_ImageHeight);
}

void YQT_Atom_ImageSpatialExtents_ispe::DoWriteEx(YBuffer& buffer)
{
    buffer.WriteTBE(m_ImageWidth);
    buffer.WriteTBE(m_ImageHeight);
}

void YQT_Atom_ImageSpatialExtents_ispe::DoDump(std::ostream& os) const
{
    YQT_AtomEx::DoDump(os);
    os << ' ' << m_ImageWidth << 'x' << m_ImageHeight;
}
