/*
 * Keeps a table of event subscriptions, keyed by call, and sends events to the matching ones
 * through the stream sink. The public publish methods each wrap a payload and pass it to the
 * shared publish(), which picks the subscriptions by kind and, for some events, by client. Host
 * state events skip that selection and go to one call: on subscribing and again when the service
 * stops. Sequence numbers come from one counter shared by all subscriptions.
 */
#include "palomir/service/event_service.hpp"

#include <google/protobuf/timestamp.pb.h>

#include <chrono>
#include <cstdint>
#include <utility>

#include "palomir/foundation/check.hpp"
#include "palomir/v1/error.pb.h"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/event_service.pb.h"

namespace palomir::service {
namespace {

// The highest kind a subscription may name; the kinds are 1 to this, dense.
constexpr std::uint32_t last_event_type = v1::EVENT_TYPE_SIDECARS_NOT_WRITTEN;

// The reason is used twice: alone as the field's problem, and within the full message.
Error invalid_types(const std::string& reason) {
    return invalid_argument("types", reason, "invalid event subscription: types " + reason);
}

// The kinds a request names, or the error of its first bad entry.
Result<std::set<v1::EventType>> requested_kinds(const v1::SubscribeRequest& request) {
    // An empty list is refused and not read as a wish for all kinds, so a subscription in the
    // table names at least one.
    if (request.types().empty()) return invalid_types("must not be empty");
    std::set<v1::EventType> kinds;
    // Entries arrive as plain integers, since an open protobuf enum can carry numbers the schema
    // does not define; the cast further down happens only after the range check.
    for (const int value : request.types()) {
        if (value == v1::EVENT_TYPE_UNSPECIFIED) {
            return invalid_types("must not contain EVENT_TYPE_UNSPECIFIED");
        }
        // Compared as unsigned, a negative value counts as too large.
        if (static_cast<std::uint32_t>(value) > last_event_type) {
            // For example, -1 turns into 4294967295 and ends up here; the detail still reports the
            // value as it was sent.
            return invalid_types("must not contain unknown values")
                .with_detail("value", std::int64_t{value});
        }
        // insert() reports false in `second` when the kind is already in the set, so a list naming
        // one kind twice is refused at its second mention.
        if (!kinds.insert(static_cast<v1::EventType>(value)).second) {
            return invalid_types("must not contain duplicates");
        }
    }
    return kinds;
}

// Wall-clock time at microsecond resolution, split so that `nanos` is never
// negative (seconds rounded towards minus infinity).
void set_time_now(google::protobuf::Timestamp& time) {
    using namespace std::chrono;
    // Flooring, unlike a cast, also rounds down before 1970: 1.5 microseconds before the epoch
    // becomes -2 microseconds, giving seconds = -1 and nanos = 999,998,000.
    const auto now = floor<microseconds>(system_clock::now());
    const auto whole_seconds = floor<seconds>(now);
    time.set_seconds(whole_seconds.time_since_epoch().count());
    // The remainder is 0 to 999,999 microseconds, so the product is at most 999,999,000 and fits
    // 32 bits.
    time.set_nanos(static_cast<std::int32_t>((now - whole_seconds).count() * 1000));
}

}  // namespace

EventService::EventService(detail::StreamSink& sink) : sink_(sink) {}

// Builds a new event for each matching subscription, so two subscribers told of the same change
// get different sequence numbers, and one subscriber can see gaps where numbers went to others.
// `fill` may run several times or not at all, so it has to copy its payload and not move from it.
template <typename Fill>
void EventService::publish(v1::EventType kind, std::optional<detail::ClientId> only_client,
                           const Fill& fill) {
    for (const auto& [call, subscription] : subscriptions_) {
        if (!subscription.kinds.contains(kind)) continue;
        // The test is whether a client was given, not whether its id is nonzero: client 0
        // restricts the event just as any other id does, and only nullopt reaches every client.
        if (only_client && subscription.client != *only_client) continue;
        v1::SubscribeResponse response;
        *response.mutable_event() = make_event();
        fill(*response.mutable_event());
        sink_.send(call, response);
    }
}

Status EventService::subscribe(const v1::SubscribeRequest& request, CallId call,
                               detail::ClientId client) {
    // Validation is complete before the table is touched, so a refused request leaves no
    // subscription behind.
    Result<std::set<v1::EventType>> kinds = requested_kinds(request);
    if (!kinds.ok()) return std::move(kinds).error();

    PALOMIR_CHECK(!subscriptions_.contains(call), "a call has at most one subscription");
    // Read before the next statement moves the set out of `kinds`.
    const bool wants_host_state = kinds->contains(v1::EVENT_TYPE_HOST_STATE_CHANGED);
    subscriptions_.emplace(call, Subscription{std::move(kinds).value(), client});
    // A new subscriber learns the current state at once and need not wait for a change.
    if (wants_host_state) send_host_state(call, v1::HOST_STATE_RUNNING);
    return {};
}

// Goes only to the subscriptions of the client passed in, as do render failures; the other publish
// methods address all clients.
void EventService::publish_frame_ready(const v1::Frame& frame, detail::ClientId client) {
    publish(v1::EVENT_TYPE_FRAME_READY, client,
            [&](v1::Event& event) { *event.mutable_frame_ready()->mutable_frame() = frame; });
}

void EventService::publish_render_failed(const std::string& session_id, const v1::Error& error,
                                         detail::ClientId client) {
    // A cancelled render was superseded or abandoned on purpose; it is no failure.
    if (error.code() == v1::ERROR_CODE_CANCELLED) return;
    publish(v1::EVENT_TYPE_RENDER_FAILED, client, [&](v1::Event& event) {
        v1::RenderFailed& failed = *event.mutable_render_failed();
        failed.set_session_id(session_id);
        *failed.mutable_error() = error;
    });
}

void EventService::publish_thumbnail_ready(const v1::ThumbnailReady& payload) {
    publish(v1::EVENT_TYPE_THUMBNAIL_READY, std::nullopt,
            [&](v1::Event& event) { *event.mutable_thumbnail_ready() = payload; });
}

void EventService::publish_job_updated(const v1::JobUpdated& payload) {
    publish(v1::EVENT_TYPE_JOB_UPDATED, std::nullopt,
            [&](v1::Event& event) { *event.mutable_job_updated() = payload; });
}

void EventService::publish_file_status_changed(const v1::FileStatusChanged& payload) {
    publish(v1::EVENT_TYPE_FILE_STATUS_CHANGED, std::nullopt,
            [&](v1::Event& event) { *event.mutable_file_status_changed() = payload; });
}

void EventService::publish_document_committed(const v1::DocumentCommitted& payload) {
    publish(v1::EVENT_TYPE_DOCUMENT_COMMITTED, std::nullopt,
            [&](v1::Event& event) { *event.mutable_document_committed() = payload; });
}

void EventService::publish_sidecars_not_written(const v1::SidecarsNotWritten& payload) {
    publish(v1::EVENT_TYPE_SIDECARS_NOT_WRITTEN, std::nullopt,
            [&](v1::Event& event) { *event.mutable_sidecars_not_written() = payload; });
}

void EventService::publish_versions_changed(const v1::VersionsChanged& payload) {
    publish(v1::EVENT_TYPE_VERSIONS_CHANGED, std::nullopt,
            [&](v1::Event& event) { *event.mutable_versions_changed() = payload; });
}

// False means the call had no subscription, which is also the answer once stop() has emptied the
// table.
bool EventService::unsubscribe(CallId call) { return subscriptions_.erase(call) > 0; }

void EventService::stop() {
    // Taken out of the table first: completing a call hands control to its
    // completion handler, and the table must already be empty by then.
    std::map<CallId, Subscription> ending = std::exchange(subscriptions_, {});
    for (const auto& [call, subscription] : ending) {
        // The last state has to go out before complete(), which ends the call's stream.
        if (subscription.kinds.contains(v1::EVENT_TYPE_HOST_STATE_CHANGED)) {
            send_host_state(call, v1::HOST_STATE_STOPPING);
        }
        sink_.complete(call, std::string());
    }
}

// Takes the next number on every call, so it is called only for an event that is about to be sent.
v1::Event EventService::make_event() {
    v1::Event event;
    event.set_sequence(next_sequence_++);
    set_time_now(*event.mutable_time());
    return event;
}

void EventService::send_host_state(CallId call, v1::HostState state) {
    v1::SubscribeResponse response;
    *response.mutable_event() = make_event();
    response.mutable_event()->mutable_host_state_changed()->set_state(state);
    sink_.send(call, response);
}

}  // namespace palomir::service
