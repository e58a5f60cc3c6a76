#pragma once

// The top bar's capsule that sums up the backend's background jobs: a ring of
// the overall progress and, once the active jobs have stayed the same for a
// moment, what one of them is doing, how far it has come and how many other
// jobs are active; an ended job with failures or notes for a while; and a
// stopping job first of all. A click opens the job list in a popover below.
// Everything shown is worked out again at each repaint from the model and the
// button's own state; nothing is drawn while there is nothing to show.
// GUI thread. The model, clock and ticker must outlive the button.

#include <QAbstractButton>
#include <QPainter>
#include <QPointer>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/client/jobs_model.hpp"
#include "palomir/client/task.hpp"
#include "palomir/design/popover.hpp"
#include "palomir/exporting/job_list.hpp"
#include "palomir/exporting/jobs_summary.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"

namespace palomir::design {
class FailureDot;
class NoteDot;
}  // namespace palomir::design
namespace palomir::style {
class ActivityRimModifier;
}

namespace palomir::exporting {

class JobsButton : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kNamingDelay{1200};
    static constexpr double kMarkerSide = 28;
    static constexpr double kRingSide = 14;
    static constexpr double kRingWidth = 2;
    static constexpr double kSpacing = 6;
    static constexpr double kLeadingPadding = 12;
    static constexpr double kSummaryMaxWidth = 240;
    static constexpr double kSummarySpacing = 5;

    JobsButton(client::JobsModel& model, JobDetail detail, client::Clock& clock,
               style::FrameTicker& ticker, QWidget* parent = nullptr);
    ~JobsButton() override;

    // What a repaint now would present.
    JobsSummary summary() const;
    const JobsButtonState& state() const { return state_; }
    bool showsList() const { return state_.showsList; }
    // Opens or closes the list, as a click does.
    void setShowsList(bool shows);
    // The open list, if any.
    JobList* list() const { return list_; }
    design::Popover* popover() const { return popover_; }
    // The summary's texts as drawn: main text, "· detail", "+N".
    std::vector<QString> summaryTexts() const;
    // The capsule (with a shown job) or the marker box, in widget coordinates.
    QRectF capsuleRect() const;
    // How far the summary has come in (0 to 1) since the shown job changed.
    double summaryEntrance() const;

    // The summary's texts and their width (at most 240) for `summary`.
    static std::vector<QString> summaryTexts(const JobsSummary& summary);
    static double summaryWidth(const JobsSummary& summary);
    // The button's own drawing (the rim is an overlay of its own): the
    // capsule, the summary `entrance` of the way in, and the ring or dot box.
    static void paint(QPainter& painter, const JobsSummary& summary, const QRectF& capsule,
                      double entrance, const style::Theme& theme, double pixelRatio);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    client::Task<> name(std::vector<std::string> ids);
    void modelChanged();
    void restartNaming(bool force);
    void refresh();

    client::JobsModel& model_;
    JobDetail detail_;
    client::Clock& clock_;
    style::FrameTicker& ticker_;
    JobsButtonState state_;
    std::vector<std::string> namingKey_;
    client::TaskHandle naming_;
    std::optional<std::string> shownID_;
    style::Animator entrance_;
    std::unique_ptr<style::ActivityRimModifier> rim_;
    design::FailureDot* failureDot_ = nullptr;
    design::NoteDot* noteDot_ = nullptr;
    QPointer<design::Popover> popover_;
    QPointer<JobList> list_;
    // Last: goes first, so the naming task never runs on a button that is gone.
    client::TaskScope scope_;
};

}  // namespace palomir::exporting
