#pragma once
// The display tab: three segmented choices bound to the application settings
// (the interface language, the backdrop behind photos and the ground), each
// written at once. The backdrop choices are named after the tone they give
// over the current ground, and are renamed when the ground changes. While
// the chosen language is not the one this run shows, a row under the
// language offers to relaunch. The tab holds no state of its own; its
// colours come from the window's theme. GUI thread.
#include <QWidget>

#include "palomir/design/buttons.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/settings/app_settings.hpp"
#include "palomir/settings/relaunch.hpp"
#include "palomir/style/frame_ticker.hpp"

class QVBoxLayout;

namespace palomir::settings {

class DisplaySettings final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kPadding = 20;
    static constexpr int kSectionSpacing = 16;
    static constexpr int kItemSpacing = 7;

    // The relaunch button relaunches through `launcher` after syncing the
    // settings' store.
    DisplaySettings(AppSettings& settings, Launcher& launcher, style::FrameTicker& ticker,
                    QWidget* parent = nullptr);

    design::SegmentedControl* languageControl() const { return language_; }
    design::SegmentedControl* backdropControl() const { return backdrop_; }
    design::SegmentedControl* groundControl() const { return ground_; }
    // Shown exactly while a relaunch is pending.
    QWidget* relaunchRow() const { return relaunchRow_; }
    design::SecondaryButton* relaunchButton() const { return relaunchButton_; }

  private:
    void makeBackdropControl();
    void appearanceChanged();
    void languageChanged();

    AppSettings& settings_;
    Launcher& launcher_;
    style::FrameTicker& ticker_;
    design::SegmentedControl* language_ = nullptr;
    design::SegmentedControl* backdrop_ = nullptr;
    design::SegmentedControl* ground_ = nullptr;
    QVBoxLayout* backdropSection_ = nullptr;
    // The ground the backdrop choices are named for.
    style::Ground namedFor_ = style::Ground::night;
    QWidget* relaunchRow_ = nullptr;
    design::SecondaryButton* relaunchButton_ = nullptr;
};

}  // namespace palomir::settings
