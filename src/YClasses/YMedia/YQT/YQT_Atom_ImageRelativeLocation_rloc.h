// The relative location property: offsets of the image inside its reference.
#pragma once

#include "YMedia/YQT/YQT_AtomEx.h"

// Holds the horizontal and vertical offsets as plain values that callers can read or replace, with
// no range check.
class YQT_Atom_ImageRelativeLocation_rloc : public YQT_AtomEx
{
public:
    YQT_Atom_ImageRelativeLocation_rloc();

    std::uint32_t GetHOffset() const { return m_HorizontalOffset; }
    // The parameter is unsigned, so a negative argument wraps: -1 is stored as 4294967295.
    // SetVOffset behaves the same.
    void SetHOffset(unsigned int offset) { m_HorizontalOffset = offset; }
    std::uint32_t GetVOffset() const { return m_VerticalOffset; }
    void SetVOffset(unsigned int offset) { m_VerticalOffset = offset; }

protected:
    void DoClear() override;
    void DoReadEx(YBuffer& buffer) override;
    void DoWriteEx(YBuffer& buffer) override;
    void DoDump(std::ostream& os) const override;

private:
    std::uint32_t m_HorizontalOffset = 0;
    std::uint32_t m_VerticalOffset = 0;
};
