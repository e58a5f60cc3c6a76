// The settings choice over the real library: a Bayer photo edited with
// adjustments of several groups, masks and a retouch spot, its settings copied
// and chosen by the default choice, pasted onto an X-Trans photo of the same
// catalog, and read back from there as exactly the chosen settings.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QThread>
#include <QUrl>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "backend_calls.hpp"
#include "edit_operations.hpp"
#include "event_loop.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/develop/settings_choice.hpp"
#include "qt_printers.hpp"
#include "real_backend.hpp"

namespace palomir::develop {
namespace {

namespace fs = std::filesystem;
using google::protobuf::util::MessageDifferencer;
using testing::insertDustSpot;
using testing::setNumber;
using testing::wait;

// The synthetic mosaic the build makes, else the optional fixtures' copy;
// none when neither is there.
std::optional<fs::path> syntheticRaw(const std::string& name) {
    // What the build made comes first, so the environment matters just when that file is missing.
    const fs::path made = fs::path(PALOMIR_TEST_MADE_FIXTURES_DIR) / "raw" / name;
    if (fs::exists(made)) return made;
    const char* fixtures = std::getenv("PALOMIR_FIXTURES_DIR");
    // A variable that is set but empty counts as unset, and then the directory fixed at build time
    // is used. Without that check the path would start at "raw" in the working directory.
    const fs::path shared =
        fs::path(fixtures && *fixtures ? fixtures : PALOMIR_FIXTURES_DIR) / "raw" / name;
    if (fs::exists(shared)) return shared;
    // An empty result lets the test skip itself and not fail on a machine without the photos.
    return std::nullopt;
}

// Each test gets a backend of its own, and with it an own photo folder and catalog, so nothing is
// left over for the next.
class SettingsChoiceOverTheBackend : public ::testing::Test {
  protected:
    // Waits for the job to succeed, for a generous while.
    void expectJobSucceeds(const std::string& job, const char* what) {
        // The same request is sent again on each round, since the job is polled and not subscribed
        // to.
        v1::GetJobRequest ask;
        ask.set_job_id(job);
        // Bounds the wait, so that a job that hangs ends in a failed test and not in a run that
        // never finishes.
        const QDeadlineTimer deadline(std::chrono::minutes(3));
        for (;;) {
            const auto answer = wait(client::JobServiceClient(real.host()).getJob(ask));
            ASSERT_TRUE(answer.ok()) << answer.error().message;
            const v1::JobState state = answer.value().job().state();
            // Success is looked at before the deadline, so a job that finishes in the last round
            // still counts.
            if (state == v1::JOB_STATE_SUCCEEDED) return;
            // Stops at once when the job has failed or was cancelled, as it can no longer succeed.
            // Other states count as still running until the deadline. ASSERT returns from this
            // helper alone, so callers must look at HasFatalFailure() afterwards.
            ASSERT_FALSE(state == v1::JOB_STATE_FAILED || state == v1::JOB_STATE_CANCELLED ||
                         deadline.hasExpired())
                << what << " did not succeed: " << answer.value().DebugString();
            // The condition is never true, so this is a pause of 20 milliseconds between two
            // questions that keeps the event loop running, which a plain sleep would not.
            palomir::testing::runUntil([] { return false; }, std::chrono::milliseconds(20));
        }
    }

    // Made from the kernel library the build provides. It is not usable until start() has returned
    // true in the test.
    palomir::testing::RealBackend real{
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY))};
};

// Wraps a mask in the operation that inserts it at the given index. The mask is taken by value and
// moved, so the caller can pass a fresh one straight in.
v1::Operation insertMask(std::uint32_t index, v1::LocalAdjustment mask) {
    v1::Operation operation;
    operation.mutable_insert_local_adjustment()->set_index(index);
    *operation.mutable_insert_local_adjustment()->mutable_local_adjustment() = std::move(mask);
    return operation;
}

// A mask described by shape alone, with nothing in it that belongs to one particular photo, so it
// can go onto another. Its id "sky" comes back below as the choice "mask/sky".
v1::LocalAdjustment radialMask() {
    v1::LocalAdjustment mask;
    mask.set_id("sky");
    mask.set_name("Sky");
    mask.set_enabled(true);
    mask.set_amount(80);
    // The selection is a list of parts, and this mask has a single one that adds to it.
    v1::SelectionPart* part = mask.mutable_selection()->add_parts();
    part->set_mode(v1::SELECTION_MODE_ADD);
    v1::RadialGradient* radial = part->mutable_radial_gradient();
    radial->mutable_centre()->set_x(0.4);
    radial->mutable_centre()->set_y(0.3);
    radial->set_radius_x(0.3);
    radial->set_radius_y(0.2);
    radial->set_rotation(15);
    radial->set_feather(40);
    (*mask.mutable_settings())["exposure"] = 0.5;
    return mask;
}

// Painted on this photo: it cannot be pasted onto another.
v1::LocalAdjustment brushMask() {
    // Built like the radial mask, so the painted stroke is the difference that matters to the
    // default choice.
    v1::LocalAdjustment mask;
    mask.set_id("brushed");
    mask.set_name("Brushed");
    mask.set_enabled(true);
    mask.set_amount(100);
    v1::SelectionPart* part = mask.mutable_selection()->add_parts();
    part->set_mode(v1::SELECTION_MODE_ADD);
    testing::addPaintedStroke(*part);
    (*mask.mutable_settings())["exposure"] = -0.5;
    return mask;
}

// Goes the whole way through the real services: import, edit, copy, choose, paste, and copy again
// from the target. The second copy is compared with what was chosen, so a setting lost or altered
// at some step shows up.
TEST_F(SettingsChoiceOverTheBackend, TheDefaultChoicePastedOntoAnotherPhotoReadsBackExactly) {
    const std::optional<fs::path> bayer = syntheticRaw("synthetic_bayer_rggb_1200.dng");
    const std::optional<fs::path> xtrans = syntheticRaw("synthetic_xtrans_1200.dng");
    // Both photos are needed, and each has a skip message of its own that names the missing file.
    if (!bayer)
        GTEST_SKIP()
            << "neither the build nor PALOMIR_FIXTURES_DIR has synthetic_bayer_rggb_1200.dng";
    if (!xtrans)
        GTEST_SKIP() << "neither the build nor PALOMIR_FIXTURES_DIR has synthetic_xtrans_1200.dng";
    // Fatal, since each call below needs the running backend. The message carries the backend's
    // failure if it has one, else says that it has not come up yet.
    ASSERT_TRUE(real.start()) << (real.backend().state().failure
                                      ? real.backend().state().failure->error.message
                                      : std::string("still starting"));
    // The photos are copied under short names into the test's own folder. The fixtures stay
    // untouched, and the names are what the versions are recognised by below.
    fs::copy_file(*bayer, real.photos() / "bayer.dng");
    fs::copy_file(*xtrans, real.photos() / "xtrans.dng");

    // Both photos into the catalog.
    v1::StartImportRequest import;
    import.set_folder(real.photos().string());
    import.set_actor(v1::ACTOR_USER);
    // The answer says just that the import has started. The versions can be looked up once its job
    // has succeeded.
    const auto started = wait(client::CatalogServiceClient(real.host()).startImport(import));
    ASSERT_TRUE(started.ok()) << started.error().message;
    expectJobSucceeds(started.value().job_id(), "the import");
    // A fatal failure inside the helper does not stop this function, so the test leaves here
    // itself and does not go on with an empty catalog.
    if (HasFatalFailure()) return;
    v1::QueryVersionsRequest query;
    // More than enough for the two photos imported.
    query.set_limit(10);
    const auto versions = wait(client::CatalogServiceClient(real.host()).queryVersions(query));
    ASSERT_TRUE(versions.ok()) << versions.error().message;
    std::string source;
    std::string target;
    // Goes by file name, because nothing here promises the order in which the versions are listed.
    for (const v1::VersionSummary& version : versions.value().versions()) {
        if (version.file_name() == "bayer.dng") source = version.version_id();
        if (version.file_name() == "xtrans.dng") target = version.version_id();
    }
    // Both have to be found. If one is missing, the whole answer is printed.
    ASSERT_FALSE(source.empty() || target.empty()) << versions.value().DebugString();

    // The real catalogue's layout.
    const auto listed = wait(
        client::ModuleServiceClient(real.host()).listAdjustments(v1::ListAdjustmentsRequest()));
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    // Built from what the library lists and not from a table in the test, so the choice is tried
    // on the real set of adjustments.
    const InspectorLayout layout(std::vector<v1::Adjustment>(listed.value().adjustments().begin(),
                                                             listed.value().adjustments().end()));
    // An empty layout would ask for no adjustments below and make the test say little.
    ASSERT_FALSE(layout.groups().empty());

    // Light, effects and geometry edits, two masks and a spot, in one commit.
    v1::GetDocumentRequest document;
    document.set_version_id(source);
    // Asked for its revision, which the edit has to name.
    const auto current = wait(client::EditServiceClient(real.host()).getDocument(document));
    ASSERT_TRUE(current.ok()) << current.error().message;
    v1::ApplyOperationsRequest edit;
    edit.set_version_id(source);
    edit.set_actor(v1::ACTOR_USER);
    // Ties the edit to the document just read: the operations are meant for this revision and no
    // other.
    edit.set_expected_revision(current.value().revision());
    *edit.add_operations() = setNumber("exposure", "exposure_ev", 0.7);
    *edit.add_operations() = setNumber("vignette", "amount", -20);
    *edit.add_operations() = setNumber("crop_rotate", "angle", 3);
    *edit.add_operations() = insertMask(0, radialMask());
    *edit.add_operations() = insertMask(1, brushMask());
    *edit.add_operations() = insertDustSpot();
    // All six operations go in one request, the mask at index 0 before the one at index 1, so the
    // list has no gap while it is being filled.
    const auto applied = wait(client::EditServiceClient(real.host()).applyOperations(edit));
    ASSERT_TRUE(applied.ok()) << applied.error().message;

    // What changed, as the copy sheet asks: every adjustment of the layout,
    // the masks and the spots.
    v1::CopySettingsRequest copy;
    copy.set_version_id(source);
    // The selection below names every adjustment of the layout, and this flag narrows the answer
    // to those that differ.
    copy.set_changed_only(true);
    for (const v1::Adjustment& adjustment : layout.adjustments()) {
        copy.mutable_selection()->add_adjustments(adjustment.id());
    }
    // Masks and retouch spots are asked for by ids of their own, in addition to the adjustments
    // the layout lists.
    copy.mutable_selection()->add_adjustments("local_adjustments");
    copy.mutable_selection()->add_adjustments("retouch");
    const auto copied = wait(client::EditServiceClient(real.host()).copySettings(copy));
    ASSERT_TRUE(copied.ok()) << copied.error().message;

    const SettingsChoice choice(copied.value(), layout);
    // The items of all sections in one set, since the test is about what is offered and not about
    // where it is shown.
    std::set<QString> offered;
    for (const SettingsChoice::Section& section : choice.sections()) {
        for (const SettingsChoice::Item& item : section.items) offered.insert(item.id);
    }
    // Each mask is offered by itself as "mask/" and its id, while the retouch spots are a single
    // item.
    for (const char* id :
         {"exposure", "vignette", "crop_rotate", "mask/sky", "mask/brushed", "retouch"}) {
        EXPECT_TRUE(offered.contains(id)) << id;
    }
    EXPECT_TRUE(choice.defaultChoice().contains("exposure"));
    EXPECT_TRUE(choice.defaultChoice().contains("vignette"));
    EXPECT_TRUE(choice.defaultChoice().contains("mask/sky"));
    // These are offered above but not chosen by default. Framing, a painted mask and dust spots
    // belong to the one photo, whereas exposure, vignette and the radial mask carry over.
    for (const char* id : {"crop_rotate", "mask/brushed", "retouch"}) {
        EXPECT_FALSE(choice.defaultChoice().contains(id)) << id;
    }
    // Without a mask in the choice, the policy given to the paste and the count at the end would
    // test nothing.
    ASSERT_TRUE(SettingsChoice::containsMask(choice.defaultChoice()));

    // Reduces the copied settings to the chosen items. The result is both what is pasted and what
    // the target is compared with.
    const v1::Settings chosen = choice.settings(choice.defaultChoice());
    v1::PasteSettingsRequest paste;
    *paste.mutable_settings() = chosen;
    paste.mutable_selector()->mutable_versions()->add_version_ids(target);
    // The target's masks are to become exactly the pasted ones, which is what lets the masks be
    // compared as a whole.
    paste.set_local_policy(v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
    paste.set_actor(v1::ACTOR_USER);
    const auto pasted = wait(client::EditServiceClient(real.host()).pasteSettings(paste));
    ASSERT_TRUE(pasted.ok()) << pasted.error().message;
    // Pasting runs as a job like the import, so reading the target before it succeeds could still
    // show the old settings.
    expectJobSucceeds(pasted.value().job_id(), "the paste");
    if (HasFatalFailure()) return;

    // The target's copy of the same adjustments and its masks.
    v1::CopySettingsRequest readBack;
    // The request for changed settings is not made here, so the answer is not narrowed and holds
    // each adjustment asked for.
    readBack.set_version_id(target);
    // Asks for just the chosen adjustments. Others would be in the answer but not in the chosen
    // settings, and the comparison would fail on them.
    for (const auto& [id, state] : chosen.adjustments()) {
        readBack.mutable_selection()->add_adjustments(id);
    }
    readBack.mutable_selection()->add_adjustments("local_adjustments");
    const auto read = wait(client::EditServiceClient(real.host()).copySettings(readBack));
    ASSERT_TRUE(read.ok()) << read.error().message;
    std::string differences;
    MessageDifferencer differencer;
    // Has to be set before Compare(), which writes the differences into the string for the failure
    // message.
    differencer.ReportDifferencesToString(&differences);
    // Compares the two messages field by field, so a value that is missing, extra or changed on
    // the target fails the test.
    EXPECT_TRUE(differencer.Compare(chosen, read.value().settings())) << differences;
    // Two masks were made on the source and the brushed one was left out, so one remains. The
    // count also rules out that both sides agree merely because neither has a mask.
    EXPECT_EQ(read.value().settings().local_adjustments().items_size(), 1);
}

}  // namespace
}  // namespace palomir::develop
