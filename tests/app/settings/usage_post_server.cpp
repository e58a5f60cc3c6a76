/*
 * Runs a small HTTPS server on the loopback address in a thread of its own, with a certificate
 * made at construction, and keeps the requests for the test to read. run() takes one connection at
 * a time to serve() for the TLS handshake, and answerOne() reads one request, looks up the answer
 * for its path and replies. The test's calls and the thread share the answers, the silent flag and
 * the received posts under one mutex. A separate plain listener only tells whether a client
 * connected.
 */
#include "usage_post_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace palomir::settings::testing {
namespace {

// The defaults are the answer for a path the test has not set: 200 with an empty body and no
// redirect.
struct Answer {
    int status = 200;
    std::string location;
    std::string body;
};

// A listening socket on 127.0.0.1 and its port.
int listenOnLoopback(std::uint16_t& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0, so the kernel picks a free port at bind, and getsockname() writes it
    // back into address.
    socklen_t length = sizeof address;
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("the test server cannot listen");
    }
    port = ntohs(address.sin_port);
    return listener;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Blank text gives an empty string. For two spaces, "a b" and a tab, first is 2 and the last other
// character is at 4, so 3 characters are taken.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// context and listener are set before the thread starts and not changed while it runs, so they
// need no lock; held is touched by the thread alone until it is joined.
struct PostServer::Impl {
    SSL_CTX* context = nullptr;
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;

    mutable std::mutex mutex;
    std::map<std::string, Answer> answers;
    bool silent = false;
    std::vector<ReceivedPost> received;
    std::vector<int> held;  // silent connections, closed at the end

    // The thread must be joined before anything is closed or freed, since run() uses it all. This
    // also cleans up an Impl whose thread never started, as happens when the certificate cannot be
    // made.
    ~Impl() {
        stopping = true;
        if (thread.joinable()) thread.join();
        for (int connection : held) ::close(connection);
        if (listener >= 0) ::close(listener);
        SSL_CTX_free(context);
    }

    void run() {
        while (!stopping) {
            pollfd watched{.fd = listener, .events = POLLIN, .revents = 0};
            // The wait ends after 20 ms at the latest, so that stopping is noticed even when no
            // client comes.
            if (::poll(&watched, 1, 20) <= 0) continue;
            const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            {
                std::lock_guard lock(mutex);
                // The connection is kept open without a handshake, so the client is left waiting;
                // closing it would end the client's attempt at once.
                if (silent) {
                    held.push_back(connection);
                    continue;
                }
            }
            // Called outside the lock, because answerOne() takes the same mutex, which is not
            // recursive.
            serve(connection);
            ::close(connection);
        }
    }

    void serve(int connection) {
        // Bounds each blocking read or write on the socket to 10 seconds; otherwise a stalled
        // client could keep the destructor's join waiting for ever.
        timeval timeout{.tv_sec = 10, .tv_usec = 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, connection);
        if (SSL_accept(ssl) == 1 && answerOne(ssl)) SSL_shutdown(ssl);
        SSL_free(ssl);
    }

    bool answerOne(SSL* ssl) {
        std::string data;
        char buffer[4096];
        std::size_t headEnd = std::string::npos;
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            const int count = SSL_read(ssl, buffer, sizeof buffer);
            if (count <= 0 || data.size() > 1 << 20) return false;
            data.append(buffer, std::size_t(count));
        }
        ReceivedPost post;
        const std::string head = data.substr(0, headEnd);
        std::size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const auto firstSpace = requestLine.find(' ');
        const auto secondSpace = requestLine.find(' ', firstSpace + 1);
        post.method = requestLine.substr(0, firstSpace);
        // For "POST /usage?x=1 HTTP/1.1" the spaces are at 4 and 15, so the path is the 10
        // characters from 5, query included.
        post.path = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        while (lineEnd != std::string::npos && lineEnd < head.size()) {
            const std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line = head.substr(
                start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            // Only the first colon splits, so a value may hold colons itself. Names are stored in
            // lower case and must be looked up that way.
            const auto colon = line.find(':');
            if (colon != std::string::npos)
                post.headers[lower(trimmed(line.substr(0, colon)))] =
                    trimmed(line.substr(colon + 1));
        }
        std::size_t length = 0;
        if (auto found = post.headers.find("content-length"); found != post.headers.end()) {
            length = std::stoul(found->second);
        }
        // The last read of the head may have brought part of the body along; headEnd + 4 skips the
        // blank line. Without a Content-Length nothing more is read.
        post.body = data.substr(headEnd + 4);
        while (post.body.size() < length) {
            const int count = SSL_read(ssl, buffer, sizeof buffer);
            if (count <= 0) return false;
            post.body.append(buffer, std::size_t(count));
        }
        Answer answer;
        {
            std::lock_guard lock(mutex);
            if (auto found = answers.find(post.path.substr(0, post.path.find('?')));
                found != answers.end())
                answer = found->second;
            // Recorded before the reply is sent, so once a client has its answer, received() holds
            // the post. The move comes after the lookup, which still needs the path.
            received.push_back(std::move(post));
        }
        std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " Answer\r\n";
        if (!answer.location.empty()) reply += "Location: " + answer.location + "\r\n";
        reply += "Content-Length: " + std::to_string(answer.body.size()) +
                 "\r\nConnection: close\r\n\r\n" + answer.body;
        return SSL_write(ssl, reply.data(), int(reply.size())) == int(reply.size());
    }
};

PostServer::PostServer(const std::filesystem::path& folder)
    : caFile_(folder / "ca.pem"), impl_(new Impl) {
    // A client that goes away must not end the process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same: the certificate is self-signed, and a client that loads
    // caFile_ as its authority can verify the server with it.
    X509_set_issuer_name(cert, name);
    X509V3_CTX extensions;
    X509V3_set_ctx_nodb(&extensions);
    X509V3_set_ctx(&extensions, cert, cert, nullptr, nullptr, 0);
    // Clients match an IP address in a URL against this entry, so it has to name the address that
    // url() gives out.
    X509_EXTENSION* altName =
        X509V3_EXT_conf_nid(nullptr, &extensions, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(cert, altName, -1);
    X509_EXTENSION_free(altName);
    X509_EXTENSION* constraints =
        X509V3_EXT_conf_nid(nullptr, &extensions, NID_basic_constraints, "critical,CA:TRUE");
    X509_add_ext(cert, constraints, -1);
    X509_EXTENSION_free(constraints);
    // The signature covers the fields and extensions, so it comes after them all.
    X509_sign(cert, key, EVP_sha256());
    std::FILE* pem = std::fopen(caFile_.c_str(), "w");
    const bool written = pem != nullptr && PEM_write_X509(pem, cert) == 1;
    if (pem != nullptr) std::fclose(pem);
    impl_->context = SSL_CTX_new(TLS_server_method());
    const bool ready = written && impl_->context != nullptr &&
                       SSL_CTX_use_certificate(impl_->context, cert) == 1 &&
                       SSL_CTX_use_PrivateKey(impl_->context, key) == 1;
    // The context keeps its own references to both, so these are released whether or not it was
    // set up.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ready) {
        delete impl_;
        throw std::runtime_error("the test server's certificate cannot be made");
    }
    impl_->listener = listenOnLoopback(port_);
    impl_->thread = std::thread([impl = impl_] { impl->run(); });
}

PostServer::~PostServer() { delete impl_; }

std::string PostServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

// Replaces an earlier answer for the path. Give the path without a query, since the lookup cuts
// the query off.
void PostServer::answer(const std::string& path, int status, std::string location) {
    std::lock_guard lock(impl_->mutex);
    impl_->answers[path] = Answer{status, std::move(location), {}};
}

void PostServer::serve(const std::string& path, std::string body, int status) {
    std::lock_guard lock(impl_->mutex);
    impl_->answers[path] = Answer{status, {}, std::move(body)};
}

// Holds for connections accepted from now on; nothing here switches it back.
void PostServer::beSilent() {
    std::lock_guard lock(impl_->mutex);
    impl_->silent = true;
}

std::vector<ReceivedPost> PostServer::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

PlainListener::PlainListener() { socket_ = listenOnLoopback(port_); }

PlainListener::~PlainListener() { ::close(socket_); }

std::string PlainListener::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// A zero timeout makes this a look and not a wait. The kernel completes a connection without
// accept(), and one waiting in the queue makes the socket readable.
bool PlainListener::contacted() const {
    pollfd watched{.fd = socket_, .events = POLLIN, .revents = 0};
    return ::poll(&watched, 1, 0) > 0;
}

}  // namespace palomir::settings::testing
