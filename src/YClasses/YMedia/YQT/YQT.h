// The root of a parsed HEIF file: its top-level boxes.
#pragma once

#include "YMedia/YQT/YQT_AtomContainer.h"

#include <cstdint>
#include <iosfwd>

class YBuffer;

class YQT : public YQT_AtomContainer
{
public:
    YQT();
    ~YQT() override;

    virtual void Clear();
    // Reads top-level boxes from the buffer position to its end and appends them.
    virtual void Read(YBuffer& buffer);
    virtual void Write(YBuffer& buffer);

    std::int32_t GetRootSequenceID() const { return m_RootSequenceID; }
    // The whole tree as indented text.
    void Dump(std::ostream& os) const;

private:
    std::int32_t m_MetaCount = 0;
    std::int32_t m_RootSequenceID = 0;
};
