/*
 * Stores the rotation in the low two bits of one byte and passes the other six through unchanged.
 */
#include "YMedia/YQT/YQT_Atom_ImageRotation_irot.h"

#include "YBuffer/YBuffer.h"

#include <ostream>

YQT_Atom_ImageRotation_irot::YQT_Atom_ImageRotation_irot() : YQT_Atom("irot") {}

void YQT_Atom_ImageRotation_irot::SetAngle(unsigned int angle)
{
    // For a stored 0xF4, 270 gives 0xF7. An angle of 450 holds five quarter turns, and 5 & 3
    // leaves 1, or 90 degrees.
    m_Angle = static_cast<std::uint8_t>((m_Angle & ~3u) | ((angle / 90u) & 3u));
}

void YQT_Atom_ImageRotation_irot::DoClear()
{
    m_Angle = 0;
}

void YQT_Atom_ImageRotation_irot::DoRead(YBuffer& buffer)
{
    buffer.ReadTBE(m_Angle);
}

void YQT_Atom_ImageRotation_irot::DoWrite(YBuffer& buffer)
{
    buffer.WriteTBE(m_Angle);
}

void YQT_Atom_ImageRotation_irot::DoDump(std::ostream& os) const
{
    os << " angle " << GetAngle();
}
