// What the room of a process that forks without exec keeps for its children, and what a child made by fork keeps of its
// parent's room (YHeicRoom's own part). A child shares its parent's pages until one of them writes one, which copies
// it:
// - the parent tells its children, in a page it shares with them (MAP_SHARED, made at the module's load and in each
//   child for its own children), which of its reservations are in flight;
// - a child forked while its parent's other threads had decodes in flight counts, while it is in a request, what it
//   still shares of its written pages, at most what those decodes had set aside, until they have all landed;
// - a child waits for room only in one of the places its parent keeps in that page, and only while few of its parent's
//   children that began to wait before it was forked still wait; it says there what it waits for, and its parent's
//   requests that begin after it began to wait leave it that room.
// Everything here is under the room's mutex, which the room's fork handler holds across the fork.
#pragma once

namespace YHeicRoomFork
{
// Makes the page this process tells its children in, when it has none (children forked from now on find it).
void MakePage();
// Numbers a reservation that begins to hold room (0 when its number cannot be published), and marks one landed.
unsigned long long TakeOff();
void Land(unsigned long long number);

// In the child's fork handler: what the decodes in flight on its parent's other threads had set aside. The child takes
// a page of its own for its own children.
void Forked(unsigned long long parentInFlight);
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
// Takes this child a free place among its parent's waiters, or marks the one it holds, saying there the bytes its
// request waits for; false when it may not wait.
bool TakePlace(unsigned long long need);
// Done waiting, it leaves its place to the next child of its parent.
void LeavePlace();

// Now, in milliseconds since boot: when a request began.
long long Now();
// In a parent: the room its children that began to wait before `began` wait for, each with the margin it keeps
// (YLimits::MemoryGroupMargin), which its request that began then leaves them.
unsigned long long ChildrenWaiting(long long began);
} // namespace YHeicRoomFork
