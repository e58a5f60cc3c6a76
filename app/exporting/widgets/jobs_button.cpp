/*
 * Draws the jobs capsule and drives its timing, list and animations. Model signals reach
 * modelChanged(), which restarts the naming wait if the active ids differ and then calls
 * refresh(). That takes a new summary, adjusts the rim, dots, tooltip and size, starts the
 * entrance for a newly shown job and asks for a repaint. Size, hit test and painting each compute
 * the summary again, so state_ has to be changed before refresh() is called, or the widgets and
 * the drawing would disagree.
 */
#include "palomir/exporting/jobs_button.hpp"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "palomir/client/strings.hpp"
#include "palomir/design/failure_marks.hpp"
#include "palomir/design/popover.hpp"
#include "palomir/exporting/export_text.hpp"
#include "palomir/exporting/job_list.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/rim_overlays.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::exporting {
namespace {

namespace v1 = palomir::v1;

// Keeps the model's order, so two lists with the same ids in another order compare as different.
std::vector<std::string> idsOf(const std::vector<v1::Job>& jobs) {
    std::vector<std::string> out;
    out.reserve(jobs.size());
    for (const v1::Job& job : jobs) out.push_back(job.job_id());
    return out;
}

// How far the summary travels in from the trailing edge.
constexpr double kEntranceTravel = 16;

}  // namespace

JobsButton::JobsButton(client::JobsModel& model, JobDetail detail, client::Clock& clock,
                       style::FrameTicker& ticker, QWidget* parent)
    : QAbstractButton(parent),
      model_(model),
      detail_(std::move(detail)),
      clock_(clock),
      ticker_(ticker),
      entrance_(ticker, 1.0, this),
      rim_(std::make_unique<style::ActivityRimModifier>(this, style::capsuleShape(), ticker)) {
    setObjectName("jobsButton");
    setFocusPolicy(Qt::NoFocus);
    setFont(style::Typography::body());
    failureDot_ = new design::FailureDot(false, this);
    noteDot_ = new design::NoteDot(this);
    failureDot_->hide();
    noteDot_->hide();
    connect(this, &QAbstractButton::clicked, this, [this] { setShowsList(!state_.showsList); });
    connect(&model_, &client::JobsModel::jobsChanged, this, [this] { modelChanged(); });
    connect(&model_, &client::JobsModel::stoppingChanged, this, [this] { modelChanged(); });
    connect(&model_, &client::JobsModel::noticesChanged, this, [this] { modelChanged(); });
    connect(&entrance_, &style::Animator::valueChanged, this, qOverload<>(&QWidget::update));
    refresh();
}

// The callback is cleared before the deletion so that a closing popover can't call setShowsList()
// on a button being destroyed. The pointer is already null if the popover deleted itself on
// closing.
JobsButton::~JobsButton() {
    if (popover_) {
        popover_->closed = nullptr;
        delete popover_;
    }
}

JobsSummary JobsButton::summary() const { return summarize(model_, state_, detail_); }

std::vector<QString> JobsButton::summaryTexts() const { return summaryTexts(summary()); }

// The count, if there is one, must stay last: paint() picks its ink by that position.
std::vector<QString> JobsButton::summaryTexts(const JobsSummary& s) {
    std::vector<QString> out;
    if (!s.shown) return out;
    out.push_back(s.mainText);
    if (s.detail) out.push_back(QStringLiteral("\u00B7 ") + *s.detail);
    if (s.others >= 1) out.push_back(QStringLiteral("+") + QString::number(s.others));
    return out;
}

// Rounds each text up by itself and adds the gaps between them: advances of 80.3 and 20.6 give 81
// + 5 + 21 = 107. Longer summaries stop at 240, and paint() then elides.
double JobsButton::summaryWidth(const JobsSummary& s) {
    if (!s.shown) return 0;
    const QFontMetricsF metrics(style::Typography::body());
    double width = 0;
    bool first = true;
    for (const QString& text : summaryTexts(s)) {
        width += (first ? 0 : kSummarySpacing) + std::ceil(metrics.horizontalAdvance(text));
        first = false;
    }
    return std::min(width, kSummaryMaxWidth);
}

// Nothing to show takes no width but keeps the height; a ring or dot alone takes the 28-point box.
// With a summary 107 wide the result is 12 + 107 + 6 + 28 = 153.
QSize JobsButton::sizeHint() const {
    const JobsSummary s = summary();
    if (!s.visible) return QSize(0, int(kMarkerSide));
    if (!s.shown) return QSize(int(kMarkerSide), int(kMarkerSide));
    return QSize(int(std::ceil(kLeadingPadding + summaryWidth(s) + kSpacing + kMarkerSide)),
                 int(kMarkerSide));
}

// Follows the size hint rather than the widget's actual width, so extra room from a layout stays
// empty on the right and the capsule is only centred vertically.
QRectF JobsButton::capsuleRect() const {
    const QSize hint = sizeHint();
    return QRectF(0, (height() - hint.height()) / 2.0, hint.width(), hint.height());
}

double JobsButton::summaryEntrance() const { return entrance_.value().toDouble(); }

// Limits clicks to the rounded shape, leaving out its corners and any spare room around it.
bool JobsButton::hitButton(const QPoint& pos) const {
    if (!summary().visible) return false;
    const QRectF capsule = capsuleRect();
    return style::capsuleShape()(capsule).contains(QPointF(pos));
}

// Clicks, callers and the popover's own closing all come through here. The first line makes a
// repeated request harmless, so the model is dismissed once per closing. Opening copies the ended
// job into heldEnded, and closing drops that copy before the dismissal, so a refresh set off by
// the model already sees the closed state.
void JobsButton::setShowsList(bool shows) {
    if (state_.showsList == shows) return;
    state_.showsList = shows;
    if (shows) {
        state_.heldEnded = endedJob(model_.failure(), model_.noted());
        list_ = new JobList(model_, ticker_);
        popover_ = new design::Popover(list_, this);
        popover_->setAttribute(Qt::WA_DeleteOnClose);
        popover_->closed = [this] { setShowsList(false); };
        refresh();
        popover_->showAt(rect());
    } else {
        state_.heldEnded.reset();
        if (popover_) {
            design::Popover* open = popover_;
            // Pointer and callback are cleared before close(), so closing doesn't lead back into
            // this method; the popover then deletes itself.
            popover_ = nullptr;
            open->closed = nullptr;
            open->close();
        }
        model_.dismiss();
        refresh();
    }
}

// Naming goes first because it narrows state_.named, which the summary in refresh() reads.
void JobsButton::modelChanged() {
    restartNaming(false);
    refresh();
}

// Restarts the wait only when the list of active ids changes. Progress reports with the same ids
// must not restart it, or frequent ones would keep any job from being named. `force` is for a
// button shown again, whose wait was cancelled while the key may be unchanged.
void JobsButton::restartNaming(bool force) {
    std::vector<std::string> key = idsOf(model_.active());
    if (!force && key == namingKey_) return;
    naming_.cancel();
    namingKey_ = key;
    // The change itself already narrows the named jobs to those still listed.
    std::erase_if(state_.named, [&](const std::string& id) {
        return std::find(key.begin(), key.end(), id) == key.end();
    });
    // A hidden button records the key but starts no wait; showEvent() does that later.
    if (isVisible()) naming_ = scope_.start(name(std::move(key)));
}

// Names all active jobs together once the set has been steady for the delay: with one job starting
// at 0 ms and a second at 800 ms, both are named at 2000 ms. The ids come by value because the
// coroutine goes on after its caller has returned.
client::Task<> JobsButton::name(std::vector<std::string> ids) {
    std::erase_if(state_.named, [&](const std::string& id) {
        return std::find(ids.begin(), ids.end(), id) == ids.end();
    });
    const std::chrono::nanoseconds delay = kNamingDelay;
    client::Status slept = co_await clock_.sleep(delay);
    // A wait that ends in an error leaves the names as they are.
    if (!slept.ok()) co_return;
    const std::vector<std::string> now = idsOf(model_.active());
    state_.named = std::set<std::string>(now.begin(), now.end());
    refresh();
}

void JobsButton::refresh() {
    const JobsSummary s = summary();
    const std::optional<std::string> id =
        s.shown ? std::optional(s.shown->job.job_id()) : std::nullopt;
    // Compares ids only, so new progress of the same job doesn't replay the entrance. Showing
    // nothing clears the id, and the same job enters afresh if it comes back.
    if (id != shownID_) {
        shownID_ = id;
        const auto* context = style::ViewContext::of(this);
        const bool reduceMotion = context && context->reduceMotion();
        if (id) {
            entrance_.setValue(0.0);
            entrance_.animateTo(1.0, style::Motion::gentle(), reduceMotion);
        }
    }
    rim_->set(s.shown ? std::optional(s.shown->activity) : std::nullopt, state_.showsList);
    // The box at the capsule's trailing end, measured from the size hint as capsuleRect() does:
    // with a hint of 153 it starts at 125.
    const QRectF marker(sizeHint().width() - kMarkerSide, (height() - kMarkerSide) / 2.0,
                        kMarkerSide, kMarkerSide);
    const bool failed = s.dot == style::RimActivity::failed;
    for (QWidget* dot : {static_cast<QWidget*>(failureDot_), static_cast<QWidget*>(noteDot_)}) {
        const QSize size = dot->sizeHint();
        dot->setGeometry(QRect(QPoint(int(marker.center().x() - size.width() / 2.0),
                                      int(marker.center().y() - size.height() / 2.0)),
                               size));
    }
    // At most one of the dots is visible; with no dot both hide and paint() draws the ring in the
    // same place.
    failureDot_->setVisible(s.dot && failed);
    noteDot_->setVisible(s.dot && !failed);
    setToolTip(client::Strings::launch().format(exportText("jobs.help %lld"),
                                                {static_cast<std::int64_t>(s.active.size())}));
    // The size hint depends on the summary, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void JobsButton::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    // Forced because hiding cancelled the wait without clearing the key.
    restartNaming(true);
    refresh();
}

void JobsButton::hideEvent(QHideEvent* event) {
    naming_.cancel();
    QAbstractButton::hideEvent(event);
}

void JobsButton::paintEvent(QPaintEvent*) {
    const JobsSummary s = summary();
    if (!s.visible) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, s, capsuleRect(), summaryEntrance(), style::ViewContext::themeOf(this),
          devicePixelRatioF());
}

// Draws from its arguments alone, without a button. The capsule and texts need a shown job; the
// ring is drawn even without one, unless a dot takes its place.
void JobsButton::paint(QPainter& painter, const JobsSummary& s, const QRectF& capsule,
                       double entrance, const style::Theme& theme, double ratio) {
    if (s.shown) {
        painter.fillPath(style::capsuleShape()(capsule), theme.controlFill());

        // The summary, one line, cut short at its width; entering from the trailing edge.
        const double t = std::clamp(entrance, 0.0, 1.0);
        const double width = summaryWidth(s);
        const double left = capsule.left() + kLeadingPadding;
        painter.save();
        painter.setClipRect(QRectF(left, capsule.top(), width, capsule.height()));
        painter.setOpacity(t);
        painter.setFont(style::Typography::body());
        const QFontMetricsF metrics(painter.font());
        // Cut at the resting place; the entrance only moves what is drawn.
        painter.translate((1 - t) * kEntranceTravel, 0);
        double x = left;
        const double limit = left + width;
        const std::vector<QString> texts = summaryTexts(s);
        // Each text gets what the earlier ones left. With 240 points, a main text of 200 leaves
        // 240 - 200 - 5 = 35 for the next. One of 300 is elided, and since x moves on by its full
        // advance, the loop ends and nothing follows it.
        for (std::size_t i = 0; i < texts.size() && x < limit; ++i) {
            const bool count = s.others >= 1 && i + 1 == texts.size();
            painter.setPen(count ? theme.secondaryInk() : theme.ink());
            QString text = texts[i];
            const double advance = metrics.horizontalAdvance(text);
            // The half point of tolerance keeps a text that just fits from being elided over a
            // rounding difference.
            if (x + advance > limit + 0.5)
                text = metrics.elidedText(text, Qt::ElideRight, limit - x);
            painter.drawText(QRectF(x, capsule.top(), limit - x, capsule.height()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
            x += advance + kSummarySpacing;
        }
        painter.restore();
    }
    if (s.dot) return;

    // The ring: the track, then the accent arc from the top, clockwise.
    const QRectF marker(capsule.right() - kMarkerSide, capsule.top(), kMarkerSide, kMarkerSide);
    // The pen is centred on its path, so the ellipse is inset by half the stroke: in the 28-point
    // box it runs from 8 to 20, and the stroke's outer edge from 7 to 21, the full 14 points.
    const QRectF ring(
        marker.center() - QPointF(kRingSide / 2 - kRingWidth / 2, kRingSide / 2 - kRingWidth / 2),
        QSizeF(kRingSide - kRingWidth, kRingSide - kRingWidth));
    painter.setPen(QPen(theme.trackFill(), kRingWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);

    // The arc goes into an image of its own because paintAccentEdge() takes one. Its size is in
    // device pixels, rounded up, so a ratio of 1.25 gives 35 by 35; the ratio set on it lets the
    // drawing keep using points.
    QImage arc(QSize(int(std::ceil(kMarkerSide * ratio)), int(std::ceil(kMarkerSide * ratio))),
               QImage::Format_ARGB32_Premultiplied);
    arc.setDevicePixelRatio(ratio);
    arc.fill(Qt::transparent);
    {
        // The inner block ends this painter before the image is used below.
        QPainter p(&arc);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(style::rimAccent(), kRingWidth);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        // Moves the ring from widget to image coordinates. A progress of 0.25 gives a span of
        // -1440 sixteenths, a quarter turn clockwise from the top.
        const QRectF local = ring.translated(-marker.topLeft());
        // Qt counts angles counter-clockwise from three o'clock in 1/16 degrees.
        p.drawArc(local, 90 * 16, -int(std::lround(s.overallProgress * 360 * 16)));
    }
    style::paintAccentEdge(painter, arc, marker.topLeft(), theme, true);
}

}  // namespace palomir::exporting
