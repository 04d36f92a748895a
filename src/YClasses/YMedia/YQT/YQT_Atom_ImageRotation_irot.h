// The image rotation property: the angle in steps of 90 degrees, anticlockwise.
#pragma once

#include "YMedia/YQT/YQT_Atom.h"

class YQT_Atom_ImageRotation_irot : public YQT_Atom
{
public:
    YQT_Atom_ImageRotation_irot();

    // (stored byte AND 3) x 90: 0, 90, 180 or 270.
    unsigned int GetAngle() const { return (m_Angle & 3u) * 90u; }
    // Takes 0, 90, 180 or 270 and keeps the other six bits of the stored byte; other angles are
    // reduced to the quarter turns they contain.
    void SetAngle(unsigned int angle);

protected:
    void DoClear() override;
    void DoRead(YBuffer& buffer) override;
    void DoWrite(YBuffer& buffer) override;
    void DoDump(std::ostream& os) const override;

private:
    std::uint8_t m_Angle = 0;
};
