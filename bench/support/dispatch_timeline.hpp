#pragma once

// Where a render's threads idled, from the device's timeline: the idle
// processor-seconds of the worker threads by cause, and the loops that idled
// the most. Idle inside a loop is threads x wall - busy; between loops every
// thread but the one doing the host's work idles.

#include <cstdio>
#include <string>
#include <vector>

#include "palomir/gpu/timeline.hpp"

namespace palomir::bench {

// Writes one line per entry, tab-separated, to `path`.
void write_timeline(const std::string& path, const std::vector<gpu::TimelineEntry>& entries,
                    double origin);

// Prints the idle breakdown of the entries within [from, to] on `threads`.
void print_idle_summary(std::FILE* out, const std::vector<gpu::TimelineEntry>& entries,
                        unsigned threads, double from, double to);

}  // namespace palomir::bench
