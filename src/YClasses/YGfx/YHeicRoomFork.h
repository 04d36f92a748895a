// What the room of a process that forks without exec keeps for its children, and what a child made by fork keeps of its
// parent's room (YHeicRoom's own part). A child shares its parent's pages until one of them writes one, which copies
// it:
// - the parent tells its children, in a page it shares with them (MAP_SHARED, made at the module's load and in each
//   child for its own children), which of its reservations are in flight and on how many threads;
// - a child forked while its parent's other threads had decodes in flight counts, while it is in a request, what it
//   still shares of its written pages, at most what those decodes had set aside, until they have all landed;
// - a child waits for room only in one of the places its parent keeps in that page, and only while few of its parent's
//   children that began to wait before it was forked still wait, and while its parent decodes on fewer than
//   YLimits::ForkedChildParentThreads threads.
// Everything here is under the room's mutex, which the room's fork handler holds across the fork.
#pragma once

namespace YHeicRoomFork
{
// Makes the page this process tells its children in, when it has none (children forked from now on find it).
void MakePage();
// Numbers a reservation that begins to hold room (0 when its number cannot be published), and marks one landed; each
// publishes how many threads of this process now have a decode in flight.
unsigned long long TakeOff(unsigned threadsInFlight);
void Land(unsigned long long number, unsigned threadsInFlight);

// In the child's fork handler: what the decodes in flight on its parent's other threads had set aside, and how many of
// its own threads have a decode in flight (the forking thread's, when it forked from inside one). The child takes a
// page of its own for its own children.
void Forked(unsigned long long parentInFlight, unsigned threadsInFlight);
// Whether this process is a child made by fork of a parent that told it in a page.
bool Child();
// What the child counts as room it has set aside for the pages it shares with its parent's decodes; 0 once they landed.
unsigned long long Share();
// Whether the shared pages are due to be read again (they take milliseconds to read: at most once a second, and only
// while the share counts); not under the mutex, and marks them read when due.
bool ShareDue();
// The pages it still shares, as just read: the share lessens to them, and ends once its parent's decodes in flight at
// the fork have all landed (or its parent is gone).
void Measured(unsigned long long shared);
// Whether its parent has decodes in flight on YLimits::ForkedChildParentThreads threads or more now.
bool ParentDecodesOnThreads();
// Takes this child a free place among its parent's waiters, or marks the one it holds; false when it may not wait.
bool TakePlace();
// Done waiting, it leaves its place to the next child of its parent.
void LeavePlace();
} // namespace YHeicRoomFork
