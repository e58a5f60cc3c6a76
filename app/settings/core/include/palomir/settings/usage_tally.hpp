#pragma once

// Counts how often the application uses each backend operation while the
// user shares usage statistics. The host's call observer hands over the
// method path of every successful call, and ApplyOperations' request; the
// tally turns them into short use names ("call.ApplyOperations",
// "adjust.exposure", "retouch.heal") and counts them until the statistics
// model takes the counts once a minute. `record` runs on whichever thread
// completes a call; `take` and `setRecording` on the GUI thread. The lock is
// held only for a few table operations, never while names are made.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/client/palomir_host.hpp"

namespace palomir::settings {

class UsageTally {
  public:
    using Counts = std::map<std::string, std::int64_t>;

    // The most names held between two takes.
    static constexpr std::size_t kNameLimit = 256;
    // The longest use name counted.
    static constexpr std::size_t kNameLength = 64;
    // The calls the statistics model makes itself every minute.
    static const std::vector<std::string>& ignoredNames();

    UsageTally() = default;
    UsageTally(const UsageTally&) = delete;
    UsageTally& operator=(const UsageTally&) = delete;

    // Counts one successful call while recording; `request` is ApplyOperations'
    // and is read during the call only. Any thread; never fails.
    void record(std::string_view method, const palomir::v1::ApplyOperationsRequest* request);
    // The use names of one call, filtered: the call name, then the sorted
    // distinct kinds of an ApplyOperations request's operations. Pure.
    static std::vector<std::string> useNames(std::string_view method,
                                             const palomir::v1::ApplyOperationsRequest* request);

    // The counts since the last take; the table is left empty.
    Counts take();
    // Turning recording off also drops the counts not yet taken.
    void setRecording(bool recording);

    // The host's observer, recording into `tally` for as long as the host
    // lives.
    static client::PalomirHost::Observer observer(std::shared_ptr<UsageTally> tally);

  private:
    struct State {
        bool recording = false;
        Counts uses;
    };

    std::mutex mutex_;
    State state_;
};

}  // namespace palomir::settings
