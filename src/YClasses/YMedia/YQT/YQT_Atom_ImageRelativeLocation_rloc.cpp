/*
 * Moves two 32-bit offsets between the buffer and the box, after the version and flags that
 * YQT_AtomEx handles.
 */
#include "YMedia/YQT/YQT_Atom_ImageRelativeLocation_rloc.h"

#include "YBuffer/YBuffer.h"

#include <ostream>

YQT_Atom_ImageRelativeLocation_rloc::YQT_Atom_ImageRelativeLocation_rloc() : YQT_AtomEx("rloc") {}

void YQT_Atom_ImageRelativeLocation_rloc::DoClear()
{
    // Version and flags belong to the base, so they are reset there.
    YQT_AtomEx::DoClear();
    m_HorizontalOffset = 0;
    m_VerticalOffset = 0;
}

void YQT_Atom_ImageRelativeLocation_rloc::DoReadEx(YBuffer& buffer)
{
    // Horizontal comes first, and DoWriteEx must keep that order.
    buffer.ReadTBE(m_HorizontalOffset);
    buffer.ReadTBE(m_VerticalOffset);
}

void YQT_Atom_ImageRelativeLocation_rloc::DoWriteEx(YBuffer& buffer)
{
    buffer.WriteTBE(m_HorizontalOffset);
    buffer.WriteTBE(m_VerticalOffset);
}

void YQT_Atom_ImageRelativeLocation_rloc::DoDump(std::ostream& os) const
{
    YQT_AtomEx::DoDump(os);
    os << " offset " << m_HorizontalOffset << ',' << m_VerticalOffset;
}
