/*
 * Fills in the default folders of a host and forwards the public calls to its State, where the
 * work is done. Calls are started and cancelled on the State directly, while the frame handler and
 * the shutdown steps are posted to its queue. stop() takes the host down in a fixed order:
 * services, open streams, then the queue itself. The destructor calls it too, so an explicit stop
 * is optional.
 */
#include "palomir/service/host.hpp"

#include <cstdlib>
#include <future>
#include <system_error>

#include "palomir/foundation/check.hpp"
#include "palomir/foundation/log.hpp"
#include "palomir/foundation/temporary_files.hpp"
#include "palomir/service/host_state.hpp"

namespace palomir::service {
namespace {

// `path` without a trailing separator, lexically normal.
std::filesystem::path normal_folder(const std::filesystem::path& path) {
    std::filesystem::path normal = path.lexically_normal();
    // A normalized "/home/user/" keeps its slash and has an empty filename, so its parent is
    // "/home/user". The root "/" has no relative part and is left alone.
    if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
    return normal;
}

// Whether `home` is this user's own home, $HOME: only there do the XDG
// variables say where this user keeps caches and data.
bool is_own_home(const std::filesystem::path& home) {
    const char* own = std::getenv("HOME");
    if (own == nullptr || *own == '\0') return false;
    // Comparing the text first also settles the case of a home that does not exist on disk, for
    // which equivalent() reports an error.
    if (normal_folder(home) == normal_folder(own)) return true;
    std::error_code error;
    // Catches two spellings of one folder, such as a symbolic link to it. With the error code
    // passed, a file system failure counts as "not the same" and does not throw.
    return std::filesystem::equivalent(home, own, error) && !error;
}

// $XDG_<kind>_HOME when `home` is the user's own and the variable holds an
// absolute path, else home/<fallback>.
std::filesystem::path xdg_folder(const char* variable, const std::filesystem::path& home,
                                 bool own_home, const std::filesystem::path& fallback) {
    if (const char* value = std::getenv(variable); own_home && value != nullptr) {
        std::filesystem::path folder(value);
        // A relative or empty value falls through to the fallback, as if the variable were unset.
        if (folder.is_absolute()) return folder;
    }
    return home / fallback;
}

}  // namespace

// Replaces only the folders left empty. With home "/home/user" and no usable XDG variables,
// thumbnails go to "/home/user/.cache/Palomir/thumbnails" and models to
// "/home/user/.local/share/Palomir/Models".
HostOptions with_home_defaults(HostOptions options, const std::filesystem::path& home) {
    const bool own_home = is_own_home(home);
    const std::filesystem::path caches =
        xdg_folder("XDG_CACHE_HOME", home, own_home, ".cache") / "Palomir";
    const std::filesystem::path data =
        xdg_folder("XDG_DATA_HOME", home, own_home, std::filesystem::path(".local") / "share") /
        "Palomir";
    if (options.thumbnail_cache.empty()) options.thumbnail_cache = caches / "thumbnails";
    if (options.baked_results_directory.empty()) options.baked_results_directory = caches / "baked";
    if (options.models_directory.empty()) options.models_directory = data / "Models";
    if (options.temporary_folders.empty()) options.temporary_folders = data / "Temporary Folders";
    return options;
}

Host::Host(HostMode mode, HostOptions options) : Host(mode, std::move(options), {}) {}

Host::Host(HostMode mode, HostOptions options, const Registrations& register_first)
    : state_(std::make_unique<State>(mode, std::move(options), register_first)) {
    log::write(log::Category::host, log::Level::notice, "host started", log::Privacy::public_data);
}

Host::~Host() { stop(); }

CallId Host::call(std::string_view method, std::string_view request,
                  CompletionHandler on_completion) {
    return state_->start(0, method, request, MessageHandler(), std::move(on_completion),
                         detail::MethodKind::unary);
}

CallId Host::call_stream(std::string_view method, std::string_view request,
                         MessageHandler on_message, CompletionHandler on_completion) {
    return state_->start(0, method, request, std::move(on_message), std::move(on_completion),
                         detail::MethodKind::server_streaming);
}

void Host::cancel(CallId call) { state_->cancel(call); }

void Host::set_frame_handler(FrameHandler handler) {
    // The handler is set by a task on the queue, so it may not yet be in place when this method
    // returns. The lambda is mutable because it moves the handler out of its own capture.
    state_->post([state = state_.get(), handler = std::move(handler)]() mutable {
        state->frame_handler = std::move(handler);
    });
}

void Host::stop() {
    State& state = *state_;
    if (state.stopped) return;
    // On the queue's own thread the wait below would block the very task it waits for.
    PALOMIR_CHECK(!state_->queue.is_queue_thread(), "a host is not stopped from its own handlers");

    std::promise<void> services_down;
    state.post([&state, &services_down] {
        state.shut_down_services();
        services_down.set_value();
    });
    // Also keeps this frame alive until the task has used `services_down`, which it captured by
    // reference.
    services_down.get_future().wait();

    // Posted only after the wait, so streams close once the services are down. The check below
    // expects the calls still open to be completed by this task.
    state.post([&state] { state.close_streams(); });
    state.queue.stop();
    state.stopped = true;
    {
        std::lock_guard lock(state.calls_mutex);
        PALOMIR_CHECK(state_->calls.empty(), "every call completes before the host stops");
    }
    // The journal setting is not part of this host's state, so it is cleared here, but only by a
    // host that had a temporary folder.
    if (!state.temporary_folders.empty()) set_temporary_file_journal({});
    log::write(log::Category::host, log::Level::notice, "host stopped", log::Privacy::public_data);
}

}  // namespace palomir::service
