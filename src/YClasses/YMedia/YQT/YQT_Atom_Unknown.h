// A box of a type the reader does not know: its payload is kept as a copy or skipped.
#pragma once

#include "YMedia/YQT/YQT_Atom.h"

class YQT_Atom_Unknown : public YQT_Atom
{
public:
    explicit YQT_Atom_Unknown(bool keepData);
    YQT_Atom_Unknown(std::string const& id, bool keepData);
    ~YQT_Atom_Unknown() override;

    std::uint64_t GetDataOffset() const { return m_DataOffset; }
    std::uint64_t GetDataSize() const { return m_DataSize; }

protected:
    void DoClear() override;
    void DoRead(YBuffer& buffer) override;
    void DoWrite(YBuffer& buffer) override;
    void DoDump(std::ostream& os) const override;
    bool MayEndPastBuffer() const override { return !m_pData; }

    std::uint64_t m_DataOffset = 0;
    std::uint64_t m_DataSize = 0;
    std::unique_ptr<YMemoryBuffer> m_pData;
};
