#pragma once
// The update card over the main window: what is on offer (the release
// section: title, the two versions, the notes and the buttons of the phase)
// or, without a release, what is happening (the status section). It keeps no
// state of its own: it reads the update model, is drawn again whenever the
// phase or the release changes, and calls the model's operations. Return
// presses the default button and Escape the cancel one, wherever the focus
// is in the card's window. GUI thread.
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "palomir/settings/update_model.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/progress_bars.hpp"

namespace palomir::settings {

class UpdatePrompt final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kInset = 28;
    static constexpr int kSpacing = 20;
    static constexpr double kNotesHeight = 180;

    UpdatePrompt(UpdateModel& model, style::FrameTicker& ticker, QWidget* parent = nullptr);

    // The primary button's text key for a release and a phase (the Updates
    // tab titles its button the same way).
    static QString primaryActionTitle(const UpdateModel::Release& release,
                                      const UpdateModel::Phase& phase);

    // What Return and Escape press now; none where the phase has no such button.
    QPushButton* defaultButton() const { return default_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The download's bar while a fraction is known.
    style::ProgressBar* progressBar() const { return bar_; }

  private:
    void rebuild();
    QWidget* releaseSection(const UpdateModel::Release& release);
    QWidget* statusSection();
    QWidget* actions(const UpdateModel::Release& release);
    QWidget* progressBlock(const QString& key, std::optional<double> fraction);

    QPointer<UpdateModel> model_;
    style::FrameTicker& ticker_;
    QWidget* holder_ = nullptr;
    QPointer<QPushButton> default_;
    QPointer<QPushButton> cancel_;
    QPointer<style::ProgressBar> bar_;
    // What the card was last drawn for.
    std::optional<UpdateModel::Release> drawnRelease_;
    UpdateModel::Phase drawnPhase_;
    bool drawn_ = false;
};

}  // namespace palomir::settings
