#pragma once
// The usage question: a prompt card that explains what a usage report holds
// and never holds and asks once whether to share. It stores nothing itself;
// it hands `shared` or `declined` to its creator. Escape declines; no key
// shares. `UsageFacts` is the two lists, shown on the card and on the privacy
// tab. GUI thread.
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "palomir/design/labels.hpp"
#include "palomir/settings/usage_records.hpp"

namespace palomir::settings {

// What a report holds ("checkmark" rows) and never holds ("xmark" rows).
class UsageFacts final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSectionSpacing = 14;
    static constexpr int kLineSpacing = 6;
    static constexpr int kSymbolSpacing = 8;

    explicit UsageFacts(int width, QWidget* parent = nullptr);
};

// A one-point line in the theme's hairline, as wide as its column.
class HairlineRule final : public QWidget {
    Q_OBJECT
  public:
    explicit HairlineRule(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    design::ContextFollower follower_;
};

class UsageQuestion final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kInset = 28;
    static constexpr int kRowSpacing = 22;

    explicit UsageQuestion(std::function<void(UsageSharing)> onChoose, QWidget* parent = nullptr);

    QPushButton* declineButton() const { return decline_; }
    QPushButton* shareButton() const { return share_; }

  private:
    QPushButton* decline_ = nullptr;
    QPushButton* share_ = nullptr;
};

}  // namespace palomir::settings
