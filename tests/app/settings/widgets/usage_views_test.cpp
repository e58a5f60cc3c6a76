// The usage question card and the privacy tab over the real usage
// statistics model in the test's recording store: the answers each control
// gives, the facts both show, and grabs of each.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <optional>
#include <vector>

#include "palomir/client/strings.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/settings/prerelease_notice.hpp"
#include "palomir/settings/privacy_settings.hpp"
#include "palomir/settings/settings_labels.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/settings/usage_question.hpp"
#include "palomir/settings/usage_state_store.hpp"
#include "palomir/settings/usage_texts.hpp"
#include "settings_scene.hpp"

namespace palomir::settings {
namespace {

using testing::saveShot;
using testing::SettingsScene;

// The symbols of the fact rows, in order.
std::vector<QString> factSymbols(const QWidget& view) {
    std::vector<QString> symbols;
    const QWidget* facts = view.findChild<UsageFacts*>();
    EXPECT_TRUE(facts);
    // EXPECT_TRUE records the failure without leaving the function, so this return keeps a missing
    // facts widget from being dereferenced. The empty list then also differs from kFacts.
    if (!facts) return symbols;
    // The search returns the labels in the order of the object tree, so comparing with kFacts
    // checks the order of the rows as well as their number.
    for (const design::SymbolLabel* symbol : facts->findChildren<design::SymbolLabel*>()) {
        // The symbol is read as a Qt property by name. If the label has no such property, the
        // result is an empty string and the comparison fails.
        symbols.push_back(symbol->property("symbol").toString());
    }
    return symbols;
}

// Two checkmarks and then four crosses. The question card and the privacy tab are both held to
// this one list, so a fact added to the shared rows has to be added here too.
const std::vector<QString> kFacts{"checkmark", "checkmark", "xmark", "xmark", "xmark", "xmark"};

TEST(UsageTexts, EveryKeyHasATextInEveryLanguage) {
    using client::AppLanguage;
    for (AppLanguage language :
         {AppLanguage::english, AppLanguage::chineseSimplified, AppLanguage::japanese}) {
        // The strings are taken for a given language, so the result does not depend on the
        // language of the machine running the test.
        const client::Strings strings = client::Strings::compiledIn(language);
        for (const char* key : kUsageTextKeys) {
            SCOPED_TRACE(key);
            // A lookup that gives back the key itself counts as a missing text.
            EXPECT_NE(strings.text(settingsText(key)), QString::fromLatin1(key));
        }
    }
}

TEST(UsageQuestion, EscapeDeclinesShareSharesAndNoOtherKeyAnswers) {
    SettingsScene scene;
    std::vector<UsageSharing> answers;
    // Answers are appended, not overwritten, so a repeated or misplaced answer shows up in the
    // comparisons below.
    auto* card = new UsageQuestion([&](UsageSharing sharing) { answers.push_back(sharing); });
    scene.show(card);
    scene.window.activateWindow();
    // Keyboard focus and window shortcuts depend on an active window. In an inactive one, silence
    // after Return or Space would prove nothing, so the test stops here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&scene.window));
    EXPECT_EQ(factSymbols(*card), kFacts);

    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_S}) {
        QTest::keyClick(&scene.window, key);
    }
    // This has to be checked before Escape is pressed, while the list can still show that the four
    // keys gave no answer.
    EXPECT_TRUE(answers.empty());
    QTest::keyClick(&scene.window, Qt::Key_Escape);
    EXPECT_EQ(answers, std::vector<UsageSharing>{UsageSharing::declined});
    // The card goes on answering after Escape: this click calls the callback a second time, and
    // the list becomes declined, then shared.
    QTest::mouseClick(card->shareButton(), Qt::LeftButton);
    EXPECT_EQ(answers, (std::vector<UsageSharing>{UsageSharing::declined, UsageSharing::shared}));
}

// One model goes from undecided to shared, to declined and back to shared. Each step starts from
// the state the step before it left, so their order matters.
TEST(UsageSettings, TheSwitchStoresSharedOrDeclinedAndOffDropsWhatWasPending) {
    SettingsScene scene;
    // A shared state with two envelopes waiting, as a later start finds it.
    UsageState waiting = UsageState::fresh(QDateTime::currentDateTime());
    // Set outright, so that the first check does not depend on the answer fresh() starts with.
    waiting.sharing = UsageSharing::undecided;
    // The state goes into the store before the model is built on that store.
    saveUsageState(scene.store, waiting);
    UsageStatistics model(scene.store, scene.clock, std::nullopt, std::nullopt);
    auto* tab = new UsageSettings(model);
    scene.show(tab);
    EXPECT_EQ(factSymbols(*tab), kFacts);

    // Undecided shows off.
    EXPECT_FALSE(tab->sharingSwitch()->isChecked());
    saveShot(scene.window, QStringLiteral("privacy-off"));
    QTest::mouseClick(tab->sharingSwitch(), Qt::LeftButton);
    // Reading the store and not the model shows that the click was saved, not just held in memory.
    EXPECT_EQ(restoreUsageState(scene.store)->sharing, UsageSharing::shared);
    EXPECT_TRUE(tab->sharingSwitch()->isChecked());
    saveShot(scene.window, QStringLiteral("privacy-on"));

    // A day and envelopes collected meanwhile go when the switch goes off.
    UsageState collected = model.state();
    // The copy keeps the shared answer of the first click. Only the day and the pending envelopes
    // are filled in, so that switching off has something to drop.
    collected.day = UsageDay{
        QStringLiteral("2026-03-09"), 12, 1, 3, {{QStringLiteral("call.GetDocument"), 4}}, {}};
    collected.pending = {
        UsageEnvelope{1, QStringLiteral("k"), QByteArray(32, 'a'), QByteArray("x")},
        UsageEnvelope{1, QStringLiteral("k"), QByteArray(32, 'b'), QByteArray("y")}};
    model.setState(collected);
    QTest::mouseClick(tab->sharingSwitch(), Qt::LeftButton);
    const std::optional<UsageState> stored = restoreUsageState(scene.store);
    // The checks below dereference the optional, so an empty store has to end the test here.
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->sharing, UsageSharing::declined);
    EXPECT_FALSE(stored->day);
    EXPECT_TRUE(stored->pending.empty());
    EXPECT_FALSE(tab->sharingSwitch()->isChecked());

    // A change elsewhere shows at once.
    model.setSharing(UsageSharing::shared);
    // This change came through the model and not through a click, so the switch has to follow the
    // model or it would still show the declined answer.
    EXPECT_TRUE(tab->sharingSwitch()->isChecked());
}

TEST(UsageSettings, TheUpdateTextNamesWhatEveryCheckSends) {
    // In English, the words of each item an update check carries.
    const QString updates = settingsText("settings.usage.updates").resolved();
    for (const char* item : {"month of first use", "major version", "processor name", "language",
                             "once a day", "day mark", "once ever", "new", "HTTPS"}) {
        SCOPED_TRACE(item);
        // The search is case-sensitive and takes the words as they stand, so rewording the text
        // can mean changing this list.
        EXPECT_TRUE(updates.contains(QLatin1String(item)));
    }
    // Both keys have to resolve to the same text, so a change to one wording must be made to the
    // other.
    EXPECT_EQ(updates, settingsText("usage.updates").resolved());
}

}  // namespace
}  // namespace palomir::settings

namespace palomir::settings {
namespace {

// Keeps each page it is asked to open and reports success, so that clicking a link in a test
// starts no browser.
class PageRecorder final : public URLOpener {
  public:
    std::vector<QUrl> pages;

  protected:
    bool openChecked(const QUrl& page) override {
        pages.push_back(page);
        return true;
    }
};

// Runs all four combinations of close action and address, each with its own scene, recorder and
// counter, so that no click carries over.
TEST(BetaNoticeCard, ACloseButtonOnlyWithAnActionAndALinkOnlyWithAnAddress) {
    const QUrl page(QStringLiteral("https://palomir.example/disclaimer/"));
    for (const bool closes : {true, false}) {
        for (const bool linked : {true, false}) {
            SCOPED_TRACE(std::string(closes ? "closes, " : "no close, ") +
                         (linked ? "link" : "no link"));
            SettingsScene scene;
            PageRecorder opener;
            int closed = 0;
            auto* card = new BetaNoticeCard(
                linked ? std::optional<QUrl>(page) : std::nullopt, opener,
                closes ? std::optional<std::function<void()>>([&] { ++closed; }) : std::nullopt);
            scene.show(card);
            EXPECT_EQ(card->closeButton() != nullptr, closes);
            // Counting the icon buttons shows that a card without an action holds none at all, not
            // even one that closeButton() fails to report.
            EXPECT_EQ(card->findChildren<design::IconButton*>().size(), closes ? 1 : 0);
            EXPECT_EQ(card->disclaimerLink() != nullptr, linked);
            // Without an action closeButton() is null, so the click must stay behind this
            // condition. The link below is guarded in the same way.
            if (closes) {
                QTest::mouseClick(card->closeButton(), Qt::LeftButton);
                EXPECT_EQ(closed, 1);
            }
            if (linked) {
                QTest::mouseClick(card->disclaimerLink(), Qt::LeftButton);
                // Comparing the whole list checks that one click opens the page once and with its
                // address unchanged.
                EXPECT_EQ(opener.pages, std::vector<QUrl>{page});
            }
            if (closes && linked) saveShot(scene.window, QStringLiteral("beta-notice-card-close"));
        }
    }
}

TEST(UsageQuestion, WithTheNoticeDueBothCardsShareOneStack) {
    SettingsScene scene;
    PageRecorder opener;
    std::vector<UsageSharing> answers;
    auto* stack = new design::PromptStack;
    stack->addPrompt(new UsageQuestion([&](UsageSharing sharing) { answers.push_back(sharing); }));
    stack->addPrompt(new BetaNoticeCard(QUrl(QStringLiteral("https://palomir.example/disclaimer/")),
                                        opener, std::nullopt));
    // The stack sits centred in a plain widget with a margin of 40 on each side, so the grab shows
    // space around the cards.
    auto* room = new QWidget;
    auto* column = new QVBoxLayout(room);
    column->setContentsMargins(40, 40, 40, 40);
    column->addWidget(stack, 0, Qt::AlignCenter);
    scene.show(room);
    // The lines below dereference both cards, so each has to be found first, and exactly once.
    ASSERT_EQ(stack->findChildren<UsageQuestion*>().size(), 1);
    ASSERT_EQ(stack->findChildren<BetaNoticeCard*>().size(), 1);
    // No close action was passed, and being in a stack must not give the card a close button.
    EXPECT_EQ(stack->findChild<BetaNoticeCard*>()->closeButton(), nullptr);
    // The notice comes after the question.
    EXPECT_LT(stack->findChild<UsageQuestion*>()->mapTo(stack, QPoint()).y(),
              stack->findChild<BetaNoticeCard*>()->mapTo(stack, QPoint()).y());
    saveShot(scene.window, QStringLiteral("usage-question-with-notice"));
}

}  // namespace
}  // namespace palomir::settings
