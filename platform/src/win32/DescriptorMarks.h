// The descriptors of the library's open files, marked from their open to their close, and what a child made by fork
// finds at their numbers.
#pragma once

#include <atomic>

namespace platform
{
// Marks fd as the open file's (any object of it: its address names it). A child made by fork finds every descriptor
// marked at the fork closed, but those with a call under way (DescriptorCall), open on /dev/null: a call its forking
// thread had begun reads nothing and writes nowhere. The marks stay with the process that made them: the child's own
// opens mark their own.
void MarkDescriptor(int fd, void const* file);
// Unmarks fd, before it is closed, when it is the file's; forgets the /dev/null a child's fork handler left there for
// it.
void UnmarkDescriptor(int fd, void const* file);
// Whether this process's fork handler, or an ancestor's, put /dev/null at fd for the file, and that /dev/null is
// still there (its device and inode).
bool InertFor(int fd, void const* file);

// A call through a marked descriptor, under way from before its first use of the descriptor to the object's end.
class DescriptorCall
{
public:
    explicit DescriptorCall(int fd);
    ~DescriptorCall();
    DescriptorCall(DescriptorCall const&) = delete;
    DescriptorCall& operator=(DescriptorCall const&) = delete;

private:
    // The calls counted under way through the number, and through the numbers of its leaf.
    std::atomic<unsigned>* m_Number = nullptr;
    std::atomic<unsigned>* m_Leaf = nullptr;
};
} // namespace platform
