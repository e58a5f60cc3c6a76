#include "palomir/client/task.hpp"

#include <QMetaObject>
#include <QThread>

namespace palomir::client {
namespace detail {

void ScopeLink::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (scope_ == nullptr) return;
    QMetaObject::invokeMethod(scope_, std::move(work), Qt::QueuedConnection);
}

void ScopeLink::cut() {
    std::lock_guard lock(mutex_);
    scope_ = nullptr;
}

}  // namespace detail

TaskScope::TaskScope() : link_(std::make_shared<detail::ScopeLink>(this)) {}

TaskScope::~TaskScope() {
    assert(QThread::currentThread() == thread());
    // Other threads can no longer queue anything here; what they queued before
    // goes with this object's posted invocations.
    link_->cut();
    for (auto& [id, running] : running_) running->context.stop.request_stop();
    // Destroying a suspended frame destroys its awaiters, which disarm their
    // resumptions and drop their cancel hooks.
    auto running = std::move(running_);
    for (auto& [id, task] : running) task->frame.destroy();
}

void TaskScope::cancelAll() {
    for (auto& [id, running] : running_) running->context.stop.request_stop();
}

void TaskScope::queueStart(std::uint64_t id) {
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            const auto found = running_.find(id);
            if (found != running_.end()) found->second->frame.resume();
        },
        Qt::QueuedConnection);
}

void TaskScope::finish(std::uint64_t id) {
    const auto found = running_.find(id);
    if (found == running_.end()) return;
    *found->second->finished = true;
    // The finished frame is still suspended inside its final step: it is
    // destroyed once that step has returned.
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            const auto finished = running_.find(id);
            if (finished == running_.end()) return;
            std::unique_ptr<Running> running = std::move(finished->second);
            running_.erase(finished);
            running->frame.destroy();
        },
        Qt::QueuedConnection);
}

}  // namespace palomir::client
