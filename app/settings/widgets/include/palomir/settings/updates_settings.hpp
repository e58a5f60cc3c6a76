#pragma once
// The Updates tab: the running version, what the current or last check
// found, when the last check ran (in the tab's locale), an offered release's
// notes and next step, a check button that asks the driver directly, the
// automatic-install switch, the release-dot switch and where the update
// settings come from. A view over the update model with no state of its own:
// it is drawn again whenever a value it reads changes. GUI thread.
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "palomir/design/labels.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/settings/update_model.hpp"

namespace palomir::settings {

class UpdatesSettings final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kPadding = 20;
    static constexpr int kRowSpacing = 18;
    static constexpr int kWidth = 520;
    static constexpr double kNotesHeight = 120;

    explicit UpdatesSettings(UpdateModel& model, QWidget* parent = nullptr);

    QPushButton* checkButton() const { return check_; }
    // None while the phase offers no next step.
    QPushButton* releaseButton() const { return release_; }
    design::Switch* automaticSwitch() const { return automatic_; }
    design::Switch* dotSwitch() const { return dot_; }
    // The automatic row, switch and note.
    QWidget* automaticRow() const { return automaticRow_; }
    design::TextLabel* sourceNote() const { return source_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void rebuild();
    void follow();

    QPointer<UpdateModel> model_;
    QWidget* header_ = nullptr;
    QPointer<QPushButton> check_;
    QPointer<QPushButton> release_;
    design::Switch* automatic_ = nullptr;
    design::Switch* dot_ = nullptr;
    QWidget* automaticRow_ = nullptr;
    design::TextLabel* source_ = nullptr;
};

}  // namespace palomir::settings
