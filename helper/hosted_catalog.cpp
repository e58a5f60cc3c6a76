/*
 * Hosts a catalog inside the helper's own process by driving the backend library through its C
 * interface. The folders are worked out and checked first; opening then creates a host from them,
 * sets the agents' limits and only then opens the catalog. Each request after the host's creation
 * takes one path: a protobuf message is serialized, handed to the backend with a callback, and the
 * calling thread blocks until that callback delivers the answer or an encoded error. Failures come
 * back as error values, except during teardown, where the result of closing is dropped.
 */
#include "palomir/helper/hosted_catalog.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "palomir/host/agent_access.pb.h"
#include "palomir/palomir_backend.h"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/error.pb.h"
#include "palomir/v1/system_service.pb.h"
#include "palomir/wire/api_error.hpp"

namespace palomir::helper {
namespace {

namespace fs = std::filesystem;

constexpr mode_t k_socket_folder_mode = 0700;

Error folder_error(const fs::path& folder, std::string reason) {
    return Error(ErrorCode::file_write_failed, "the folder of the catalog sockets cannot be used")
        .with_detail("path", folder.string())
        .with_detail("reason", std::move(reason));
}

// An unset, empty or relative value counts as absent. The path is tidied as text only, so
// "/run/a/../b" becomes "/run/b" without links being resolved.
std::optional<fs::path> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    fs::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path.lexically_normal();
}

// As the application makes and checks it: the backend refuses any other.
Status check_socket_folder(const fs::path& folder) {
    // Only the last folder is made; a missing parent ends in an error. The mode given to mkdir is
    // narrowed by the umask (0277 would leave 0500), so chmod sets it again, or the check below
    // would refuse the new folder. A folder that already exists keeps its mode and is only
    // checked.
    if (::mkdir(folder.c_str(), k_socket_folder_mode) == 0) {
        ::chmod(folder.c_str(), k_socket_folder_mode);
    } else if (errno != EEXIST) {
        return folder_error(folder, std::system_category().message(errno));
    }
    struct stat status {};
    // lstat looks at the entry itself; stat would follow a link and the next test could never see
    // one.
    if (::lstat(folder.c_str(), &status) != 0) {
        return folder_error(folder, std::system_category().message(errno));
    }
    if (S_ISLNK(status.st_mode)) return folder_error(folder, "it is a symbolic link");
    if (!S_ISDIR(status.st_mode)) return folder_error(folder, "it is not a folder");
    if (status.st_uid != ::geteuid()) return folder_error(folder, "it belongs to another user");
    // The mask takes in the set-id and sticky bits too, so 01700 is refused just as 0755 is.
    if ((status.st_mode & 07777) != k_socket_folder_mode) {
        return folder_error(folder, "its permissions are not 0700");
    }
    return {};
}

// One call through the C interface, waited for.
struct Waiter {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool failed = false;
    std::string bytes;
};

// Notifies with the lock still held: the waiter cannot see `finished` and destroy the Waiter
// before the notification is made. The bytes are copied, and hold an encoded error when `failed`
// is not zero, else the response.
void completed(void* user_data, std::uint64_t, std::int32_t failed, const std::uint8_t* bytes,
               std::size_t length) {
    auto* waiter = static_cast<Waiter*>(user_data);
    std::lock_guard lock(waiter->mutex);
    waiter->failed = failed != 0;
    waiter->bytes.assign(reinterpret_cast<const char*>(bytes), length);
    waiter->finished = true;
    waiter->done.notify_all();
}

Error decoded_error(std::string_view bytes) {
    v1::Error message;
    if (!message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        return Error(ErrorCode::internal, "the backend's error could not be read");
    }
    return wire::error_from_message(message);
}

}  // namespace

// HOME is checked first, so a failure there leaves no socket folder behind.
Result<HostFolders> host_folders(const fs::path& program) {
    const std::optional<fs::path> home = absolute_variable("HOME");
    if (!home) return Error(ErrorCode::invalid_argument, "HOME is not an absolute path");
    HostFolders folders;
    folders.home = *home;
    if (const std::optional<fs::path> runtime = absolute_variable("XDG_RUNTIME_DIR")) {
        folders.sockets = *runtime / "palomir";
    } else {
        std::error_code error;
        fs::path temporary = fs::temp_directory_path(error);
        if (error) temporary = "/tmp";
        // The temporary folder is shared between users, so the user id keeps their folders apart:
        // user 1000 gets "/tmp/palomir-1000".
        folders.sockets = temporary / ("palomir-" + std::to_string(::geteuid()));
    }
    if (Status usable = check_socket_folder(folders.sockets); !usable.ok()) {
        return std::move(usable).error();
    }
    // For "/opt/x/libexec/palomir/helper" this gives "/opt/x/lib/palomir/libpalomir_kernels.so".
    const fs::path kernels =
        (program.parent_path() / "../../lib/palomir/libpalomir_kernels.so").lexically_normal();
    std::error_code ignored;
    if (fs::is_regular_file(kernels, ignored)) folders.kernel_library = kernels;
    return folders;
}

HostedCatalog::HostedCatalog(palomir_host* host) : host_(host) {}

Result<std::unique_ptr<HostedCatalog>> HostedCatalog::open(const HostFolders& folders,
                                                           const SessionOptions& options) {
    // These strings own the characters that the options point to, so they must live until the host
    // is created.
    const std::string kernels = folders.kernel_library.string();
    const std::string home = folders.home.string();
    const std::string sockets = folders.sockets.string();
    palomir_host_options host_options{};
    host_options.kernel_library = kernels.empty() ? nullptr : kernels.c_str();
    host_options.home = home.c_str();
    host_options.socket_directory = sockets.c_str();
    host_options.headless = true;
    std::uint8_t* error = nullptr;
    std::size_t error_length = 0;
    palomir_host* host = palomir_host_create(&host_options, &error, &error_length);
    if (host == nullptr) {
        // Decoded before the buffer is freed, since the view points into it.
        Error failure = decoded_error(
            std::string_view(reinterpret_cast<const char*>(error), error_length));
        palomir_free(error);
        return failure;
    }
    // From here the object owns the host, so each early return below also destroys it.
    std::unique_ptr<HostedCatalog> hosted(new HostedCatalog(host));

    // Before the catalog opens: its socket serves with these limits from the
    // first connection on.
    host::SetAgentAccessRequest access;
    access.set_read_only(options.read_only);
    if (options.export_root) access.set_export_root(options.export_root->string());
    host::SetAgentAccessResponse access_set;
    if (Status set = hosted->call("palomir.host.AgentAccess/Set", access, access_set); !set.ok()) {
        return std::move(set).error();
    }
    v1::OpenCatalogRequest request;
    request.set_path(options.catalog.string());
    request.set_create(false);
    v1::OpenCatalogResponse opened;
    if (Status open = hosted->call("palomir.v1.CatalogService/OpenCatalog", request, opened);
        !open.ok()) {
        return std::move(open).error();
    }
    return hosted;
}

// Looks before it sleeps, so an unused catalog returns at once; otherwise the last client's
// leaving is noticed up to about one `pause` late.
void HostedCatalog::wait_until_unused(std::chrono::milliseconds pause) {
    for (;;) {
        v1::GetInfoResponse info;
        // A host that cannot say serves nobody that could be kept waiting.
        if (!call("palomir.v1.SystemService/GetInfo", v1::GetInfoRequest(), info).ok() ||
            info.socket_connections() == 0) {
            return;
        }
        std::this_thread::sleep_for(pause);
    }
}

// Closing needs a live host, so it comes before the destroy. It is also sent when open() gave up
// early, and its outcome changes nothing.
HostedCatalog::~HostedCatalog() {
    v1::CloseCatalogResponse closed;
    (void)call("palomir.v1.CatalogService/CloseCatalog", v1::CloseCatalogRequest(), closed);
    palomir_host_destroy(host_);
}

Status HostedCatalog::call(std::string_view method, const google::protobuf::Message& request,
                           google::protobuf::Message& response) {
    const std::string bytes = request.SerializeAsString();
    const std::string path(method);
    Waiter waiter;
    palomir_call(host_, path.c_str(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                 bytes.size(), &completed, &waiter);
    std::unique_lock lock(waiter.mutex);
    // The predicate covers a callback that ran before this wait began, as well as spurious
    // wakeups. Blocking here also keeps the request bytes, the path and the waiter alive until the
    // answer has arrived.
    waiter.done.wait(lock, [&] { return waiter.finished; });
    if (waiter.failed) return decoded_error(waiter.bytes);
    if (!response.ParseFromString(waiter.bytes)) {
        return Error(ErrorCode::internal, "the backend's answer could not be read");
    }
    return {};
}

}  // namespace palomir::helper
