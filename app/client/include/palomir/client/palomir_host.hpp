#pragma once

// The application's handle on the backend: creates the host through the C
// interface, turns unary methods into Calls and server-streaming methods into
// Streams, delivers frames, and closes the host for good with close() or its
// last release. Shared (std::shared_ptr); calls and streams may start on any
// thread; every backend callback runs on the host thread "palomir.host" and
// only copies bytes; decoding runs on "palomir.client"; tasks resume on the
// GUI thread.
//
// Cancelling a call's task runs the exactly-once cancel path: whichever of
// storing the backend's id and raising the cancellation comes second sends
// palomir_cancel. The task still gets the backend's answer (CANCELLED "the
// call was cancelled", or the answer of a call already running).

#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "palomir/client/backend_functions.hpp"
#include "palomir/client/call.hpp"
#include "palomir/client/client_queue.hpp"
#include "palomir/client/host_options.hpp"
#include "palomir/client/palomir_frame.hpp"
#include "palomir/client/pending_call.hpp"
#include "palomir/client/result.hpp"
#include "palomir/client/stream.hpp"
#include "palomir/client/wire.hpp"
#include "palomir/v1/edit_service.pb.h"

namespace palomir::client {

namespace detail {

// Logs a stream message that did not decode; it is dropped.
void logUnreadableMessage(std::string_view method);

inline constexpr std::string_view kApplyOperations = "palomir.v1.EditService/ApplyOperations";

}  // namespace detail

class PalomirHost : public std::enable_shared_from_this<PalomirHost> {
  public:
    using Options = PalomirHostOptions;
    // After each successful unary call, on "palomir.client": the method path,
    // and for ApplyOperations its request (null for every other method), valid
    // only during the call; it must not be kept.
    using Observer =
        std::function<void(std::string_view method, const palomir::v1::ApplyOperationsRequest*)>;

    // Refused creation: the backend's error (code 0 when it gave none).
    static Result<std::shared_ptr<PalomirHost>> create(const BackendFunctions& backend,
                                                       const Options& options,
                                                       Observer observer = {});
    ~PalomirHost();
    PalomirHost(const PalomirHost&) = delete;
    PalomirHost& operator=(const PalomirHost&) = delete;

    // A unary call of `method` ("palomir.v1.SystemService/GetInfo"); it is
    // sent when awaited.
    template <typename Response, typename Request>
    Call<Response> call(std::string method, const Request& request);

    // A server-streaming call, sent now. Messages are kept until read; the
    // stream ends with the call, with its error when it failed. A reader that
    // stops (cancels or drops the stream) cancels the call once. An unfinished
    // stream keeps the host alive.
    template <typename Response, typename Request>
    Stream<Response> stream(const std::string& method, const Request& request);

    // The frames, newest only; one reader at a time. Ends at close().
    Stream<PalomirFrame>& frameStream();

    // Destroys the backend host (waiting for every call to complete), then
    // ends the frame stream. Later calls and streams fail with hostClosed().
    // Idempotent; never from the host thread.
    void close();

    // Deletes the catalog package without a host; `home` (none stays none)
    // says where the catalog's caches lie.
    static Status deleteCatalog(const BackendFunctions& backend, const QUrl& package,
                                const std::optional<QUrl>& home);

  private:
    struct FrameDelivery;

    PalomirHost(const BackendFunctions& backend, palomir_host* host,
                std::unique_ptr<FrameDelivery> frames, Observer observer);

    void send(const std::shared_ptr<detail::PendingCall>& pending, const std::string& method,
              const std::string& request, bool streaming);
    void cancel(detail::PendingCall& pending);
    void cancelSent(std::uint64_t id);

    const BackendFunctions backend_;
    std::unique_ptr<FrameDelivery> frames_;
    const std::shared_ptr<const Observer> observer_;
    std::mutex handleMutex_;
    palomir_host* host_;
};

template <typename Response, typename Request>
Call<Response> PalomirHost::call(std::string method, const Request& request) {
    auto pending = std::make_shared<detail::PendingCall>();
    auto bytes = std::make_shared<const std::string>(encodeMessage(request));
    // Only ApplyOperations' request reaches the observer: the others carry
    // paths, names and tags.
    std::shared_ptr<const palomir::v1::ApplyOperationsRequest> observed;
    if constexpr (std::is_same_v<Request, palomir::v1::ApplyOperationsRequest>) {
        if (method == detail::kApplyOperations) {
            observed = std::make_shared<const palomir::v1::ApplyOperationsRequest>(request);
        }
    }
    auto self = shared_from_this();
    return Call<Response>(
        [self, pending, method = std::move(method), bytes,
         observed](CallCompletion<Response> complete) {
            pending->setCompletion([observer = self->observer_, method, observed,
                                    complete](detail::RawResult raw) {
                clientQueue().post([observer, method, observed, complete, raw = std::move(raw)] {
                    if (raw.transportError) {
                        complete(Result<Response>(*raw.transportError));
                        return;
                    }
                    if (raw.failed) {
                        complete(Result<Response>(PalomirError::fromBytes(raw.bytes)));
                        return;
                    }
                    std::optional<Response> response = decodeMessage<Response>(raw.bytes);
                    if (!response) {
                        complete(Result<Response>(
                            PalomirError(4, "the backend's response could not be read")));
                        return;
                    }
                    if (*observer) (*observer)(method, observed.get());
                    complete(Result<Response>(std::move(*response)));
                });
            });
            self->send(pending, method, *bytes, false);
        },
        [self, pending] { self->cancel(*pending); });
}

template <typename Response, typename Request>
Stream<Response> PalomirHost::stream(const std::string& method, const Request& request) {
    StreamPair<Response> pair = makeStream<Response>(StreamBuffer::unbounded());
    StreamSource<Response> source = pair.source;
    auto pending = std::make_shared<detail::PendingCall>([source, method](std::string bytes) {
        clientQueue().post([source, method, bytes = std::move(bytes)] {
            std::optional<Response> message = decodeMessage<Response>(bytes);
            if (!message) {
                detail::logUnreadableMessage(method);
                return;
            }
            source.push(std::move(*message));
        });
    });
    pending->setCompletion([source](detail::RawResult raw) {
        // Behind every message of the call on the same queue.
        clientQueue().post([source, raw = std::move(raw)] {
            if (raw.transportError) {
                source.finish(*raw.transportError);
            } else if (raw.failed) {
                source.finish(PalomirError::fromBytes(raw.bytes));
            } else {
                source.finish();
            }
        });
    });
    source.setOnCancel([self = shared_from_this(), pending] { self->cancel(*pending); });
    send(pending, method, encodeMessage(request), true);
    return std::move(pair.stream);
}

}  // namespace palomir::client
