// The library's commands through the shell's key router over a real catalog:
// "x" rejects the photos acted on, digits rate them and the arrows step,
// unless a text field has the keyboard, which then takes the keys as text.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include "imported_library.hpp"
#include "palomir/shell/key_router.hpp"

namespace palomir::library {
namespace {

using namespace std::chrono_literals;

class CommandKeysRealTest : public testing::ImportedLibrary {
  protected:
    void SetUp() override {
        ImportedLibrary::SetUp();
        if (HasFatalFailure()) return;
        window_.resize(400, 200);
        auto* column = new QVBoxLayout(&window_);
        canvas_ = new QWidget;
        canvas_->setFocusPolicy(Qt::StrongFocus);
        field_ = new QLineEdit;
        column->addWidget(canvas_);
        column->addWidget(field_);
        window_.show();
        QApplication::setActiveWindow(&window_);
        router_.setWindow(&window_);
        router_.start([this] { return model_->commands(); }, [] { return false; });
    }

    void TearDown() override {
        router_.stop();
        ImportedLibrary::TearDown();
    }

    // Presses the key where the keyboard is, as the window would deliver it.
    void press(Qt::Key key, const QString& text) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : canvas_;
        QKeyEvent override(QEvent::ShortcutOverride, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &override);
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &down);
    }

    QWidget window_;
    QWidget* canvas_ = nullptr;
    QLineEdit* field_ = nullptr;
    shell::KeyRouter router_;
};

TEST_F(CommandKeysRealTest, KeysActOnThePhotosUnlessTextHasTheKeyboard) {
    const QString t1 = id("t1.jpg");
    const QString t2 = id("t2.jpg");
    const QString t3 = id("t3.jpg");
    model_->selection().setSelection(selecting({t1, t2}));
    canvas_->setFocus();
    press(Qt::Key_X, "x");
    EXPECT_TRUE(
        storedUntil(t1, [](const auto& v) { return v.flag() == palomir::v1::FLAG_REJECTED; }));
    EXPECT_TRUE(
        storedUntil(t2, [](const auto& v) { return v.flag() == palomir::v1::FLAG_REJECTED; }));
    EXPECT_EQ(stored(t3)->flag(), palomir::v1::FLAG_UNFLAGGED);

    // A focused text field takes "x" and "3" as text.
    field_->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field_);
    model_->selection().setSelection(selecting({t3}));
    press(Qt::Key_X, "x");
    press(Qt::Key_3, "3");
    EXPECT_EQ(field_->text(), "x3");
    canvas_->setFocus();
    press(Qt::Key_3, "3");
    EXPECT_TRUE(storedUntil(t3, [](const auto& v) { return v.rating() == 3; }));
    EXPECT_EQ(stored(t3)->flag(), palomir::v1::FLAG_UNFLAGGED);

    // The arrows step the current photo through the loaded ones.
    model_->setCurrentID(QString::fromStdString(model_->pages().photos()[0].version_id()));
    press(Qt::Key_Right, QString());
    EXPECT_EQ(
        model_->currentID(),
        std::optional<QString>(QString::fromStdString(model_->pages().photos()[1].version_id())));
    press(Qt::Key_Left, QString());
    EXPECT_EQ(
        model_->currentID(),
        std::optional<QString>(QString::fromStdString(model_->pages().photos()[0].version_id())));
}

}  // namespace
}  // namespace palomir::library
