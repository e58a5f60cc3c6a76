/*
 * Turns C callbacks into stored entries and lets a test block until the ones it expects have
 * arrived. The two static callbacks cast their user data back to a log, copy the bytes and the
 * current thread's name, and hand an entry to record, which appends it and wakes the waiters. The
 * public wait functions differ only in the condition they pass to wait, which tests it against the
 * entries under the same mutex. Readers return copies, so a test can inspect a result while
 * callbacks go on adding entries.
 */
#include "call_log.hpp"

#include <pthread.h>

#include <algorithm>

namespace palomir::testing {
namespace {

// Linux limits a thread name to 16 bytes with its terminator, so 32 is ample. A failed lookup
// yields an empty name.
std::string this_thread_name() {
    char name[32] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return "";
    return name;
}

std::string copy_of(const std::uint8_t* bytes, std::size_t length) {
    // The pointer is not touched when the length is zero, so it may be null then.
    if (length == 0) return {};
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace

void CallLog::on_completion(void* log, std::uint64_t call, std::int32_t failed,
                            const std::uint8_t* bytes, std::size_t length) {
    static_cast<CallLog*>(log)->record(
        Entry{true, call, failed != 0, copy_of(bytes, length), this_thread_name()});
}

void CallLog::on_message(void* log, std::uint64_t call, const std::uint8_t* bytes,
                         std::size_t length) {
    static_cast<CallLog*>(log)->record(
        Entry{false, call, false, copy_of(bytes, length), this_thread_name()});
}

void CallLog::record(Entry entry) {
    // Notifying under the lock: a waiter that sees the entry may destroy the
    // log as soon as it returns, and must not find this thread still inside it.
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    changed_.notify_all();
}

template <typename Predicate>
bool CallLog::wait(Predicate done) const {
    std::unique_lock lock(mutex_);
    // The condition runs with the mutex held, so it must not call a locking method of the log.
    // When k_patience runs out, it is tested one last time and that result is returned.
    return changed_.wait_for(lock, k_patience, [&] { return done(entries_); });
}

bool CallLog::wait_for_completions(std::size_t count) const {
    return wait([count](const std::vector<Entry>& entries) {
        return static_cast<std::size_t>(std::ranges::count_if(
                   entries, [](const Entry& entry) { return entry.completion; })) >= count;
    });
}

bool CallLog::wait_for_completion(std::uint64_t call) const {
    return wait([call](const std::vector<Entry>& entries) {
        return std::ranges::any_of(
            entries, [call](const Entry& entry) { return entry.completion && entry.call == call; });
    });
}

bool CallLog::wait_for_messages(std::uint64_t call, std::size_t count) const {
    return wait([call, count](const std::vector<Entry>& entries) {
        return static_cast<std::size_t>(std::ranges::count_if(entries, [call](const Entry& entry) {
                   return !entry.completion && entry.call == call;
               })) >= count;
    });
}

std::vector<CallLog::Entry> CallLog::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<CallLog::Entry> CallLog::entries_of(std::uint64_t call) const {
    std::lock_guard lock(mutex_);
    std::vector<Entry> result;
    std::ranges::copy_if(entries_, std::back_inserter(result),
                         [call](const Entry& entry) { return entry.call == call; });
    return result;
}

std::size_t CallLog::completion_count() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::ranges::count_if(entries_, [](const Entry& entry) { return entry.completion; }));
}

std::optional<CallLog::Entry> CallLog::completion_of(std::uint64_t call) const {
    std::optional<Entry> found;
    // entries_of takes the lock and returns a copy, so mutex_ must not be held here.
    for (const Entry& entry : entries_of(call)) {
        if (!entry.completion) continue;
        // A second completion gives the same nullopt as none, so a value means exactly one.
        if (found) return std::nullopt;
        found = entry;
    }
    return found;
}

}  // namespace palomir::testing
