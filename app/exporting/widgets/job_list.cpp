/*
 * Fills the popover with one row per background job and keeps the rows in step with the model. A
 * change of the jobs or of the stopping set leads to rebuild(), which keeps the widget of a job
 * still listed, makes one for a new id and drops the others. Between rebuilds, rows_ maps job ids
 * to their widgets, while the layout alone holds the order on screen. A row takes all its content
 * from setJob() and never reads the model by itself; its cancel button calls the model directly.
 */
#include "palomir/exporting/job_list.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "palomir/design/failure_marks.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/exporting/export_text.hpp"
#include "palomir/exporting/job_names.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/progress_bars.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::exporting {
namespace {

namespace v1 = palomir::v1;

// The colour is looked up at each paint, so a change of theme needs no more than a repaint.
class JobHairline final : public QWidget {
  public:
    explicit JobHairline(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), style::ViewContext::themeOf(this).hairline());
    }
};

// Counts the running item's fraction as part of the work done: 2 done, item progress 0.5 and a
// total of 5 give {2.5, 5}. A total of 0 or 1 becomes 1, so the bar is never given a zero total
// and a job without one still moves with its item's progress.
std::pair<double, double> rowProgress(const v1::Job& job) {
    const double done = static_cast<double>(job.done()) + job.item_progress();
    const double total = job.total() <= 1 ? 1.0 : static_cast<double>(job.total());
    return {done, total};
}

}  // namespace

JobRow::JobRow(client::JobsModel& model, style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent), model_(model), change_(ticker, 1.0, this) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 6, 14, 6);
    column->setSpacing(4);

    auto* title = new QHBoxLayout;
    title->setContentsMargins(0, 0, 0, 0);
    type_ = new design::TextLabel(
        QString(), style::Typography::body(),
        [](const style::Theme& theme) { return theme.primaryInk(); }, false, this);
    title->addWidget(type_);
    title->addStretch(1);
    // The frame, not the spinner, is what setJob() shows and hides; its fixed 20 by 20 size keeps
    // the spinner centred and the title line steady.
    spinnerFrame_ = new QWidget(this);
    spinnerFrame_->setFixedSize(20, 20);
    spinner_ = new design::Spinner(ticker, spinnerFrame_);
    spinner_->move((20 - design::Spinner::kSize) / 2, (20 - design::Spinner::kSize) / 2);
    title->addWidget(spinnerFrame_);
    // The callback reads job_ when clicked, so it cancels the job from the latest setJob(), not
    // the one the row began with.
    cancel_ = new design::IconButton(
        QStringLiteral("xmark.circle"), exportText("jobs.cancel").resolved(), false, 20,
        [this] { model_.cancel(job_); }, this);
    title->addWidget(cancel_);
    column->addLayout(title);

    progress_ = new style::ProgressBar(0, 1, ticker, this);
    column->addWidget(progress_);

    auto* status = new QHBoxLayout;
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(6);
    dot_ = new design::FailureDot(false, this);
    status->addWidget(dot_);
    status_ = new design::TextLabel(
        QString(), style::Typography::numeric(),
        [](const style::Theme& theme) { return theme.secondaryInk(); }, false, this);
    status->addWidget(status_, 1);
    column->addLayout(status);
    connect(&change_, &style::Animator::valueChanged, this, qOverload<>(&QWidget::update));
}

// Safe to call repeatedly with newer reports of the same job. Stopping takes precedence over
// active: the spinner then replaces the cancel button, while the bar stays for as long as the job
// counts as active. An ended job shows neither button nor bar.
void JobRow::setJob(const v1::Job& job, bool stopping) {
    job_ = job;
    const bool active = client::isActive(job);
    type_->setText(jobTypeName(job).resolved());
    spinnerFrame_->setVisible(stopping);
    cancel_->setVisible(!stopping && active);
    progress_->setVisible(active);
    if (active) {
        const auto [done, total] = rowProgress(job);
        progress_->setProgress(done, total);
    }
    dot_->setVisible(client::hasFailures(job));
    status_->setText(jobStatusName(job, stopping).resolved());
    // stopping_ is empty until the first call, so a new row appears without a transition; later
    // only a real flip of the flag starts one, not each progress report.
    if (stopping_ && *stopping_ != stopping) {
        const auto* context = style::ViewContext::of(this);
        change_.setValue(0.0);
        change_.animateTo(1.0, style::Motion::quick(), context && context->reduceMotion());
    }
    stopping_ = stopping;
}

JobList::JobList(client::JobsModel& model, style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent), model_(model), ticker_(ticker) {
    setObjectName("jobList");
    setFixedSize(kWidth, kHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const style::TextStyle section = style::sectionLabel(QColor());
    auto* title = new design::TextLabel(
        section.apply(exportText("jobs.title").resolved()), section.font,
        [](const style::Theme& theme) { return theme.primaryInk(); }, false, this);
    title->setContentsMargins(14, 14, 14, 14);
    column->addWidget(title);
    column->addWidget(new JobHairline(this));
    none_ = new design::TextLabel(
        exportText("jobs.none").resolved(), style::Typography::body(),
        [](const style::Theme& theme) { return theme.secondaryInk(); }, false, this);
    none_->setContentsMargins(14, 14, 14, 14);
    column->addWidget(none_);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(inner);
    rowsLayout_->setContentsMargins(0, 6, 0, 6);
    rowsLayout_->setSpacing(1);
    // The stretch stays the last item and takes up spare height, so few rows gather at the top;
    // rebuild() inserts before it.
    rowsLayout_->addStretch(1);
    scroll_->setWidget(inner);
    // The rows lie on the popover's card (setWidget turns the fill on).
    inner->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);

    connect(&model_, &client::JobsModel::jobsChanged, this, [this] { rebuild(); });
    connect(&model_, &client::JobsModel::stoppingChanged, this, [this] { rebuild(); });
    // The signals tell only of later changes, so the first rows have to be filled in here.
    rebuild();
}

// Walks the layout because rows_ is sorted by id, not by place. The stretch has no widget, and the
// cast turns that into null, which is skipped.
std::vector<JobRow*> JobList::rows() const {
    std::vector<JobRow*> out;
    for (int i = 0; i < rowsLayout_->count(); ++i) {
        if (auto* row = qobject_cast<JobRow*>(rowsLayout_->itemAt(i)->widget())) out.push_back(row);
    }
    return out;
}

QWidget* JobList::noneLabel() const { return none_; }

// Moves each reused row from rows_ to kept, so that rows_ ends up with just the rows to drop. With
// rows a, b, c and new jobs c, a: c goes to place 0, a to place 1, and b is left over.
void JobList::rebuild() {
    const std::vector<v1::Job>& jobs = model_.jobs();
    none_->setVisible(jobs.empty());
    std::map<std::string, JobRow*> kept;
    int index = 0;
    for (const v1::Job& job : jobs) {
        // A job id lists once; a later copy would be an older report.
        if (kept.contains(job.job_id())) continue;
        JobRow* row;
        if (auto found = rows_.find(job.job_id()); found != rows_.end()) {
            row = found->second;
            rows_.erase(found);
            // Taken out of its old place first, so the layout never holds the row twice and the
            // insertion below counts only rows already placed.
            rowsLayout_->removeWidget(row);
        } else {
            row = new JobRow(model_, ticker_);
        }
        // A new row is made without a parent; inserting it hands it to the scrolled widget, which
        // owns it from then on.
        rowsLayout_->insertWidget(index++, row);
        row->setJob(job, model_.stopping().contains(job.job_id()));
        row->show();
        kept.emplace(job.job_id(), row);
    }
    for (auto& [id, row] : rows_) {
        // Deleted later: the row may hold the control whose click led here.
        row->hide();
        row->deleteLater();
    }
    rows_ = std::move(kept);
}

}  // namespace palomir::exporting
