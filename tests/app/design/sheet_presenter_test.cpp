/*
 * Checks a presenter that lays a card over a window's workspace and turns Return and Escape into
 * clicks on the card's default and cancel buttons. With present, the caller hears the buttons
 * itself and ends the sheet with dismiss. With open, a coroutine waits for the answer, gets the
 * clicked button's object name, and the sheet closes by itself. While a sheet is up, the window's
 * view context reports the workspace as covered.
 */
#include "palomir/design/sheet_presenter.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "event_loop.hpp"
#include "palomir/client/task.hpp"
#include "palomir/style/surfaces.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design {
namespace {

// A confirmation card with a text field, Cancel and a default OK.
struct Card {
    // The widget has no parent until it is presented. The click handlers capture this, so the Card
    // must stay alive while its buttons can still be clicked.
    Card() : widget(new style::CardSurface) {
        widget->setFixedSize(260, 130);
        auto* column = new QVBoxLayout(widget);
        column->setContentsMargins(16, 16, 16, 16);
        column->addWidget(new QLabel("Remove 3 photos from the catalog?"));
        field = new QLineEdit;
        column->addWidget(field);
        auto* row = new QHBoxLayout;
        row->addStretch();
        cancel = new QPushButton("Cancel");
        ok = new QPushButton("Remove");
        ok->setDefault(true);
        // These object names are what an awaited card returns as its answer.
        cancel->setObjectName("cancel");
        ok->setObjectName("remove");
        row->addWidget(cancel);
        row->addWidget(ok);
        column->addLayout(row);
        QObject::connect(ok, &QPushButton::clicked, [this] { answers.push_back("ok"); });
        QObject::connect(cancel, &QPushButton::clicked, [this] { answers.push_back("cancel"); });
    }
    QWidget* widget;
    QLineEdit* field;
    QPushButton* ok;
    QPushButton* cancel;
    std::vector<std::string> answers;
};

struct Workspace : QWidget {
    Workspace() {
        // The fixed sizes make the centre predictable: a card of 260 by 130 lands at (480 - 260) /
        // 2 = 110 and (300 - 130) / 2 = 85.
        resize(480, 300);
        auto* label = new QLabel("The workspace under the sheet", this);
        label->move(20, 20);
    }
};

TEST(SheetPresenter, CoversTheWorkspaceAndRoutesReturnAndEscape) {
    Workspace window;
    style::ViewContext* context = style::ViewContext::install(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    SheetPresenter* presenter = SheetPresenter::of(&window);
    EXPECT_EQ(SheetPresenter::of(&window), presenter);  // one per window
    QSignalSpy begins(presenter, &SheetPresenter::sheetBegins);
    QSignalSpy ends(presenter, &SheetPresenter::sheetEnded);

    Card card;
    presenter->present(card.widget, card.ok, card.cancel);
    EXPECT_TRUE(presenter->isSheetShown());
    EXPECT_TRUE(context->isWorkspaceCovered());
    EXPECT_EQ(begins.size(), 1);
    // The sheet is a child inside the same window, not a window of its own.
    EXPECT_EQ(card.widget->window(), &window);
    // The card sits in the window's centre.
    EXPECT_EQ(card.widget->mapTo(&window, QPoint(0, 0)), QPoint(110, 85));

    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    window.grab().save(QString(PALOMIR_TEST_SHOTS_DIR) + "/design_sheet_over_window.png");

    // Keys the text field leaves go to the card's buttons.
    card.field->setFocus();
    QTest::keyClicks(card.field, "x");
    QTest::keyClick(card.field, Qt::Key_Return);
    QTest::keyClick(card.field, Qt::Key_Escape);
    // Escape still answers after Return did, so under present a button's click does not take the
    // sheet down; that is left to dismiss.
    EXPECT_EQ(card.answers, (std::vector<std::string>{"ok", "cancel"}));
    EXPECT_EQ(card.field->text(), "x");

    presenter->dismiss();
    EXPECT_FALSE(presenter->isSheetShown());
    EXPECT_FALSE(context->isWorkspaceCovered());
    EXPECT_EQ(ends.size(), 1);
    presenter->dismiss();  // nothing shows: nothing happens
    EXPECT_EQ(ends.size(), 1);
}

TEST(SheetPresenter, ACardWithATextFieldOpensWithTheKeyboardInIt) {
    Workspace window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A widget has keyboard focus only while its window is active, so the focus check below
    // depends on this.
    window.activateWindow();
    Card card;
    SheetPresenter::of(&window)->present(card.widget, card.ok, card.cancel);
    EXPECT_TRUE(card.field->hasFocus()) << "a name is typed at once";
    // Typing and Return go straight through.
    QTest::keyClicks(QApplication::focusWidget(), "Sunset");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(card.field->text(), "Sunset");
    EXPECT_EQ(card.answers, (std::vector<std::string>{"ok"}));

    // A card without one keeps the keyboard on the sheet, so Escape still cancels.
    auto* plain = new style::CardSurface;
    plain->setFixedSize(200, 80);
    auto* cancel = new QPushButton("Cancel", plain);
    // With no widget in the card able to take focus, the keyboard has to stay on the sheet for
    // Escape to be heard.
    cancel->setFocusPolicy(Qt::NoFocus);
    bool cancelled = false;
    QObject::connect(cancel, &QPushButton::clicked, [&] { cancelled = true; });
    // The first card is still up, so this also presents one card on top of another's turn. A null
    // default means that Return has no button to click.
    SheetPresenter::of(&window)->present(plain, nullptr, cancel);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(cancelled);
}

TEST(SheetPresenter, ADisabledDefaultTakesNoReturn) {
    Workspace window;
    window.show();
    Card card;
    card.ok->setEnabled(false);
    SheetPresenter::of(&window)->present(card.widget, card.ok, card.cancel);
    card.field->setFocus();
    QTest::keyClick(card.field, Qt::Key_Return);
    // Neither button was clicked: Return does not fall through to Cancel when the default is
    // disabled.
    EXPECT_TRUE(card.answers.empty());
}

// The task keeps these pointers across its suspension, so the card and the answer must outlive it.
// The optional tells a card not yet answered from one answered with an empty name.
client::Task<void> askToRemove(SheetPresenter* presenter, Card* card,
                               std::optional<QString>* answer) {
    QString clicked = co_await presenter->open(card->widget, card->ok, card->cancel);
    *answer = clicked;
}

TEST(SheetPresenter, AnAwaitedCardAnswersWithItsButton) {
    Workspace window;
    style::ViewContext* context = style::ViewContext::install(&window);
    window.show();
    SheetPresenter* presenter = SheetPresenter::of(&window);
    client::TaskScope scope;
    Card card;
    std::optional<QString> answer;
    scope.start(askToRemove(presenter, &card, &answer));
    // The event loop runs until the sheet is up, since the task need not have got that far when
    // start returns.
    ASSERT_TRUE(palomir::testing::runUntil([&] { return presenter->isSheetShown(); }));
    EXPECT_TRUE(context->isWorkspaceCovered());
    EXPECT_FALSE(answer);

    QTest::keyClick(card.field, Qt::Key_Escape);
    ASSERT_TRUE(palomir::testing::runUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, "cancel");
    // Unlike present, open ends the sheet once a button has answered.
    EXPECT_FALSE(presenter->isSheetShown());
    EXPECT_FALSE(context->isWorkspaceCovered());

    // Dismissed another way, the card answers with no button.
    Card second;
    // Without the reset the old answer would satisfy the wait below at once.
    answer.reset();
    scope.start(askToRemove(presenter, &second, &answer));
    ASSERT_TRUE(palomir::testing::runUntil([&] { return presenter->isSheetShown(); }));
    // No button was clicked, yet the waiting coroutine must still resume; it gets an empty name.
    presenter->dismiss();
    ASSERT_TRUE(palomir::testing::runUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, "");
}

}  // namespace
}  // namespace palomir::design
