#pragma once

// Posts the sealed usage reports to the configured endpoint
// ("PalomirUsageEndpoint", https only) in one request, and tells whether the
// endpoint took them (a 2xx answer). The request and every redirect are
// https only, with the peer's certificate and host checked; no cookies, no
// HSTS or alt-svc files, nothing kept on disk; 30 seconds at most. The post
// runs on a worker thread over one libcurl handle of the sender; the answer
// comes back on the GUI thread.

#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/settings/usage_records.hpp"

namespace palomir::settings {

class UsageSender {
  public:
    // What only tests change: the certificates to trust instead of the
    // system's, and a shorter time-out.
    struct TestOptions {
        std::optional<QString> caFile;
        std::chrono::milliseconds timeout = std::chrono::seconds(30);
    };

    // The sender of an endpoint; none without one or when it is not an https
    // address with a host.
    static std::optional<UsageSender> make(const std::optional<QUrl>& endpoint);
    static std::optional<UsageSender> make(const std::optional<QUrl>& endpoint,
                                           TestOptions options);

    const QUrl& endpoint() const { return endpoint_; }

    // Posts the envelopes on a worker and calls `done` on the GUI thread with
    // true when they were delivered; `done` is dropped when `context` (an
    // object of the GUI thread) is gone by then. Envelopes whose body cannot be written are not
    // posted and answer false.
    void send(std::vector<UsageEnvelope> envelopes, QObject* context,
              std::function<void(bool)> done) const;
    // The same post on the calling thread; true when delivered. One post at
    // a time per sender: a second caller waits.
    bool post(const std::vector<UsageEnvelope>& envelopes) const;

  private:
    struct Session;
    UsageSender(QUrl endpoint, TestOptions options);

    QUrl endpoint_;
    std::shared_ptr<Session> session_;
};

}  // namespace palomir::settings
