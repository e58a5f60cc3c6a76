#pragma once

// One call in flight, shared by the caller and, while the backend may still
// call back, by the backend (a reference handed over as the callbacks' user
// data). Its lock guards only the fields below and is never held together
// with the host's handle lock.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "palomir/client/palomir_error.hpp"

namespace palomir::client::detail {

// What the backend answered, still undecoded: the response bytes, or the
// Error bytes when `failed`; or the transport's own error.
struct RawResult {
    RawResult(bool failed, std::string bytes) : failed(failed), bytes(std::move(bytes)) {}
    explicit RawResult(PalomirError error) : failed(true), transportError(std::move(error)) {}

    bool failed;
    std::string bytes;
    std::optional<PalomirError> transportError;
};

class PendingCall {
  public:
    using Completion = std::function<void(RawResult)>;
    using MessageHandler = std::function<void(std::string)>;

    PendingCall() = default;
    explicit PendingCall(MessageHandler onMessage) : onMessage_(std::move(onMessage)) {}

    // Before the call is sent.
    void setCompletion(Completion completion) {
        std::lock_guard lock(mutex_);
        completion_ = std::move(completion);
    }

    // At most once takes effect: the completion is taken out under the lock
    // and run outside it.
    void complete(RawResult result) {
        Completion completion;
        {
            std::lock_guard lock(mutex_);
            completion = std::exchange(completion_, {});
        }
        if (completion) completion(std::move(result));
    }

    void message(std::string bytes) const {
        if (onMessage_) onMessage_(std::move(bytes));
    }

    // Stores the backend's id; true when the caller asked to cancel before it
    // was known, so the sender must cancel now.
    bool storeID(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        callID_ = id;
        return cancellationRequested_;
    }

    // Records the caller's cancellation; the id to cancel when it is known
    // already (else the sender cancels once it stores the id).
    std::optional<std::uint64_t> requestCancel() {
        std::lock_guard lock(mutex_);
        cancellationRequested_ = true;
        return callID_;
    }

  private:
    const MessageHandler onMessage_;
    std::mutex mutex_;
    Completion completion_;
    std::optional<std::uint64_t> callID_;
    bool cancellationRequested_ = false;
};

}  // namespace palomir::client::detail
