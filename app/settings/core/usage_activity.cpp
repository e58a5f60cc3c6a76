/*
 * Tells whether the application is in use: active, and with input less than kIdleLimit ago. An
 * event filter on the application object stamps input events with the clock, and inUse compares
 * that stamp with the same clock.
 */
#include "palomir/settings/usage_activity.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputEvent>

namespace palomir::settings {

UsageActivity::UsageActivity(client::Clock& clock, std::function<bool()> applicationActive)
    : clock_(clock), applicationActive_(std::move(applicationActive)) {
    // The default test needs a QGuiApplication; under a plain QCoreApplication, or none, it
    // reports inactive.
    if (!applicationActive_) {
        applicationActive_ = [] {
            return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
                   QGuiApplication::applicationState() == Qt::ApplicationActive;
        };
    }
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

UsageActivity::~UsageActivity() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool UsageActivity::inUse() const {
    // An inactive application never counts, however recent the input.
    if (!applicationActive_()) return false;
    // Before the first input the answer is false, and an age of exactly kIdleLimit no longer
    // counts.
    return lastInput_ && clock_.now() - *lastInput_ < kIdleLimit;
}

bool UsageActivity::eventFilter(QObject* watched, QEvent* event) {
    // Only the kinds QInputEvent stands for; the event is never taken.
    if (event->isInputEvent()) lastInput_ = clock_.now();
    return QObject::eventFilter(watched, event);
}

}  // namespace palomir::settings
