#pragma once

// The card that asks whether promised photos of a drop are copied into the
// library: how many come from which application, the folder they would go
// into, and a check box that stops the question for later drops when the
// user copies. It decides nothing: each button calls `onAnswer` once with
// (copy, remember); Copy answers (true, remember) and takes Return, Cancel
// answers (false, false) and takes Escape. GUI thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "palomir/library/promised_photos.hpp"

namespace palomir::design {
class Card;
class CheckBox;
class PrimaryButton;
class SecondaryButton;
class SheetPresenter;
class TextLabel;
}  // namespace palomir::design

namespace palomir::library {

class CopyQuestionCard final : public QWidget {
    Q_OBJECT
  public:
    using AnswerHandler = std::function<void(bool copy, bool remember)>;

    static constexpr double kInset = 22;
    static constexpr double kSpacing = 14;
    static constexpr double kTextSpacing = 6;
    static constexpr double kRowSpacing = 10;
    static constexpr double kSymbolPoints = 22;
    static constexpr double kNotePoints = 10.5;

    CopyQuestionCard(PromisedPhotos::CopyQuestion question, AnswerHandler onAnswer,
                     QWidget* parent = nullptr);

    // The title of a question: one photo or several from a named
    // application, or any count from an unknown one.
    static QString title(const PromisedPhotos::CopyQuestion& question);
    static QString message(const PromisedPhotos::CopyQuestion& question);

    const PromisedPhotos::CopyQuestion& question() const { return question_; }
    bool remember() const;
    design::Card* card() const { return card_; }
    design::PrimaryButton* copyButton() const { return copy_; }
    design::SecondaryButton* cancelButton() const { return cancel_; }
    design::CheckBox* rememberBox() const { return remember_; }
    design::TextLabel* titleLabel() const { return title_; }
    design::TextLabel* messageLabel() const { return message_; }

    // Shows the card in `presenter`'s window, Return copying and Escape
    // cancelling.
    void present(design::SheetPresenter* presenter);

  private:
    PromisedPhotos::CopyQuestion question_;
    design::Card* card_;
    design::TextLabel* title_;
    design::TextLabel* message_;
    design::CheckBox* remember_;
    design::SecondaryButton* cancel_;
    design::PrimaryButton* copy_;
};

// Shows the card over `host`'s window while the promised photos ask a
// question, with their answer as its receiver, and takes it away once the
// question is answered; the next waiting question follows. GUI thread.
class CopyQuestionSheet final : public QObject {
    Q_OBJECT
  public:
    CopyQuestionSheet(QWidget* host, PromisedPhotos& promised);
    CopyQuestionCard* card() const { return card_; }

  private:
    void refresh();

    QPointer<QWidget> host_;
    QPointer<PromisedPhotos> promised_;
    QPointer<CopyQuestionCard> card_;
    QPointer<design::SheetPresenter> presenter_;
};

}  // namespace palomir::library
