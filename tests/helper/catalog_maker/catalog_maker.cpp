// Makes a catalog for the helper's tests, as a person's first start and
// import would, through the backend library's C interface:
//
//   palomir_helper_catalog_maker PACKAGE PHOTOS KERNELS
//       creates the catalog in PACKAGE, imports the photo files of the folder
//       PHOTOS, and writes the version ids it then holds, one a line.
//   palomir_helper_catalog_maker hold PACKAGE KERNELS SOCKETS [read-only]
//       holds the catalog open as the application does, served on a socket
//       in the folder SOCKETS (agents reading only with "read-only"), writes
//       "ready" once it serves and lets go when its standard input ends.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "palomir/host/agent_access.pb.h"
#include "palomir/palomir_backend.h"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/error.pb.h"
#include "palomir/v1/job_service.pb.h"

namespace {

// Carries one reply from completed() to the call() that waits for it. The mutex guards the other
// fields, and bytes holds either a serialized response or, when failed is set, a serialized Error.
struct Waiter {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool failed = false;
    std::string bytes;
};

// Receives the reply to one palomir_call; user_data is the Waiter on the stack of call(). The
// notification is sent with the mutex still held: call() can't leave its wait until the lock is
// released, so the Waiter isn't destroyed while notify_all is using it.
void completed(void* user_data, std::uint64_t, std::int32_t failed, const std::uint8_t* bytes,
               std::size_t length) {
    auto* waiter = static_cast<Waiter*>(user_data);
    std::lock_guard lock(waiter->mutex);
    waiter->failed = failed != 0;
    waiter->bytes.assign(reinterpret_cast<const char*>(bytes), length);
    waiter->finished = true;
    waiter->done.notify_all();
}

// Turns the callback interface into a blocking call. It returns true only if the call succeeded
// and its reply parsed; a reported failure is printed with the method's name and leaves response
// untouched. There is no timeout, so it blocks until completed() has run.
bool call(palomir_host* host, const char* method, const google::protobuf::Message& request,
          google::protobuf::Message& response) {
    const std::string bytes = request.SerializeAsString();
    Waiter waiter;
    palomir_call(host, method, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                 &completed, &waiter);
    // The lock is taken only after palomir_call returns, so a callback that has already run
    // doesn't deadlock. The predicate then sees finished set and the wait ends at once; it also
    // covers spurious wake-ups.
    std::unique_lock lock(waiter.mutex);
    waiter.done.wait(lock, [&] { return waiter.finished; });
    if (waiter.failed) {
        palomir::v1::Error error;
        error.ParseFromString(waiter.bytes);
        std::fprintf(stderr, "%s: %s\n", method, error.message().c_str());
        return false;
    }
    return response.ParseFromString(waiter.bytes);
}

}  // namespace

// Takes the arguments as main got them, so argv[1] is the word "hold" and the package is argv[2].
// Returns 0 once the catalog was served and standard input ended, and 1 if the host, the access
// setting or the opening failed.
int hold(int argc, char** argv) {
    palomir_host_options options{};
    options.kernel_library = argv[3];
    options.home = std::getenv("HOME");
    options.socket_directory = argv[4];
    std::uint8_t* error = nullptr;
    std::size_t error_length = 0;
    palomir_host* host = palomir_host_create(&options, &error, &error_length);
    if (host == nullptr) {
        std::fprintf(stderr, "the host could not start\n");
        palomir_free(error);
        return 1;
    }
    palomir::host::SetAgentAccessRequest access;
    access.set_read_only(argc == 6 && std::string_view(argv[5]) == "read-only");
    palomir::host::SetAgentAccessResponse access_set;
    palomir::v1::OpenCatalogRequest open;
    open.set_path(argv[2]);
    palomir::v1::OpenCatalogResponse opened;
    int status = 1;
    // The access setting goes first, so it is in place before the catalog opens. If it fails, the
    // catalog isn't opened at all.
    if (call(host, "palomir.host.AgentAccess/Set", access, access_set) &&
        call(host, "palomir.v1.CatalogService/OpenCatalog", open, opened)) {
        std::printf("ready\n");
        // Standard output is usually fully buffered on a pipe. Without the flush, a parent process
        // waiting for "ready" would not see it while this one blocks on its input.
        std::fflush(stdout);
        // Input bytes are read and dropped; only the end of the input lets the catalog go.
        while (std::getchar() != EOF) {
        }
        palomir::v1::CloseCatalogResponse closed;
        call(host, "palomir.v1.CatalogService/CloseCatalog", palomir::v1::CloseCatalogRequest(),
             closed);
        status = 0;
    } else {
        std::printf("failed\n");
    }
    palomir_host_destroy(host);
    return status;
}

// Hands over to hold() or makes the catalog: open with create set, start the import, poll its job,
// then print the version ids. Exits with 2 for a wrong argument count and with 1 for a failure.
int main(int argc, char** argv) {
    if (argc >= 5 && std::string_view(argv[1]) == "hold") return hold(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PACKAGE PHOTOS KERNELS\n", argv[0]);
        return 2;
    }
    palomir_host_options options{};
    options.kernel_library = argv[3];
    options.home = std::getenv("HOME");
    options.headless = true;
    std::uint8_t* error = nullptr;
    std::size_t error_length = 0;
    palomir_host* host = palomir_host_create(&options, &error, &error_length);
    if (host == nullptr) {
        std::fprintf(stderr, "the host could not start\n");
        palomir_free(error);
        return 1;
    }
    // Failure is assumed until version ids have been printed, so the steps that stop early need
    // not set a status.
    int status = 1;
    palomir::v1::OpenCatalogRequest open;
    open.set_path(argv[1]);
    open.set_create(true);
    palomir::v1::OpenCatalogResponse opened;
    palomir::v1::StartImportRequest import;
    import.set_folder(argv[2]);
    import.set_actor(palomir::v1::ACTOR_CLI);
    palomir::v1::StartImportResponse started;
    if (call(host, "palomir.v1.CatalogService/OpenCatalog", open, opened) &&
        call(host, "palomir.v1.CatalogService/StartImport", import, started)) {
        palomir::v1::GetJobRequest request;
        request.set_job_id(started.job_id());
        palomir::v1::GetJobResponse job;
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        // GetJob runs first in the condition, so both state checks see the newest reply. Polling
        // stops when a call fails, when the job is neither queued nor running, or after two
        // minutes; the check for success below tells these endings apart.
        while (call(host, "palomir.v1.JobService/GetJob", request, job) &&
               (job.job().state() == palomir::v1::JOB_STATE_QUEUED ||
                job.job().state() == palomir::v1::JOB_STATE_RUNNING) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        palomir::v1::QueryVersionsRequest query;
        query.set_limit(1000);
        palomir::v1::QueryVersionsResponse versions;
        if (job.job().state() == palomir::v1::JOB_STATE_SUCCEEDED &&
            call(host, "palomir.v1.CatalogService/QueryVersions", query, versions)) {
            for (const auto& version : versions.versions()) {
                std::printf("%s\n", version.version_id().c_str());
            }
            // An import that succeeds but leaves the catalog without versions counts as a failure,
            // since there are no ids to print.
            status = versions.versions_size() > 0 ? 0 : 1;
        }
    }
    palomir::v1::CloseCatalogResponse closed;
    // The result isn't checked: the exit status is already decided by the import and the query.
    call(host, "palomir.v1.CatalogService/CloseCatalog", palomir::v1::CloseCatalogRequest(),
         closed);
    palomir_host_destroy(host);
    return status;
}
