#pragma once

// The jobs button's popover panel: a titled list of the jobs the model knows,
// most recently updated first; active ones with a progress bar and a cancel
// control (a spinner while stopping), ended ones with their outcome. Rows are
// widgets keyed by job id and updated in place, so a control is never deleted
// under the click that changed it. Keeps no state of its own. GUI thread; the
// model and ticker must outlive the list.

#include <QPointer>
#include <QWidget>
#include <map>
#include <string>

#include "palomir/client/jobs_model.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace palomir::design {
class FailureDot;
class IconButton;
class Spinner;
class TextLabel;
}  // namespace palomir::design
namespace palomir::style {
class ProgressBar;
}

namespace palomir::exporting {

// One job's row.
class JobRow : public QWidget {
    Q_OBJECT
  public:
    JobRow(client::JobsModel& model, style::FrameTicker& ticker, QWidget* parent = nullptr);
    void setJob(const palomir::v1::Job& job, bool stopping);
    const palomir::v1::Job& job() const { return job_; }

    design::TextLabel* typeLabel() const { return type_; }
    design::IconButton* cancelButton() const { return cancel_; }
    design::Spinner* spinner() const { return spinner_; }
    style::ProgressBar* progressBar() const { return progress_; }
    design::FailureDot* failureDot() const { return dot_; }
    design::TextLabel* statusLabel() const { return status_; }
    // How far the change of look on stopping has come (0 to 1).
    double stoppingChange() const { return change_.value().toDouble(); }

  private:
    client::JobsModel& model_;
    palomir::v1::Job job_;
    std::optional<bool> stopping_;
    design::TextLabel* type_;
    design::IconButton* cancel_;
    QWidget* spinnerFrame_;
    design::Spinner* spinner_;
    style::ProgressBar* progress_;
    design::FailureDot* dot_;
    design::TextLabel* status_;
    style::Animator change_;
};

class JobList : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 300;

    JobList(client::JobsModel& model, style::FrameTicker& ticker, QWidget* parent = nullptr);

    // The rows in list order.
    std::vector<JobRow*> rows() const;
    QWidget* noneLabel() const;
    QScrollArea* scrollArea() const { return scroll_; }

    QSize sizeHint() const override { return QSize(kWidth, kHeight); }

  private:
    void rebuild();

    client::JobsModel& model_;
    style::FrameTicker& ticker_;
    QWidget* none_;
    QScrollArea* scroll_;
    QVBoxLayout* rowsLayout_;
    std::map<std::string, JobRow*> rows_;
};

}  // namespace palomir::exporting
