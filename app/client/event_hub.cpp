#include "palomir/client/event_hub.hpp"

#include <atomic>
#include <utility>
#include <vector>

#include "palomir/v1/event_service.pb.h"

namespace palomir::client {

struct EventHub::Listeners {
    std::mutex mutex;
    // Set by stop(): the reading task, which may still run its last turn,
    // then neither hands events nor finishes listeners taken after stop().
    std::atomic<bool> stopped = false;
    std::map<QUuid, StreamSource<palomir::v1::Event>> table;

    void hand(const palomir::v1::Event& event) {
        std::vector<StreamSource<palomir::v1::Event>> sources;
        {
            std::lock_guard lock(mutex);
            for (const auto& [id, source] : table) sources.push_back(source);
        }
        for (const auto& source : sources) source.push(event);
    }

    void finishAll() {
        std::map<QUuid, StreamSource<palomir::v1::Event>> taken;
        {
            std::lock_guard lock(mutex);
            taken.swap(table);
        }
        for (const auto& [id, source] : taken) source.finish();
    }
};

namespace {

constexpr const char* k_subscribe = "palomir.v1.EventService/Subscribe";

palomir::v1::SubscribeRequest everyEventType() {
    palomir::v1::SubscribeRequest request;
    for (int type = palomir::v1::EVENT_TYPE_HOST_STATE_CHANGED;
         type <= palomir::v1::EVENT_TYPE_VERSIONS_CHANGED; ++type) {
        request.add_types(static_cast<palomir::v1::EventType>(type));
    }
    return request;
}

Task<> readSubscription(Stream<palomir::v1::SubscribeResponse> subscription,
                        std::weak_ptr<EventHub::Listeners> weak) {
    for (;;) {
        Result<std::optional<palomir::v1::SubscribeResponse>> next = co_await subscription.next();
        if (!next.ok() || !next.value()) break;
        std::shared_ptr<EventHub::Listeners> listeners = weak.lock();
        if (listeners && !listeners->stopped) {
            // A response without an event gives the empty event.
            listeners->hand(next.value()->event());
        }
    }
    std::shared_ptr<EventHub::Listeners> listeners = weak.lock();
    if (listeners && !listeners->stopped) listeners->finishAll();
}

}  // namespace

EventHub::EventHub(const std::shared_ptr<PalomirHost>& host)
    : listeners_(std::make_shared<Listeners>()), scope_(std::make_unique<TaskScope>()) {
    Stream<palomir::v1::SubscribeResponse> subscription =
        host->stream<palomir::v1::SubscribeResponse>(k_subscribe, everyEventType());
    TaskHandle handle = scope_->start(readSubscription(std::move(subscription), listeners_));
    std::lock_guard lock(subscriptionMutex_);
    subscription_ = handle;
}

EventHub::~EventHub() { stop(); }

Stream<palomir::v1::Event> EventHub::events() {
    StreamPair<palomir::v1::Event> pair =
        makeStream<palomir::v1::Event>(StreamBuffer::newest(k_listener_buffer));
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
    std::optional<TaskHandle> subscription;
    {
        std::lock_guard lock(subscriptionMutex_);
        subscription = std::exchange(subscription_, std::nullopt);
    }
    listeners_->stopped = true;
    // Ends the reading task's wait, which cancels the server stream.
    if (subscription) subscription->cancel();
    listeners_->finishAll();
}

}  // namespace palomir::client
