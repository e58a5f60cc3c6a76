/*
 * Puts a develop model on a scripted host so a test decides when, in what order and with what
 * result its edit calls are answered. SetUp scripts the edit methods to hold their calls and gives
 * a first document. openMain then opens a model on that document, the test makes an edit, and
 * answerOldest or failOldest lets the waiting call go. given_ ties the parts together: it fills
 * both the opened session and the GetDocument answer, so giveDocument comes before the step that
 * should see the new document.
 */
#pragma once

// The develop model with one version open over the scripted host: session
// "main" at revision 3, its document holding "exposure" (enabled, exposure_ev
// 0) and "contrast" (enabled, amount 0). Every edit call is held until the
// test answers it; GetDocument answers at once with the document the test
// last gave.

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "develop_model_fixture.hpp"
#include "draft_calls.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/v1/edit_service.pb.h"
#include "task_waits.hpp"

namespace palomir::develop::testing {

// Calls are scripted and looked up by these full method names, so a name must match the service's
// spelling exactly. SetUp leaves kMap alone, and kGetDocument is scripted by giveDocument.
inline constexpr const char* kApply = "palomir.v1.EditService/ApplyOperations";
inline constexpr const char* kUndo = "palomir.v1.EditService/Undo";
inline constexpr const char* kRedo = "palomir.v1.EditService/Redo";
inline constexpr const char* kRevert = "palomir.v1.EditService/RevertToRevision";
inline constexpr const char* kRestore = "palomir.v1.EditService/RestoreSnapshot";
inline constexpr const char* kGetDocument = "palomir.v1.EditService/GetDocument";
inline constexpr const char* kGetHistory = "palomir.v1.EditService/GetHistory";
inline constexpr const char* kListSnapshots = "palomir.v1.EditService/ListSnapshots";
inline constexpr const char* kCreateSnapshot = "palomir.v1.EditService/CreateSnapshot";
inline constexpr const char* kDeleteSnapshot = "palomir.v1.EditService/DeleteSnapshot";
inline constexpr const char* kMap = "palomir.v1.RenderService/MapPoints";

inline v1::ParameterValue number(double value) {
    v1::ParameterValue parameter;
    parameter.set_number(value);
    return parameter;
}

// A document whose adjustments hold these (adjustment, parameter, value).
inline v1::EditDocument documentWith(
    const std::vector<std::tuple<std::string, std::string, double>>& values) {
    v1::EditDocument document;
    document.set_schema_version(1);
    for (const auto& [adjustment, parameter, value] : values) {
        // The map's operator[] creates an adjustment at its first mention and finds it again
        // later, so two tuples naming "exposure" fill one adjustment with two parameters. For a
        // repeated parameter the last value wins.
        v1::AdjustmentState& state = (*document.mutable_adjustments())[adjustment];
        state.set_enabled(true);
        (*state.mutable_parameters())[parameter] = number(value);
    }
    return document;
}

// The number a set_parameter operation sets, by "adjustment.parameter".
inline std::map<std::string, double> setNumbers(
    const google::protobuf::RepeatedPtrField<v1::Operation>& operations) {
    std::map<std::string, double> numbers;
    for (const v1::Operation& operation : operations) {
        if (!operation.has_set_parameter()) continue;
        const v1::SetParameter& set = operation.set_parameter();
        // A later operation on the same parameter replaces the earlier number, so the result is
        // the state after the whole list: exposure_ev set to 1 and then 2 leaves
        // "exposure.exposure_ev" at 2.
        numbers[set.adjustment() + "." + set.parameter()] = set.value().number();
    }
    return numbers;
}

class DevelopEditsTest : public DevelopModelTest {
  protected:
    void SetUp() override {
        DevelopModelTest::SetUp();
        for (const char* method : {kSetDraft, kCommitDraft, kApply, kUndo, kRedo, kRevert, kRestore,
                                   kGetHistory, kListSnapshots, kCreateSnapshot, kDeleteSnapshot}) {
            fake_.script(method, held());
        }
        giveDocument(documentWith({{"exposure", "exposure_ev", 0}, {"contrast", "amount", 0}}), 3);
    }

    // Opens "v" with the document GetDocument gives now, at `revision`.
    DevelopModel& openMain(std::uint32_t revision = 3) {
        DevelopModel& model = makeModel();
        // The revision is taken from the argument and not from given_. A test that gave a document
        // at revision 5 passes 5 here too, or the session opens at 3 while GetDocument answers 5.
        v1::OpenSessionResponse response = session("main", revision);
        *response.mutable_document() = given_.document();
        openAnswered("v", response);
        return model;
    }

    // What GetDocument answers from now on.
    void giveDocument(const v1::EditDocument& document, std::uint32_t revision) {
        given_.Clear();
        *given_.mutable_document() = document;
        given_.set_revision(revision);
        fake_.script(kGetDocument, answerNow(given_));
    }

    // Waits until `method` has a call held, then answers the oldest.
    void answerOldest(const std::string& method, const google::protobuf::Message& response) {
        // ASSERT_TRUE leaves this helper alone, not the test that called it: the failure is
        // recorded and the test body goes on.
        ASSERT_TRUE(fake_.release(oldestHeld(method), false, response.SerializeAsString()));
        settle();
    }

    void failOldest(const std::string& method, v1::ErrorCode code) {
        ASSERT_TRUE(fake_.release(oldestHeld(method), true, wireError(code)));
        settle();
    }

    // Returns a value, which rules out ASSERT_TRUE here. When no call comes in time the failure is
    // recorded and 0 is returned.
    std::uint64_t oldestHeld(const std::string& method) {
        std::vector<std::uint64_t> held;
        EXPECT_TRUE(runUntil([&] {
            held = fake_.heldCalls(method);
            return !held.empty();
        })) << method
            << " has no held call";
        return held.empty() ? 0 : held.front();
    }

    // Counts at this moment without waiting, so a test first lets the model run as far as it means
    // to check.
    std::size_t heldCount(const std::string& method) { return fake_.heldCalls(method).size(); }

    static v1::SetDraftResponse drafted(std::uint64_t number) {
        v1::SetDraftResponse response;
        response.set_draft_number(number);
        return response;
    }

    template <typename Response>
    static Response revised(std::uint32_t revision) {
        Response response;
        response.set_revision(revision);
        return response;
    }

    // Runs the event loop until the task has stored its result. A task that does not end in time
    // fails the expectation and yields T(), so T needs a default constructor.
    template <typename T>
    T finish(client::Task<T> task) {
        std::optional<T> out;
        scope_.start(awaitInto(std::move(task), &out));
        EXPECT_TRUE(runUntil([&] {
            settle();
            return out.has_value();
        }));
        return out.value_or(T());
    }

    void finish(client::Task<> task) {
        bool done = false;
        scope_.start(awaitDone(std::move(task), &done));
        EXPECT_TRUE(runUntil([&] {
            settle();
            return done;
        }));
    }

    // The last document and revision given, kept because openMain copies the document into the
    // session's answer.
    v1::GetDocumentResponse given_;
    client::TaskScope scope_;
};

}  // namespace palomir::develop::testing
