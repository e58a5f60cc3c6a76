#pragma once

// A small HTTPS server on 127.0.0.1 for the usage sender's and the updater's
// tests: it makes a self-signed certificate for 127.0.0.1 (written as a PEM
// file to trust), answers each request with the status it is told (and a
// Location or a body when given; a path is matched without its query), and
// records every request's method, path (with the query), headers and body. When
// silent it accepts connections and never answers. Connections are served
// one after another on one thread; destroying the server joins it.
//
// PlainListener is a TCP port that never accepts: whether anyone connected
// shows in its queue.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace palomir::settings::testing {

struct ReceivedPost {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

class PostServer {
  public:
    explicit PostServer(const std::filesystem::path& folder);
    ~PostServer();
    PostServer(const PostServer&) = delete;
    PostServer& operator=(const PostServer&) = delete;

    std::string caFile() const { return caFile_.string(); }
    // "https://127.0.0.1:<port>" and the path.
    std::string url(const std::string& path) const;

    // The answer to the requests of `path` from now on (200 until told).
    void answer(const std::string& path, int status, std::string location = {});
    // Serves `body` for `path` from now on.
    void serve(const std::string& path, std::string body, int status = 200);
    // Accept and never answer.
    void beSilent();
    std::vector<ReceivedPost> received() const;

    struct Impl;

  private:
    std::filesystem::path caFile_;
    std::uint16_t port_ = 0;
    Impl* impl_;
};

class PlainListener {
  public:
    PlainListener();
    ~PlainListener();
    PlainListener(const PlainListener&) = delete;
    PlainListener& operator=(const PlainListener&) = delete;

    std::string url(const std::string& path) const;
    // Someone connected (the connection waits in the queue).
    bool contacted() const;

  private:
    int socket_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace palomir::settings::testing
