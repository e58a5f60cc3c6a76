#include "palomir/library/lens_narrowing.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <stop_token>
#include <utility>

namespace palomir::library {

namespace {

using Kind = LibraryLens::Kind;

bool sameLensQuery(const palomir::v1::Query& a, const palomir::v1::Query& b) {
    return google::protobuf::util::MessageDifferencer::Equals(a, b);
}

bool hasNarrowing(const LibraryFilter& filter, Kind kind) {
    return kind == Kind::map ? filter.area.has_value() : filter.clock.has_value();
}

Kind kindOf(const LensNarrowing::Narrowing& narrowing) {
    return std::holds_alternative<map::GeoBox>(narrowing) ? Kind::map : Kind::timeline;
}

// The filter with the narrowing's own field replaced.
LibraryFilter narrowedBy(LibraryFilter filter, const LensNarrowing::Narrowing& narrowing) {
    if (const map::GeoBox* area = std::get_if<map::GeoBox>(&narrowing)) {
        filter.area = *area;
    } else {
        filter.clock = std::get<ClockSpan>(narrowing);
    }
    return filter;
}

}  // namespace

LensNarrowing::LensNarrowing(client::Clock& clock, Owner owner, const LibraryFilter& filter,
                             const LibraryLens& lens)
    : clock_(clock), owner_(std::move(owner)), filter_(filter), lens_(lens) {}

void LensNarrowing::opened(Kind kind) {
    narrowsAtOnce_ = true;
    narrowingAtOpening_.reset();
    narrowedBeforeOpening_ = hasNarrowing(filter_, kind);
}

void LensNarrowing::closed() {
    narrowsAtOnce_ = false;
    narrowingAtOpening_.reset();
    narrowedBeforeOpening_ = false;
}

void LensNarrowing::narrowMap(const map::GeoBox& to) { narrow(Narrowing(to)); }

void LensNarrowing::narrowTimeline(const ClockSpan& to) { narrow(Narrowing(to)); }

void LensNarrowing::narrow(const Narrowing& to) {
    const Kind kind = kindOf(to);
    if (lens_.shown() != kind) return;
    pendingNarrowing_.cancel();
    if (!narrowsAtOnce_) {
        pendingNarrowing_ = owner_.start(narrowAfterPause(to));
        return;
    }
    // Right after opening, only once the lens shows the data of this filter.
    if (!lens_.readQuery() || !sameLensQuery(*lens_.readQuery(), filter_.lensQuery(kind))) return;
    narrowsAtOnce_ = false;
    const bool hadOne = hasNarrowing(filter_, kind);
    LibraryFilter narrowed = narrowedBy(filter_, to);
    if (hadOne) {
        narrowingAtOpening_.reset();
    } else {
        narrowingAtOpening_ = narrowed;
    }
    owner_.setFilter(std::move(narrowed));
}

client::Task<> LensNarrowing::narrowAfterPause(Narrowing to) {
    const client::Status slept = co_await clock_.sleep(kNarrowingPause);
    // A newer narrowing took over, whether the sleep had ended or not.
    const std::stop_token stop = co_await client::currentStopToken();
    if (!slept.ok() || stop.stop_requested()) co_return;
    if (lens_.shown() != kindOf(to)) co_return;
    owner_.setFilter(narrowedBy(filter_, to));
}

void LensNarrowing::dropLensNarrowing() {
    pendingNarrowing_.cancel();
    const std::optional<Kind> shown = lens_.shown();
    if (!shown) return;
    // Only a narrowing of the user's own stays: one made before the lens
    // opened, or one the user moved the lens to since, and then only while
    // it leaves photos out. Whatever the lens showed on its own as it opened
    // (its fit, its view as the window settled) goes with it.
    const bool usersOwn = narrowedBeforeOpening_ || lens_.moved(*shown);
    LibraryFilter dropped = filter_;
    if (*shown == Kind::timeline) {
        if (!filter_.clock) return;
        const bool setAtOpening =
            narrowingAtOpening_ && narrowingAtOpening_->clock == filter_.clock;
        if (usersOwn && !setAtOpening &&
            lens_.hasMoments(filter_.clock->from, filter_.clock->until))
            return;
        dropped.clock.reset();
    } else {
        if (!filter_.area) return;
        const bool setAtOpening = narrowingAtOpening_ && narrowingAtOpening_->area == filter_.area;
        if (usersOwn && !setAtOpening && lens_.hasMarkers(*filter_.area)) return;
        dropped.area.reset();
    }
    owner_.setFilter(std::move(dropped));
}

}  // namespace palomir::library
