// The pixel information property: bits per channel.
#pragma once

#include "YMedia/YQT/YQT_AtomEx.h"

#include <vector>

// Holds one bit depth per channel in stored order, filled only by reading.
class YQT_Atom_ImagePixelInfo_pixi : public YQT_AtomEx
{
public:
    YQT_Atom_ImagePixelInfo_pixi();

    // Returns a copy, which a later read or clear of the box does not change.
    std::vector<std::uint8_t> GetPerChannelBitCount() const { return m_BitsPerChannel; }

protected:
    void DoClear() override;
    void DoReadEx(YBuffer& buffer) override;
    void DoWriteEx(YBuffer& buffer) override;
    void DoDump(std::ostream& os) const override;

private:
    std::vector<std::uint8_t> m_BitsPerChannel;
};
