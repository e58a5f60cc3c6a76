/*
 * Puts the settings panel, a thin rule and the footer on one card and keeps them in step with the
 * current export run. The owner passes the run and a busy flag through setState; after that the
 * run's own signals and the model's failure signal lead back to sync. From that state sync sets
 * the footer, locks and dims the panel, and switches the rim. The dimming is animated, with
 * applyDim called for the values on the way.
 */
#include "palomir/exporting/export_settings_area.hpp"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "palomir/design/labels.hpp"
#include "palomir/exporting/footer_row.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::exporting {

namespace {

// The one-point rule between the panel and the footer.
class FooterHairline final : public QWidget {
  public:
    explicit FooterHairline(QWidget* parent) : QWidget(parent) {
        // The colour is looked up in paintEvent, so a repaint is all that a change of context
        // needs.
        follower_.follow(this, [this] { update(); });
        setObjectName(QStringLiteral("hairline"));
        setFixedHeight(1);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), style::ViewContext::themeOf(this).hairline());
    }

  private:
    design::ContextFollower follower_;
};

// The first photo stands for all of them in the file name example; without photos there is no
// sample.
std::optional<FileNameSample> sampleOf(const std::vector<ExportPhoto>& photos) {
    if (photos.empty()) return std::nullopt;
    return photos.front().sample;
}

QStringList idsOf(const std::vector<ExportPhoto>& photos) {
    QStringList ids;
    for (const ExportPhoto& photo : photos) ids << photo.id;
    return ids;
}

}  // namespace

ExportSettingsArea::ExportSettingsArea(ExportModel& model, client::ModelsModel* models,
                                       const std::vector<ExportPhoto>& photos, std::int64_t count,
                                       ExportFooter::Actions actions, style::FrameTicker& ticker,
                                       QWidget* parent)
    : QWidget(parent),
      model_(&model),
      card_(nullptr),
      rim_(this, design::standardCardShape(), ticker),
      dim_(ticker, 1.0) {
    setObjectName(QStringLiteral("settingsArea"));
    // Made without a parent, then handed to the card once it is filled. Until that line card_ is
    // null, and resizeEvent uses it untested.
    auto* stack = new QWidget;
    stack->setObjectName(QStringLiteral("settingsStack"));
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    panel_ = new ExportSettingsPanel(model, sampleOf(photos), idsOf(photos), ticker, stack);
    column->addWidget(panel_, 1);
    column->addWidget(new FooterHairline(stack));
    footer_ = new ExportFooter(model, models, count, std::move(actions), ticker, stack);
    column->addWidget(footer_);
    card_ = design::Card::standard(stack, false, this);

    connect(&dim_, &style::Animator::valueChanged, this, &ExportSettingsArea::applyDim);
    connect(&model, &ExportModel::failureChanged, this, &ExportSettingsArea::sync);
    sync();
}

// The run can outlive this widget. QObject would drop the connections by itself, but only after
// members such as dim_ and rim_ are destroyed, and a signal in between would run sync on them.
ExportSettingsArea::~ExportSettingsArea() {
    for (const QMetaObject::Connection& connection : runConnections_) disconnect(connection);
}

void ExportSettingsArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the card, so it is fitted to the widget by hand.
    card_->setGeometry(rect());
}

bool ExportSettingsArea::reduceMotion() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    // Without a view context the animation runs in full.
    return context && context->reduceMotion();
}

void ExportSettingsArea::setState(ExportRun* run, bool busy) {
    run_ = run;
    busy_ = busy;
    sync();
}

void ExportSettingsArea::sync() {
    ExportRun* run = run_.data();
    // The connections are dropped and made anew on each call, so a run is connected once per
    // signal however often sync runs, and a replaced run can no longer call back.
    for (const QMetaObject::Connection& connection : runConnections_) disconnect(connection);
    runConnections_.clear();
    if (run) {
        // The last update ends the job before it adds the last failures.
        runConnections_.push_back(
            connect(run, &ExportRun::jobChanged, this, &ExportSettingsArea::sync));
        runConnections_.push_back(
            connect(run, &ExportRun::failuresChanged, this, &ExportSettingsArea::sync));
    }
    footer_->setRun(run);
    footer_->setBusy(busy_);

    const bool inProgress = isInProgress(run);
    // Only the panel is disabled; the footer lies outside it and stays usable during a run.
    panel_->setEnabled(!inProgress);
    dim_.animateTo(inProgress ? kDimmed : 1.0, style::Motion::quick(), reduceMotion());
    rimOn_ = model_ && settingsRimHolds(run, model_->failure());
    rim_.setOn(rimOn_);
}

void ExportSettingsArea::applyDim() {
    // An opacity effect only while the panel is drawn below full opacity.
    const double opacity = panelOpacity();
    // The effect is read back from the panel instead of being kept in a member, because the panel
    // owns it and deletes it when it is replaced or removed.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(panel_->graphicsEffect());
    // For values of 0.7, 0.9 and 1.0 in turn, the first creates the effect, the second reuses it
    // and the third removes it.
    if (opacity >= 1) {
        if (effect) panel_->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(panel_);
        panel_->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

}  // namespace palomir::exporting
