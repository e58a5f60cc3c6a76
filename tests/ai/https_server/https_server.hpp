#pragma once

// A small HTTPS server on 127.0.0.1 for tests and benchmarks of model
// downloads. It makes its own self-signed certificate (written as a PEM file
// for the client to trust), serves files from memory with entity tags, "Range"
// and "If-Range", and answers each path's requests from a script of replies:
// injected statuses, wrong resumptions, drops and stalls after some body bytes,
// and redirects. Every request is recorded.
//
// One connection carries one request. The server runs an accepting thread and
// one thread per connection; its member functions may be called from any
// thread. Destroying it closes every connection and joins every thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace palomir::testing {

struct HttpsRequest {
    std::string path{};
    std::string range{};     // the "Range" header, empty without one
    std::string if_range{};  // the "If-Range" header, empty without one
    std::chrono::steady_clock::time_point received{};
};

// How the server answers one request.
struct Reply {
    enum class Kind {
        serve,             // the file, honouring Range and If-Range
        status,            // `status` with no body
        drop_after,        // as serve, but the connection drops after `bytes` body bytes
        stall_after,       // as serve, but nothing more comes after `bytes` body bytes
        wrong_resumption,  // 206 with a Content-Range that starts at another byte
        whole_again,       // 200 with the whole file, whatever the Range; dropped after
                           // `bytes` body bytes unless 0
        redirect,          // 302 to `location`
    };
    Kind kind = Kind::serve;
    int status = 0;
    std::uint64_t bytes = 0;
    std::string location{};

    static Reply serve() { return {}; }
    static Reply with_status(int code) { return {.kind = Kind::status, .status = code}; }
    static Reply drop_after(std::uint64_t count) {
        return {.kind = Kind::drop_after, .bytes = count};
    }
    static Reply stall_after(std::uint64_t count) {
        return {.kind = Kind::stall_after, .bytes = count};
    }
    static Reply wrong_resumption() { return {.kind = Kind::wrong_resumption}; }
    static Reply whole_again(std::uint64_t drop_after = 0) {
        return {.kind = Kind::whole_again, .bytes = drop_after};
    }
    static Reply redirect(std::string to) {
        return {.kind = Kind::redirect, .location = std::move(to)};
    }
};

class HttpsServer {
  public:
    // Writes the certificate to `folder`/"ca.pem" and starts listening.
    // Throws std::runtime_error when that fails.
    explicit HttpsServer(const std::filesystem::path& folder);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // The certificate to trust: the server's own, self-signed.
    const std::filesystem::path& ca_file() const { return ca_file_; }
    std::uint16_t port() const { return port_; }
    // "https://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path) const;

    // Serves `content` at `path` with the entity tag `etag` (quoted, as sent).
    void add_file(std::string path, std::shared_ptr<const std::string> content, std::string etag);
    // The next requests of `path` get these replies in order; later ones, `serve`.
    void script(std::string path, std::vector<Reply> replies);
    // The requests of `path` so far, in order of arrival.
    std::vector<HttpsRequest> requests(std::string_view path) const;
    // Blocks until `count` requests of `path` have arrived.
    void wait_for_requests(std::string_view path, std::size_t count) const;

    struct Impl;

  private:
    std::filesystem::path ca_file_;
    std::uint16_t port_ = 0;
    std::unique_ptr<Impl> impl_;
};

}  // namespace palomir::testing
