#pragma once

// The backend's events, handed to any number of listeners. The hub opens one
// Subscribe of every event type when it is made and reads it off the GUI
// thread, on the queue that decodes the host's messages, where it also fills
// the listeners' buffers; each listener gets a stream that keeps its newest
// 256 unread events, read on the GUI thread.
// Once the subscription has ended (stop(), the hub's destruction, or the end
// of the server stream, whose error goes nowhere) it stays ended: every
// listener then present is finished, and a listener taken later receives
// nothing and does not end by itself (its reader's scope ends the wait).
//
// Made, used and destroyed on any thread. The listener lock and the
// subscription lock are never held together, and neither is held while
// streams are fed or finished.

#include <QUuid>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "palomir/client/palomir_host.hpp"
#include "palomir/client/stream.hpp"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/event_service.pb.h"

namespace palomir::client {

class EventHub {
  public:
    // Events a listener keeps unread; older ones are dropped for newer.
    static constexpr std::size_t kListenerBuffer = 256;

    // Opens the subscription now; the hub does not keep the host.
    explicit EventHub(const std::shared_ptr<PalomirHost>& host);
    ~EventHub();
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    Stream<palomir::v1::Event> events();
    // Ends the subscription and every listener stream. Idempotent.
    void stop();

    // The listener table, shared weakly with the subscription's receiver and
    // with each listener's termination hook.
    struct Listeners;

  private:
    std::shared_ptr<Listeners> listeners_;
    std::mutex subscriptionMutex_;
    // The forwarded Subscribe stream until stop(); dropping it cancels the
    // server call.
    std::optional<Stream<palomir::v1::SubscribeResponse>> subscription_;
};

}  // namespace palomir::client
