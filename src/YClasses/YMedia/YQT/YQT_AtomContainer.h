// The ordered, owning list of child boxes, and the two box bases whose payload is child boxes.
#pragma once

#include "YMedia/YQT/YQT_AtomEx.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class YQT_AtomContainer
{
public:
    YQT_AtomContainer() = default;
    YQT_AtomContainer(YQT_AtomContainer const&) = delete;
    YQT_AtomContainer& operator=(YQT_AtomContainer const&) = delete;
    virtual ~YQT_AtomContainer();

    virtual std::uint64_t GetChildCount() const;
    virtual YQT_Atom const* GetChild(std::uint64_t index) const;
    virtual YQT_Atom* GetChild(std::uint64_t index);
    virtual YQT_Atom const* GetChild(std::string const& type) const;
    virtual YQT_Atom* GetChild(std::string const& type);
    virtual void ClearChildren();

protected:
    // Reads child boxes until the owner's end; stops once the position is at or past it.
    void ReadChildren(YBuffer& buffer, YQT_Atom const& owner);
    // Reads one child of the given type at the buffer position, created by the factory, and appends it.
    YQT_Atom* ReadChild(YBuffer& buffer, bool keepUnknown);
    void WriteChildren(YBuffer& buffer);
    void DumpChildren(std::ostream& os, unsigned depth) const;
    void AppendChild(std::unique_ptr<YQT_Atom> child);

    std::vector<YQT_Atom*> m_Children;
};

class YQT_AtomWithChildren : public YQT_Atom, public YQT_AtomContainer
{
public:
    explicit YQT_AtomWithChildren(std::string const& id);

protected:
    void DoClear() override;
    void DoRead(YBuffer& buffer) override;
    void DoWrite(YBuffer& buffer) override;
    void DoDumpChildren(std::ostream& os, unsigned depth) const override;
};

class YQT_AtomExWithChildren : public YQT_AtomEx, public YQT_AtomContainer
{
public:
    explicit YQT_AtomExWithChildren(std::string const& id);

protected:
    void DoClear() override;
    void DoReadEx(YBuffer& buffer) override;
    void DoWriteEx(YBuffer& buffer) override;
    void DoDumpChildren(std::ostream& os, unsigned depth) const override;
};
