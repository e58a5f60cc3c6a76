/*
 * Turns what a job's work reports into changes of its record, made under the runner's mutex so
 * that other threads see each report whole. Each report finds the record by id, edits it and
 * settles how soon observers hear of it: a phase is announced at once, item reports are throttled,
 * and a total waits for the next announcement.
 */
#include <mutex>
#include <utility>

#include "palomir/foundation/check.hpp"
#include "runner_impl.hpp"

namespace palomir::jobs {

// Ignores the update interval; the announcement also takes along any item results still pending.
void JobRunner::Impl::Context::set_phase(std::string phase) {
    std::lock_guard lock(impl_.mutex);
    Record& record = impl_.record_of(id_);
    record.status.phase = std::move(phase);
    impl_.announce(id_, record);
}

void JobRunner::Impl::Context::set_total(std::uint64_t total) {
    std::lock_guard lock(impl_.mutex);
    impl_.record_of(id_).status.total = total;
}

void JobRunner::Impl::Context::begin_item(std::string item) {
    std::lock_guard lock(impl_.mutex);
    Record& record = impl_.record_of(id_);
    record.status.current_item = std::move(item);
    record.status.item_progress = 0.0;
    impl_.throttle(id_, record);
}

void JobRunner::Impl::Context::set_item_progress(double progress) {
    // Written as two comparisons so that a NaN passes through unchanged.
    if (progress < 0.0) {
        progress = 0.0;
    } else if (progress > 1.0) {
        progress = 1.0;
    }
    std::lock_guard lock(impl_.mutex);
    Record& record = impl_.record_of(id_);
    record.status.item_progress = progress;
    impl_.throttle(id_, record);
}

void JobRunner::Impl::Context::finish_item(ItemResult result) {
    std::lock_guard lock(impl_.mutex);
    Record& record = impl_.record_of(id_);
    end_item(record, result.outcome);
    // Moved only after the outcome was read above; the result waits here until an announcement
    // takes the whole list.
    record.pending_items.push_back(std::move(result));
    impl_.throttle(id_, record);
}

// Adds nothing to pending_items, so observers learn of the item through the counters alone.
void JobRunner::Impl::Context::count_item(ItemOutcome outcome) {
    std::lock_guard lock(impl_.mutex);
    Record& record = impl_.record_of(id_);
    end_item(record, outcome);
    impl_.throttle(id_, record);
}

// The caller holds the mutex. One counter and `done` rise together: 3 succeeded, 1 failed and 2
// skipped give done 6.
void JobRunner::Impl::Context::end_item(Record& record, ItemOutcome outcome) {
    JobStatus& status = record.status;
    switch (outcome) {
        case ItemOutcome::succeeded:
            ++status.succeeded;
            break;
        case ItemOutcome::failed:
            ++status.failed;
            break;
        case ItemOutcome::skipped:
            ++status.skipped;
            break;
        case ItemOutcome::cancelled:
            ++status.cancelled;
            break;
        default:
            PALOMIR_CHECK(false, "an item outcome is one of the four outcomes");
    }
    status.current_item.clear();
    status.item_progress = 0.0;
    ++status.done;
}

}  // namespace palomir::jobs
