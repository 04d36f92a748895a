/*
 * Carries the property's single byte through read and write unchanged, and alters only its top bit
 * in SetType.
 */
#include "YMedia/YQT/YQT_Atom_ImageMirror_imir.h"

#include "YBuffer/YBuffer.h"

#include <ostream>

YQT_Atom_ImageMirror_imir::YQT_Atom_ImageMirror_imir() : YQT_Atom("imir") {}

void YQT_Atom_ImageMirror_imir::SetType(IEType type)
{
    // Keeps the low seven bits: a stored 0x05 with Axis1 becomes 0x85.
    m_Axis = static_cast<std::uint8_t>((m_Axis & 0x7Fu) | ((static_cast<unsigned>(type) & 1u) << 7));
}

void YQT_Atom_ImageMirror_imir::DoClear()
{
    m_Axis = 0;
}

void YQT_Atom_ImageMirror_imir::DoRead(YBuffer& buffer)
{
    buffer.ReadTBE(m_Axis);
}

void YQT_Atom_ImageMirror_imir::DoWrite(YBuffer& buffer)
{
    buffer.WriteTBE(m_Axis);
}

void YQT_Atom_ImageMirror_imir::DoDump(std::ostream& os) const
{
    os << " axis " << static_cast<unsigned>(GetType());
}
