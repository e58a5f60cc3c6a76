// The lens profiles window's content over the real library: empty lists,
// profiles and lenses with their counts, a search, deleting a used and an
// unused profile with the working indicator while the job runs, a refused
// import in the failure notice, and an assignment confirmed from its card.
// Grabs go under test-shots/.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include "lens_fixture.hpp"
#include "lens_words.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/lens/lens_profile_manager.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {
namespace {

using palomir::testing::runUntil;
using testing::kGenerous;
using testing::kLens;
using testing::profileText;
using testing::writeFile;

// Drives a LensProfileManager window over the fixture's LensProfilesModel and compares what the
// widgets show with what the model holds. A test calls start first, then show, and then acts
// through clicks, keys or the window's own calls. Results arrive later from the backend, so steps
// that depend on them wait in runUntil before reading rows or counts. The long test is one chain:
// its two imported profiles are searched, one is assigned, and both are then deleted, so a step
// moved or dropped changes what the later ones find.
class ManagerOverTheBackend : public testing::LensOverTheBackend {
  protected:
    void show() {
        // The window is built on *profiles, so start has to come before this call. A failed
        // assertion in here leaves only this helper, not the test that called it.
        manager = std::make_unique<LensProfileManager>(*profiles, nullptr);
        context = style::ViewContext::install(manager.get());
        manager->resize(LensProfileManager::kMinimumSize);
        manager->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(manager.get()));
    }

    void TearDown() override {
        // The window was built on the model, so it is destroyed before the base fixture takes its
        // own parts down.
        manager.reset();
        LensOverTheBackend::TearDown();
    }

    // Rows' names as shown, top to bottom.
    QStringList profileNames() const {
        QStringList names;
        for (ProfileRow* row : manager->profileRows()) names.push_back(row->shownTexts().front());
        return names;
    }

    // A key pressed over the sheet, where the presenter hears it.
    void key(Qt::Key code) {
        QWidget* card = manager->sheetCard();
        // Without a card there is no parent widget to receive the key, so the helper stops here
        // instead of dereferencing null.
        ASSERT_NE(card, nullptr);
        QTest::keyClick(card->parentWidget(), code);
        QApplication::processEvents();
    }

    void shot(const QString& name) {
        // Each name gives two images: "lens-manager-lists" is saved as "lens-manager-lists-day"
        // and "lens-manager-lists-night". The loop ends on night, so the window keeps that ground
        // for the steps that follow.
        for (const style::Ground ground : {style::Ground::day, style::Ground::night}) {
            context->setGroundAndBackdrop(ground, style::Backdrop::matching);
            // The new ground is given a turn of the event loop to reach the widgets before the
            // window is grabbed.
            QApplication::processEvents();
            testing::saveImage(manager->grab().toImage(),
                               name + (ground == style::Ground::night ? QStringLiteral("-night")
                                                                      : QStringLiteral("-day")));
        }
    }

    std::unique_ptr<LensProfileManager> manager;
    // Null until show has installed it on the window; shot relies on it.
    style::ViewContext* context = nullptr;
};

TEST_F(ManagerOverTheBackend, AnEmptyCatalogShowsBothEmptyStatesAndZeroCounts) {
    ASSERT_TRUE(start(false));
    show();
    // A listing after the window's own: both lists are loaded.
    ASSERT_TRUE(testing::finishIn(scope, profiles->refresh(), kGenerous));
    EXPECT_EQ(manager->profileCount(), QStringLiteral("0"));
    EXPECT_EQ(manager->lensCount(), QStringLiteral("0"));
    // isVisibleTo asks whether the widget would show whenever the window does, so these checks
    // depend on the window's own hiding and showing and not on the state of the screen.
    EXPECT_TRUE(manager->profileEmptyState()->isVisibleTo(manager.get()));
    EXPECT_TRUE(manager->lensEmptyState()->isVisibleTo(manager.get()));
    EXPECT_FALSE(manager->workingIndicator()->isVisibleTo(manager.get()));
    EXPECT_FALSE(manager->failureNotice()->isVisibleTo(manager.get()));
    EXPECT_GE(manager->minimumSize().width(), 820);
    EXPECT_GE(manager->minimumSize().height(), 520);
}

TEST_F(ManagerOverTheBackend, ListsSearchesDeletesAndAssigns) {
    ASSERT_TRUE(start(true));
    // Only a.lcp is written for the fixture's lens. That is why the lens row later counts one
    // matching profile while the profile list holds two.
    ASSERT_TRUE(writeFile(file("a.lcp"), profileText(kLens, "Sample One", "35", "-0.01")));
    ASSERT_TRUE(writeFile(file("b.lcp"), profileText("Other 85mm F1.4", "Sample Two", "85")));
    ASSERT_TRUE(writeFile(file("bad.lcp"), "not a profile"));
    show();
    // The lens comes with a listing that finishes after show returns, so its count is waited for.
    ASSERT_TRUE(runUntil([&] { return manager->lensCount() == QStringLiteral("1"); }, kGenerous));
    EXPECT_FALSE(manager->lensEmptyState()->isVisibleTo(manager.get()));
    EXPECT_TRUE(manager->profileEmptyState()->isVisibleTo(manager.get()));

    // A refused file lands in the failure notice; the good ones import.
    ASSERT_TRUE(import({QUrl::fromLocalFile(file("a.lcp")), QUrl::fromLocalFile(file("bad.lcp")),
                        QUrl::fromLocalFile(file("b.lcp"))}));
    // The bad file stands between the two good ones in the import, so a count of 2 shows that its
    // refusal cost neither of them.
    ASSERT_TRUE(
        runUntil([&] { return manager->profileCount() == QStringLiteral("2"); }, kGenerous));
    EXPECT_FALSE(manager->profileEmptyState()->isVisibleTo(manager.get()));
    ASSERT_TRUE(manager->failureNotice()->isVisibleTo(manager.get()));
    EXPECT_FALSE(manager->failureText().isEmpty());
    ASSERT_EQ(manager->profileRows().size(), 2u);
    // A divider belongs to every row but the first: with two rows, row 0 has none and row 1 has
    // one.
    EXPECT_FALSE(manager->profileRows()[0]->hasDivider());
    EXPECT_TRUE(manager->profileRows()[1]->hasDivider());
    // The lens row counts its photo and the profile that matches it.
    ASSERT_EQ(manager->lensRows().size(), 1u);
    EXPECT_EQ(
        manager->lensRows()[0]->shownTexts(),
        (QStringList{QString::fromLatin1(kLens), counted("develop.lensProfiles.photos %lld", 1),
                     counted("develop.lensProfiles.matching %lld", 1)}));
    shot(QStringLiteral("lens-manager-lists"));
    manager->dismissButton()->click();
    // Dismissing clears the failure in the model itself, and the notice in the window goes with
    // it.
    EXPECT_FALSE(profiles->failure().has_value());
    EXPECT_FALSE(manager->failureNotice()->isVisibleTo(manager.get()));

    // Search: two words across fields; nothing found hides rows, not the count.
    QTest::keyClicks(manager->profileSearchField(), QStringLiteral("other two"));
    // "other" is found in the lens name "Other 85mm F1.4" and "two" in the profile name "Sample
    // Two", so b.lcp alone is left.
    EXPECT_EQ(manager->profileRows().size(), 1u);
    manager->profileSearchField()->setText(QStringLiteral("nothing like it"));
    EXPECT_TRUE(manager->profileRows().empty());
    // The empty state speaks for the catalog, not for the search: two profiles exist, so it stays
    // hidden although no row is shown.
    EXPECT_FALSE(manager->profileEmptyState()->isVisibleTo(manager.get()));
    EXPECT_EQ(manager->profileCount(), QStringLiteral("2"));
    // A search of spaces holds no words and matches everything. It also clears the filter for the
    // steps below.
    manager->profileSearchField()->setText(QStringLiteral("   "));
    EXPECT_EQ(manager->profileRows().size(), 2u);

    // Assigning the lens's profile: the card, Return applies.
    const std::vector<v1::LensProfile> forLens =
        profiles->profilesForLens(QString::fromLatin1(kLens));
    // The vector is the test's own copy, so the id and name in it stay usable after the model
    // lists its profiles again.
    ASSERT_EQ(forLens.size(), 1u);
    const v1::Lens lens = profiles->lenses().front();
    manager->choose(QString::fromStdString(forLens[0].lens_profile_id()), lens);
    // The card depends on a preview of the assignment, so it is waited for and not expected right
    // after choose.
    ASSERT_TRUE(runUntil([&] { return manager->assigning().has_value(); }, kGenerous));
    auto* card = qobject_cast<AssignmentCard*>(manager->sheetCard());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->detailTexts().front(), counted("develop.lensProfiles.assign.count %lld", 1));
    // The single apply button is there only when no photo of the lens uses another profile, as
    // here; otherwise the card offers keep and replace.
    ASSERT_NE(card->applyButton(), nullptr);
    shot(QStringLiteral("lens-manager-assign-card"));
    key(Qt::Key_Return);
    // The card closes on the key press itself, while the assignment is still to be seen in the
    // model.
    EXPECT_FALSE(manager->assigning().has_value());
    ASSERT_TRUE(runUntil(
        [&] {
            // front() on an empty vector is undefined, so emptiness is tested first. Waiting for
            // working() to empty as well keeps the assignment's job from overlapping the next
            // steps.
            return !profiles->lenses().empty() &&
                   profiles->lenses().front().lens_profile_id() == forLens[0].lens_profile_id() &&
                   profiles->working().empty();
        },
        kGenerous));
    // The lens search finds the lens by its profile's name.
    QTest::keyClicks(manager->lensSearchField(),
                     QString::fromStdString(forLens[0].name()).toUpper());
    // The name was typed in capitals, so the match also has to ignore case.
    EXPECT_EQ(manager->lensRows().size(), 1u);

    // The profile is now used by the photo: its row and its card say so.
    ASSERT_TRUE(runUntil(
        [&] {
            // The photo count reaches the model separately from the lens's profile id, so it gets
            // a wait of its own.
            const std::optional<v1::LensProfile> used =
                profiles->profile(forLens[0].lens_profile_id());
            return used && used->photos() == 1;
        },
        kGenerous));
    // Both profiles are taken as copies, because they are still needed for requests after the
    // model's list has changed.
    const v1::LensProfile used = *profiles->profile(forLens[0].lens_profile_id());
    // Picks whichever of the two is not the used one: if entry 0 is the used profile, entry 1 is
    // taken, otherwise entry 0. The test so does not depend on the order of the list.
    const v1::LensProfile unused =
        *profiles->profile(profiles->profiles()[0].lens_profile_id() == used.lens_profile_id()
                               ? profiles->profiles()[1].lens_profile_id()
                               : profiles->profiles()[0].lens_profile_id());
    manager->requestDelete(used);
    auto* confirmation = qobject_cast<design::ConfirmationCard*>(manager->sheetCard());
    ASSERT_NE(confirmation, nullptr);
    EXPECT_NE(confirmation->findChild<QLabel*>(), nullptr);
    // Gathers the text of every label below the widget, so the checks hold wherever on the card a
    // line stands.
    const auto texts = [&](QWidget* widget) {
        QStringList out;
        for (QLabel* label : widget->findChildren<QLabel*>()) out.push_back(label->text());
        return out;
    };
    EXPECT_TRUE(texts(confirmation).contains(counted("develop.lensProfiles.delete.used %lld", 1)));
    shot(QStringLiteral("lens-manager-delete-card"));
    // Escape keeps the profile.
    key(Qt::Key_Escape);
    EXPECT_FALSE(manager->deleting().has_value());
    EXPECT_EQ(manager->sheetCard(), nullptr);
    EXPECT_EQ(profiles->profiles().size(), 2u);

    manager->requestDelete(unused);
    // Escape removed the earlier card, so the pointer has to be fetched again for the new one.
    confirmation = qobject_cast<design::ConfirmationCard*>(manager->sheetCard());
    ASSERT_NE(confirmation, nullptr);
    EXPECT_TRUE(texts(confirmation).contains(word("develop.lensProfiles.delete.unused")));
    confirmation->actionButton()->click();
    // The request is over as soon as the button is clicked; the profile itself leaves the list
    // later, hence the wait that follows.
    EXPECT_FALSE(manager->deleting().has_value());
    ASSERT_TRUE(runUntil([&] { return profiles->profiles().size() == 1u; }, kGenerous));

    // Deleting the used one runs as a job: the indicator shows, then goes.
    bool indicated = false;
    // Connected before the deletion starts. The job can begin and end between two polls of
    // runUntil, so the indicator is sampled at each change of the working set and not afterwards.
    QObject::connect(profiles.get(), &client::LensProfilesModel::workingChanged, manager.get(),
                     [&] {
                         if (manager->workingIndicator()->isVisibleTo(manager.get()))
                             indicated = true;
                     });
    manager->requestDelete(used);
    ASSERT_NE(qobject_cast<design::ConfirmationCard*>(manager->sheetCard()), nullptr);
    qobject_cast<design::ConfirmationCard*>(manager->sheetCard())->actionButton()->click();
    // Both conditions are needed: the list may be empty while the job still counts as working, and
    // the indicator would then still be showing.
    ASSERT_TRUE(runUntil(
        [&] { return profiles->profiles().empty() && profiles->working().empty(); }, kGenerous));
    EXPECT_TRUE(indicated);
    EXPECT_FALSE(manager->workingIndicator()->isVisibleTo(manager.get()));
    EXPECT_TRUE(manager->profileEmptyState()->isVisibleTo(manager.get()));
}

}  // namespace
}  // namespace palomir::develop
