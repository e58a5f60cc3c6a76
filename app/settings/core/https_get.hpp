#pragma once
// One https GET under the shared rules, its body handed to a sink as it
// arrives and cut off beyond a limit. Runs on the calling (worker) thread.
#include <QByteArrayView>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <functional>

#include "https_rules.hpp"

namespace palomir::settings {

struct HttpsGetOutcome {
    enum class Kind {
        // The whole body arrived with a 2xx status.
        received,
        // An answer that is not 2xx; `status` tells which.
        refused,
        // More bytes than the limit (announced or sent).
        tooLarge,
        // The sink asked to stop, or the cancel flag was raised.
        stopped,
        // No answer: connection, certificate, scheme, time-out.
        failed,
    };
    Kind kind = Kind::failed;
    long status = 0;
};

// `sink` returns false to stop the transfer.
HttpsGetOutcome httpsGet(const QUrl& url, std::uint64_t limit, const HttpsRules& rules,
                         const std::function<bool(QByteArrayView)>& sink,
                         const std::atomic<bool>* cancelled = nullptr);

}  // namespace palomir::settings
