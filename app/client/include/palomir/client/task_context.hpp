#pragma once

// What every coroutine of the application carries: the stop source of the task
// it belongs to, and the link to the TaskScope that owns it, through which any
// thread queues a resumption onto the GUI thread.

#include <QObject>
#include <atomic>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace palomir::client {

class TaskScope;

namespace detail {

// The scope as other threads may reach it. The scope cuts the link first thing
// in its destructor; a resumption posted after that is dropped, and one posted
// before it is discarded with the scope's queued invocations.
class ScopeLink {
  public:
    explicit ScopeLink(QObject* scope) : scope_(scope) {}

    // Any thread: runs `work` on the scope's thread on a later turn of its
    // event loop, unless the scope is gone by then.
    void post(std::function<void()> work);
    void cut();

  private:
    std::mutex mutex_;
    QObject* scope_;
};

// One task started in a scope; its child coroutines share it.
struct TaskContext {
    explicit TaskContext(std::shared_ptr<ScopeLink> link) : link(std::move(link)) {}

    std::shared_ptr<ScopeLink> link;
    std::stop_source stop;
};

// The resumption of one suspended coroutine, armed while the awaiter that made
// it waits. Whoever resumes first wins; a resumption that finds the awaiter
// gone (its frame destroyed) does nothing.
class Wakeup {
  public:
    Wakeup(std::coroutine_handle<> handle, std::shared_ptr<ScopeLink> link)
        : state_(std::make_shared<State>(handle, std::move(link))) {}

    // Any thread: queue the resumption to the scope's thread (once).
    void post() const {
        if (state_->posted.exchange(true)) return;
        state_->link->post([state = state_] { resumeIfArmed(*state); });
    }
    // The scope's thread: resume now, unless already resumed or disarmed.
    void resumeNow() const { resumeIfArmed(*state_); }
    // The scope's thread: the awaiter is gone.
    void disarm() const { state_->armed = false; }

  private:
    struct State {
        State(std::coroutine_handle<> handle, std::shared_ptr<ScopeLink> link)
            : handle(handle), link(std::move(link)) {}
        std::coroutine_handle<> handle;
        std::shared_ptr<ScopeLink> link;
        std::atomic<bool> posted = false;
        bool armed = true;  // the scope's thread only
    };

    static void resumeIfArmed(State& state) {
        if (!state.armed) return;
        state.armed = false;
        state.handle.resume();
    }

    std::shared_ptr<State> state_;
};

// The promise part every coroutine type of the layer shares, so that awaiters
// find the task's context whatever coroutine awaits them.
struct PromiseBase {
    TaskContext* context = nullptr;
};

template <typename P>
concept LayerPromise = std::derived_from<P, PromiseBase>;

}  // namespace detail
}  // namespace palomir::client
