#pragma once
// The privacy tab: one switch that shares usage statistics or stops sharing
// them, the lists of what a report holds and never holds, and what update
// checks send. The switch follows the model; turning it off stores
// `declined`, never `undecided`. GUI thread.
#include <QWidget>

#include "palomir/design/standard_widgets.hpp"
#include "palomir/settings/usage_statistics.hpp"

namespace palomir::settings {

class UsageSettings final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kPadding = 20;
    static constexpr int kRowSpacing = 16;
    static constexpr int kWidth = 520;

    explicit UsageSettings(UsageStatistics& model, QWidget* parent = nullptr);

    design::Switch* sharingSwitch() const { return switch_; }

  private:
    void follow();

    UsageStatistics& model_;
    design::Switch* switch_ = nullptr;
};

}  // namespace palomir::settings
