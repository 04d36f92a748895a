// The free heap pages an idle process of a memory group gives back (YHeicRoom's own part). Once a process's decodes
// have all ended where the room was tight, its allocator's free heap pages are due to go back to the system, so that
// they are room for the group's next decode wherever it runs; a thread of the process gives them back once it has had
// no decode in flight for YLimits::MemoryGroupIdleGiveBackMilliseconds since. A process converting one photo after
// another uses them again at once: giving them back and faulting them in again at every landing cost a busy pool about
// a sixth of its conversions.
// The thread is started outside every lock at the first give-back due in a process (a child made by fork starts its
// own), gives back outside its lock, and is joined when the module unloads.
#pragma once

namespace YHeicRoomIdle
{
// A decode took off (the process had none in flight); and the process's decodes have all landed, where the room was
// tight since or not. Answers whether a give-back is due, counted from now. Both may be called under the room's mutex.
void TookOff();
bool Landed(bool tight);
// Outside every lock, once Landed answered true: wakes the thread that gives back, started when the process has none.
// False when none runs: the caller gives the pages back itself.
bool Wake();
} // namespace YHeicRoomIdle
