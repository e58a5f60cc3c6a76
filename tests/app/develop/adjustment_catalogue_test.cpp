// The adjustment catalogue on its own over the scripted C interface: a load
// reads the adjustments into the inspector's layout, then the local
// parameters, which tell only of a change; a refused catalogue is told and
// leaves the local parameters unasked.

#include "palomir/develop/adjustment_catalogue.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "fake_backend.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/error.pb.h"
#include "palomir/v1/module_service.pb.h"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;
using palomir::testing::FakeBackend;

constexpr const char* kAdjustmentsCall = "palomir.v1.ModuleService/ListAdjustments";
constexpr const char* kLocalParametersCall = "palomir.v1.ModuleService/ListLocalParameters";

// Serialises the message as the body of a scripted reply. The false here stands against the true
// given with a v1::Error body in the refusal test, so the flag tells whether the body is an answer
// or an error.
FakeBackend::Answer catalogueAnswer(const google::protobuf::Message& response) {
    return FakeBackend::Answer(FakeBackend::When::beforeReturn, false,
                               response.SerializeAsString());
}

// The coroutine holds references to the catalogue and the flag, so both must live until it
// finishes. The flag is set only after load() has completed as a whole, which makes it the mark
// the fixture's load() waits for.
client::Task<> loadCatalogue(AdjustmentCatalogue& catalogue, bool& done) {
    co_await catalogue.load();
    done = true;
}

class AdjustmentCatalogueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto created = client::PalomirHost::create(fake_.functions(), client::PalomirHostOptions());
        ASSERT_TRUE(created.ok());
        host_ = created.value();
        catalogue_ = std::make_unique<AdjustmentCatalogue>(
            host_,
            [this](const client::PalomirError& error) { reported_.push_back(error.message); });
    }

    void TearDown() override {
        // The catalogue goes before the host is closed, because it was built on that host and its
        // error callback writes into this fixture.
        catalogue_.reset();
        host_->close();
    }

    void load() {
        bool done = false;
        scope_.start(loadCatalogue(*catalogue_, done));
        // The condition drains the fake before it reads the flag, so one loop both moves the
        // scripted calls along and waits for the end. The flag lives on this stack frame, so the
        // wait has to come before the return.
        EXPECT_TRUE(palomir::testing::runUntil([&] {
            fake_.drain();
            return done;
        }));
    }

    int sentCount(const std::string& method) {
        int count = 0;
        for (const FakeBackend::Sent& sent : fake_.sent()) count += sent.method == method ? 1 : 0;
        return count;
    }

    // Members are destroyed in reverse order, so the fake, whose functions the host was created
    // from, is declared first and outlives the others.
    FakeBackend fake_;
    std::shared_ptr<client::PalomirHost> host_;
    std::vector<std::string> reported_;
    client::TaskScope scope_;
    std::unique_ptr<AdjustmentCatalogue> catalogue_;
};

TEST_F(AdjustmentCatalogueTest,
       ALoadLaysOutTheAdjustmentsAndTellsOfLocalParametersOnlyWhenTheyChange) {
    v1::ListAdjustmentsResponse adjustments;
    v1::Adjustment* exposure = adjustments.add_adjustments();
    exposure->set_id("exposure");
    exposure->set_ui_group(v1::UI_GROUP_LIGHT);
    // Both answers are scripted once but serve both loads below, which is what makes the second
    // load's parameters equal to the first's.
    fake_.script(kAdjustmentsCall, catalogueAnswer(adjustments));
    v1::ListLocalParametersResponse parameters;
    v1::LocalParameter* local = parameters.add_parameters();
    local->mutable_parameter()->set_id("exposure");
    local->set_ui_group(v1::UI_GROUP_LIGHT);
    fake_.script(kLocalParametersCall, catalogueAnswer(parameters));
    // The spies are attached before the first load, so their counts cover both loads from the
    // start.
    QSignalSpy laidOut(catalogue_.get(), &AdjustmentCatalogue::layoutChanged);
    QSignalSpy localChanged(catalogue_.get(), &AdjustmentCatalogue::localParametersChanged);

    load();
    EXPECT_NE(catalogue_->layout().adjustment("exposure"), nullptr);
    ASSERT_EQ(catalogue_->localParameters().size(), 1U);
    EXPECT_EQ(catalogue_->localParameters()[0].parameter().id(), "exposure");
    EXPECT_EQ(laidOut.count(), 1);
    EXPECT_EQ(localChanged.count(), 1);

    // The same answers again: the layout is written anew, the parameters are equal.
    load();
    EXPECT_EQ(laidOut.count(), 2);
    EXPECT_EQ(localChanged.count(), 1);
    EXPECT_TRUE(reported_.empty());
}

TEST_F(AdjustmentCatalogueTest, ARefusedCatalogueIsToldAndTheLocalParametersAreNotAsked) {
    v1::Error error;
    error.set_code(v1::ERROR_CODE_INTERNAL);
    error.set_message("no modules");
    fake_.script(kAdjustmentsCall, FakeBackend::Answer(FakeBackend::When::beforeReturn, true,
                                                       error.SerializeAsString()));
    QSignalSpy laidOut(catalogue_.get(), &AdjustmentCatalogue::layoutChanged);
    load();
    // Only the error's message reaches the callback's record, and it arrives once.
    EXPECT_EQ(reported_, std::vector<std::string>{"no modules"});
    EXPECT_EQ(laidOut.count(), 0);
    // Counting sent requests shows that the second call was never made, which an empty parameter
    // list alone could not tell from an empty answer.
    EXPECT_EQ(sentCount(kLocalParametersCall), 0);
    EXPECT_TRUE(catalogue_->localParameters().empty());
}

}  // namespace
}  // namespace palomir::develop
