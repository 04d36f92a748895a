// The image mirror property: the stored byte, whose top bit is the mirror axis.
#pragma once

#include "YMedia/YQT/YQT_Atom.h"

class YQT_Atom_ImageMirror_imir : public YQT_Atom
{
public:
    YQT_Atom_ImageMirror_imir();

    enum IEType : std::uint8_t
    {
        Axis0 = 0,
        Axis1 = 1,
    };

    IEType GetType() const { return static_cast<IEType>(m_Axis >> 7); }
    void SetType(IEType type);

protected:
    void DoClear() override;
    void DoRead(YBuffer& buffer) override;
    void DoWrite(YBuffer& buffer) override;
    void DoDump(std::ostream& os) const override;

private:
    std::uint8_t m_Axis = 0;
};
