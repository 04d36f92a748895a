// The file type box: major brand, minor version and compatible brands.
#pragma once

#include "YMedia/YQT/YQT_Atom.h"

#include <vector>

class YQT_Atom_FileType_ftyp : public YQT_Atom
{
public:
    YQT_Atom_FileType_ftyp();

    std::string GetType() const { return m_Type; }
    // Replaces the major brand; the new brand must have four characters.
    void SetType(std::string const& type);
    std::uint32_t GetMinorVersion() const { return m_MinorVersion; }
    std::vector<std::string> const& GetCompatibleTypes() const { return m_CompatibleTypes; }

    static std::string TypeToStr(std::string const& type);
    static std::string CompatibleTypeToStr(std::string const& type);

protected:
    void DoClear() override;
    void DoRead(YBuffer& buffer) override;
    void DoWrite(YBuffer& buffer) override;
    void DoDump(std::ostream& os) const override;

private:
    std::string m_Type;
    std::uint32_t m_MinorVersion = 0;
    std::vector<std::string> m_CompatibleTypes;
};
