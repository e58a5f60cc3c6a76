#include "palomir/service/own_writes.hpp"

namespace palomir::service::detail {

void OwnWrites::note(const std::filesystem::path& path) { note(path, Clock::now()); }

void OwnWrites::note(const std::filesystem::path& path, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    std::filesystem::path normal = path.lexically_normal();
    const auto [entry, added] = noted_.insert_or_assign(normal, now);
    if (added) {
        order_.push_back(std::move(normal));
    }
    prune(now);
}

bool OwnWrites::take(const std::filesystem::path& path) { return take(path, Clock::now()); }

bool OwnWrites::take(const std::filesystem::path& path, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    prune(now);
    return noted_.erase(path.lexically_normal()) != 0;
}

void OwnWrites::prune(Clock::time_point now) {
    while (!order_.empty()) {
        const auto found = noted_.find(order_.front());
        if (found != noted_.end()) {
            const bool young = now - found->second <= k_lifetime;
            if (young && noted_.size() <= k_most_entries) {
                return;
            }
            noted_.erase(found);
        }
        order_.pop_front();
    }
}

}  // namespace palomir::service::detail
