#pragma once

// A file descriptor that closes itself on every way out of its scope.
//
// One owner at a time; any thread.

#include <utility>

namespace palomir {

class OwnedDescriptor {
  public:
    explicit OwnedDescriptor(int fd) : fd_(fd) {}
    ~OwnedDescriptor();
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    // Moving hands the descriptor over; the one moved from owns none.
    OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(other.release()) {}
    // Closes this one's own descriptor first.
    OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Hands the descriptor over without closing it.
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

}  // namespace palomir
