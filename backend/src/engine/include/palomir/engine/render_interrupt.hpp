#pragma once

// When a session's new render stops the one running: the rule that keeps a
// change after a slow frame quick without starving a drag of frames.

#include <cstdint>

namespace palomir::engine::detail {

// Whether a render submitted at `now` stops the running one: after a slow
// render (`last_duration`, nanoseconds, above half a second; its starting
// value, the largest, counts as slow), unless no frame has been shown for as
// long as that render took, so that a stream of changes (a drag) still shows
// a frame at least every second render's time. `last_shown` is when the last
// frame was handed on, 0 before the first; both times are steady-clock
// nanoseconds.
bool interrupts(std::uint64_t last_duration, std::int64_t last_shown, std::int64_t now);

}  // namespace palomir::engine::detail
