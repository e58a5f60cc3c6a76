#pragma once

// Ready-made message views: the error notice (a compact card reporting a
// failed operation, with an optional verbatim subject and a dismiss button),
// the confirmation card (a plain card-coloured panel asking to confirm a
// consequential action, whose keep button is the primary and default one) and
// the prompt stack (the column of prompt cards that a SheetPresenter shows
// over its scrim). Texts arrive resolved; answers leave through closures; the
// views never hide themselves. GUI thread.

#include <QWidget>
#include <functional>
#include <optional>

#include "palomir/design/card.hpp"

class QVBoxLayout;

namespace palomir::design {

class IconButton;
class PrimaryButton;
class SecondaryButton;
class ElidedLabel;
class SheetPresenter;

class ErrorNotice : public Card {
    Q_OBJECT
  public:
    static constexpr double kMaximumWidth = 460;

    // `subject` is shown verbatim on one line, cut in the middle when long.
    ErrorNotice(const QString& title, const std::optional<QString>& subject,
                std::function<void()> onDismiss, QWidget* parent = nullptr);
    IconButton* dismissButton() const { return dismiss_; }
    ElidedLabel* subjectLabel() const { return subject_; }

  private:
    IconButton* dismiss_;
    ElidedLabel* subject_;
};

class ConfirmationCard : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kWidth = 400;

    ConfirmationCard(const QString& title, const QString& message, std::optional<QString> warning,
                     const QString& action, const QString& keep, std::function<void()> onAction,
                     std::function<void()> onKeep, QWidget* parent = nullptr);
    SecondaryButton* actionButton() const { return action_; }
    PrimaryButton* keepButton() const { return keep_; }
    // Shows the card in `presenter`'s window, Return choosing keep.
    void present(SheetPresenter* presenter);
    bool hasHeightForWidth() const override { return true; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    SecondaryButton* action_;
    PrimaryButton* keep_;
    ContextFollower follower_;
};

// A centred column of prompt cards, 10 points apart; transparent, since the
// presenter's scrim (black at 0.35) lies behind it.
class PromptStack : public QWidget {
    Q_OBJECT
  public:
    explicit PromptStack(QWidget* parent = nullptr);
    void addPrompt(QWidget* card);

  private:
    QVBoxLayout* column_;
};

}  // namespace palomir::design
