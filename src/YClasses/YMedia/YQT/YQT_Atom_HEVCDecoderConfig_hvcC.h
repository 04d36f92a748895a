// The hvcC property box: one HEVC decoder configuration record.
#pragma once

#include "YMedia/YQT/YHEVCDecoderConfig.h"
#include "YMedia/YQT/YQT_Atom.h"

// Holds the configuration record by value and lets callers inspect or replace it as a whole.
class YQT_Atom_HEVCDecoderConfig_hvcC : public YQT_Atom
{
public:
    YQT_Atom_HEVCDecoderConfig_hvcC();

    // Points into this box, so it is never null but must not outlive the box.
    YHEVCDecoderConfig const* GetConfig() const { return &m_Config; }
    void SetConfig(YHEVCDecoderConfig const& config) { m_Config = config; }

protected:
    void DoClear() override;
    void DoRead(YBuffer& buffer) override;
    void DoWrite(YBuffer& buffer) override;
    void DoDump(std::ostream& os) const override;

private:
    YHEVCDecoderConfig m_Config;
};
