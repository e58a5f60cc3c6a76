#pragma once

// The one source of "a sheet is attached" for a window: it shows a card over
// a scrim covering the whole window, raises isWorkspaceCovered in the
// window's ViewContext while a sheet shows, announces sheet begin and end,
// and routes Return to the card's default button and Escape to its cancel
// button. One presenter per window, made on first use. GUI thread.

#include <QObject>
#include <QPointer>
#include <QString>

#include "palomir/design/answer.hpp"

class QAbstractButton;
class QWidget;

namespace palomir::design {

// The answer of a card opened with SheetPresenter::open, awaited in a task:
// the object name of the card's button that was clicked, or an empty name
// when the sheet went away otherwise or the task was cancelled.
using SheetOpening = Answer<QString>;

class SheetPresenter : public QObject {
    Q_OBJECT
  public:
    // The presenter of `window` (a top-level widget), made on first use and
    // owned by the window.
    static SheetPresenter* of(QWidget* window);
    // The presenter of `window` if one was made.
    static SheetPresenter* existing(const QWidget* window);

    QWidget* window() const { return window_; }
    bool isSheetShown() const { return scrim_ != nullptr; }
    // The card that shows, if any.
    QWidget* card() const;

    // Shows `card` (taking ownership) centred over a scrim. Either button may
    // be absent. A sheet already showing is dismissed first.
    void present(QWidget* card, QAbstractButton* defaultButton, QAbstractButton* cancelButton);
    // Presents `card` and answers, when awaited, with the object name of the
    // first of its buttons clicked; the click dismisses the sheet. Never a
    // nested event loop.
    SheetOpening open(QWidget* card, QAbstractButton* defaultButton, QAbstractButton* cancelButton);
    // Removes the sheet that shows; nothing happens when none does.
    void dismiss();

  signals:
    void sheetBegins();
    void sheetEnded();

  private:
    explicit SheetPresenter(QWidget* window);
    void setCovered(bool covered);

    QWidget* window_;
    QPointer<QWidget> scrim_;
    // What the sheet that shows answers to, if it was opened to be awaited.
    std::shared_ptr<SheetOpening::State> opening_;
};

}  // namespace palomir::design
