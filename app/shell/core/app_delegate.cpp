/*
 * Passes files from the system to the application model, and keeps them while there is none. open
 * activates the application, then hands the files over or queues them; attach delivers the queue
 * in one call. All entry points expect the GUI thread.
 */
#include "palomir/shell/app_delegate.hpp"

#include <QCoreApplication>
#include <QThread>

#include "palomir/shell/app_model.hpp"

namespace palomir::shell {

namespace {

void assertGuiThread() {
    Q_ASSERT(QCoreApplication::instance() == nullptr ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
}

}  // namespace

AppDelegate::AppDelegate(std::function<void()> activate) : activate_(std::move(activate)) {}

void AppDelegate::open(std::vector<QUrl> files) {
    assertGuiThread();
    if (activate_) activate_();
    // Checked after activating, so an open without files still brings the application forward.
    if (files.empty()) return;
    if (app_) {
        app_->open(std::move(files));
        return;
    }
    waitingFiles_.insert(waitingFiles_.end(), files.begin(), files.end());
}

void AppDelegate::attach(AppModel& app) {
    assertGuiThread();
    app_ = &app;
    if (waitingFiles_.empty()) return;
    // The queue is emptied before the model sees the files, so they are delivered once.
    std::vector<QUrl> files = std::move(waitingFiles_);
    waitingFiles_.clear();
    app_->open(std::move(files));
}

void AppDelegate::terminate() {
    assertGuiThread();
    if (app_) app_->backend().stop();
}

}  // namespace palomir::shell
