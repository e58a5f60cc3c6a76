/*
 * Carries API calls from start() to one completion. start() stores a record in the calls map and
 * posts run() to the serial host queue; run() checks the method, its access and its kind, then
 * calls the handler. The call ends at once with a result, or stays in the map as an open stream or
 * a deferred reply until complete() takes it out. Frames, job updates and late replies from
 * elsewhere come back through the same queue, so they run in series with the calls. The
 * constructor wires the services together with callbacks, and shut_down_services() stops them
 * before the queue stops.
 */
#include "palomir/service/host_state.hpp"

#include <fmt/format.h>

#include "palomir/ai/network_self_test.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/foundation/log.hpp"
#include "palomir/foundation/temporary_files.hpp"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/job_service.pb.h"
#include "palomir/v1/render.pb.h"

namespace palomir::service {
namespace {

Error cancelled_error() { return Error(ErrorCode::cancelled, "the call was cancelled"); }

// The host's models folder; an installation is kept only once its network
// reproduces the upstream output on the downloaded weights.
std::shared_ptr<ai::ModelStore> make_model_store(std::filesystem::path folder, bool read_only) {
    // Without a folder the store pointer stays null, so code that uses the store has to test for
    // it, as the constructor does before it removes stale models.
    if (folder.empty()) return nullptr;
    auto store = std::make_shared<ai::ModelStore>(std::move(folder), read_only);
    store->set_network_check(ai::network_self_test(ai::carried_self_test_directory()));
    return store;
}

}  // namespace

// The callbacks given to the services capture this and reach other members through it, among them
// the queue at the end of the list. None of them may run before the member it uses is constructed.
// The model store has to exist before the engine holder, the AI service and the system service,
// which all receive it.
HostState::HostState(HostMode mode, HostOptions options, const HostRegistrations& register_first)
    : mode(mode),
      read_only(options.read_only),
      events(*this),
      models(make_model_store(std::move(options.models_directory), options.models_read_only)),
      engine_holder(options.kernel_library, options.baked_results_directory, models,
                    options.memory),
      job_runner([this](const jobs::JobStatus& status,
                        std::span<const jobs::ItemResult> items) { job_updated(status, items); },
                 jobs::JobRunnerOptions{.update_interval = 100}),
      catalog_service(
          options.thumbnail_cache, options.thumbnail_cache_budget, options.library_folder,
          engine_holder, sessions, job_runner,
          [this](std::function<void()> task) { queue.post(std::move(task)); },
          [this](const v1::ThumbnailReady& payload) { events.publish_thumbnail_ready(payload); },
          [this](const v1::FileStatusChanged& payload) {
              events.publish_file_status_changed(payload);
          },
          [this](const v1::VersionsChanged& payload) { events.publish_versions_changed(payload); },
          [this](catalog::VersionId version, const catalog::Commit& commit,
                 document::HistoryKind kind, const document::Attribution& attribution) {
              version_commits.committed(version, commit, kind, attribution);
          }),
      job_service(job_runner, catalog_service),
      version_commits(
          sessions, [this] { return catalog_service.current_catalog(); },
          [this](const v1::DocumentCommitted& payload) {
              events.publish_document_committed(payload);
              // A new revision changes what the photo's sidecar holds.
              if (const std::optional<std::int64_t> id =
                      detail::version_id_of(payload.version_id());
                  id.has_value()) {
                  catalog_service.queue_sidecar_write(catalog::VersionId(*id));
              }
          }),
      edit_service(catalog_service, version_commits),
      lut_service(catalog_service),
      lens_profile_service(catalog_service),
      mask_image_service(catalog_service),
      preset_service(catalog_service, edit_service),
      render_service(
          engine_holder, sessions, catalog_service, version_commits,
          [this](std::string session_id, engine::RenderFrame frame) {
              // The frame is moved into a task, so deliver_frame() runs on the host queue and not
              // on whichever thread reports the frame. Failures take the same route, which keeps
              // both in the order they were posted.
              post([this, session_id = std::move(session_id), frame = std::move(frame)] {
                  deliver_frame(session_id, frame);
              });
          },
          [this](std::string session_id, Error error) {
              post([this, session_id = std::move(session_id), error = std::move(error)] {
                  deliver_failure(session_id, error);
              });
          }),
      ai_service(detail::AiService::Options{.store = models,
                                            .model_source = std::move(options.model_source),
                                            .on_model_installed =
                                                [this] { post([this] { model_installed(); }); },
                                            .catalogue = ai::model_catalogue(),
                                            .carried_models = ai::carried_models_directory()},
                 engine_holder, catalog_service, render_service),
      system(catalog_service, engine_holder, models),
      merge_service(catalog_service, engine_holder),
      export_service(catalog_service, engine_holder),
      socket_directory(std::move(options.socket_directory)),
      temporary_folders(std::move(options.temporary_folders)),
      queue("palomir.host") {
    catalog_service.set_sidecar_refusals([this](const v1::SidecarsNotWritten& payload) {
        events.publish_sidecars_not_written(payload);
    });
    // Leftovers of ended processes are removed before this process sets its own journal in the
    // same folders. An empty list turns off both steps.
    if (!temporary_folders.empty()) {
        const std::size_t removed = remove_temporary_files_of_ended_processes(temporary_folders);
        if (removed != 0) {
            log::write(log::Category::host, log::Level::notice,
                       fmt::format("removed {} temporary files that ended processes left", removed),
                       log::Privacy::public_data);
        }
        set_temporary_file_journal(temporary_folders);
    }
    // This tests the host's own read_only option. The store has a separate one, models_read_only,
    // which it received when it was made.
    if (models && !read_only) {
        const std::uint64_t freed =
            models->remove_stale(ai::model_catalogue(), ai::retired_model_ids());
        if (freed != 0) {
            log::write(log::Category::ai, log::Level::notice,
                       fmt::format("removed {} bytes of models the registry no longer has", freed),
                       log::Privacy::public_data);
        }
    }
    // Names the callback registers are marked as kept, so when register_methods() comes to the
    // same name, the registry skips it and the callback's handler stays. With the order reversed,
    // the callback's registration would fail the registry's check that a method is registered
    // once.
    if (register_first) {
        register_first(*this);
        registry.keep_registered();
    }
    register_methods();
}

HostState::~HostState() = default;

// A unary call may leave on_message empty, but a streaming call may not. The record goes into the
// map before the task is posted, because run() checks that it finds one. The call can already have
// completed by the time the caller receives the id, so the completion handler must not depend on
// the caller having stored it.
CallId HostState::start(detail::ClientId client, std::string_view method, std::string_view request,
                        MessageHandler on_message, CompletionHandler on_completion,
                        detail::MethodKind kind) {
    PALOMIR_CHECK(static_cast<bool>(on_completion), "a call has a completion handler");
    PALOMIR_CHECK(kind == detail::MethodKind::unary || static_cast<bool>(on_message),
                  "a streaming call has a message handler");
    const CallId call = next_call_id.fetch_add(1);
    auto record = std::make_shared<detail::CallRecord>();
    record->client = client;
    record->on_message = std::move(on_message);
    record->on_completion = std::move(on_completion);
    {
        std::lock_guard lock(calls_mutex);
        calls.emplace(call, std::move(record));
    }
    // The method and request are copied into strings, since the caller's views may no longer be
    // valid when the queue reaches the task.
    queue.post([this, call, method = std::string(method), request = std::string(request), kind] {
        run(call, method, request, kind);
    });
    return call;
}

// The lock covers the lookup only. The shared pointer keeps the record alive for its holder even
// after complete() has taken it out of the map; null means the call has ended or never existed.
std::shared_ptr<detail::CallRecord> HostState::find_call(CallId call) {
    std::lock_guard lock(calls_mutex);
    const auto found = calls.find(call);
    return found == calls.end() ? nullptr : found->second;
}

// The order of the tests decides which error a caller sees. Access comes before kind: a write
// method called with the wrong kind on a read-only host gets read_only_host, not invalid_argument.
void HostState::run(CallId call, const std::string& method, const std::string& request,
                    detail::MethodKind kind) {
    const std::shared_ptr<detail::CallRecord> record = find_call(call);
    PALOMIR_CHECK(record != nullptr, "a call stays registered until it completes");
    // A call cancelled while it waited in the queue ends here without reaching a handler. The
    // end_cancelled() task that cancel() posted then finds no record and does nothing.
    if (stopping || record->stop_source.stop_requested()) {
        complete(call, cancelled_error());
        return;
    }
    // Client 0 is the application itself. Its in-process methods are found before the registry and
    // before the read-only test, so they also run on a read-only host. For other clients such a
    // name goes straight to the registry.
    if (record->client == 0) {
        if (const auto own = in_process_methods.find(method); own != in_process_methods.end()) {
            if (kind != detail::MethodKind::unary) {
                complete(call, invalid_argument("method", "the method is a unary method",
                                                method + ": the method is a unary method"));
                return;
            }
            complete(call, own->second(request));
            return;
        }
    }
    const detail::Method* found = registry.find(method);
    if (found == nullptr) {
        complete(call, Error(ErrorCode::not_found, "the host has no method " + method)
                           .with_detail("entity", "method")
                           .with_detail("id", method));
        return;
    }
    if (read_only && found->access == v1::METHOD_ACCESS_WRITE) {
        complete(call, Error(ErrorCode::read_only_host,
                             "the host is read-only: " + method + " changes the catalog")
                           .with_detail("method", method));
        return;
    }
    // The socket's clients are held to what the application allows them, and
    // to what each restricted its own connection to, here in the host.
    if (record->client != 0 && reads_only(record->client) &&
        found->access == v1::METHOD_ACCESS_WRITE) {
        complete(call, Error(ErrorCode::read_only_host,
                             "agents may only read: " + method + " changes the catalog")
                           .with_detail("method", method));
        return;
    }
    // There are two kinds, so a mismatch tells which one the method has: a caller that asked for a
    // stream has named a unary method, and the reverse.
    if (kind != found->kind) {
        const std::string reason = kind == detail::MethodKind::server_streaming
                                       ? "the method is a unary method"
                                       : "the method is a streaming method";
        complete(call, invalid_argument("method", reason, method + ": " + reason));
        return;
    }
    // Valid only while the handler is on the stack, for checks such as client_keeps_files(). It
    // returns to 0 before complete() runs the caller's code. Work that a handler posts for later
    // can't read its client from here and has to carry it along.
    current_client_ = record->client;
    if (found->unary_handler) {
        Result<std::string> result = found->unary_handler(request);
        current_client_ = 0;
        complete(call, std::move(result));
        return;
    }
    // Set before the handler runs, because the handler may send its first message at once and
    // send() requires an open stream. A unary method with a call handler leaves it false and
    // answers through reply_to().
    record->open_stream = kind == detail::MethodKind::server_streaming;
    Status status = found->call_handler(request, call);
    current_client_ = 0;
    // An ok status leaves the call registered: a stream goes on, and a deferred call waits for its
    // reply. On an error the call ends here, and a reply that the handler had already arranged is
    // dropped when it arrives.
    if (!status.ok()) {
        record->open_stream = false;
        complete(call, std::move(status).error());
    }
}

void HostState::send(CallId call, const google::protobuf::Message& message) {
    const std::shared_ptr<detail::CallRecord> record = find_call(call);
    PALOMIR_CHECK(record != nullptr && record->open_stream,
                  "stream messages are sent only on open streams");
    const Result<std::string> bytes = serialize_message(message);
    PALOMIR_CHECK(bytes.ok(), "stream messages are far below the protobuf size limit");
    record->on_message(call, *bytes);
}

// Taking the record out of the map is what makes completion happen once: a second attempt finds no
// entry and fails the check. Inside the completion handler the call is already gone, so cancelling
// it there has no effect.
void HostState::complete(CallId call, Result<std::string> result) {
    std::shared_ptr<detail::CallRecord> record;
    {
        std::lock_guard lock(calls_mutex);
        auto node = calls.extract(call);
        PALOMIR_CHECK(!node.empty(), "a call completes once");
        record = std::move(node.mapped());
    }
    // Called after the lock is released, so the handler can start another call, which takes
    // calls_mutex itself.
    record->on_completion(call, result);
}

// The stop request takes effect at once, so work that holds the call's token can see it while a
// handler is still running. Ending the call goes through the queue, in series with run(). An
// unknown or completed id is ignored.
void HostState::cancel(CallId call) {
    const std::shared_ptr<detail::CallRecord> record = find_call(call);
    if (record == nullptr) return;
    record->stop_source.request_stop();
    queue.post([this, call] { end_cancelled(call); });
}

void HostState::end_cancelled(CallId call) {
    const std::shared_ptr<detail::CallRecord> record = find_call(call);
    if (record == nullptr) return;
    if (record->open_stream) {
        // Unsubscribing comes before complete(), because a message sent to this call once its
        // record is gone would fail the check in send().
        const bool ended = events.unsubscribe(call);
        PALOMIR_CHECK(ended, "every open stream is an event subscription");
        record->open_stream = false;
        complete(call, cancelled_error());
    } else if (record->awaiting_reply) {
        complete(call, cancelled_error());
    }
}

// For handlers that return before their result is ready. The returned function posts the result,
// so the call completes on the host queue whichever thread replies. It captures this and must not
// be called after the host is destroyed.
HostState::Reply HostState::reply_to(CallId call) {
    const std::shared_ptr<detail::CallRecord> record = find_call(call);
    PALOMIR_CHECK(record != nullptr, "a call that starts its work has not completed");
    // Lets end_cancelled() complete the call without waiting for the work to finish.
    record->awaiting_reply = true;
    return [this, call](Result<std::string> result) {
        post([this, call, result = std::move(result)]() mutable {
            // A call already ended (cancelled, or answered) drops a late reply.
            if (find_call(call) != nullptr) complete(call, std::move(result));
        });
    };
}

// The token shares ownership of the stop state, so work may go on polling it after the call has
// completed and its record is gone.
std::stop_token HostState::cancellation_of(CallId call) {
    const std::shared_ptr<detail::CallRecord> record = find_call(call);
    PALOMIR_CHECK(record != nullptr, "a call that starts its work has not completed");
    return record->stop_source.get_token();
}

void HostState::post(SerialQueue::Task task) { queue.post(std::move(task)); }

// With a frame handler set, the application gets the surfaces directly along with the serialized
// metadata, and the frame event is published as well. Other clients get the event only, which
// carries no surface.
void HostState::hand_frame(detail::ClientId client, const v1::Frame& metadata, Surface* picture,
                           Surface* clipping) {
    if (client == 0 && frame_handler) {
        const Result<std::string> bytes = serialize_message(metadata);
        PALOMIR_CHECK(bytes.ok(), "frame metadata is far below the protobuf size limit");
        frame_handler(*bytes, picture, clipping);
    }
    events.publish_frame_ready(metadata, client);
}

void HostState::shut_down_services() {
    // The services that own threads and open work (socket endpoint, render
    // sessions, merge previews, the catalog with its jobs, the job runner, the
    // engine) stop here, before the queue stops, as they are added.
    stop_socket_endpoint();
    render_service.close_all_sessions();
    // Every accepted preview answers before the catalog goes: each sees the
    // stop and ends early, and its reply reaches the host queue before the
    // queue stops.
    merge_service.stop();
    // It cancels and waits for the catalog's own jobs.
    catalog_service.release_catalog();
    // After the catalog is released (it cancels and waits for its own jobs) and
    // before the engine stops: a job still queued is cancelled unrun, the running
    // one is asked to stop and waited for.
    job_runner.stop();
    // Last: jobs and sessions may have used it until here.
    engine_holder.stop();
}

void HostState::job_updated(const jobs::JobStatus& status,
                            std::span<const jobs::ItemResult> items) {
    // The job's own callback has written its row by now, so a client that
    // reads the job on this event finds what the event says.
    v1::JobUpdated payload;
    *payload.mutable_job() = detail::job_message(status);
    for (const jobs::ItemResult& item : items) {
        *payload.add_new_items() = detail::item_result_message(item);
    }
    // The payload was built before posting because items is a view of the caller's memory and may
    // be invalid by the time the task runs.
    queue.post([this, payload = std::move(payload)] { events.publish_job_updated(payload); });
}

// The flag is set before the streams end, so a subscription still waiting in the queue is
// completed as cancelled by run() and opens no new stream.
void HostState::close_streams() {
    stopping = true;
    events.stop();
}

}  // namespace palomir::service
