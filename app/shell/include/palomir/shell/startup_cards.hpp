#pragma once

// The two cards in the middle of the workspace: why the backend could not
// start (it stays until the application is relaunched), and that the develop
// workspace has no photo. Text on a card, no actions; every label is plain
// text, and only the failure's path line can be selected, so that it can be
// copied. GUI thread.

#include <QWidget>
#include <vector>

#include "palomir/client/backend.hpp"
#include "palomir/client/localized_text.hpp"

namespace palomir::design {
class Card;
class TextLabel;
}  // namespace palomir::design

namespace palomir::shell {

inline constexpr double kStartupCardInset = 28;
inline constexpr double kStartupCardSpacing = 8;

class StartupFailure final : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kWidth = 420;

    explicit StartupFailure(const client::Backend::Failure& failure, QWidget* parent = nullptr);
    design::Card* card() const { return card_; }
    // The texts shown, top to bottom: the heading, the failure, and the path
    // when the failure names one.
    const std::vector<design::TextLabel*>& labels() const { return labels_; }

  private:
    design::Card* card_;
    std::vector<design::TextLabel*> labels_;
};

class EmptyWorkspace final : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kMessageWidth = 360;

    EmptyWorkspace(const client::LocalizedText& title, const client::LocalizedText& message,
                   QWidget* parent = nullptr);
    design::Card* card() const { return card_; }
    design::TextLabel* title() const { return title_; }
    design::TextLabel* message() const { return message_; }

  private:
    design::Card* card_;
    design::TextLabel* title_;
    design::TextLabel* message_;
};

}  // namespace palomir::shell
