#pragma once

// Sets TZ for the life of the object and restores it after, for tests of
// local dates and times.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace palomir::testing {

class PinnedTimeZone {
  public:
    explicit PinnedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~PinnedTimeZone() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    PinnedTimeZone(const PinnedTimeZone&) = delete;
    PinnedTimeZone& operator=(const PinnedTimeZone&) = delete;

  private:
    std::optional<std::string> previous_;
};

}  // namespace palomir::testing
