// The photo menu over a real catalog: its target and count for the grid's
// and the filmstrip's openers across selections, and each item's effect read
// back from the catalog.

#include <gtest/gtest.h>

#include "imported_library.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/settings_clipboard.hpp"
#include "palomir/library/merging.hpp"
#include "palomir/library/photo_menu.hpp"
#include "palomir/v1/edit_service.pb.h"
#include "palomir/v1/preset_service.pb.h"

namespace palomir::library {
namespace {

using palomir::testing::runUntil;
using namespace std::chrono_literals;

// Drives the photo menu against a catalog served by a real host and checks what its actions leave
// behind. A menu acts either on the one photo it was opened on, which it reports as its target, or
// on the selection, reported as an empty target. The first test sets selection and current photo
// on the shared model and checks that choice for a table of openers. The second triggers menu
// items and polls stored versions, edit documents or model state until the effect shows. Its steps
// build on one another: selection, ratings, copies, preset and clipboard carry over, so their
// order matters.
class PhotoMenuRealTest : public testing::ImportedLibrary {
  protected:
    // The menu of the photo as its opener makes it, built as when it opens.
    std::unique_ptr<PhotoMenu> open(const QString& photo, bool followsSelection) {
        // The callback stands in for the tag dialog's opener: it records the target the menu hands
        // over, so a test can compare it with what target() reports.
        auto menu = std::make_unique<PhotoMenu>(
            *model_, photo, followsSelection,
            [this](const std::optional<QString>& target) { tagged_.push_back(target); });
        menu->rebuild();
        return menu;
    }

    // Reads the exposure from the version's edit document on the host. A document without the
    // adjustment or without its parameter counts as 0, while a failed request gives -100, so an
    // error can satisfy neither a check for 0 nor a wait for 1.5.
    double exposureOf(const QString& version) {
        palomir::v1::GetDocumentRequest get;
        get.set_version_id(version.toStdString());
        const client::EditServiceClient edits(real_.host());
        client::Result<palomir::v1::GetDocumentResponse> document = finish(edits.getDocument(get));
        if (!document.ok()) return -100;
        const auto& adjustments = document->document().adjustments();
        const auto exposure = adjustments.find("exposure");
        if (exposure == adjustments.end()) return 0;
        const auto ev = exposure->second.parameters().find("exposure_ev");
        return ev == exposure->second.parameters().end() ? 0 : ev->second.number();
    }

    // Targets passed on by the add-tag item, oldest first. The list grows across the cases of one
    // test, so the latest trigger is at back().
    std::vector<std::optional<QString>> tagged_;
};

TEST_F(PhotoMenuRealTest, TargetAndCountFollowTheOpenerAndTheSelection) {
    const QString t1 = id("t1.jpg"), t2 = id("t2.jpg"), t3 = id("t3.jpg"), t4 = id("t4.jpg");
    // The first fields are the state put into the model and how the menu is opened; target and
    // count are what the menu must then report. An empty target means the menu acts on the
    // selection, or on the current photo when nothing is selected.
    struct Case {
        const char* what;
        PhotoSelection selection;
        std::optional<QString> current;
        QString photo;
        bool followsSelection;
        std::optional<QString> target;
        std::int64_t count;
    };
    // The catalog holds five photos, so all but t3 makes 4. Clicking inside the selection in the
    // grid keeps the whole selection; clicking outside it, or opening from the filmstrip, narrows
    // the menu to the clicked photo with a count of 1.
    const std::vector<Case> cases = {
        {"grid, one of three selected", selecting({t1, t2, t3}), t1, t2, true, std::nullopt, 3},
        {"grid, not among three selected", selecting({t1, t2, t3}), t1, t4, true, t4, 1},
        {"filmstrip, one of three selected", selecting({t1, t2, t3}), t1, t2, false, t2, 1},
        {"grid, all but one: the excluded photo",
         PhotoSelection(PhotoSelection::Mode::all({t3}), std::nullopt), std::nullopt, t3, true, t3,
         1},
        {"grid, all but one: another photo",
         PhotoSelection(PhotoSelection::Mode::all({t3}), std::nullopt), std::nullopt, t1, true,
         std::nullopt, 4},
        {"filmstrip, all but one", PhotoSelection(PhotoSelection::Mode::all({t3}), std::nullopt),
         std::nullopt, t1, false, t1, 1},
        {"grid, nothing selected: the current photo", PhotoSelection(), t2, t2, true, std::nullopt,
         1},
        {"grid, nothing selected: another photo", PhotoSelection(), t2, t4, true, t4, 1},
    };
    for (const Case& c : cases) {
        model_->selection().setSelection(c.selection);
        model_->setCurrentID(c.current);
        // An all-but selection with exclusions is counted by the catalog.
        ASSERT_TRUE(runUntil([&] { return c.count != 4 || model_->actedOnCount() == 4; }, 2min))
            << c.what;
        // Opened after the wait above, since the menu takes its count from the model: for the
        // all-but case a menu built earlier could show a count the catalog has not yet delivered.
        const std::unique_ptr<PhotoMenu> menu = open(c.photo, c.followsSelection);
        EXPECT_EQ(menu->target(), c.target) << c.what;
        EXPECT_EQ(menu->count(), c.count) << c.what;
        // Merging needs at least two photos, so the item is enabled for counts 3 and 4 and
        // disabled for 1.
        EXPECT_EQ(menu->item("library.menu.merge")->isEnabled(), c.count >= 2) << c.what;
        // Items are looked up by their text key, placeholder included; the number appears only in
        // the visible text. A count of 3 reads "Create 3 Virtual Copies", and 1 takes the singular
        // form without a number.
        EXPECT_EQ(menu->item("library.menu.virtualCopies %lld")->text(),
                  c.count == 1 ? QString("Create Virtual Copy")
                               : QString("Create %1 Virtual Copies").arg(c.count))
            << c.what;
        menu->item("library.menu.addTag")->trigger();
        // Calling back() on an empty vector is undefined, so this has to stop the test rather than
        // merely record a failure.
        ASSERT_FALSE(tagged_.empty());
        EXPECT_EQ(tagged_.back(), c.target) << c.what;
        // Opening a menu changes no selection.
        EXPECT_EQ(model_->selection().value(), c.selection) << c.what;
    }
}

TEST_F(PhotoMenuRealTest, ItemsReachTheCatalog) {
    const QString t1 = id("t1.jpg"), t2 = id("t2.jpg"), t3 = id("t3.jpg"), t4 = id("t4.jpg"),
                  c1 = id("c1.jpg");
    model_->selection().setSelection(selecting({t1, t2}));
    model_->setCurrentID(t1);

    // The rating submenu and the flags on a photo outside the selection.
    std::unique_ptr<PhotoMenu> menu = open(t4, true);
    ASSERT_EQ(menu->target(), t4);
    menu->item("library.command.rate 3")->trigger();
    EXPECT_TRUE(storedUntil(t4, [](const auto& v) { return v.rating() == 3; }));
    menu->item("library.command.pick")->trigger();
    EXPECT_TRUE(
        storedUntil(t4, [](const auto& v) { return v.flag() == palomir::v1::FLAG_PICKED; }));
    menu->item("library.command.reject")->trigger();
    EXPECT_TRUE(
        storedUntil(t4, [](const auto& v) { return v.flag() == palomir::v1::FLAG_REJECTED; }));
    // Both resets are triggered without a wait between them; the check below passes once rating
    // and flag are both back to their unset values.
    menu->item("library.command.unflag")->trigger();
    menu->item("library.command.unrate")->trigger();
    EXPECT_TRUE(storedUntil(t4, [](const auto& v) {
        return v.rating() == 0 && v.flag() == palomir::v1::FLAG_UNFLAGGED;
    }));
    // The selected photos kept what they had.
    EXPECT_EQ(stored(t1)->rating(), 0u);

    // On the selection: both photos get the stars.
    menu = open(t2, true);
    // t2 is in the selection, so the target is empty and the rating goes to t1 as well, though t2
    // was the photo clicked.
    ASSERT_EQ(menu->target(), std::nullopt);
    menu->item("library.command.rate 5")->trigger();
    EXPECT_TRUE(storedUntil(t1, [](const auto& v) { return v.rating() == 5; }));
    EXPECT_TRUE(storedUntil(t2, [](const auto& v) { return v.rating() == 5; }));
    EXPECT_EQ(stored(t3)->rating(), 0u);

    // Virtual copies of the two selected photos.
    menu->item("library.menu.virtualCopies %lld")->trigger();
    // Five imported photos plus one copy for each of the two selected make 7. The pages are polled
    // because the new versions arrive after the trigger returns.
    ASSERT_TRUE(runUntil([&] { return model_->pages().photos().size() == 7; }, 2min));
    int copies = 0;
    for (const auto& photo : model_->pages().photos()) {
        if (photo.kind() != palomir::v1::VERSION_KIND_VIRTUAL_COPY) continue;
        ++copies;
        // The paged entry supplies the id, and the summary is read back separately, so the copy is
        // checked in the catalog as well as in the list. It keeps the file name of its original.
        const std::optional<palomir::v1::VersionSummary> copy =
            stored(QString::fromStdString(photo.version_id()));
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->kind(), palomir::v1::VERSION_KIND_VIRTUAL_COPY);
        EXPECT_TRUE(copy->file_name() == "t1.jpg" || copy->file_name() == "t2.jpg")
            << copy->file_name();
    }
    EXPECT_EQ(copies, 2);

    // Without looks: one inert entry.
    menu = open(t3, true);
    // item() gives a null pointer for an absent entry, which is how the placeholder's
    // disappearance is checked once a look exists.
    ASSERT_NE(menu->item("library.panel.noLooks"), nullptr);
    EXPECT_FALSE(menu->item("library.panel.noLooks")->isEnabled());
    // A look made from c1's edit, its name a data text.
    palomir::v1::GetDocumentRequest get;
    get.set_version_id(c1.toStdString());
    const client::EditServiceClient edits(real_.host());
    client::Result<palomir::v1::GetDocumentResponse> document = finish(edits.getDocument(get));
    ASSERT_TRUE(document.ok());
    palomir::v1::ApplyOperationsRequest apply;
    apply.set_version_id(c1.toStdString());
    apply.set_actor(palomir::v1::ACTOR_USER);
    // The edit is tied to the revision just read from the document.
    apply.set_expected_revision(document->revision());
    // The reference points into the request itself, so filling it fills the operation that is
    // sent.
    palomir::v1::SetParameter& exposure = *apply.add_operations()->mutable_set_parameter();
    exposure.set_adjustment("exposure");
    exposure.set_parameter("exposure_ev");
    exposure.mutable_value()->set_number(1.5);
    ASSERT_TRUE(finish(edits.applyOperations(apply)).ok());
    palomir::v1::SavePresetRequest save;
    save.set_name("Sea & Sky");
    save.set_version_id(c1.toStdString());
    const client::PresetServiceClient presets(real_.host());
    ASSERT_TRUE(finish(presets.savePreset(save)).ok());
    // The preset was saved through a separate client, so the model has to reload its list before a
    // newly built menu can offer the look.
    await(model_->looks().loadPresets());
    ASSERT_EQ(model_->looks().presets().size(), 1u);
    menu = open(t3, true);
    EXPECT_EQ(menu->item("library.panel.noLooks"), nullptr);
    // Looks are keyed by preset id, not by name.
    QAction* look =
        menu->item("look:" + QString::fromStdString(model_->looks().presets().front().preset_id()));
    ASSERT_NE(look, nullptr);
    // Qt reads a single ampersand in an action's text as a shortcut marker, so a name containing
    // one must be doubled to be displayed literally.
    EXPECT_EQ(look->text(), "Sea && Sky");
    look->trigger();
    EXPECT_TRUE(runUntil([&] { return exposureOf(t3) == 1.5; }, 2min));
    EXPECT_EQ(exposureOf(t4), 0);

    // Paste waits for copied settings; copying takes the clicked photo.
    client::SettingsClipboard clipboard(real_.host());
    model_->looks().setClipboard(&clipboard);
    menu = open(c1, true);
    EXPECT_FALSE(menu->item("library.menu.pasteSettings")->isEnabled());
    model_->selection().setSelection(selecting({c1, t1}));
    menu = open(c1, true);
    // The empty target shows that the menu covers both selected photos, yet the copy request below
    // must still name c1, the one that was clicked.
    ASSERT_EQ(menu->target(), std::nullopt);
    menu->item("library.menu.copySettings")->trigger();
    ASSERT_TRUE(clipboard.request().has_value());
    EXPECT_EQ(clipboard.request()->versionID, c1.toStdString());
    // What the copy sheet then does with the request.
    const std::optional<client::Result<palomir::v1::CopySettingsResponse>> fetched =
        await(clipboard.fetch(clipboard.request()->versionID, {"exposure"}));
    ASSERT_TRUE(fetched && fetched->ok());
    // Stored settings are what enable the paste item; the copy request alone carries no values
    // yet.
    clipboard.store((*fetched)->settings(), palomir::v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
    menu = open(t4, true);
    ASSERT_TRUE(menu->item("library.menu.pasteSettings")->isEnabled());
    menu->item("library.menu.pasteSettings")->trigger();
    EXPECT_TRUE(runUntil([&] { return exposureOf(t4) == 1.5; }, 2min));
    // The paste went to t4, which lies outside the selection of c1 and t1; t2 serves as an
    // untouched photo.
    EXPECT_EQ(exposureOf(t2), 0);

    // Merge from two photos opens the merge flow; from one it is off.
    EXPECT_FALSE(open(t4, true)->item("library.menu.merge")->isEnabled());
    menu = open(t1, true);
    ASSERT_EQ(menu->count(), 2);
    ASSERT_TRUE(menu->item("library.menu.merge")->isEnabled());
    // Null before the trigger and set directly after it, without polling: the merge flow opens
    // within the trigger call.
    EXPECT_EQ(model_->merges().merging(), nullptr);
    menu->item("library.menu.merge")->trigger();
    EXPECT_NE(model_->merges().merging(), nullptr);

    // Remove only asks: the confirmation follows.
    menu = open(t4, true);
    menu->item("library.menu.remove")->trigger();
    ASSERT_TRUE(runUntil([&] { return model_->removals().removal().has_value(); }, 2min));
    // t4 is outside the selection, so the pending removal names it alone with a count of 1.
    EXPECT_EQ(model_->removals().removal()->only, t4);
    EXPECT_EQ(model_->removals().removal()->count, 1);
    // Still the five imports and two copies: the pending removal has taken nothing out of the
    // catalog.
    EXPECT_EQ(listed().size(), 7u);
    EXPECT_FALSE(model_->failure().has_value());
}

}  // namespace
}  // namespace palomir::library
