// A full box: version byte and 24 bits of flags before the payload.
#pragma once

#include "YMedia/YQT/YQT_Atom.h"

class YQT_AtomEx : public YQT_Atom
{
public:
    explicit YQT_AtomEx(std::string const& id);

    std::uint8_t GetVersion() const { return m_Version; }
    std::uint32_t GetFlags() const { return m_Flags; }

protected:
    void DoClear() override;
    void DoRead(YBuffer& buffer) override;
    void DoWrite(YBuffer& buffer) override;
    virtual void DoReadEx(YBuffer& buffer) = 0;
    virtual void DoWriteEx(YBuffer& buffer) = 0;
    void DoDump(std::ostream& os) const override;

    std::uint8_t m_Version = 0;
    std::uint32_t m_Flags = 0;
};
