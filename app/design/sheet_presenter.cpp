/*
 * Shows a card over a window on a dimming scrim, one sheet at a time. Each window's presenter is
 * stored in a property of the window, so of() returns the same one again. present() shows a card,
 * and open() also returns an answer: the object name of the button clicked, or an empty string if
 * the sheet ends otherwise. Every ending goes through dismiss(), which also lifts the covered flag
 * that present() sets on the view context.
 */
#include "palomir/design/sheet_presenter.hpp"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>
#include <utility>

#include "palomir/style/view_context.hpp"

namespace palomir::design {

namespace {
constexpr const char* kPresenterProperty = "palomir.sheetPresenter";
}

// Covers the window, dims it and holds the card in its centre. Keys that the
// card's widgets leave unused arrive here.
class SheetScrim : public QWidget {
  public:
    SheetScrim(QWidget* window, QWidget* card, QAbstractButton* defaultButton,
               QAbstractButton* cancelButton)
        : QWidget(window), card_(card), defaultButton_(defaultButton), cancelButton_(cancelButton) {
        setObjectName("sheetScrim");
        // The scrim owns the card from here on, so the card is deleted together with it.
        card->setParent(this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(card, 0, Qt::AlignCenter);
        setFocusPolicy(Qt::StrongFocus);
        window->installEventFilter(this);
        // The filter reports later resizes only, so the first size is set here.
        setGeometry(window->rect());
    }

    QWidget* card() const { return card_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // The window still has to handle its own resize, so nothing is consumed.
        return false;
    }

    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        // Without a default button, or with a disabled one, the key falls through and is ignored,
        // which passes it on to the window.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && defaultButton_ &&
            defaultButton_->isEnabled()) {
            defaultButton_->click();
            return;
        }
        if (key == Qt::Key_Escape && cancelButton_ && cancelButton_->isEnabled()) {
            cancelButton_->click();
            return;
        }
        event->ignore();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The scrim dims what lies under the card, in either ground.
        painter.fillRect(rect(), QColor(0, 0, 0, 90));
    }

    // Clicks on the scrim stay on it, so nothing under the sheet is touched.
    void mousePressEvent(QMouseEvent*) override {}

  private:
    QWidget* card_;
    QPointer<QAbstractButton> defaultButton_;
    QPointer<QAbstractButton> cancelButton_;
};

// Needs a real window, because a new presenter is its child and is recorded on it. existing()
// accepts null.
SheetPresenter* SheetPresenter::of(QWidget* window) {
    if (SheetPresenter* presenter = existing(window)) return presenter;
    return new SheetPresenter(window);
}

SheetPresenter* SheetPresenter::existing(const QWidget* window) {
    if (!window) return nullptr;
    return qobject_cast<SheetPresenter*>(window->property(kPresenterProperty).value<QObject*>());
}

SheetPresenter::SheetPresenter(QWidget* window) : QObject(window), window_(window) {
    window->setProperty(kPresenterProperty, QVariant::fromValue<QObject*>(this));
}

QWidget* SheetPresenter::card() const {
    return scrim_ ? static_cast<SheetScrim*>(scrim_.data())->card() : nullptr;
}

void SheetPresenter::present(QWidget* card, QAbstractButton* defaultButton,
                             QAbstractButton* cancelButton) {
    // The earlier sheet ends completely first: its answer is given and sheetEnded goes out before
    // sheetBegins for the new one.
    if (scrim_) dismiss();
    scrim_ = new SheetScrim(window_, card, defaultButton, cancelButton);
    scrim_->raise();
    scrim_->show();
    // The keyboard goes to the card's first text field, so that a name or a
    // number is typed at once; without one it stays with the sheet.
    QLineEdit* field = nullptr;
    for (QLineEdit* each : card->findChildren<QLineEdit*>())
        if (each->isVisibleTo(card) && each->isEnabled() && !each->isReadOnly()) {
            field = each;
            break;
        }
    if (field)
        field->setFocus(Qt::OtherFocusReason);
    else
        scrim_->setFocus();
    setCovered(true);
    emit sheetBegins();
}

SheetOpening SheetPresenter::open(QWidget* card, QAbstractButton* defaultButton,
                                  QAbstractButton* cancelButton) {
    present(card, defaultButton, cancelButton);
    auto state = std::make_shared<SheetOpening::State>();
    // Set after present(), which may dismiss an earlier sheet and would then settle this new
    // answer as well.
    opening_ = state;
    // Covers the buttons that the card holds now; one added later would not close the sheet.
    for (QAbstractButton* button : card->findChildren<QAbstractButton*>()) {
        connect(button, &QAbstractButton::clicked, this, [this, state, button] {
            // A click counts only while its own answer is pending, so a second click or one after
            // the end does nothing.
            if (opening_ != state) return;
            // Cleared before dismiss(), which would otherwise give an empty answer after the real
            // one.
            opening_ = nullptr;
            state->give(button->objectName());
            dismiss();
        });
    }
    return SheetOpening(state);
}

void SheetPresenter::dismiss() {
    // The member is emptied before the answer goes out, so a nested dismiss() cannot give it
    // twice.
    if (auto opening = std::exchange(opening_, nullptr)) opening->give(QString());
    if (!scrim_) return;
    QWidget* scrim = scrim_;
    // Cleared before the signals, so card() is already null for whoever hears sheetEnded and may
    // present again.
    scrim_ = nullptr;
    scrim->hide();
    // Deleted later, because the call may come from a click on one of the card's own buttons,
    // which must outlive its signal.
    scrim->deleteLater();
    setCovered(false);
    emit sheetEnded();
}

void SheetPresenter::setCovered(bool covered) {
    if (auto* context = style::ViewContext::of(window_)) context->setWorkspaceCovered(covered);
}

}  // namespace palomir::design
