#pragma once

// The host's state: the call table, the services, the method registry and the
// host queue "palomir.host". Built by the host's constructor on the creating
// thread; from then on calls enter through start() from any thread and run on
// the queue, where everything but the call table is touched.
//
// Members are declared in construction order; a member refers only to members
// above it. The queue is the last member: it is built after every service and
// destroyed first.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "palomir/ai/model_store.hpp"
#include "palomir/foundation/serial_queue.hpp"
#include "palomir/jobs/job_runner.hpp"
#include "palomir/service/ai_service.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/service/edit_service.hpp"
#include "palomir/service/engine_holder.hpp"
#include "palomir/service/event_service.hpp"
#include "palomir/service/export_service.hpp"
#include "palomir/service/host_types.hpp"
#include "palomir/service/job_service.hpp"
#include "palomir/service/lens_profile_service.hpp"
#include "palomir/service/lut_service.hpp"
#include "palomir/service/mask_image_service.hpp"
#include "palomir/service/merge_service.hpp"
#include "palomir/service/method_registry.hpp"
#include "palomir/service/preset_service.hpp"
#include "palomir/service/render_service.hpp"
#include "palomir/service/session_registry.hpp"
#include "palomir/service/socket_endpoint.hpp"
#include "palomir/service/stream_sink.hpp"
#include "palomir/service/system_service.hpp"
#include "palomir/service/version_commits.hpp"

namespace palomir::service {

namespace detail {

// What the application allows the clients of the catalog's socket. The
// default limits nothing; the application's own calls (client 0) are never
// limited. Host queue only.
struct AgentAccess {
    // Socket clients' WRITE calls answer READ_ONLY_HOST.
    bool read_only = false;
    // Socket clients' exports must land in this folder; none: anywhere.
    std::optional<std::filesystem::path> export_root;
};

// A method only the application reaches: from the request bytes to the
// response bytes.
using InProcessMethod = std::function<Result<std::string>(std::string_view)>;

// One call in progress, shared by the call table and by code working on it, so
// removing it from the table never frees it under a user.
struct CallRecord {
    ClientId client = 0;
    MessageHandler on_message;
    CompletionHandler on_completion;
    std::stop_source stop_source;
    bool open_stream = false;     // host queue only
    bool awaiting_reply = false;  // host queue only
};

}  // namespace detail

class HostState final : public detail::StreamSink {
  public:
    // A deferred call's answer: the serialized response or an error, from any
    // thread, at most once (later answers are dropped).
    using Reply = std::function<void(Result<std::string>)>;

    HostState(HostMode mode, HostOptions options, const HostRegistrations& register_first = {});
    ~HostState();

    // Any thread. Records the call and posts its run; returns its id.
    CallId start(detail::ClientId client, std::string_view method, std::string_view request,
                 MessageHandler on_message, CompletionHandler on_completion,
                 detail::MethodKind kind);

    // Any thread. Ends the call with CANCELLED unless it has completed.
    void cancel(CallId call);

    // Host queue only.
    void send(CallId call, const google::protobuf::Message& message) override;
    void complete(CallId call, Result<std::string> result) override;

    // Host queue only, from a deferred handler while its call runs.
    Reply reply_to(CallId call);
    std::stop_token cancellation_of(CallId call);

    // Any thread: runs `task` on the host queue.
    void post(SerialQueue::Task task);

    // Host queue only: hands a frame of `client`'s render session to the
    // application's frame handler (client 0 with a handler installed) and
    // publishes it as a FrameReady event to that client's subscriptions.
    void hand_frame(detail::ClientId client, const v1::Frame& metadata, Surface* picture,
                    Surface* clipping);

    // The two shutdown tasks of Host::stop, run on the host queue.
    void shut_down_services();
    void close_streams();

    // Host queue only. Opens the catalog of the request (a read-only host
    // creates none) and serves it on its socket; without its socket no
    // catalog stays open.
    Result<v1::OpenCatalogResponse> open_catalog(const v1::OpenCatalogRequest& request);
    // Host queue only. Stops serving the catalog, then closes it.
    Result<v1::CloseCatalogResponse> close_catalog();

    // Host queue only. Serves the open catalog on a socket of its own in
    // socket_directory, announced in the package's "host.json", after stopping
    // the endpoint there was; without a socket directory nothing is served.
    // The socket's clients may use every method but OpenCatalog and
    // CloseCatalog. On failure no endpoint is left.
    Status start_socket_endpoint(const std::filesystem::path& catalog_package,
                                 std::string_view catalog_id);
    // Host queue only. Stops the endpoint, if there is one, and waits until its
    // connections have ended and their calls are cancelled.
    void stop_socket_endpoint();
    // The endpoint's view of this host: socket clients' calls run like the C
    // interface's, under their connection's client id.
    detail::SocketEndpoint::Callbacks socket_callbacks();

    // The call's client while its handler runs; 0 between handlers.
    detail::ClientId current_client() const { return current_client_; }

    // Host queue only: whether `client` may only read: the host is
    // read-only, or a socket client while agents may only read or after its
    // connection restricted itself to reading.
    bool reads_only(detail::ClientId client) const;
    // Host queue only: whether the running call's client may only read.
    bool client_reads_only() const { return reads_only(current_client_); }
    // Host queue only: the folder the running call's exports must land in;
    // none for the application and while agents may export anywhere. For a
    // connection that restricted itself it is the deeper of its own folder and
    // the application's; when neither lies in the other, a path that nothing
    // lies in (check_export_root refuses every destination for it).
    std::optional<std::filesystem::path> client_export_root() const;

    // Host queue only: a socket client may remove photos from the catalog but
    // never delete files from disk (the Agents tab offers no such grant), so
    // its request naming a folder to delete files below is refused whole.
    Status client_keeps_files(std::string_view delete_files_below) const;

    const HostMode mode;
    const bool read_only;
    detail::MethodRegistry registry;
    EventService events;
    // The open render sessions (host queue only).
    detail::SessionRegistry sessions;
    // The downloaded models; none without a models directory. Shared with the
    // services that load, install and list models.
    std::shared_ptr<ai::ModelStore> models;
    // The engine, made when a request first renders; stopped last.
    detail::EngineHolder engine_holder;
    // Runs every long job, one at a time; announces on its own queue.
    jobs::JobRunner job_runner;
    // The open catalog and its jobs (host queue only).
    detail::CatalogService catalog_service;
    // The recorded jobs and their live states.
    detail::JobService job_service;
    // Reports every stored revision to the clients and the sessions.
    detail::VersionCommits version_commits;
    // Edit documents under expected-revision checks.
    detail::EditService edit_service;
    // The catalog's lookup tables, lens profiles and mask pictures.
    detail::LutService lut_service;
    detail::LensProfileService lens_profile_service;
    detail::MaskImageService mask_image_service;
    // Presets and preset files.
    detail::PresetService preset_service;
    // The render sessions; their frames and failures come back through post.
    detail::RenderService render_service;
    // Models: listing, installing, removing; masks and precomputed results.
    detail::AiService ai_service;
    detail::SystemService system;
    // Merge finding, previews on a thread of its own, and merge jobs.
    detail::MergeService merge_service;
    // Export settings, StartExport and export presets.
    detail::ExportService export_service;
    FrameHandler frame_handler;  // host queue only
    const std::filesystem::path socket_directory;
    const std::filesystem::path temporary_folders;
    std::unique_ptr<detail::SocketEndpoint> endpoint;  // host queue only
    // Kept across catalogs until the application sets it again.
    detail::AgentAccess agent_access;  // host queue only
    // What socket clients restricted their own connections to, by client;
    // dropped when the connection ends (host queue only).
    std::map<detail::ClientId, detail::AgentAccess> connection_access;
    // Methods of the application alone, by path, looked up before the
    // registry for client 0 only; a socket call never reaches them.
    std::map<std::string, detail::InProcessMethod, std::less<>> in_process_methods;

    std::mutex calls_mutex;
    std::map<CallId, std::shared_ptr<detail::CallRecord>> calls;  // guarded by calls_mutex
    std::atomic<CallId> next_call_id{1};
    std::atomic<detail::ClientId> next_client_id{1};
    std::atomic<std::uint32_t> socket_connections{0};
    bool stopping = false;  // host queue only
    bool stopped = false;   // the stopping thread only

    SerialQueue queue;

    // Host queue only: what a newly installed model changes, rendered again:
    // every open session and the thumbnails that stood in for a model.
    void model_installed();

  private:
    void run(CallId call, const std::string& method, const std::string& request,
             detail::MethodKind kind);
    void end_cancelled(CallId call);
    std::shared_ptr<detail::CallRecord> find_call(CallId call);
    void register_methods();
    // The preset, lookup table, lens profile and mask picture methods.
    void register_library_methods();
    // The removal, folder, virtual copy and renaming methods.
    void register_folder_methods();
    // GetThumbnail, GetStorage and ClearStorage.
    void register_storage_methods();
    void register_render_methods();
    // FindMerges, PreviewMerge, StartMerge and GetMerge.
    void register_merge_methods();
    // ListModels, InstallModels, RemoveModels, ComputeMask and
    // PrecomputeBakedResults (host_model_methods.cpp).
    void register_model_methods();
    // StartExport and the export-preset methods.
    void register_export_methods();
    // "palomir.host.AgentAccess/Set" (host_agent_access.cpp).
    void register_in_process_methods();
    // "palomir.host.AgentAccess/Restrict", for socket clients
    // (host_agent_access.cpp).
    void register_agent_access_methods();
    // Host queue only: a session's frame or render failure, for the client
    // whose session it is; dropped when the session is gone.
    void deliver_frame(const std::string& session_id, const engine::RenderFrame& frame);
    void deliver_failure(const std::string& session_id, const Error& error);
    // StartImport and the catalog settings methods (host_catalog_import.cpp).
    void register_catalog_import_methods();
    // The job runner's observer, on the runner's queue "palomir.jobs.updates".
    void job_updated(const jobs::JobStatus& status, std::span<const jobs::ItemResult> items);

    detail::ClientId current_client_ = 0;
};

}  // namespace palomir::service
