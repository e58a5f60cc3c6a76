/*
 * Owns one backend host and carries calls, stream messages and frames between it and the client.
 * send() gives the backend a reference to the pending call on the heap, which keeps the call alive
 * until onCompletion takes the reference back. Frames pass through FrameDelivery into a stream
 * that holds only the newest. handleMutex_ guards the host handle: close() swaps it for null,
 * after which new calls complete at once with the closed error.
 */
#include "palomir/client/palomir_host.hpp"

#include <QLoggingCategory>
#include <utility>

namespace palomir::client {
namespace {

Q_LOGGING_CATEGORY(transport, "palomir.client")

std::string copyBytes(const std::uint8_t* bytes, std::size_t length) {
    if (bytes == nullptr || length == 0) return {};
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

// The backend's reference to a call, as user data.
using Reference = std::shared_ptr<detail::PendingCall>;

// Takes over the reference made in send() and deletes it on return. It must therefore run once per
// call, with no onMessage() after it.
void onCompletion(void* user, std::uint64_t, std::int32_t failed, const std::uint8_t* bytes,
                  std::size_t length) {
    const std::unique_ptr<Reference> reference(static_cast<Reference*>(user));
    (*reference)->complete(detail::RawResult(failed != 0, copyBytes(bytes, length)));
}

// Only borrows the reference, since more messages and the completion may follow.
void onMessage(void* user, std::uint64_t, const std::uint8_t* bytes, std::size_t length) {
    (*static_cast<Reference*>(user))->message(copyBytes(bytes, length));
}

}  // namespace

namespace detail {

void logUnreadableMessage(std::string_view method) {
    qCWarning(transport) << "a stream message of"
                         << QByteArray(method.data(), static_cast<qsizetype>(method.size()))
                         << "could not be read and was dropped";
}

}  // namespace detail

struct PalomirHost::FrameDelivery {
    FrameDelivery() : frames(makeStream<PalomirFrame>(StreamBuffer::newestOnly())) {}

    // On the host thread; the surfaces are lent for the callback only.
    static void onFrame(void* user, const std::uint8_t* bytes, std::size_t length,
                        palomir_surface* picture, palomir_surface*) {
        auto& delivery = *static_cast<FrameDelivery*>(user);
        if (picture == nullptr) {
            qCWarning(transport) << "a frame without a picture was dropped";
            return;
        }
        std::optional<palomir::v1::Frame> metadata =
            decodeMessage<palomir::v1::Frame>(copyBytes(bytes, length));
        if (!metadata) {
            qCWarning(transport) << "a frame whose description could not be read was dropped";
            return;
        }
        // Numbers start at 1 and count the frames that reach the stream. A frame dropped above
        // leaves no gap, while one replaced before it was read does.
        std::uint64_t number = 0;
        {
            std::lock_guard lock(delivery.mutex);
            number = ++delivery.delivered;
        }
        // A frame still waiting is replaced, and its surface use ends with it.
        delivery.frames.source.push(
            PalomirFrame(std::move(*metadata), number, std::make_shared<SurfaceUse>(picture)));
    }

    StreamPair<PalomirFrame> frames;
    std::mutex mutex;
    std::uint64_t delivered = 0;
};

Result<std::shared_ptr<PalomirHost>> PalomirHost::create(const BackendFunctions& backend,
                                                         const Options& options,
                                                         Observer observer) {
    auto frames = std::make_unique<FrameDelivery>();
    std::uint8_t* error = nullptr;
    std::size_t errorLength = 0;
    palomir_host* host = withCOptions(options, [&](const palomir_host_options* record) {
        return backend.hostCreate(record, &error, &errorLength);
    });
    if (host == nullptr) {
        // Decoded before the buffer goes back to the backend, because fromBytes() reads from it.
        PalomirError failure = PalomirError::fromBytes(error, errorLength);
        backend.free(error);
        return failure;
    }
    std::shared_ptr<PalomirHost> created(
        new PalomirHost(backend, host, std::move(frames), std::move(observer)));
    // The delivery outlives every frame callback: the host goes first.
    backend.setFrameHandler(host, &FrameDelivery::onFrame, created->frames_.get());
    return created;
}

PalomirHost::PalomirHost(const BackendFunctions& backend, palomir_host* host,
                         std::unique_ptr<FrameDelivery> frames, Observer observer)
    : backend_(backend),
      frames_(std::move(frames)),
      observer_(std::make_shared<const Observer>(std::move(observer))),
      host_(host) {}

PalomirHost::~PalomirHost() { close(); }

Stream<PalomirFrame>& PalomirHost::frameStream() { return frames_->frames.stream; }

void PalomirHost::close() {
    palomir_host* host = nullptr;
    {
        std::lock_guard lock(handleMutex_);
        // Only the caller that gets the handle goes on to destroy the host, so a second close(),
        // such as the destructor's, returns early.
        host = std::exchange(host_, nullptr);
    }
    if (host == nullptr) return;
    // Outside the lock, so callers that find the handle closed are not held up.
    backend_.hostDestroy(host);
    // Comes after hostDestroy() because frame callbacks push into this source until the host is
    // gone.
    frames_->frames.source.finish();
}

void PalomirHost::send(const std::shared_ptr<detail::PendingCall>& pending,
                       const std::string& method, const std::string& request, bool streaming) {
    std::optional<std::uint64_t> id;
    {
        // Held through the backend call, so close() cannot take the handle and destroy the host in
        // the middle of it.
        std::lock_guard lock(handleMutex_);
        if (host_ != nullptr) {
            // Made only when there is a host to take it; onCompletion() deletes it.
            auto* reference = new Reference(pending);
            const auto* data = reinterpret_cast<const std::uint8_t*>(request.data());
            id = streaming ? backend_.callStream(host_, method.c_str(), data, request.size(),
                                                 &onMessage, &onCompletion, reference)
                           : backend_.call(host_, method.c_str(), data, request.size(),
                                           &onCompletion, reference);
        }
    }
    // No ID means the host was closed and no callback will come, so the call has to be completed
    // here or its caller would go on waiting.
    if (!id) {
        pending->complete(detail::RawResult(PalomirError::hostClosed()));
        return;
    }
    // A cancel can arrive before the ID is known, when cancel() has nothing to send. storeID()
    // reports it, and it is sent now.
    if (pending->storeID(*id)) cancelSent(*id);
}

void PalomirHost::cancel(detail::PendingCall& pending) {
    if (const std::optional<std::uint64_t> id = pending.requestCancel()) cancelSent(*id);
}

void PalomirHost::cancelSent(std::uint64_t id) {
    std::lock_guard lock(handleMutex_);
    // Once the host is closed there is nothing left to cancel.
    if (host_ != nullptr) backend_.cancel(host_, id);
}

// Needs no open host: the backend gets options in which only the home is set. An empty Status
// means success.
Status PalomirHost::deleteCatalog(const BackendFunctions& backend, const QUrl& package,
                                  const std::optional<QUrl>& home) {
    Options options;
    options.home = home;
    // Percent escapes are resolved, so "%20" becomes a space. The named variable keeps the bytes
    // behind constData() alive during the call.
    const QByteArray path = package.path(QUrl::FullyDecoded).toUtf8();
    std::uint8_t* error = nullptr;
    std::size_t errorLength = 0;
    const bool deleted = withCOptions(options, [&](const palomir_host_options* record) {
        return backend.deleteCatalog(record, path.constData(), &error, &errorLength);
    });
    if (deleted) return {};
    PalomirError failure = PalomirError::fromBytes(error, errorLength);
    backend.free(error);
    return failure;
}

}  // namespace palomir::client
