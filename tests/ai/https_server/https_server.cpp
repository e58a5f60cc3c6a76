/*
 * Answers HTTPS requests on a loopback port from files held in memory, or misbehaves as a script
 * tells it to. The constructor builds the certificate, the TLS context and the listener before it
 * starts the accepting thread, which hands each connection to a thread of its own. That thread
 * does the handshake, reads one request head, logs it, takes the next scripted reply and sends the
 * result. Files, scripts, log and thread list share one mutex, which is released before anything
 * is sent. A stop flag ends the loops so that destruction can join the threads.
 */
#include "https_server.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace palomir::testing {
namespace {

// SSL_write takes its length as an int, so larger bodies go out in pieces; the stop flag is also
// checked between pieces.
constexpr std::size_t k_write_chunk = 256 * 1024;

// Copying one is cheap, and the copy keeps the content alive while a connection sends it, even if
// add_file replaces the entry meanwhile.
struct File {
    std::shared_ptr<const std::string> content;
    std::string etag;
};

std::string lowercase(std::string_view text) {
    std::string result(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The N of "bytes=N-".
std::optional<std::uint64_t> range_start(std::string_view range) {
    // "bytes=100-" gives 100. "bytes=0-99" fails here, and "bytes=-" fails below because no digits
    // are left to parse. Without a value the caller does not treat the request as ranged.
    if (!range.starts_with("bytes=") || !range.ends_with('-')) return std::nullopt;
    std::uint64_t start = 0;
    const char* first = range.data() + 6;
    const char* last = range.data() + range.size() - 1;
    const auto [end, error] = std::from_chars(first, last, start);
    if (error != std::errc() || end != last) return std::nullopt;
    return start;
}

void fail_setup(const char* what) {
    ERR_print_errors_fp(stderr);
    throw std::runtime_error(what);
}

}  // namespace

struct HttpsServer::Impl {
    SSL_CTX* context = nullptr;
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::thread acceptor;

    // Guards files, scripts and log as well as connections. It is mutable, like the condition
    // variable, because the const members requests and wait_for_requests lock it.
    mutable std::mutex mutex;
    mutable std::condition_variable logged;
    std::vector<std::thread> connections;  // guarded by mutex
    std::map<std::string, File, std::less<>> files;
    std::map<std::string, std::deque<Reply>, std::less<>> scripts;
    // Only ever appended to, so a count of requests seen by wait_for_requests cannot shrink.
    std::vector<HttpsRequest> log;

    ~Impl() {
        // The order matters. Joining the acceptor first means no thread can be added after the
        // swap below. The context is freed last because connection threads create their SSL
        // objects from it. The members' defaults let this also clean up after a constructor that
        // threw halfway.
        stopping = true;
        if (acceptor.joinable()) acceptor.join();
        std::vector<std::thread> running;
        {
            std::lock_guard lock(mutex);
            running.swap(connections);
        }
        // Joined without the mutex, since a connection thread may still need it to log its
        // request; holding it here could deadlock.
        for (std::thread& thread : running) thread.join();
        if (listener >= 0) ::close(listener);
        SSL_CTX_free(context);
    }

    void accept_loop() {
        while (!stopping) {
            pollfd watched{.fd = listener, .events = POLLIN, .revents = 0};
            // The 20 ms timeout bounds how long a stop goes unnoticed when no client connects.
            if (::poll(&watched, 1, 20) <= 0) continue;
            const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            std::lock_guard lock(mutex);
            connections.emplace_back([this, connection] { serve_connection(connection); });
        }
    }

    // Waits until the client goes away or the server stops.
    void wait_for_end(int connection) {
        while (!stopping) {
            pollfd watched{.fd = connection, .events = POLLIN, .revents = 0};
            if (::poll(&watched, 1, 20) > 0) {
                char byte;
                // Peeking leaves the bytes unread. Zero means the peer closed its side, and a
                // negative result is an error; both end the wait.
                if (::recv(connection, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return;
            }
        }
    }

    void serve_connection(int connection) {
        // A client that stops reading or writing cannot hold a thread forever.
        timeval timeout{.tv_sec = 10, .tv_usec = 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, connection);
        bool clean_end = false;
        if (SSL_accept(ssl) == 1) clean_end = answer(ssl, connection);
        // Sends the TLS close notice. Leaving it out after a cut reply lets the client tell a
        // dropped connection from a finished one.
        if (clean_end) SSL_shutdown(ssl);
        // SSL_set_fd does not hand over ownership of the descriptor, so it is closed separately.
        SSL_free(ssl);
        ::close(connection);
    }

    bool write_all(SSL* ssl, std::string_view bytes) {
        while (!bytes.empty()) {
            if (stopping) return false;
            const int count = SSL_write(ssl, bytes.data(),
                                        static_cast<int>(std::min(bytes.size(), k_write_chunk)));
            // Covers a client that has gone away as well as an expired send timeout.
            if (count <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(count));
        }
        return true;
    }

    // Reads one request and answers it; false when the connection must end
    // without a clean TLS close.
    bool answer(SSL* ssl, int connection) {
        std::string head;
        char buffer[4096];
        // Searches the whole head after every read, because the blank line may be split across two
        // reads.
        while (head.find("\r\n\r\n") == std::string::npos) {
            const int count = SSL_read(ssl, buffer, sizeof buffer);
            // The size is tested before appending, so the head can reach 65536 + 4096 bytes at
            // most.
            if (count <= 0 || head.size() > 65536) return false;
            head.append(buffer, static_cast<std::size_t>(count));
        }
        HttpsRequest request{.received = std::chrono::steady_clock::now()};
        std::string_view lines(head);
        const auto first_end = lines.find("\r\n");
        const std::string_view request_line = lines.substr(0, first_end);
        // In "GET /model HTTP/1.1" the path starts at 4 and the next space is at 10, giving the
        // six characters "/model". The method is not looked at.
        const auto path_start = request_line.find(' ') + 1;
        request.path = std::string(
            request_line.substr(path_start, request_line.find(' ', path_start) - path_start));
        for (std::size_t at = first_end + 2; at < lines.size();) {
            const auto end = lines.find("\r\n", at);
            const std::string_view line = lines.substr(at, end - at);
            at = end + 2;
            const auto colon = line.find(':');
            // Also skips the empty line that ends the head.
            if (colon == std::string_view::npos) continue;
            const std::string name = lowercase(trim(line.substr(0, colon)));
            if (name == "range") request.range = trim(line.substr(colon + 1));
            if (name == "if-range") request.if_range = trim(line.substr(colon + 1));
        }

        Reply reply;
        std::optional<File> file;
        {
            std::lock_guard lock(mutex);
            // Logging and taking the scripted reply happen under one lock, so simultaneous
            // requests for a path get replies in log order. A waiter wakes once the request has
            // arrived, possibly before it is answered.
            log.push_back(request);
            logged.notify_all();
            if (auto script = scripts.find(request.path);
                script != scripts.end() && !script->second.empty()) {
                reply = std::move(script->second.front());
                script->second.pop_front();
            }
            if (auto found = files.find(request.path); found != files.end()) file = found->second;
        }

        auto send_empty = [&](int status, std::string extra) {
            return write_all(ssl, fmt::format("HTTP/1.1 {} Reply\r\n{}Content-Length: 0\r\n"
                                              "Connection: close\r\n\r\n",
                                              status, extra));
        };
        // Statuses and redirects are sent before the file check, so they work for paths that have
        // no file.
        if (reply.kind == Reply::Kind::status) return send_empty(reply.status, "");
        if (reply.kind == Reply::Kind::redirect) {
            return send_empty(302, "Location: " + reply.location + "\r\n");
        }
        if (!file) return send_empty(404, "");

        const std::string& content = *file->content;
        std::uint64_t start = 0;
        const std::optional<std::uint64_t> asked = range_start(request.range);
        // An If-Range tag that differs from the file's makes the range void, so the client gets
        // the file from byte 0.
        const bool ranged = asked && reply.kind != Reply::Kind::whole_again &&
                            (request.if_range.empty() || request.if_range == file->etag);
        if (ranged) {
            if (*asked > content.size()) return send_empty(416, "");
            start = *asked;
        }
        std::string header;
        if (ranged || reply.kind == Reply::Kind::wrong_resumption) {
            // Only the claim is wrong: asked for byte 100, the header says 99 while the body still
            // starts at 100. With a start of 0 it claims 1.
            const std::uint64_t claimed =
                reply.kind == Reply::Kind::wrong_resumption ? (start > 0 ? start - 1 : 1) : start;
            header =
                fmt::format("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes {}-{}/{}\r\n",
                            claimed, content.size() - 1, content.size());
        } else {
            header = "HTTP/1.1 200 OK\r\n";
        }
        // The length promises everything from start, even if the body is cut below. For 1000 bytes
        // resumed at 400 with drop_after(100), it says 600 and 100 follow.
        header += fmt::format("ETag: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n",
                              file->etag, content.size() - start);
        if (!write_all(ssl, header)) return false;

        std::string_view body = std::string_view(content).substr(start);
        // Zero bytes means no body at all for a drop or a stall, but an uncut body for
        // whole_again.
        const bool cut = reply.kind == Reply::Kind::drop_after ||
                         reply.kind == Reply::Kind::stall_after ||
                         (reply.kind == Reply::Kind::whole_again && reply.bytes != 0);
        if (cut) body = body.substr(0, std::min<std::uint64_t>(body.size(), reply.bytes));
        if (!write_all(ssl, body)) return false;
        if (reply.kind == Reply::Kind::stall_after) wait_for_end(connection);
        return !cut;
    }
};

HttpsServer::HttpsServer(const std::filesystem::path& folder)
    : ca_file_(folder / "ca.pem"), impl_(std::make_unique<Impl>()) {
    // Writes to a client that went away must fail, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr) fail_setup("no key for the test server");
    // The certificate and the TLS context take their own references to the key, so it can be
    // released when the constructor ends.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_owner(key, &EVP_PKEY_free);
    X509* cert = X509_new();
    std::unique_ptr<X509, decltype(&X509_free)> cert_owner(cert, &X509_free);
    // The value 2 stands for X.509 version 3, which the extensions below require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 86400);
    X509_set_pubkey(cert, key);
    // Points into the certificate, so it is edited in place and not freed.
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equal to subject makes the certificate self-issued. The name is copied, so its entry
    // has to be added first.
    X509_set_issuer_name(cert, name);
    X509V3_CTX extensions;
    X509V3_set_ctx_nodb(&extensions);
    X509V3_set_ctx(&extensions, cert, cert, nullptr, nullptr, 0);
    // Clients match the address in url() against the alternative names; CA:TRUE marks the
    // certificate as an authority, as it is its own trust anchor.
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &extensions, nid, value);
        if (extension == nullptr) fail_setup("no certificate extension for the test server");
        // X509_add_ext stores a copy, which is why the extension is freed here.
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
    // Signing comes after all fields are set, because the signature covers them.
    if (X509_sign(cert, key, EVP_sha256()) == 0)
        fail_setup("the test certificate cannot be signed");
    std::FILE* pem = std::fopen(ca_file_.c_str(), "w");
    if (pem == nullptr) throw std::runtime_error("the test certificate cannot be written");
    const bool written = PEM_write_X509(pem, cert) == 1;
    std::fclose(pem);
    if (!written) fail_setup("the test certificate cannot be written");

    impl_->context = SSL_CTX_new(TLS_server_method());
    if (impl_->context == nullptr || SSL_CTX_use_certificate(impl_->context, cert) != 1 ||
        SSL_CTX_use_PrivateKey(impl_->context, key) != 1) {
        fail_setup("the test server's TLS context cannot be made");
    }

    impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the system picks a free one and getsockname reads it back into
    // address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (impl_->listener < 0 ||
        ::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(impl_->listener, 64) != 0 ||
        ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("the test server cannot listen");
    }
    port_ = ntohs(address.sin_port);
    // Started last, once listener and context are ready. The thread keeps a plain pointer to Impl,
    // whose destructor joins it.
    impl_->acceptor = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

// Defined here, where Impl is complete, as unique_ptr needs to delete it.
HttpsServer::~HttpsServer() = default;

std::string HttpsServer::url(std::string_view path) const {
    return fmt::format("https://127.0.0.1:{}{}", port_, path);
}

void HttpsServer::add_file(std::string path, std::shared_ptr<const std::string> content,
                           std::string etag) {
    std::lock_guard lock(impl_->mutex);
    impl_->files[std::move(path)] = File{std::move(content), std::move(etag)};
}

void HttpsServer::script(std::string path, std::vector<Reply> replies) {
    std::lock_guard lock(impl_->mutex);
    auto& queue = impl_->scripts[std::move(path)];
    // Appends, so replies left from an earlier call are used up first.
    queue.insert(queue.end(), std::make_move_iterator(replies.begin()),
                 std::make_move_iterator(replies.end()));
}

std::vector<HttpsRequest> HttpsServer::requests(std::string_view path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<HttpsRequest> found;
    for (const HttpsRequest& request : impl_->log) {
        if (request.path == path) found.push_back(request);
    }
    return found;
}

}  // namespace palomir::testing

namespace palomir::testing {

void HttpsServer::wait_for_requests(std::string_view path, std::size_t count) const {
    std::unique_lock lock(impl_->mutex);
    // Returns at once if enough requests are already logged; there is no timeout, so a count that
    // is never reached blocks forever.
    impl_->logged.wait(lock, [&] {
        return static_cast<std::size_t>(std::count_if(
                   impl_->log.begin(), impl_->log.end(),
                   [&](const HttpsRequest& request) { return request.path == path; })) >= count;
    });
}

}  // namespace palomir::testing
