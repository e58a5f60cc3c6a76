#pragma once

// Resumable download of one model file from an https: server or a file:
// address. What has arrived is kept in the target file; after an interruption
// the next attempt asks for the rest with a range request guarded by the
// entity tag of the earlier response. Attempts that bring nothing new are
// given up after five in a row, with waits of 1, 2, 4 and 8 seconds between
// them; an attempt that adds bytes resets the count.
//
// A download runs on the caller's thread and blocks it; its progress function
// is called on that thread. Downloads share nothing and may run at once.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "palomir/foundation/cancellation.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::ai {

struct DownloadOptions {
    // Certificates of the authorities that https: servers are checked against;
    // empty for the system's own. Certificate and host name checks are always on.
    std::filesystem::path ca_file;
    // The wait after the first attempt that brought nothing; each further one
    // doubles it.
    std::chrono::milliseconds first_retry_delay{1000};
    // An attempt that receives no byte for this long ends as a timeout.
    std::chrono::seconds stall_timeout{60};
};

// Called with the number of bytes in the target file whenever it changed.
using DownloadProgress = std::function<void(std::uint64_t received)>;

// Fetches `address` into `target`, replacing any file there. Success leaves
// the complete file; failure and cancellation leave none.
//
// MODEL_DOWNLOAD_FAILED "a model file could not be downloaded" with details
// "url" (the address as url_for_reports gives it) and "reason": "not a file:
// or https: URL", "the download could not be written", "HTTP status " and the
// code, "the server resumed at another byte", or the transfer library's
// description of the failure. CANCELLED "the download was cancelled" when
// `token` stops it. `progress` may be empty.
Status download_file(std::string_view address, const std::filesystem::path& target,
                     const CancellationToken& token, const DownloadProgress& progress,
                     const DownloadOptions& options = {});

// The address without what may carry a secret: user name and password, query
// and fragment. Errors travel to clients, logs and job records in this form.
std::string url_for_reports(std::string_view address);

}  // namespace palomir::ai
