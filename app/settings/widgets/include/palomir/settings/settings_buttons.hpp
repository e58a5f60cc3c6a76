#pragma once
// The two small buttons at the foot of the library sidebar, side by side:
// the light bulb, which steps the backdrop to its next choice and names the
// tone it gives now, and the gear, which opens the settings window and
// carries a dot while an offered release is marked. Both follow their models
// live. GUI thread.
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "palomir/design/icon_button.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/settings/app_settings.hpp"
#include "palomir/settings/update_model.hpp"

namespace palomir::settings {

class ReleaseDot;

// The gear: the "gearshape" symbol at 13 points in the theme's ink, centred
// in a 28-point square that answers to clicks as a whole.
class SettingsGear final : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int kSide = 28;

    explicit SettingsGear(QWidget* parent = nullptr);
    void setShowsDot(bool shows);
    bool showsDot() const;
    ReleaseDot* dot() const { return dot_; }
    QSize sizeHint() const override { return {kSide, kSide}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    ReleaseDot* dot_ = nullptr;
    design::ContextFollower follower_;
};

// The backdrop's tone over the ground: matching gives dark at night and
// light by day, grey grey, opposite the other one.
style::BackdropTone backdropToneOver(style::Backdrop backdrop, style::Ground ground);

class SettingsButtons final : public QWidget {
    Q_OBJECT
  public:
    // `openSettings` opens (or raises) the settings window.
    SettingsButtons(AppSettings& settings, UpdateModel& updates, std::function<void()> openSettings,
                    QWidget* parent = nullptr);

    design::IconButton* backdropButton() const { return backdrop_; }
    SettingsGear* gear() const { return gear_; }

  private:
    void followAppearance();
    void followUpdates();

    QPointer<AppSettings> settings_;
    QPointer<UpdateModel> updates_;
    std::function<void()> openSettings_;
    QWidget* bulbHolder_ = nullptr;
    QPointer<design::IconButton> backdrop_;
    SettingsGear* gear_ = nullptr;
};

}  // namespace palomir::settings
