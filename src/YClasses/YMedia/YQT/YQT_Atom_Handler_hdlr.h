// The handler box of the meta box.
#pragma once

#include "YMedia/YQT/YQT_AtomEx.h"

// Exposes the handler type and name for reading only; they change through a read or a clear.
class YQT_Atom_Handler_hdlr : public YQT_AtomEx
{
public:
    YQT_Atom_Handler_hdlr();

    std::string const& GetHandlerType() const { return m_Type; }
    std::string const& GetName() const { return m_Name; }

protected:
    void DoClear() override;
    void DoReadEx(YBuffer& buffer) override;
    void DoWriteEx(YBuffer& buffer) override;
    void DoDump(std::ostream& os) const override;

private:
    // This and m_Reserved have no accessors; they are kept so that writing returns the values
    // read.
    std::uint32_t m_PreDefined = 0;
    std::string m_Type;
    std::uint32_t m_Reserved[3] = {0, 0, 0};
    std::string m_Name;
};
