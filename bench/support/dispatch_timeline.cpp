/*
 * Writes recorded GPU timeline entries as a table and sums up where worker threads stood idle. The
 * summary separates lists from the other entries, which it calls loops, and divides each loop's
 * idle time among causes. It then walks the loops in order of start and divides the gaps between
 * them by what the lists were doing. Entry times are in seconds; the table converts them to
 * microseconds.
 */
#include "dispatch_timeline.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <utility>

namespace palomir::bench {

namespace {

const char* kind_name(gpu::TimelineKind kind) {
    switch (kind) {
        case gpu::TimelineKind::dispatch:
            return "dispatch";
        case gpu::TimelineKind::row_pass:
            return "row_pass";
        case gpu::TimelineKind::copy:
            return "copy";
        case gpu::TimelineKind::list:
            return "list";
    }
    return "?";
}

// Length shared by two intervals: 0 to 5 and 3 to 9 share 2. Disjoint intervals would give a
// negative length, hence the floor of 0.
double overlap(double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// Totals for the loops of one label; `idle` is the whole idle time, before it is divided among
// causes.
struct LabelIdle {
    unsigned loops = 0;
    double wall = 0.0;
    double idle = 0.0;
    std::uint64_t indices = 0;
};

}  // namespace

// Start and end are relative to `origin`. The recording time is meaningful for lists alone, so
// other kinds get 0 in that column.
void write_timeline(const std::string& path, const std::vector<gpu::TimelineEntry>& entries,
                    double origin) {
    std::ofstream file(path);
    file << "kind\tlabel\tstart_us\tend_us\trecorded_us\tindices\tbusy_us\tjoining_us\tthreads\t"
            "woken\tfinishing_us\tclosing_us\n";
    for (const gpu::TimelineEntry& e : entries) {
        file << kind_name(e.kind) << '\t' << e.label << '\t' << (e.start - origin) * 1e6 << '\t'
             << (e.end - origin) * 1e6 << '\t'
             << (e.kind == gpu::TimelineKind::list ? (e.recorded - origin) * 1e6 : 0.0) << '\t'
             << e.indices << '\t' << e.busy * 1e6 << '\t' << e.joining * 1e6 << '\t' << e.threads
             << '\t' << e.woken << '\t' << e.finishing * 1e6 << '\t' << e.closing * 1e6 << '\n';
    }
}

void print_idle_summary(std::FILE* out, const std::vector<gpu::TimelineEntry>& entries,
                        unsigned threads, double from, double to) {
    const double t = threads;
    std::vector<const gpu::TimelineEntry*> loops;
    std::vector<const gpu::TimelineEntry*> lists;
    for (const gpu::TimelineEntry& e : entries) {
        // An entry that merely reaches into the window is kept, and its full wall and busy time
        // count.
        if (e.end < from || e.start > to) continue;
        (e.kind == gpu::TimelineKind::list ? lists : loops).push_back(&e);
    }
    // The gap walk below relies on this order.
    std::ranges::sort(loops, {}, &gpu::TimelineEntry::start);

    double finishing = 0.0, closing = 0.0;
    double busy = 0.0, small = 0.0, unjoined = 0.0, joining = 0.0, tail = 0.0, loop_wall = 0.0;
    unsigned woken = 0;
    std::map<std::string, LabelIdle> by_label;
    for (const gpu::TimelineEntry* e : loops) {
        const double wall = e->end - e->start;
        // Processor time offered minus time worked: 8 threads over a 10 ms loop with 50 ms busy
        // leave 30 ms idle. Each cause below takes at most what is left, so the parts add up to
        // this and their order matters. With 100 indices and 6 threads joined, the two absent
        // threads account for 20 ms, and 10 ms remain for the later causes.
        double idle = std::max(0.0, t * wall - e->busy);
        const double idle_all = idle;
        // Threads for which the loop had no index at all.
        const double none = e->indices < threads ? std::min(idle, (t - e->indices) * wall) : 0.0;
        idle -= none;
        // Threads that could have taken an index but never came.
        const double away = e->indices >= threads ? std::min(idle, (t - e->threads) * wall) : 0.0;
        idle -= away;
        const double late = std::min(idle, e->joining);
        idle -= late;
        const double waiting = std::min(idle, e->finishing);
        idle -= waiting;
        const double returning = std::min(idle, t * e->closing);
        idle -= returning;
        finishing += waiting;
        closing += returning;
        small += none;
        unjoined += away;
        joining += late;
        // Whatever no cause has claimed; it is printed as "other".
        tail += idle;
        busy += e->busy;
        loop_wall += wall;
        woken += e->woken;
        LabelIdle& label = by_label[e->label];
        ++label.loops;
        label.wall += wall;
        label.idle += idle_all;
        label.indices += e->indices;
    }

    // The time no loop ran, split by what the lists were doing then.
    double planning = 0.0, recording = 0.0, in_list = 0.0, before = 0.0, after = 0.0;
    unsigned gaps = 0;
    double covered_to = from;
    // Divides one gap into three parts that add up to its length. In a 10 ms gap with 4 ms inside
    // lists and 3 ms between a list's recording and its start, the remaining 3 ms count as
    // planning.
    const auto gap = [&](double a, double b) {
        if (b <= a) return;
        ++gaps;
        double executing = 0.0, recorded = 0.0;
        for (const gpu::TimelineEntry* list : lists) {
            executing += overlap(a, b, list->start, list->end);
            recorded += overlap(a, b, list->recorded, list->start);
        }
        // Lists may overlap one another, so their sum can exceed the gap. Execution is capped
        // first and recording gets at most the rest, which keeps planning from going negative.
        executing = std::min(executing, b - a);
        recorded = std::min(recorded, b - a - executing);
        in_list += executing;
        recording += recorded;
        planning += b - a - executing - recorded;
    };
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const double start = std::max(from, loops[i]->start);
        if (i == 0) {
            before = std::max(0.0, start - from);
        } else {
            gap(covered_to, start);
        }
        // The maximum keeps the covered end from moving back when a short loop lies within a
        // longer one; the next start is then no gap.
        covered_to = std::max(covered_to, std::min(to, loops[i]->end));
    }
    after = std::max(0.0, to - covered_to);
    if (loops.empty()) before = to - from;

    const double window = to - from;
    // Covers the whole window, so it includes the time between loops as well as the idle time
    // inside them.
    const double idle_total = t * window - busy;
    std::fprintf(out,
                 "timeline: %zu loops, %zu lists, %u threads, %.3f s window, loops %.3f s wall\n",
                 loops.size(), lists.size(), threads, window, loop_wall);
    std::fprintf(out, "timeline: worker busy %.3f s, idle %.3f processor-s\n", busy, idle_total);
    std::fprintf(out,
                 "idle in loops: tail %.3f (waiting for the last index %.3f, returning "
                 "after it %.3f, other %.3f), fewer indices than threads %.3f, threads "
                 "never joining %.3f, joining late %.3f (%u wake-ups)\n",
                 finishing + closing + tail, finishing, closing, tail, small, unjoined, joining,
                 woken);
    std::fprintf(out,
                 "idle between loops (x %u threads): %u gaps, planning %.3f s, recording "
                 "%.3f s, inside lists %.3f s; before first %.3f s, after last %.3f s\n",
                 threads - 1, gaps, planning, recording, in_list, before, after);
    std::vector<std::pair<std::string, LabelIdle>> ranked(by_label.begin(), by_label.end());
    std::ranges::sort(ranked,
                      [](const auto& a, const auto& b) { return a.second.idle > b.second.idle; });
    // Prints at most the 15 labels with the most idle time. A label exists only once a loop has
    // been counted for it, so the division by `loops` is never by 0.
    for (std::size_t i = 0; i < ranked.size() && i < 15; ++i) {
        const LabelIdle& l = ranked[i].second;
        std::fprintf(out,
                     "idle loop %s: %u loops, %.4f s wall, %.4f processor-s idle, %.1f indices\n",
                     ranked[i].first.c_str(), l.loops, l.wall, l.idle,
                     static_cast<double>(l.indices) / l.loops);
    }
}

}  // namespace palomir::bench
