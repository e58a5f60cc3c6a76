// The lens rows of the lens profiles window over the scripted C interface:
// what a row shows, a preview whose counts the backend would never give,
// Keep and Replace, Escape, and removing a lens's profile at once.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include "event_loop.hpp"
#include "lens_words.hpp"
#include "model_harness.hpp"
#include "palomir/client/lens_profiles_model.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/lens/lens_profile_manager.hpp"
#include "palomir/develop/parts/profile_menu_button.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;
using palomir::testing::ModelHarness;

// The scripted host looks up held calls and recorded requests by these full method names, so each
// has to match the path the client really calls.
constexpr const char* kProfiles = "palomir.v1.LensProfileService/ListLensProfiles";
constexpr const char* kLenses = "palomir.v1.LensProfileService/ListLenses";
constexpr const char* kPreview = "palomir.v1.LensProfileService/PreviewLensProfile";
constexpr const char* kAssign = "palomir.v1.LensProfileService/AssignLensProfile";
constexpr const char* kDelete = "palomir.v1.LensProfileService/DeleteLensProfile";

v1::LensProfile profile(const std::string& id, const std::string& name) {
    v1::LensProfile out;
    out.set_lens_profile_id(id);
    out.set_name(name);
    return out;
}

// An empty `assigned` makes a lens without a profile. The matching ids are taken as given, so a
// test can name ids that the profile list does not hold.
v1::Lens lens(const std::string& name, std::uint32_t photos, const std::string& assigned,
              const std::vector<std::string>& matching) {
    v1::Lens out;
    out.set_name(name);
    out.set_photos(photos);
    out.set_lens_profile_id(assigned);
    for (const std::string& id : matching) out.add_matching_profile_ids(id);
    return out;
}

// Each test starts with the window on screen and both listings answered. Rows keep the order of
// the answer: 0 is "Gone", 1 is "Kept", 2 is "Unknown". Calls the window makes afterwards stay
// held until a test answers them, which lets a test look at the state in between.
class LensRows : public ::testing::Test {
  protected:
    void SetUp() override {
        model = std::make_unique<client::LensProfilesModel>(harness.host(), harness.hub());
        manager = std::make_unique<LensProfileManager>(*model, nullptr);
        style::ViewContext::install(manager.get());
        manager->resize(LensProfileManager::kMinimumSize);
        manager->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(manager.get()));
        // The window's own listing: two profiles ("B & Co" and "A"), three lenses.
        v1::ListLensProfilesResponse profiles;
        *profiles.add_lens_profiles() = profile("a", "A");
        *profiles.add_lens_profiles() = profile("b", "B & Co");
        // Both listings are already waiting by now, so front() has a call to answer. The profiles
        // are answered before the lenses, whose rows take names from them.
        harness.answer(harness.held(kProfiles).front(), profiles);
        v1::ListLensesResponse lenses;
        // Assigned to a profile the list does not hold, with unknown matches too.
        *lenses.add_lenses() = lens("Gone", 2, "zzz", {"zzz", "b"});
        *lenses.add_lenses() = lens("Kept", 3, "a", {"a"});
        *lenses.add_lenses() = lens("Unknown", 1, "", {"nobody"});
        harness.answer(harness.held(kLenses).front(), lenses);
        // The rows are expected as soon as the answer returns, without a wait. A fatal failure
        // here keeps the test body from running, so row() can index 0 to 2 unchecked.
        ASSERT_EQ(manager->lensRows().size(), 3u);
    }

    void TearDown() override {
        // The window works on the model, so it goes first. A test that has already closed the
        // window is fine, since resetting an empty pointer does nothing.
        manager.reset();
        model.reset();
    }

    LensRow* row(int index) const { return manager->lensRows()[std::size_t(index)]; }

    // Holds what was sent since the test began, not since the last call, so counts add up within a
    // test.
    std::vector<v1::AssignLensProfileRequest> assignments() {
        return harness.requests<v1::AssignLensProfileRequest>(kAssign);
    }

    // Declared first and so destroyed last: the model is built on its host and hub, and the window
    // on the model.
    ModelHarness harness;
    std::unique_ptr<client::LensProfilesModel> model;
    std::unique_ptr<LensProfileManager> manager;
};

TEST_F(LensRows, ShowCountsLabelsAndChoicesFromWhatTheModelHolds) {
    // No current profile (it is gone) and one known match: the count shows.
    EXPECT_EQ(row(0)->shownTexts(),
              (QStringList{QStringLiteral("Gone"), counted("develop.lensProfiles.photos %lld", 2),
                           counted("develop.lensProfiles.matching %lld", 1)}));
    // The lens is assigned "zzz", which no listed profile has, so the label falls back to the text
    // for none.
    EXPECT_EQ(row(0)->menu()->label(), word("develop.lensProfiles.none"));
    // An assigned lens never shows the matching count.
    EXPECT_EQ(row(1)->shownTexts(), (QStringList{QStringLiteral("Kept"),
                                                 counted("develop.lensProfiles.photos %lld", 3)}));
    EXPECT_EQ(row(1)->menu()->label(), QStringLiteral("A"));
    // Unknown matches give neither a count nor a section.
    EXPECT_EQ(row(2)->shownTexts().size(), 2);
    // The first row has no divider and the second has one.
    EXPECT_FALSE(row(0)->hasDivider());
    EXPECT_TRUE(row(1)->hasDivider());

    // The section after the leading one holds "b", the one match that is known; "a" is left for
    // the others. "zzz" adds no item.
    const std::vector<design::PopUpSection> gone = lensProfileChoices(*model, row(0)->lens());
    ASSERT_EQ(gone.size(), 3u);
    EXPECT_EQ(gone[1].title, word("develop.lensProfile.forLens"));
    EXPECT_EQ(gone[1].items.size(), 1u);
    EXPECT_EQ(gone[2].title, word("develop.lensProfile.others"));
    // With no known match there is nothing to tell apart, so both profiles share one section
    // without a title.
    const std::vector<design::PopUpSection> unknown = lensProfileChoices(*model, row(2)->lens());
    ASSERT_EQ(unknown.size(), 2u);
    EXPECT_TRUE(unknown[1].title.isEmpty());
    EXPECT_EQ(unknown[1].items.size(), 2u);
    // Menu texts show an ampersand as written; nothing is checked for the gone profile.
    QStringList texts;
    // Separators and commands cannot be checked, so this filter leaves the choices. Qt reads a
    // single ampersand in an action's text as a mnemonic, hence the doubled one expected below.
    for (QAction* action : row(0)->menu()->pickerMenu()->actions())
        if (action->isCheckable()) {
            texts.push_back(action->text());
            EXPECT_FALSE(action->isChecked()) << action->text().toStdString();
        }
    EXPECT_TRUE(texts.contains(QStringLiteral("B && Co")));
}

TEST_F(LensRows, APreviewBeyondItsPhotosShowsZeroAndKeepOrReplaceAssignWithTheirFlag) {
    // Keep runs first, then Replace. The assignment is never answered, so row 0 still holds the
    // lens as listed and choosing "b" is a change in the second pass too.
    for (const bool replace : {false, true}) {
        manager->choose(QStringLiteral("b"), row(0)->lens());
        const std::vector<std::uint64_t> held = harness.held(kPreview);
        v1::PreviewLensProfileResponse preview;
        preview.set_photos(2);
        // Five photos with the profile out of two would leave a count below zero, and the card has
        // to show 0. The one photo with another profile brings up the choice between Keep and
        // Replace.
        preview.set_with_profile(5);
        preview.set_with_other_profile(1);
        harness.answer(held.back(), preview);
        ASSERT_TRUE(palomir::testing::runUntil([&] { return manager->assigning().has_value(); }));
        auto* card = qobject_cast<AssignmentCard*>(manager->sheetCard());
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->detailTexts().front(),
                  counted("develop.lensProfiles.assign.count %lld", 0));
        // The id joins lens name and profile id.
        EXPECT_EQ(manager->assigning()->id(), QStringLiteral("Gone/b"));
        ASSERT_NE(card->keepButton(), nullptr);
        // Return is sent to the card's parent, not to the card, and has to act as Replace.
        if (replace)
            QTest::keyClick(card->parentWidget(), Qt::Key_Return);
        else
            card->keepButton()->click();
        // The card's state ends with the choice itself, before the backend has answered; settle()
        // then lets the request go out.
        EXPECT_FALSE(manager->assigning().has_value());
        harness.settle();
        const std::vector<v1::AssignLensProfileRequest> sent = assignments();
        // The requests add up over the loop, one after Keep and two after Replace, so back() is
        // the one of this pass.
        ASSERT_EQ(sent.size(), replace ? 2u : 1u);
        EXPECT_EQ(sent.back().lens(), "Gone");
        EXPECT_EQ(sent.back().lens_profile_id(), "b");
        EXPECT_EQ(sent.back().replace_other_profiles(), replace);
        EXPECT_EQ(sent.back().actor(), v1::ACTOR_USER);
    }
}

TEST_F(LensRows, EscapeCancelsTheCardAndNoneRemovesAtOnceWhileTheSameChoiceDoesNothing) {
    manager->choose(QStringLiteral("b"), row(1)->lens());
    v1::PreviewLensProfileResponse preview;
    // The other counts stay zero. With no photo on another profile there is nothing to keep or
    // replace, and the card has an Apply button.
    preview.set_photos(3);
    harness.answer(harness.held(kPreview).front(), preview);
    ASSERT_TRUE(palomir::testing::runUntil([&] { return manager->sheetCard() != nullptr; }));
    auto* card = qobject_cast<AssignmentCard*>(manager->sheetCard());
    ASSERT_NE(card, nullptr);
    EXPECT_NE(card->applyButton(), nullptr);
    QTest::keyClick(card->parentWidget(), Qt::Key_Escape);
    EXPECT_FALSE(manager->assigning().has_value());
    EXPECT_EQ(manager->sheetCard(), nullptr);

    // The profile the lens has already, and none for a lens without one: nothing.
    manager->choose(QStringLiteral("a"), row(1)->lens());
    manager->choose(QString(), row(2)->lens());
    // Gives a request sent by mistake the time to arrive, without which the empty list would prove
    // nothing.
    harness.settle();
    EXPECT_TRUE(assignments().empty());
    // The one preview is that of the card cancelled above.
    EXPECT_TRUE(harness.requests<v1::PreviewLensProfileRequest>(kPreview).size() == 1u);

    // None for an assigned lens: removed at once, without a card or preview.
    manager->choose(QString(), row(1)->lens());
    harness.settle();
    ASSERT_EQ(assignments().size(), 1u);
    EXPECT_EQ(assignments().front().lens(), "Kept");
    // An empty profile id in the request is what takes the profile off the lens.
    EXPECT_EQ(assignments().front().lens_profile_id(), "");
    EXPECT_EQ(manager->sheetCard(), nullptr);
}

TEST_F(LensRows, ADeletionAndAPreviewStartedFromTheWindowOutliveIt) {
    manager->requestDelete(model->profiles().front());
    auto* card = qobject_cast<design::ConfirmationCard*>(manager->sheetCard());
    ASSERT_NE(card, nullptr);
    card->actionButton()->click();
    manager->choose(QStringLiteral("b"), row(1)->lens());
    // Both call ids are read while the window is open, so the answers can still be given once it
    // is gone.
    const std::uint64_t deletion = harness.held(kDelete).front();
    const std::uint64_t preview = harness.held(kPreview).front();
    // The window closes while both wait on the backend.
    manager.reset();
    harness.answer(deletion, v1::DeleteLensProfileResponse());
    // The window that asked for this preview no longer exists, so the answer must arrive without
    // reaching for it.
    harness.answer(preview, v1::PreviewLensProfileResponse());
    // The deletion ran to its end: the model lists again.
    EXPECT_FALSE(harness.held(kProfiles).empty());
    // The listing from SetUp was answered long ago, so the held one checked above is new.
    EXPECT_EQ(harness.requests<v1::DeleteLensProfileRequest>(kDelete).front().lens_profile_id(),
              "a");
}

}  // namespace
}  // namespace palomir::develop
