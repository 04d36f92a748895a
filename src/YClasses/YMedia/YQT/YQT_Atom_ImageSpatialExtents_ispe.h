// The image spatial extents property: width and height in pixels.
#pragma once

#include "YMedia/YQT/YQT_AtomEx.h"

class YQT_Atom_ImageSpatialExtents_ispe : public YQT_AtomEx
{
public:
    YQT_Atom_ImageSpatialExtents_ispe();

    std::uint32_t GetWidth() const { return m_ImageWidth; }
    std::uint32_t GetHeight() const { return m_ImageHeight; }

protected:
    void DoClear() override;
    void DoReadEx(YBuffer& buffer) override;
    void DoWriteEx(YBuffer& buffer) override;
    void DoDump(std::ostream& os) const override;

private:
    // Both dimensions are 0 on a new box, so a caller that sees 0 by 0 can't tell an unread box
    // from one that stores zeros.
    std::uint32_t m_ImageWidth = 0;
    std::uint32_t m_ImageHeight = 0;
};
