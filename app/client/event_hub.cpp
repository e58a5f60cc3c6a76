#include "palomir/client/event_hub.hpp"

#include <utility>
#include <vector>

namespace palomir::client {

struct EventHub::Listeners {
    std::mutex mutex;
    // Set by stop(), under the lock: a subscription message still being
    // handed out then reaches no listener taken afterwards, and the end of
    // the subscription finishes none of them.
    bool stopped = false;
    std::map<QUuid, StreamSource<palomir::v1::Event>> table;

    void hand(const palomir::v1::Event& event) {
        std::vector<StreamSource<palomir::v1::Event>> sources;
        {
            std::lock_guard lock(mutex);
            if (stopped) return;
            for (const auto& [id, source] : table) sources.push_back(source);
        }
        for (const auto& source : sources) source.push(event);
    }

    // The subscription's end (normal or failed, which is the same here).
    void end() { finishAll(false); }
    void stop() { finishAll(true); }

  private:
    void finishAll(bool stopping) {
        std::map<QUuid, StreamSource<palomir::v1::Event>> taken;
        {
            std::lock_guard lock(mutex);
            if (stopping) {
                stopped = true;
            } else if (stopped) {
                return;
            }
            taken.swap(table);
        }
        for (const auto& [id, source] : taken) source.finish();
    }
};

namespace {

constexpr const char* kSubscribe = "palomir.v1.EventService/Subscribe";

palomir::v1::SubscribeRequest everyEventType() {
    palomir::v1::SubscribeRequest request;
    for (int type = palomir::v1::EVENT_TYPE_HOST_STATE_CHANGED;
         type <= palomir::v1::EVENT_TYPE_SIDECARS_NOT_WRITTEN; ++type) {
        request.add_types(static_cast<palomir::v1::EventType>(type));
    }
    return request;
}

}  // namespace

EventHub::EventHub(const std::shared_ptr<PalomirHost>& host)
    : listeners_(std::make_shared<Listeners>()) {
    Stream<palomir::v1::SubscribeResponse> subscription =
        host->stream<palomir::v1::SubscribeResponse>(kSubscribe, everyEventType());
    // Read where the host's messages are decoded, in their order, so that the
    // listeners' buffers fill while the GUI thread is busy. The receiver holds
    // the hub's table only weakly: messages after the hub is gone are dropped.
    const std::weak_ptr<Listeners> weak = listeners_;
    subscription.forward(StreamReceiver<palomir::v1::SubscribeResponse>(
        [weak](const palomir::v1::SubscribeResponse& response) {
            // A response without an event gives the empty event.
            if (std::shared_ptr<Listeners> listeners = weak.lock())
                listeners->hand(response.event());
        },
        [weak](const std::optional<PalomirError>&) {
            if (std::shared_ptr<Listeners> listeners = weak.lock()) listeners->end();
        }));
    std::lock_guard lock(subscriptionMutex_);
    subscription_.emplace(std::move(subscription));
}

EventHub::~EventHub() { stop(); }

Stream<palomir::v1::Event> EventHub::events() {
    StreamPair<palomir::v1::Event> pair =
        makeStream<palomir::v1::Event>(StreamBuffer::newest(kListenerBuffer));
    const QUuid id = QUuid::createUuid();
    pair.source.setOnCancel([weak = std::weak_ptr<Listeners>(listeners_), id] {
        if (std::shared_ptr<Listeners> listeners = weak.lock()) {
            std::lock_guard lock(listeners->mutex);
            listeners->table.erase(id);
        }
    });
    {
        std::lock_guard lock(listeners_->mutex);
        listeners_->table.emplace(id, pair.source);
    }
    return std::move(pair.stream);
}

void EventHub::stop() {
    std::optional<Stream<palomir::v1::SubscribeResponse>> subscription;
    {
        std::lock_guard lock(subscriptionMutex_);
        subscription = std::exchange(subscription_, std::nullopt);
    }
    // Dropping the stream cancels the server call (once, unless it ended).
    subscription.reset();
    listeners_->stop();
}

}  // namespace palomir::client
