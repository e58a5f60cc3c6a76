// Downloads on libcurl: one easy handle per attempt, driven by a multi handle
// on the caller's thread so that the token is looked at every 50 ms even while
// the server sends nothing. The response is judged from its header block before
// a body byte reaches the file.

#include "palomir/ai/model_download.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "palomir/foundation/check.hpp"

namespace palomir::ai {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds k_slice{50};
constexpr int k_attempts_without_progress = 5;
constexpr long k_buffer_size = 256 * 1024;
constexpr long k_max_redirects = 10;
constexpr std::string_view k_not_a_url = "not a file: or https: URL";
constexpr std::string_view k_write_failed = "the download could not be written";

Error download_error(std::string_view address, std::string reason) {
    return Error(ErrorCode::model_download_failed, "a model file could not be downloaded")
        .with_detail("url", url_for_reports(address))
        .with_detail("reason", std::move(reason));
}

Error cancelled_error() { return Error(ErrorCode::cancelled, "the download was cancelled"); }

// The library's process-wide set-up, once, before the first handle.
CURLcode initialise_curl() {
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    return initialised;
}

struct EasyCleanup {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct MultiCleanup {
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
struct UrlCleanup {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

enum class Scheme { https, file };

// The scheme of an address libcurl can parse, when it is one of the two.
std::optional<Scheme> address_scheme(std::string_view address) {
    std::unique_ptr<CURLU, UrlCleanup> url(curl_url());
    if (!url) return std::nullopt;
    const std::string text(address);
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* scheme = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
    const std::string name(scheme);
    curl_free(scheme);
    if (name == "https") return Scheme::https;
    if (name == "file") return Scheme::file;
    return std::nullopt;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// What one request shares with its callbacks. Everything runs on the
// downloading thread: the multi handle calls back from curl_multi_perform.
struct Attempt {
    std::FILE* file = nullptr;
    const CancellationToken* token = nullptr;
    const DownloadProgress* progress = nullptr;
    // The byte this request resumes at; 0 once the response carries the whole file.
    std::uint64_t offset = 0;
    // Bytes in the file.
    std::uint64_t received = 0;
    // The value the progress function last saw.
    std::uint64_t reported = 0;
    // The first failure of this request; later ones do not replace it.
    std::string error{};
    bool retryable = false;
    bool cancelled = false;
    // When the last byte of the response arrived (the attempt's start before one).
    Clock::time_point last_byte = Clock::now();
    // The response was judged and its body may be kept.
    bool judged = false;
    // The entity tag of the accepted response; empty without one.
    std::string etag{};
    // The header block of the response being read.
    int status = 0;
    std::string header_etag{};
    std::string content_range{};
    bool has_location = false;
};

void report_progress(Attempt& attempt) {
    if (*attempt.progress && attempt.received != attempt.reported) {
        attempt.reported = attempt.received;
        (*attempt.progress)(attempt.received);
    }
}

void fail(Attempt& attempt, std::string error, bool retryable = false) {
    if (!attempt.error.empty()) return;
    attempt.error = std::move(error);
    attempt.retryable = retryable;
}

// The response carries the whole file: what an earlier attempt kept goes.
bool start_over(Attempt& attempt) {
    attempt.offset = 0;
    if (attempt.received == 0) return true;
    if (std::fflush(attempt.file) != 0 || ::ftruncate(::fileno(attempt.file), 0) != 0) {
        fail(attempt, std::string(k_write_failed));
        return false;
    }
    attempt.received = 0;
    return true;
}

bool is_followed_redirect(const Attempt& attempt) {
    switch (attempt.status) {
        case 301:
        case 302:
        case 303:
        case 307:
        case 308:
            return attempt.has_location;
        default:
            return false;
    }
}

// The header block of a final response is complete: decides whether its body
// is kept, before any of it arrives.
bool judge_response(Attempt& attempt) {
    const int status = attempt.status;
    if (status != 200 && status != 206) {
        fail(attempt, fmt::format("HTTP status {}", status),
             status >= 500 || status == 408 || status == 429);
        return false;
    }
    if (status == 206) {
        // Only the exact byte asked for continues the file.
        const std::string expected = fmt::format("bytes {}-", attempt.offset);
        if (!attempt.content_range.starts_with(expected)) {
            fail(attempt, "the server resumed at another byte");
            return false;
        }
    } else {
        attempt.offset = 0;
    }
    attempt.etag = attempt.header_etag;
    attempt.judged = true;
    return attempt.offset != 0 || start_over(attempt);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& attempt = *static_cast<Attempt*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (!attempt.error.empty()) return 0;
    attempt.last_byte = Clock::now();
    if (line.starts_with("HTTP/")) {
        // A new response (after an interim one or a redirect) starts afresh.
        attempt.status = 0;
        attempt.header_etag.clear();
        attempt.content_range.clear();
        attempt.has_location = false;
        const auto space = line.find(' ');
        if (space != std::string_view::npos) {
            const std::string_view code = line.substr(space + 1, 3);
            std::from_chars(code.data(), code.data() + code.size(), attempt.status);
        }
        return length;
    }
    if (trim(line).empty()) {
        if (attempt.status < 200 || is_followed_redirect(attempt)) return length;
        return judge_response(attempt) ? length : 0;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    const std::string_view name = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    if (equals_ignoring_case(name, "ETag"))
        attempt.header_etag = value;
    else if (equals_ignoring_case(name, "Content-Range"))
        attempt.content_range = value;
    else if (equals_ignoring_case(name, "Location"))
        attempt.has_location = true;
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& attempt = *static_cast<Attempt*>(user);
    const std::size_t length = size * count;
    if (!attempt.error.empty()) return 0;
    // A file: address has no header block; its body is always the whole file.
    if (!attempt.judged) {
        attempt.judged = true;
        if (!start_over(attempt)) return 0;
    }
    if (std::fwrite(data, 1, length, attempt.file) != length) {
        fail(attempt, std::string(k_write_failed));
        return 0;
    }
    attempt.received += length;
    attempt.last_byte = Clock::now();
    return length;
}

int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& attempt = *static_cast<Attempt*>(user);
    report_progress(attempt);
    if (!attempt.cancelled && attempt.token->is_cancelled()) attempt.cancelled = true;
    return attempt.cancelled ? 1 : 0;
}

bool is_retryable(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return true;
        default:
            return false;
    }
}

std::string curl_error_text(CURLcode code, const char* buffer) {
    const std::string_view detailed = trim(buffer);
    return detailed.empty() ? std::string(curl_easy_strerror(code)) : std::string(detailed);
}

struct AttemptSetup {
    std::string address{};
    Scheme scheme = Scheme::https;
    const DownloadOptions* options = nullptr;
    std::string etag{};  // of the previous attempt's response
};

// Runs one request to its end, cancellation included; the outcome is in `attempt`.
void run_attempt(const AttemptSetup& setup, Attempt& attempt) {
    // Both outlive the handles that point at them.
    std::array<char, CURL_ERROR_SIZE> error_buffer{};
    std::unique_ptr<curl_slist, ListCleanup> headers;
    // A multi handle of its own, so no connection outlives the attempt.
    std::unique_ptr<CURLM, MultiCleanup> owned_multi(curl_multi_init());
    std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
    CURLM* multi = owned_multi.get();
    if (!easy || !multi) {
        fail(attempt, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        return;
    }
    CURL* handle = easy.get();
    auto add_header = [&](const std::string& header) {
        curl_slist* extended = curl_slist_append(headers.get(), header.c_str());
        if (extended != nullptr) {
            (void)headers.release();
            headers.reset(extended);
        }
    };
    const bool https = setup.scheme == Scheme::https;
    if (https && attempt.offset > 0) {
        add_header(fmt::format("Range: bytes={}-", attempt.offset));
        if (!setup.etag.empty()) add_header("If-Range: " + setup.etag);
    }
    const auto stall_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(setup.options->stall_timeout).count();
    curl_easy_setopt(handle, CURLOPT_URL, setup.address.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, https ? "https" : "file");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, https ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, k_max_redirects);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!setup.options->ca_file.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, setup.options->ca_file.c_str());
    }
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(stall_ms));
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, k_buffer_size);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer.data());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &attempt);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &attempt);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_transfer_info);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &attempt);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

    if (curl_multi_add_handle(multi, handle) != CURLM_OK) {
        fail(attempt, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        return;
    }
    std::optional<CURLcode> result;
    while (!result) {
        int running = 0;
        const CURLMcode performed = curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
                result = message->data.result;
            }
        }
        if (result) break;
        if (performed != CURLM_OK) {
            fail(attempt, curl_multi_strerror(performed));
            break;
        }
        // Removing the handle below ends the transfer.
        if (!attempt.cancelled && attempt.token->is_cancelled()) attempt.cancelled = true;
        if (attempt.cancelled) break;
        if (Clock::now() - attempt.last_byte >= setup.options->stall_timeout) {
            fail(attempt, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT), true);
            break;
        }
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(k_slice.count()), nullptr);
    }
    curl_multi_remove_handle(multi, handle);

    if (result && *result != CURLE_OK) {
        fail(attempt, curl_error_text(*result, error_buffer.data()), is_retryable(*result));
    }
    if (std::fflush(attempt.file) != 0) fail(attempt, std::string(k_write_failed));
    report_progress(attempt);
}

// Waits out `delay` in slices, looking at the token after each; false when it stopped.
bool wait_between_attempts(std::chrono::milliseconds delay, const CancellationToken& token) {
    const auto until = Clock::now() + delay;
    for (;;) {
        if (token.is_cancelled()) return false;
        const auto now = Clock::now();
        if (now >= until) return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(k_slice, until - now));
    }
}

}  // namespace

Status download_file(std::string_view address, const std::filesystem::path& target,
                     const CancellationToken& token, const DownloadProgress& progress,
                     const DownloadOptions& options) {
    if (const CURLcode initialised = initialise_curl(); initialised != CURLE_OK) {
        return download_error(address, curl_easy_strerror(initialised));
    }
    const std::optional<Scheme> scheme = address_scheme(address);
    if (!scheme) return download_error(address, std::string(k_not_a_url));

    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    File file(std::fopen(target.c_str(), "abe"));
    if (!file) return download_error(address, std::string(k_write_failed));
    auto remove_target = [&] {
        file.reset();
        std::error_code unused;
        std::filesystem::remove(target, unused);
    };

    AttemptSetup setup{.address = std::string(address), .scheme = *scheme, .options = &options};
    int failures = 0;
    std::chrono::milliseconds delay = options.first_retry_delay;
    for (;;) {
        struct stat facts {};
        if (std::fflush(file.get()) != 0 || ::fstat(::fileno(file.get()), &facts) != 0) {
            remove_target();
            return download_error(address, std::string(k_write_failed));
        }
        const auto resume_at = static_cast<std::uint64_t>(facts.st_size);
        Attempt attempt{.file = file.get(),
                        .token = &token,
                        .progress = &progress,
                        .offset = resume_at,
                        .received = resume_at,
                        .reported = resume_at};
        run_attempt(setup, attempt);

        if (attempt.cancelled) {
            remove_target();
            return cancelled_error();
        }
        if (attempt.error.empty()) return {};
        if (attempt.received > resume_at) {
            failures = 0;
            delay = options.first_retry_delay;
        } else {
            ++failures;
        }
        if (!attempt.retryable || failures >= k_attempts_without_progress ||
            setup.scheme == Scheme::file) {
            remove_target();
            return download_error(address, std::move(attempt.error));
        }
        // An attempt that got no response forgets the tag.
        setup.etag = std::move(attempt.etag);
        if (!wait_between_attempts(delay, token)) {
            remove_target();
            return cancelled_error();
        }
        delay *= 2;
    }
}

std::string url_for_reports(std::string_view address) {
    std::string text(address);
    const auto scheme_end = text.find("://");
    if (scheme_end != std::string::npos) {
        // A password may hold "?" or "#"; the authority ends only at a "/".
        const auto start = scheme_end + 3;
        const auto authority_end = std::min(text.find('/', start), text.size());
        const auto at = text.rfind('@', authority_end == 0 ? 0 : authority_end - 1);
        if (at != std::string::npos && at >= start && at < authority_end) {
            text.erase(start, at + 1 - start);
        }
    }
    const auto cut = text.find_first_of("?#");
    if (cut != std::string::npos) text.erase(cut);
    return text;
}

}  // namespace palomir::ai
