// Exports every version of a catalog through a host, as the export page asks
// for it: StartExport of full-size 8-bit sRGB JPEGs at quality 90 with each
// version's own edit, then the job awaited through GetJob. The export
// benchmarks run it as a child process, so that the peak memory the parent
// reads (wait4) is that of a host doing this export and nothing else.
//
// Usage: palomir_export_job <catalog> <destination folder> <home folder>
//
// Prints on standard output, one "key value" a line: "seconds" from the
// StartExport call to the job's end, "items" exported, "resident_before_mb"
// (the host with the catalog open, before the export) and "peak_mb" (the
// process's peak resident memory, at its end). Exits 1 when the
// export does not succeed for every version.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <string_view>
#include <thread>

#include "palomir/service/host.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/export_service.pb.h"
#include "palomir/v1/job_service.pb.h"

namespace {

using namespace palomir;

Result<std::string> call(service::Host& host, std::string_view method,
                         const google::protobuf::Message& request) {
    std::promise<Result<std::string>> answered;
    host.call(method, request.SerializeAsString(),
              [&answered](service::CallId, const Result<std::string>& result) {
                  answered.set_value(result);
              });
    return answered.get_future().get();
}

// A memory field of this process's status ("VmRSS", "VmHWM"), in MiB (0 when
// unreadable).
double status_mib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
        }
    }
    return 0.0;
}

int fail(std::string_view what, const Error& error) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(what.size()), what.data(),
                 describe_error(error).c_str());
    return 1;
}

v1::StartExportRequest full_size_jpegs(const std::filesystem::path& destination) {
    v1::StartExportRequest request;
    // An empty query covers every version of the catalog.
    request.mutable_selector()->mutable_query();
    v1::ExportSettings& settings = *request.mutable_settings();
    settings.set_format(v1::EXPORT_FORMAT_JPEG);
    settings.set_quality(90);
    settings.set_bits_per_channel(8);
    settings.set_color_space(v1::EXPORT_COLOR_SPACE_SRGB);
    settings.mutable_size()->set_mode(v1::RESIZE_MODE_ORIGINAL);
    settings.set_destination(destination.string());
    settings.set_file_name_template("{name}");
    settings.set_collision_policy(v1::COLLISION_POLICY_UNIQUE_NAME);
    return request;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <catalog> <destination folder> <home folder>\n", argv[0]);
        return 2;
    }
    service::HostOptions options;
    options.kernel_library = PALOMIR_KERNELS_PATH;
    service::Host host(service::HostMode::in_process,
                       service::with_home_defaults(options, argv[3]));

    v1::OpenCatalogRequest open;
    open.set_path(argv[1]);
    if (Result<std::string> opened = call(host, "palomir.v1.CatalogService/OpenCatalog", open);
        !opened.ok()) {
        return fail("OpenCatalog", opened.error());
    }
    const double before = status_mib("VmRSS");

    const auto start = std::chrono::steady_clock::now();
    const Result<std::string> started =
        call(host, "palomir.v1.ExportService/StartExport", full_size_jpegs(argv[2]));
    if (!started.ok()) return fail("StartExport", started.error());
    v1::StartExportResponse response;
    response.ParseFromString(started.value());
    v1::GetJobRequest get;
    get.set_job_id(response.job_id());
    v1::Job job;
    for (;;) {
        const Result<std::string> answer = call(host, "palomir.v1.JobService/GetJob", get);
        if (!answer.ok()) return fail("GetJob", answer.error());
        v1::GetJobResponse got;
        got.ParseFromString(answer.value());
        job = got.job();
        if (job.state() >= v1::JOB_STATE_SUCCEEDED) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    host.stop();

    if (job.state() != v1::JOB_STATE_SUCCEEDED || job.succeeded() != job.total()) {
        std::fprintf(stderr, "the export job ended in state %d with %llu of %llu written%s%s\n",
                     static_cast<int>(job.state()),
                     static_cast<unsigned long long>(job.succeeded()),
                     static_cast<unsigned long long>(job.total()), job.has_failure() ? ": " : "",
                     job.failure().message().c_str());
        return 1;
    }
    std::printf("seconds %.3f\nitems %llu\nresident_before_mb %.1f\npeak_mb %.1f\n", seconds,
                static_cast<unsigned long long>(job.succeeded()), before, status_mib("VmHWM"));
    return 0;
}
