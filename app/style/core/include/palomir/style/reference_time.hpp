#pragma once

// Wall-clock seconds since 2001-01-01 00:00 UTC, read through a Clock so that
// timeline phases (working rims, pending stripes, glows) are the same for
// every view on screen and tests can fix them. GUI thread.

#include "palomir/client/clock.hpp"

namespace palomir::style {

// The reference seconds at `clock`'s now(): the offset plus the clock's time.
double referenceSeconds(const client::Clock& clock);
// The offset between the clock's zero and the reference date; taken once from
// the system's date on first use unless set.
double referenceOffset(const client::Clock& clock);
// Fixes the offset so that now() == 0 reads `offset` seconds (tests, and
// clocks other than the system one).
void setReferenceOffset(double offset);

}  // namespace palomir::style
