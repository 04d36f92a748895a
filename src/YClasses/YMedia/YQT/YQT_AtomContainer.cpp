/*
 * Owns child boxes as raw pointers in stored order and lets two box bases, one plain and one with
 * version and flags, use them as their payload. A read runs from the base's payload hook through
 * ReadChildren to ReadChild, which looks at the type, has the factory create the box, lets it read
 * itself and then appends it. Children that hold boxes do the same, so the tree is built by
 * recursion. Writing and dumping walk the same list, so the order read is the order written.
 */
#include "YMedia/YQT/YQT_AtomContainer.h"

#include "YBuffer/YBuffer.h"
#include "YMedia/YQT/YQT_Atom_Factory.h"
#include "YMedia/YQT/YQT_Bounds.h"
#include "YMedia/YQT/YQT_Exception.h"

YQT_AtomContainer::~YQT_AtomContainer()
{
    ClearChildren();
}

std::uint64_t YQT_AtomContainer::GetChildCount() const
{
    return m_Children.size();
}

YQT_Atom const* YQT_AtomContainer::GetChild(std::uint64_t index) const
{
    if (index >= m_Children.size())
    {
        // The root list has no type of its own.
        auto const* owner = dynamic_cast<YQT_Atom const*>(this);
        YQT_THROW("Invalid child index", YQT_Error::InvalidChildIndex, index, owner ? owner->GetID() : std::string());
    }
    return m_Children[static_cast<std::size_t>(index)];
}

YQT_Atom* YQT_AtomContainer::GetChild(std::uint64_t index)
{
    return const_cast<YQT_Atom*>(static_cast<YQT_AtomContainer const*>(this)->GetChild(index));
}

// The first match in list order wins; further boxes of the same type are reached only by index.
YQT_Atom const* YQT_AtomContainer::GetChild(std::string const& type) const
{
    for (YQT_Atom const* child : m_Children)
        if (child->GetID() == type)
            return child;
    return nullptr;
}

YQT_Atom* YQT_AtomContainer::GetChild(std::string const& type)
{
    return const_cast<YQT_Atom*>(static_cast<YQT_AtomContainer const*>(this)->GetChild(type));
}

// Pointers handed out by GetChild or ReadChild dangle after this.
void YQT_AtomContainer::ClearChildren()
{
    for (YQT_Atom* child : m_Children)
        delete child;
    m_Children.clear();
}

void YQT_AtomContainer::AppendChild(std::unique_ptr<YQT_Atom> child)
{
    // The list takes the pointer before the unique_ptr lets go: if push_back throws, the child is
    // still freed.
    m_Children.push_back(child.get());
    child.release();
}

YQT_Atom* YQT_AtomContainer::ReadChild(YBuffer& buffer, bool keepUnknown)
{
    std::string const type = YQT_Atom::ReadAtomID(buffer);
    auto const* owner = dynamic_cast<YQT_Atom const*>(this);
    // The count includes the box about to be read and is tested before that box is created.
    YQT_CHECK_COUNT(m_Children.size() + 1, YLimits::MaxChildBoxes, "boxes", buffer.CurrentOffset(),
                    owner ? owner->GetID() : std::string("ROOT"));
    std::unique_ptr<YQT_Atom> child(YQT_Atom_Factory::Get()->CreateAtom(type, keepUnknown));
    // If this read throws, the unique_ptr frees the child and the list stays as it was.
    child->Read(buffer);
    YQT_Atom* const read = child.get();
    AppendChild(std::move(child));
    return read;
}

void YQT_AtomContainer::ReadChildren(YBuffer& buffer, YQT_Atom const& owner)
{
    // A child that runs past the owner's end stops the loop; the owner's read then reports the overflow.
    while (owner.BytesToReadLeft(buffer) > 0)
        ReadChild(buffer, true);
}

void YQT_AtomContainer::WriteChildren(YBuffer& buffer)
{
    for (YQT_Atom* child : m_Children)
        child->Write(buffer);
}

void YQT_AtomContainer::DumpChildren(std::ostream& os, unsigned depth) const
{
    for (YQT_Atom const* child : m_Children)
        child->Dump(os, depth);
}

YQT_AtomWithChildren::YQT_AtomWithChildren(std::string const& id) : YQT_Atom(id) {}

void YQT_AtomWithChildren::DoClear()
{
    ClearChildren();
}

void YQT_AtomWithChildren::DoRead(YBuffer& buffer)
{
    ReadChildren(buffer, *this);
}

void YQT_AtomWithChildren::DoWrite(YBuffer& buffer)
{
    WriteChildren(buffer);
}

void YQT_AtomWithChildren::DoDumpChildren(std::ostream& os, unsigned depth) const
{
    DumpChildren(os, depth);
}

YQT_AtomExWithChildren::YQT_AtomExWithChildren(std::string const& id) : YQT_AtomEx(id) {}

void YQT_AtomExWithChildren::DoClear()
{
    ClearChildren();
}

void YQT_AtomExWithChildren::DoReadEx(YBuffer& buffer)
{
    // YQT_AtomEx::DoRead has already consumed version and flags, so the position is at the first
    // child.
    ReadChildren(buffer, *this);
}

void YQT_AtomExWithChildren::DoWriteEx(YBuffer& buffer)
{
    WriteChildren(buffer);
}

void YQT_AtomExWithChildren::DoDumpChildren(std::ostream& os, unsigned depth) const
{
    DumpChildren(os, depth);
}
