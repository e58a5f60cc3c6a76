#pragma once

// A library model's backend answered from a script: every held call of the
// scripted host (the event subscription aside) is answered by a function of
// its method and request, or left held when the script says so. The loads
// that every model makes (photos, counts, sources) are answered empty unless
// the script answers them itself.

#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model_harness.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/error.pb.h"

namespace palomir::testing {

struct Reply {
    static Reply of(const google::protobuf::Message& response) {
        return Reply(false, response.SerializeAsString());
    }
    static Reply failure(palomir::v1::ErrorCode code, const std::string& message = "refused") {
        palomir::v1::Error error;
        error.set_code(code);
        error.set_message(message);
        return Reply(false, error.SerializeAsString(), true);
    }
    static Reply held() { return Reply(true, std::string()); }

    Reply(bool hold, std::string bytes, bool failed = false)
        : hold(hold), failed(failed), bytes(std::move(bytes)) {}
    bool hold;
    bool failed;
    std::string bytes;
};

// Nothing: the script does not know the call.
using Script =
    std::function<std::optional<Reply>(const std::string& method, const std::string& request)>;

class ScriptedLibrary {
  public:
    explicit ScriptedLibrary(ModelHarness& harness) : harness_(harness) {}

    void setScript(Script script) { script_ = std::move(script); }

    // Answers until a round finds nothing more to answer.
    void serve() {
        for (int round = 0; round < 10'000; ++round) {
            harness_.settle();
            bool answered = false;
            for (const FakeBackend::Sent& call : harness_.fake().sent()) {
                if (call.method == "palomir.v1.EventService/Subscribe" ||
                    declined_.count(call.id) > 0)
                    continue;
                const std::vector<std::uint64_t> held = harness_.fake().heldCalls(call.method);
                if (std::find(held.begin(), held.end(), call.id) == held.end()) continue;
                const Reply reply = answer(call.method, call.request);
                if (reply.hold) {
                    declined_.insert(call.id);
                    continue;
                }
                // A call the model cancelled since the list was read (on the
                // host's thread) is no longer there to answer.
                if (!harness_.fake().release(call.id, reply.failed, reply.bytes)) continue;
                answered = true;
            }
            if (!answered) return;
        }
        ADD_FAILURE() << "the calls never ended";
    }

    // Lets a call the script held be answered again on the next serve().
    void reconsider() { declined_.clear(); }

  private:
    Reply answer(const std::string& method, const std::string& request) {
        if (script_) {
            if (std::optional<Reply> reply = script_(method, request)) return *reply;
        }
        if (method == "palomir.v1.CatalogService/QueryVersions") {
            return Reply::of(palomir::v1::QueryVersionsResponse());
        }
        if (method == "palomir.v1.CatalogService/CountVersions") {
            return Reply::of(palomir::v1::CountVersionsResponse());
        }
        if (method == "palomir.v1.CatalogService/ListFolders" ||
            method == "palomir.v1.CatalogService/ListEquipment" ||
            method == "palomir.v1.CatalogService/ListTags") {
            return Reply(false, std::string());
        }
        ADD_FAILURE() << "unscripted call " << method;
        return Reply::held();
    }

    ModelHarness& harness_;
    Script script_;
    std::set<std::uint64_t> declined_;
};

}  // namespace palomir::testing
