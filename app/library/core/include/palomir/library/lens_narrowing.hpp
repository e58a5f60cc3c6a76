#pragma once

// The narrowing of the library's filter to what the shown lens shows: the
// map's area or the timeline's span, at once for the first one after the lens
// opened, else after a pause that each new one restarts; and the taking of
// that narrowing away again as the lens closes or gives way to the other kind,
// unless it is the user's own and still leaves photos out. GUI thread only;
// the library model owns it for its whole life, tells it of each opening and
// closing, and reaches it through narrowing().
//
// It reads the owner's filter and lens, which outlive it, and changes the
// filter only through `setFilter`; its pauses run in tasks started through
// the owner's `start`, so that they end with the owner at the latest.

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

#include "palomir/client/clock.hpp"
#include "palomir/client/task.hpp"
#include "palomir/library/clock_span.hpp"
#include "palomir/library/library_filter.hpp"
#include "palomir/library/library_lens.hpp"
#include "palomir/map/geo_box.hpp"

namespace palomir::library {

class LensNarrowing {
  public:
    // A lens's narrowing: the map's area or the timeline's span. It waits
    // this long; each new one restarts the wait.
    using Narrowing = std::variant<palomir::map::GeoBox, ClockSpan>;
    static constexpr std::chrono::milliseconds kNarrowingPause{220};

    // What the narrowing asks of its owner.
    struct Owner {
        // Starts a task in the owner's scope.
        std::function<client::TaskHandle(client::Task<>)> start;
        // Sets the owner's filter, with all its follow-ups.
        std::function<void(LibraryFilter)> setFilter;
    };

    // The clock, on which the pause waits, outlives it.
    LensNarrowing(client::Clock& clock, Owner owner, const LibraryFilter& filter,
                  const LibraryLens& lens);
    LensNarrowing(const LensNarrowing&) = delete;
    LensNarrowing& operator=(const LensNarrowing&) = delete;

    // The lens shows this area or span: the filter is narrowed to it, at
    // once for the first after opening, else after the pause.
    void narrowMap(const palomir::map::GeoBox& to);
    void narrowTimeline(const ClockSpan& to);
    // The shown lens's narrowing goes, unless the user moved to one that
    // leaves photos out.
    void dropLensNarrowing();
    // A narrowing waiting for its pause goes.
    void cancel() { pendingNarrowing_.cancel(); }
    // A lens of this kind has just been shown: its first narrowing comes at
    // once, and a narrowing the filter holds already is the user's own.
    void opened(LibraryLens::Kind kind);
    // The lens has gone.
    void closed();
    // The lens's reading failed: no narrowing comes at once.
    void readingFailed() { narrowsAtOnce_ = false; }

    const client::TaskHandle& pendingNarrowing() const { return pendingNarrowing_; }
    bool narrowsAtOnce() const { return narrowsAtOnce_; }
    const std::optional<LibraryFilter>& narrowingAtOpening() const { return narrowingAtOpening_; }

  private:
    void narrow(const Narrowing& to);
    client::Task<> narrowAfterPause(Narrowing to);

    client::Clock& clock_;
    const Owner owner_;
    const LibraryFilter& filter_;
    const LibraryLens& lens_;
    client::TaskHandle pendingNarrowing_;
    bool narrowsAtOnce_ = false;
    std::optional<LibraryFilter> narrowingAtOpening_;
    // The filter held a narrowing of the shown kind when its lens opened: one
    // the user made before, which the lens keeps unless it leaves nothing out.
    bool narrowedBeforeOpening_ = false;
};

}  // namespace palomir::library
