#pragma once

// What a host's callbacks delivered, in the order they ran: the C callbacks
// below take a CallLog* as their user data. Tests wait on the log for the
// callbacks they expect, with generous limits that only a hung host reaches.
//
// The callbacks may run on any thread; everything here is guarded by one lock.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace palomir::testing {

// A wait that only a host that stopped answering exceeds.
inline constexpr std::chrono::seconds k_patience{60};

class CallLog {
  public:
    struct Entry {
        bool completion = false;  // else a stream message
        std::uint64_t call = 0;
        bool failed = false;
        std::string bytes;
        std::string thread;  // the name of the thread the callback ran on
    };

    // palomir_completion_fn and palomir_message_fn with a CallLog* as user data.
    static void on_completion(void* log, std::uint64_t call, std::int32_t failed,
                              const std::uint8_t* bytes, std::size_t length);
    static void on_message(void* log, std::uint64_t call, const std::uint8_t* bytes,
                           std::size_t length);

    // True once `count` completions in all have arrived; false after k_patience.
    bool wait_for_completions(std::size_t count) const;
    // True once the call has completed.
    bool wait_for_completion(std::uint64_t call) const;
    // True once the call has received `count` stream messages.
    bool wait_for_messages(std::uint64_t call, std::size_t count) const;

    std::vector<Entry> entries() const;
    // The entries of one call, in order.
    std::vector<Entry> entries_of(std::uint64_t call) const;
    std::size_t completion_count() const;
    // The call's completion when it has exactly one.
    std::optional<Entry> completion_of(std::uint64_t call) const;

  private:
    void record(Entry entry);
    template <typename Predicate>
    bool wait(Predicate done) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Entry> entries_;
};

}  // namespace palomir::testing
