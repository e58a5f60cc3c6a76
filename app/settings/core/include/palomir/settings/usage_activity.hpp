#pragma once

// Whether the user is at the application now: the application is the active
// one and an input event (key, mouse, wheel, touch, tablet) reached it within
// the last 300 seconds of the clock. Watches every event of the application
// through an event filter. GUI thread only.

#include <QObject>
#include <chrono>
#include <functional>
#include <optional>

#include "palomir/client/clock.hpp"

namespace palomir::settings {

class UsageActivity : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::seconds kIdleLimit{300};

    // `applicationActive`: none reads the application's state.
    explicit UsageActivity(client::Clock& clock, std::function<bool()> applicationActive = {});
    ~UsageActivity() override;

    bool inUse() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    client::Clock& clock_;
    std::function<bool()> applicationActive_;
    std::optional<std::chrono::nanoseconds> lastInput_;
};

}  // namespace palomir::settings
