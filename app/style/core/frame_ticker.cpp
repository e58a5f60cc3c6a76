/*
 * Drives every listener from a single clock callback: the first listener schedules it, each tick
 * schedules the next while listeners remain, and removing the last cancels it. A zero ticket_
 * means none is pending.
 */
#include "palomir/style/frame_ticker.hpp"

#include <vector>

namespace palomir::style {

FrameTicker::~FrameTicker() {
    if (ticket_ != 0) clock_.unschedule(ticket_);
}

FrameTicker::Listener FrameTicker::listen(std::function<void(std::chrono::nanoseconds)> frame) {
    const Listener id = ++last_;
    listeners_.emplace(id, std::move(frame));
    if (ticket_ == 0) ticket_ = clock_.schedule(kFrame, [this] { tick(); });
    return id;
}

void FrameTicker::remove(Listener listener) {
    listeners_.erase(listener);
    if (listeners_.empty() && ticket_ != 0) {
        clock_.unschedule(ticket_);
        ticket_ = 0;
    }
}

void FrameTicker::tick() {
    // Cleared before the frames run, so a listen() from inside one schedules the next tick itself
    // and the check at the end adds no second.
    ticket_ = 0;
    const std::chrono::nanoseconds now = clock_.now();
    std::vector<Listener> ids;
    // Iterating over copied ids lets frames change listeners_: one added mid-tick waits for the
    // next tick, one removed is skipped.
    for (const auto& entry : listeners_) ids.push_back(entry.first);
    for (Listener id : ids) {
        // Copied, since a listener may remove itself while it runs.
        auto found = listeners_.find(id);
        if (found == listeners_.end()) continue;
        auto frame = found->second;
        frame(now);
    }
    if (!listeners_.empty() && ticket_ == 0) ticket_ = clock_.schedule(kFrame, [this] { tick(); });
}

}  // namespace palomir::style
