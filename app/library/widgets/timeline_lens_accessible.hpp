#pragma once

// The timeline lens as accessibility sees it: a group whose children are the
// piles of the current unit in view, each one element (a button, selected
// while all its photos are) named with the bin's time and valued with its
// count; its default action selects the pile and the named action
// "library.lens.open" expands it. During a unit change no pile is listed, as
// none takes clicks then. GUI thread.

namespace palomir::library {

// Makes the timeline lens's accessible interfaces; once per process.
void installTimelineLensAccessibility();

}  // namespace palomir::library
