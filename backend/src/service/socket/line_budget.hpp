#pragma once

// The bounds of the lines a socket client sends, and the budget that all
// connections of one endpoint share for the long ones. Private to the
// socket's files.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

namespace palomir::service::detail {

inline constexpr std::size_t k_receive_chunk = 65536;
inline constexpr std::size_t k_longest_line = 67108864;  // 64 MiB
// Lines up to this size are read and handled without the line budget: each
// connection holds at most about this much at a time.
inline constexpr std::size_t k_line_without_budget = 65536;
// A line in progress may grow this far before its reader needs the room of a
// whole longest line from the line budget.
inline constexpr std::size_t k_pending_without_budget = 1048576;  // 1 MiB
// The room a line past k_pending_without_budget takes: it may grow to the
// longest line, and one more receive can arrive before it is measured.
inline constexpr std::size_t k_long_line_room = k_longest_line + k_receive_chunk;
// Shared by every connection of an endpoint: at most two long lines at once,
// and room beside them for lines of up to about 1 MiB, so that long lines
// never hold up short ones.
inline constexpr std::size_t k_long_lines_budget = 2 * k_long_line_room;
inline constexpr std::size_t k_line_budget = k_long_lines_budget + 32 * k_pending_without_budget;

// The bytes of lines that the connections of one endpoint are receiving and
// handling at once. Reading a line costs several times its size (the text,
// its JSON values, the request made of them), so however many clients send
// long lines, only so many are read at a time; the others wait, and while they
// wait their readers receive nothing more. A reader takes the room it needs
// at once and gives it back when its line has been handled, so no two readers
// can wait for each other. Its mutex, when taken, is the last lock held.
class LineBudget {
  public:
    // The room a reader holds; given back when destroyed.
    class Hold {
      public:
        Hold() = default;
        Hold(LineBudget* budget, std::size_t bytes, bool long_line)
            : budget_(budget), bytes_(bytes), long_line_(long_line) {}
        Hold(Hold&& other) noexcept
            : budget_(std::exchange(other.budget_, nullptr)),
              bytes_(other.bytes_),
              long_line_(other.long_line_) {}
        Hold& operator=(Hold&& other) noexcept {
            if (this != &other) {
                release();
                budget_ = std::exchange(other.budget_, nullptr);
                bytes_ = other.bytes_;
                long_line_ = other.long_line_;
            }
            return *this;
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { release(); }

        bool held() const { return budget_ != nullptr; }
        void release() {
            if (budget_ != nullptr) std::exchange(budget_, nullptr)->give_back(bytes_, long_line_);
        }

      private:
        LineBudget* budget_ = nullptr;
        std::size_t bytes_ = 0;
        bool long_line_ = false;
    };

    // Waits until `bytes` fit (a long line's also within the long lines'
    // share) and takes them; an empty hold when `abandoned` holds first.
    Hold take(std::size_t bytes, bool long_line, const std::atomic<bool>& abandoned);

    // Wakes the waiting readers to look at their `abandoned` flags again.
    void wake_all();

  private:
    void give_back(std::size_t bytes, bool long_line);

    std::mutex mutex_;
    std::condition_variable given_back_;
    std::size_t in_use_ = 0;       // guarded by mutex_
    std::size_t long_in_use_ = 0;  // guarded by mutex_
};

}  // namespace palomir::service::detail
