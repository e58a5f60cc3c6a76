#pragma once

// The threads that make the map's pictures and clusters behind the GUI
// thread's back. On a machine whose processors are all busy, a thread woken
// for such work would otherwise take the processor from the thread that woke
// it, the GUI thread in the middle of a frame, and hold it for a whole time
// slice; a thread marked here still gets its fair share of the processors,
// but only ever takes one over at the scheduler's own tick.

namespace palomir::map::detail {

// Marks the calling thread as one that never preempts another on waking.
// Once a thread, lasting for the thread's life (so a thread of a shared pool
// keeps it for its later work too); it changes nothing where the system has
// no such mark.
void markBackgroundThread();

}  // namespace palomir::map::detail
