#include "YMedia/YQT/YQT.h"

#include "YBuffer/YBuffer.h"
#include "YMedia/YQT/YQT_Exception.h"

YQT::YQT() = default;

YQT::~YQT()
{
    Clear();
}

void YQT::Clear()
{
    ClearChildren();
}

void YQT::Read(YBuffer& buffer)
{
    // A skipped box whose declared end lies past the buffer leaves the position at the buffer's end,
    // which ends the loop.
    while (buffer.CurrentOffset() < buffer.Size())
    {
        if (YQT_Atom::ReadAtomID(buffer) == "meta")
        {
            ++m_MetaCount;
            m_RootSequenceID = m_MetaCount;
        }
        ReadChild(buffer, false);
    }
}

void YQT::Write(YBuffer& buffer)
{
    YQT_THROW("QT write not yet supported", YQT_Error::WriteNotImplemented, buffer.CurrentOffset(), "ROOT");
}

void YQT::Dump(std::ostream& os) const
{
    DumpChildren(os, 0);
}
