#pragma once

// The server side of the event stream (palomir.v1.EventService/Subscribe): the
// table of subscriptions, the numbering and time stamps of events, and which
// subscription receives what.
//
// A subscription lives on one open streaming call, from a successful subscribe
// until the host cancels the call (unsubscribe) or stops (stop). Publishing
// sends at once, one SubscribeResponse per matching subscription, through the
// host's stream sink; nothing is buffered, so an event that no subscription
// asks for is dropped and takes no sequence number.
//
// Ownership: the sink is borrowed and must outlive the service.
// Threads: every operation runs on the host queue thread only; there is no
// lock. Publishers that learn of events on other threads post to the host
// queue first.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "palomir/foundation/error.hpp"
#include "palomir/service/host_types.hpp"
#include "palomir/service/stream_sink.hpp"

namespace palomir::v1 {
class SubscribeRequest;
class Event;
class Frame;
class Error;
class ThumbnailReady;
class JobUpdated;
class FileStatusChanged;
class DocumentCommitted;
class VersionsChanged;
class SidecarsNotWritten;
enum EventType : int;
enum HostState : int;
}  // namespace palomir::v1

namespace palomir::service {

class EventService {
  public:
    explicit EventService(detail::StreamSink& sink);

    EventService(const EventService&) = delete;
    EventService& operator=(const EventService&) = delete;

    // Checks `types` (not empty; no EVENT_TYPE_UNSPECIFIED, unknown value or
    // duplicate, the first bad entry deciding) and records the subscription of
    // `client` under `call`. A subscription that asks for host-state events
    // receives HOST_STATE_RUNNING before this returns, as its first message.
    // A second subscription on one call is a contract failure.
    Status subscribe(const v1::SubscribeRequest& request, CallId call, detail::ClientId client);

    // Frames and render failures reach only the subscriptions of the client
    // that opened the render session; a render failure whose error is
    // ERROR_CODE_CANCELLED is not an event and is dropped.
    void publish_frame_ready(const v1::Frame& frame, detail::ClientId client);
    void publish_render_failed(const std::string& session_id, const v1::Error& error,
                               detail::ClientId client);

    // Every subscription holding the kind receives these.
    void publish_thumbnail_ready(const v1::ThumbnailReady& payload);
    void publish_job_updated(const v1::JobUpdated& payload);
    void publish_file_status_changed(const v1::FileStatusChanged& payload);
    void publish_document_committed(const v1::DocumentCommitted& payload);
    void publish_versions_changed(const v1::VersionsChanged& payload);
    void publish_sidecars_not_written(const v1::SidecarsNotWritten& payload);

    // Removes the call's subscription; true when there was one.
    bool unsubscribe(CallId call);

    // Ends every subscription in ascending call order: one holding host-state
    // events first receives HOST_STATE_STOPPING, then its call completes
    // successfully with an empty payload. The table is empty afterwards.
    void stop();

  private:
    struct Subscription {
        std::set<v1::EventType> kinds;  // never empty, never EVENT_TYPE_UNSPECIFIED
        detail::ClientId client = 0;
    };

    // An envelope with the next sequence number and the current time; no payload.
    v1::Event make_event();
    void send_host_state(CallId call, v1::HostState state);

    // Sends one event per matching subscription, in ascending call order; `fill`
    // sets the payload of each fresh envelope. Without `only_client` every
    // client's subscriptions match.
    template <typename Fill>
    void publish(v1::EventType kind, std::optional<detail::ClientId> only_client, const Fill& fill);

    detail::StreamSink& sink_;
    std::uint64_t next_sequence_ = 1;
    std::map<CallId, Subscription> subscriptions_;
};

}  // namespace palomir::service
