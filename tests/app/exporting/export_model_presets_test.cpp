// Export presets over the scripted C interface: listing at construction,
// applying (the headroom rule), saving and deleting with a fresh listing, and
// failures that keep the list.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>
#include <functional>
#include <vector>

#include "export_model_fixture.hpp"
#include "palomir/exporting/export_preferences.hpp"
#include "qt_printers.hpp"

namespace palomir::exporting::testing {
namespace {

using google::protobuf::util::MessageDifferencer;

// The destination follows from the name ("Web" gives "/presets/Web"), so two presets with
// different names also differ in their settings.
v1::ExportPreset preset(const std::string& id, const std::string& name, v1::ExportFormat format) {
    v1::ExportPreset preset;
    preset.set_export_preset_id(id);
    preset.set_name(name);
    preset.mutable_settings()->set_format(format);
    preset.mutable_settings()->set_destination("/presets/" + name);
    return preset;
}

v1::ListExportPresetsResponse listing(const std::vector<v1::ExportPreset>& presets) {
    v1::ListExportPresetsResponse response;
    for (const v1::ExportPreset& p : presets) *response.add_presets() = p;
    return response;
}

std::vector<std::string> names(const std::vector<v1::ExportPreset>& presets) {
    std::vector<std::string> out;
    for (const v1::ExportPreset& p : presets) out.push_back(p.name());
    return out;
}

class ExportModelPresetsTest : public ExportModelTest {
  protected:
    // A model whose first listing gave "Print" and "Web".
    ExportModel& modelWithPresets() {
        // Scripted before makeModel, because constructing the model already sends the listing that
        // these presets answer.
        fake_.script(kListPresets,
                     answerNow(listing({preset("2", "Print", v1::EXPORT_FORMAT_TIFF),
                                        preset("1", "Web", v1::EXPORT_FORMAT_JPEG)})));
        ExportModel& model = makeModel();
        // makeModel waits for the request to be sent, not for its answer to be handled, hence this
        // second wait for both presets.
        EXPECT_TRUE(runUntil([&] { return model.presets().size() == 2; }));
        return model;
    }
};

TEST_F(ExportModelPresetsTest, PresetsAreListedAtConstructionInTheBackendsOrder) {
    ExportModel& model = modelWithPresets();
    // The ids run "2", "1", so a model that sorted its list by id would fail here.
    EXPECT_EQ(names(model.presets()), (std::vector<std::string>{"Print", "Web"}));
    EXPECT_FALSE(model.failure().has_value());
}

TEST_F(ExportModelPresetsTest, ApplyingReplacesTheSettingsAndTurnsAHeadroomIntoTheHdrSwitch) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // A positive headroom switches HDR on even if the preset has it off: 2.5 with false gives
    // true. Zero and negative values leave the switch as it was, so 0.0 with true stays true and
    // -1.0 with false stays false.
    struct Case {
        double headroom;
        bool hdr;
        bool hdrAfter;
    };
    const std::vector<Case> cases{
        {2.5, false, true}, {0.0, false, false}, {0.0, true, true}, {-1.0, false, false}};
    ExportModel& model = makeModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headroom);
        v1::ExportPreset p = preset("4", "Old", v1::EXPORT_FORMAT_HEIF);
        p.mutable_settings()->set_hdr_headroom_stops(c.headroom);
        p.mutable_settings()->set_hdr(c.hdr);
        // A frame is set so that the comparison also shows that fields outside the HDR rule pass
        // through unchanged.
        p.mutable_settings()->mutable_frame()->set_shape(v1::FRAME_SHAPE_BAND);
        model.apply(p);
        // Expected is the preset's own settings with two changes: the switch after the rule, and a
        // headroom back at 0, since its meaning has moved into the switch.
        v1::ExportSettings expected = p.settings();
        expected.set_hdr(c.hdrAfter);
        expected.set_hdr_headroom_stops(0.0);
        EXPECT_TRUE(MessageDifferencer::Equals(model.settings(), expected))
            << model.settings().DebugString();
    }
#pragma GCC diagnostic pop
    // A preset without settings gives the wire default's.
    model.apply(v1::ExportPreset());
    EXPECT_TRUE(MessageDifferencer::Equals(model.settings(), v1::ExportSettings()));
    // Applying presets writes nothing to the preference store.
    EXPECT_TRUE(preferences_.values().empty());
}

TEST_F(ExportModelPresetsTest, SavingAndDeletingSendTheirRequestsAndListAgain) {
    ExportModel& model = modelWithPresets();
    // Changes the settings first, so the request is compared with what the model holds now and not
    // just with its defaults.
    model.mutateSettings([](v1::ExportSettings& s) { s.set_quality(61); });
    const v1::ExportSettings saved = model.settings();

    fake_.script(kSavePreset, answerNow(v1::SaveExportPresetResponse()));
    // The fresh listing follows the save's answer without another call from the test, so it has to
    // be scripted before savePreset. The old script would leave the list at two presets and the
    // wait would run out.
    fake_.script(kListPresets, answerNow(listing({preset("2", "Print", v1::EXPORT_FORMAT_TIFF),
                                                  preset("3", " Web ", v1::EXPORT_FORMAT_PNG),
                                                  preset("1", "Web", v1::EXPORT_FORMAT_JPEG)})));
    model.savePreset(QStringLiteral(" Web "));
    ASSERT_TRUE(runUntil([&] { return model.presets().size() == 3; }));
    const auto request = decoded<v1::SaveExportPresetRequest>(lastRequest(kSavePreset));
    // The name travels with its spaces, untrimmed, which is why " Web " and "Web" can stand side
    // by side as two presets.
    EXPECT_EQ(request.name(), " Web ");
    EXPECT_TRUE(MessageDifferencer::Equals(request.settings(), saved));
    EXPECT_EQ(names(model.presets()), (std::vector<std::string>{"Print", " Web ", "Web"}));

    fake_.script(kDeletePreset, answerNow(v1::DeleteExportPresetResponse()));
    fake_.script(kListPresets, answerNow(listing({preset("1", "Web", v1::EXPORT_FORMAT_JPEG)})));
    // The front preset is "Print" with id "2", the id the request must carry.
    model.deletePreset(model.presets().front());
    // Dropping one entry locally would leave two of the three. The size of 1 shows that the list
    // was taken from the new listing.
    ASSERT_TRUE(runUntil([&] { return model.presets().size() == 1; }));
    EXPECT_EQ(decoded<v1::DeleteExportPresetRequest>(lastRequest(kDeletePreset)).export_preset_id(),
              "2");
    EXPECT_EQ(names(model.presets()), (std::vector<std::string>{"Web"}));
    EXPECT_FALSE(model.failure().has_value());
}

TEST_F(ExportModelPresetsTest, FailuresAreReportedAndKeepTheList) {
    ExportModel& model = modelWithPresets();
    // The baseline for the count after the loop, taken once the model's first listing has been
    // sent.
    const std::size_t listings = sentCount(kListPresets);
    struct Case {
        const char* what;
        std::function<void()> act;
        const char* method;
        std::string message;
    };
    const std::vector<Case> cases{
        {"saving", [&] { model.savePreset(QStringLiteral("Web")); }, kSavePreset, "name taken"},
        {"deleting", [&] { model.deletePreset(model.presets().back()); }, kDeletePreset,
         "no such preset"},
        {"listing", [] {}, kListPresets, "catalog closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own message because the failure of the case before is still set.
        // Waiting for just any failure would end at once in the second case.
        fake_.script(c.method, failNow(v1::ERROR_CODE_INVALID_ARGUMENT, c.message));
        if (std::string(c.method) == kListPresets) {
            // loadPresets returns a task, which has to be started in a scope, whereas savePreset
            // and deletePreset run by themselves. That is why the listing case has an empty `act`.
            scope().start(model.loadPresets());
        } else {
            c.act();
        }
        ASSERT_TRUE(
            runUntil([&] { return model.failure() && model.failure()->message == c.message; }));
        EXPECT_EQ(model.failure()->code, v1::ERROR_CODE_INVALID_ARGUMENT);
        EXPECT_EQ(names(model.presets()), (std::vector<std::string>{"Print", "Web"}));
    }
    // Failed saves and deletions list nothing again.
    EXPECT_EQ(sentCount(kListPresets), listings + 1);

    // A preset call that succeeds leaves the failure; cancellations are dropped.
    fake_.script(kListPresets, answerNow(listing({})));
    scope().start(model.loadPresets());
    ASSERT_TRUE(runUntil([&] { return model.presets().empty(); }));
    // The listing that just succeeded emptied the list but did not clear the older error.
    EXPECT_EQ(model.failure()->message, "catalog closed");
    // Attached after the three earlier failures, so it counts just those of the two calls below.
    QSignalSpy failures(&model, &ExportModel::failureChanged);
    fake_.script(kSavePreset, failNow(v1::ERROR_CODE_CANCELLED, "the call was cancelled"));
    model.savePreset(QStringLiteral("X"));
    fake_.script(kDeletePreset, failNow(v1::ERROR_CODE_NOT_FOUND, "after"));
    model.deletePreset(preset("9", "X", v1::EXPORT_FORMAT_JPEG));
    // The deletion's failure serves as the end mark. One signal for two failed calls means that
    // the cancelled save reported nothing.
    ASSERT_TRUE(runUntil([&] { return model.failure()->message == "after"; }));
    EXPECT_EQ(failures.count(), 1);
}

// Turns the end of a task into a flag that runUntil can poll. The flag has to outlive the
// coroutine.
client::Task<> awaitDone(client::Task<> task, bool* done) {
    co_await std::move(task);
    *done = true;
}

TEST_F(ExportModelPresetsTest, FinishingWaitsForASaveAndADeletionButNoLongerThanItsBound) {
    using namespace std::chrono_literals;
    ExportModel& model = modelWithPresets();
    struct Case {
        const char* what;
        std::function<void()> act;
        const char* method;
    };
    // The listing script still gives two presets after the save, so back() is valid when the
    // deletion's turn comes.
    const std::vector<Case> cases{
        {"saving", [&] { model.savePreset(QStringLiteral("Night")); }, kSavePreset},
        {"deleting", [&] { model.deletePreset(model.presets().back()); }, kDeletePreset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The response type does not matter for the deletion, because the release below replaces
        // the bytes with an empty string, which parses as an empty message of either type.
        fake_.script(c.method, answerLater(v1::SaveExportPresetResponse()));
        c.act();
        bool finished = false;
        // Started after the change, so there is something to wait for.
        scope().start(awaitDone(model.finishChanges(5s), &finished));
        ASSERT_TRUE(runUntil([&] { return !fake_.heldCalls(c.method).empty(); }));
        // Moves 4 s into a bound of 5 s, so a wait that has ended by now did not wait for the
        // change.
        runPendingAndAdvance(4s);
        EXPECT_FALSE(finished) << "the change is in flight";
        // The clock is not moved again, so it is the answer and not the bound that ends this wait.
        ASSERT_TRUE(fake_.release(fake_.heldCalls(c.method).front(), false, ""));
        ASSERT_TRUE(runUntil([&] { return finished; })) << "the answer ends the wait";
    }

    // The save's script from the first case is still in force, so this call is held too, and it is
    // never released.
    model.savePreset(QStringLiteral("Held"));
    bool bounded = false;
    scope().start(awaitDone(model.finishChanges(5s), &bounded));
    ASSERT_TRUE(runUntil([&] { return !fake_.heldCalls(kSavePreset).empty(); }));
    // 4.9 s is just short of the bound and the next 100 ms reach exactly 5 s. The clock already
    // stood at 8 s, so the bound counts from the call of finishChanges.
    runPendingAndAdvance(4900ms);
    EXPECT_FALSE(bounded);
    runPendingAndAdvance(100ms);
    EXPECT_TRUE(bounded);
    // Giving up the wait does not give up the change: the held save still counts, while the two
    // answered ones no longer do.
    EXPECT_EQ(model.unfinishedChanges(), 1);
}

}  // namespace
}  // namespace palomir::exporting::testing
