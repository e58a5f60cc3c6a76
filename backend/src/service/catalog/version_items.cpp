#include "version_items.hpp"

#include <system_error>
#include <utility>

#include "palomir/foundation/check.hpp"

namespace palomir::service::detail {

VersionItems::~VersionItems() {
    // Runs what is still queued before the object goes.
    if (rest_.has_value()) rest_->stop();
}

void VersionItems::begin(std::string item) {
    std::lock_guard lock(mutex_);
    if (finishing_) {
        waiting_ = std::move(item);
        waiting_progress_.reset();
        return;
    }
    context_.begin_item(std::move(item));
}

void VersionItems::progress(double progress) {
    std::lock_guard lock(mutex_);
    if (waiting_.has_value()) {
        waiting_progress_ = progress;
        return;
    }
    context_.set_item_progress(progress);
}

void VersionItems::finish(jobs::ItemResult result) {
    std::lock_guard lock(mutex_);
    PALOMIR_CHECK(!finishing_, "one item is finished at a time");
    end_current(std::move(result));
}

void VersionItems::finish_later(std::function<jobs::ItemResult()> rest) {
    {
        std::lock_guard lock(mutex_);
        PALOMIR_CHECK(!finishing_, "one item is finished at a time");
        if (!rest_.has_value()) {
            try {
                rest_.emplace("version.rest");
            } catch (const std::system_error&) {
                // Without a thread of its own the rest runs now, as it would
                // in a job that never overlaps its versions.
            }
        }
        if (rest_.has_value()) finishing_ = true;
    }
    if (!rest_.has_value()) {
        finish(rest());
        return;
    }
    rest_->post([this, rest = std::move(rest)]() mutable {
        // What the rest holds (an export's picture) goes before the next
        // version's rest may start.
        jobs::ItemResult result = std::exchange(rest, nullptr)();
        std::lock_guard lock(mutex_);
        finishing_ = false;
        end_current(std::move(result));
        settled_.notify_all();
    });
}

void VersionItems::settle() {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [this] { return !finishing_; });
}

bool VersionItems::any_cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void VersionItems::end_current(jobs::ItemResult result) {
    if (result.outcome == jobs::ItemOutcome::cancelled) cancelled_ = true;
    context_.finish_item(std::move(result));
    if (!waiting_.has_value()) return;
    context_.begin_item(std::move(*waiting_));
    waiting_.reset();
    if (waiting_progress_.has_value()) context_.set_item_progress(*waiting_progress_);
    waiting_progress_.reset();
}

}  // namespace palomir::service::detail
