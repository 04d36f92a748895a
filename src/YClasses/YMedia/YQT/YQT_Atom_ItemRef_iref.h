// The item reference box and its reference boxes ("dimg", "thmb", "cdsc" and others).
#pragma once

#include "YMedia/YQT/YQT_AtomContainer.h"

#include <vector>

// One reference: its box type is the reference type; one from-item and its to-items.
class YQT_Atom_ItemTypeReferences : public YQT_Atom
{
public:
    explicit YQT_Atom_ItemTypeReferences(bool wideIDs);

    std::uint32_t GetBaseItemID() const { return m_FromItemID; }
    std::vector<std::uint32_t> GetComponentsIDs() const { return m_ToItemIDs; }
    void SetBaseItemID(std::uint32_t id) { m_FromItemID = id; }
    void SetComponentsIDs(std::vector<std::uint32_t> const& ids) { m_ToItemIDs = ids; }

protected:
    void DoClear() override;
    void DoRead(YBuffer& buffer) override;
    void DoWrite(YBuffer& buffer) override;
    void DoDump(std::ostream& os) const override;

private:
    bool const m_WideIDs;
    std::uint32_t m_FromItemID = 0;
    std::vector<std::uint32_t> m_ToItemIDs;
};

class YQT_Atom_ItemRef_iref : public YQT_AtomExWithChildren
{
public:
    YQT_Atom_ItemRef_iref();

protected:
    void DoReadEx(YBuffer& buffer) override;
};
