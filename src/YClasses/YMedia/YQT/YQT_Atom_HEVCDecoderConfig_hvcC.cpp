/*
 * Connects the decoder configuration record to the box frame by passing each payload hook on to
 * m_Config.
 */
#include "YMedia/YQT/YQT_Atom_HEVCDecoderConfig_hvcC.h"

#include "YBuffer/YBuffer.h"

YQT_Atom_HEVCDecoderConfig_hvcC::YQT_Atom_HEVCDecoderConfig_hvcC() : YQT_Atom("hvcC") {}

void YQT_Atom_HEVCDecoderConfig_hvcC::DoClear()
{
    m_Config.Clear();
}

// The record receives the absolute end offset, not a length: start 100 and size 50 give 150.
void YQT_Atom_HEVCDecoderConfig_hvcC::DoRead(YBuffer& buffer)
{
    // The frame has checked that the box ends inside the buffer.
    m_Config.Read(buffer, GetStartOffset() + GetSize());
}

void YQT_Atom_HEVCDecoderConfig_hvcC::DoWrite(YBuffer& buffer)
{
    m_Config.Write(buffer);
}

void YQT_Atom_HEVCDecoderConfig_hvcC::DoDump(std::ostream& os) const
{
    m_Config.Dump(os);
}
