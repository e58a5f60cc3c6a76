/*
 * Runs the export page from arrival to closing: the chrome fades in while photos fly to the tray,
 * a run is started and followed, and success closes the page after a pause. The longer steps are
 * coroutines on scope_ that wait for the clock, thumbnails, the model or a sheet. chrome_ drives
 * backdrop, header and settings through applyChrome(), and landed_ says which photos the tray
 * shows itself while others are in flight. close(), the footer and a successful run meet in
 * leave(), which leaving_ lets through once; leaving() then ends with onClose_.
 */
#include "palomir/exporting/export_page.hpp"

#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QShowEvent>
#include <algorithm>

#include "palomir/design/sheet_presenter.hpp"
#include "palomir/exporting/export_header.hpp"
#include "palomir/exporting/export_settings_area.hpp"
#include "palomir/exporting/flight_view.hpp"
#include "palomir/exporting/photo_tray.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::exporting {

namespace {

namespace v1 = palomir::v1;
using namespace std::chrono_literals;

// The chrome's springs in and out.
style::MotionCurve arrivalSpring() { return style::MotionCurve::spring(0.3, 1); }
style::MotionCurve leavingSpring() { return style::MotionCurve::spring(0.28, 1); }

// Fades `widget` by an opacity effect that exists only below full opacity;
// a widget faded out entirely is hidden, so it takes no input.
void fadeOrHide(QWidget* widget, double opacity) {
    // Pulled into range first, so that a progress slightly below 0 hides the widget instead of
    // asking for a negative opacity.
    opacity = std::clamp(opacity, 0.0, 1.0);
    widget->setVisible(opacity > 0);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (opacity >= 1) {
        if (effect) widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

// The topmost layer: flights only, never a pointer event.
class FlightLayer final : public QWidget {
  public:
    explicit FlightLayer(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("flights"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
};

}  // namespace

// count_ is the larger of the given count and the number of photos, taken before the list is cut
// to kPhotoLimit. With 500 photos, a count of 0 and a limit of 200, the page holds 200 photos and
// still speaks of 500.
ExportPage::ExportPage(ExportModel& model, client::ModelsModel* models,
                       std::vector<ExportPhoto> photos, std::int64_t count,
                       v1::AssetSelector selector, double headerLeading, ThumbnailSource thumbnail,
                       std::function<void()> onClose, client::Clock& clock,
                       style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      models_(models),
      count_(std::max<std::int64_t>(count, std::int64_t(photos.size()))),
      selector_(std::move(selector)),
      thumbnail_(std::move(thumbnail)),
      onClose_(std::move(onClose)),
      clock_(clock),
      ticker_(ticker),
      chrome_(ticker, 0.0) {
    // The backdrop and the tray's fill follow the window's theme.
    follower_.follow(this, [this] {
        update();
        tray_->widget()->update();
    });
    setObjectName(QStringLiteral("ExportPage"));
    setAccessibleName(objectName());
    if (photos.size() > kPhotoLimit) photos.erase(photos.begin() + kPhotoLimit, photos.end());
    photos_ = std::move(photos);
    setAttribute(Qt::WA_NoSystemBackground);

    const QPointer<ExportPage> self(this);
    header_ = new ExportHeader(
        model, count_, headerLeading,
        [self] {
            if (self) self->close();
        },
        [self] {
            if (self) self->presentSavePreset();
        },
        this);
    tray_ = new PhotoTray(model, photos_, count_, thumbnail_, clock, ticker, this);
    tray_->onScroll = [this](double offset) { trayScroll_ = offset; };
    // The functions are matched by position: start, again, leave with a fade, close. Three of them
    // take no arguments, so a swapped pair could go unnoticed by the compiler.
    ExportFooter::Actions actions{[self] {
                                      if (self) self->start();
                                  },
                                  [self](ExportRun* run) {
                                      if (self) self->again(run);
                                  },
                                  [self] {
                                      if (self) self->leave(true);
                                  },
                                  [self] {
                                      if (self) self->close();
                                  }};
    auto* area =
        new ExportSettingsArea(model, models, photos_, count_, std::move(actions), ticker, this);
    // The area is the connection's context, so the connection ends with it when setSettingsArea()
    // deletes it, and the captured pointer is not used afterwards.
    connect(this, &ExportPage::stateChanged, area,
            [this, area] { area->setState(run(), isBusy()); });
    settings_ = area;
    flightLayer_ = new FlightLayer(this);

    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape_->setContext(Qt::WindowShortcut);
    connect(escape_, &QShortcut::activated, this, [this] { close(); });

    connect(&chrome_, &style::Animator::valueChanged, this, &ExportPage::applyChrome);
    connect(&model, &ExportModel::failureChanged, this, &ExportPage::watchModels);
    if (models_)
        connect(models_.data(), &client::ModelsModel::modelsChanged, this,
                &ExportPage::watchModels);
    modelMissing_ = isModelMissing();
    // chrome_ starts at 0, so this hides header and settings before the page is first shown.
    applyChrome();
}

ExportPage::~ExportPage() {
    // The clock is held by reference and has to outlive the page. Launches still waiting are taken
    // out of it here.
    for (const client::Clock::Ticket ticket : launches_) clock_.unschedule(ticket);
}

std::vector<FlightView*> ExportPage::flights() const {
    // The layer's children are the only list of flights. A view counts until it is deleted or
    // loses its parent, which is why land() does both.
    const QList<FlightView*> found =
        flightLayer_->findChildren<FlightView*>(QString(), Qt::FindDirectChildrenOnly);
    return std::vector<FlightView*>(found.begin(), found.end());
}

bool ExportPage::isRunActive() const { return run_ && run_->state() != ExportRun::Phase::ended; }

bool ExportPage::hasRunSucceeded() const { return run_ && run_->succeeded(); }

// Only models that a failure names can be missing; without a failure, or without a list of models,
// the answer is false.
bool ExportPage::isModelMissing() const {
    if (!models_ || !model_ || !model_->failure()) return false;
    for (const std::string& id : client::missingModelIDs(*model_->failure())) {
        // The first id that is not installed, or not listed, settles it.
        if (models_->isInstalled(id) != std::optional<bool>(true)) return true;
    }
    return false;
}

QPointF ExportPage::pageOrigin() const {
    const QWidget* top = window();
    return top == this ? QPointF() : QPointF(mapTo(top, QPoint(0, 0)));
}

bool ExportPage::reduceMotion() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    return context && context->reduceMotion();
}

// Gathers what the flights are reckoned from at the moment of the call. trayFrame_ is set by
// layOut(), so that has to run first.
FlightGround ExportPage::ground() const {
    return FlightGround{
        photos_, count_,     model_ ? model_->frame() : std::optional<v1::PictureFrame>(),
        images_, trayFrame_, reduceMotion()};
}

void ExportPage::setSettingsArea(QWidget* area) {
    if (!area) return;
    // The page owns its settings area: the old one is deleted and the new one becomes a child.
    delete settings_;
    settings_ = area;
    settings_->setParent(this);
    // A new child is stacked above its siblings, so the flights have to be raised over it again.
    flightLayer_->raise();
    layOut();
    settings_->show();
    // Comes after show(), which would otherwise leave the area visible while the chrome is still
    // out.
    applyChrome();
}

// --- Layout -------------------------------------------------------------------

void ExportPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void ExportPage::layOut() {
    const double w = width();
    const double h = height();
    const double p = chromeProgress();
    const double columnWidth = std::max(0.0, w - 2 * kInset);
    const double settingsHeight = std::clamp(kSettingsShare * h, kSettingsLowest, kSettingsHighest);
    const double trayTop = kInset + ExportHeader::kHeight + kSpacing;
    // The tray gets what header and settings leave. With a height of 800, insets of 16, a header
    // of 48, spacings of 12 and settings of 240, it starts at 76 and is 800 - 16 - 240 - 12 - 76 =
    // 456 high.
    const double trayHeight = std::max(0.0, h - kInset - settingsHeight - kSpacing - trayTop);
    // At progress 0 the header sits kHeaderTravel above its place and the settings kSettingsTravel
    // below theirs. The tray's frame does not depend on the progress, so flights can aim at it
    // before the chrome is in.
    header_->setGeometry(
        QRectF(kInset, kInset - kHeaderTravel * (1 - p), columnWidth, ExportHeader::kHeight)
            .toRect());
    settings_->setGeometry(QRectF(kInset, h - kInset - settingsHeight + kSettingsTravel * (1 - p),
                                  columnWidth, settingsHeight)
                               .toRect());
    const QRectF tray(kInset, trayTop, columnWidth, trayHeight);
    tray_->setGeometry(tray.toRect());
    // Read back from the widget, so the flights aim at the whole pixels the tray really covers.
    trayFrame_ = QRectF(tray_->geometry());
    flightLayer_->setGeometry(rect());
    flightLayer_->raise();
}

// Called at each step of chrome_. When leaving begins the progress is still 1, so the tray's
// opacity asks leaving_ as well.
void ExportPage::applyChrome() {
    const double p = chromeProgress();
    fadeOrHide(header_, p);
    fadeOrHide(settings_, p);
    // Behind a full backdrop the tray may cover what lies under it.
    tray_->setOpaque(p >= 1 && !leaving_);
    layOut();
    update();
}

void ExportPage::paintEvent(QPaintEvent*) {
    const double p = std::clamp(chromeProgress(), 0.0, 1.0);
    // Nothing is painted at progress 0, so what lies under the page shows through.
    if (p <= 0) return;
    QPainter painter(this);
    painter.setOpacity(p);
    painter.fillRect(rect(), style::ViewContext::themeOf(this).backdropColor());
}

// --- Arrival ------------------------------------------------------------------

void ExportPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Done at every show, as the page may have come to another window; the arrival below plays
    // only once.
    followSheets();
    if (arrived_) return;
    arrived_ = true;
    layOut();
    arrival_ = scope_.start(arrive(pageOrigin()));
}

void ExportPage::storeImage(const QString& id, std::optional<QImage> image) {
    // An absent or null image also removes one stored before, so the tray does not go on showing
    // an outdated picture.
    if (image && !image->isNull()) {
        images_[id] = std::move(*image);
    } else {
        images_.erase(id);
    }
    tray_->setImages(images_);
}

client::Task<> ExportPage::arrive(QPointF origin) {
    // The settings' HDR switch is left as it is: the exporter here writes no
    // HDR renditions and refuses an export that asks for one, so switching
    // it on for every page would make every start fail.
    const std::size_t first = std::min(photos_.size(), kFlyingPhotos);
    // The flying photos get their images first, one after the other, because the flights are made
    // from images_. A photo without a thumbnail does not stop the arrival.
    for (std::size_t i = 0; i < first; ++i) {
        const QString id = photos_[i].id;
        std::optional<QImage> image;
        if (thumbnail_) image = co_await thumbnail_(id, kFirstEdge);
        storeImage(id, std::move(image));
    }
    // Waits for the tray to have a size, for at most kTrayPasses pauses; after that the arrival
    // goes on with whatever frame there is.
    for (int pass = 0; pass < kTrayPasses; ++pass) {
        if (trayFrame_.width() > 0 || trayFrame_.height() > 0) continue;
        // A cancelled pause only ends early; the arrival goes on.
        (void)co_await clock_.sleep(kTrayPause);
    }
    const bool reduced = reduceMotion();
    style::withMotion(arrivalSpring(), reduced, [this] {
        shown_ = true;
        chrome_.animateTo(1.0);
    });
    const std::vector<Flight> flights = arrivalFlights(ground(), origin);
    std::set<QString> flying;
    for (const Flight& flight : flights) flying.insert(flight.id);
    style::withMotion(arrivalSpring(), reduced, [&] {
        // Photos without a flight have no view that would land them later, so they count as landed
        // now.
        for (const ExportPhoto& photo : photos_) {
            if (!flying.contains(photo.id)) landed_.insert(photo.id);
        }
        tray_->setLanded(landed_);
    });
    showFlights(flights, true);
    // Drawn once at their starting places before they move.
    (void)co_await clock_.sleep(0ms);
    for (FlightView* view : this->flights()) launch(view, arrivalDelay(view->flight().index));
    // The rest load only after the launch, so that a long list does not hold up the flights.
    for (std::size_t i = first; i < photos_.size(); ++i) {
        const QString id = photos_[i].id;
        std::optional<QImage> image;
        if (thumbnail_) image = co_await thumbnail_(id, kLaterEdge);
        storeImage(id, std::move(image));
    }
}

// --- Flights ------------------------------------------------------------------

void ExportPage::showFlights(const std::vector<Flight>& flights, bool arriving) {
    // flights() returns a list of its own, so the children can be deleted while it is gone
    // through. Views left from an arrival give way to the return flights here.
    for (FlightView* view : this->flights()) delete view;
    for (const Flight& flight : flights) {
        auto* view = new FlightView(flight, ticker_, flightLayer_);
        // An arrival lands its photo in the tray once its move is complete.
        if (arriving)
            connect(view, &FlightView::arrived, this, [this, id = flight.id] { land(id); });
        view->show();
    }
    flightLayer_->raise();
}

void ExportPage::launch(FlightView* view, std::chrono::milliseconds delay) {
    const QPointer<FlightView> flight(view);
    const QPointer<ExportPage> self(this);
    const QString id = view->flight().id;
    // markThere() searches by id, so the view itself is checked too. If leaving has replaced an
    // arrival's views, a late launch would otherwise set off the return flight of the same photo
    // too early.
    launches_.push_back(clock_.schedule(delay, [self, flight, id] {
        if (self && flight) self->markThere(id);
    }));
}

void ExportPage::markThere(const QString& id) {
    for (FlightView* view : flights()) {
        if (view->flight().id != id) continue;
        view->markThere();
        return;
    }
}

void ExportPage::land(const QString& id) {
    // The tray takes the photo over before its flight is hidden, so it does not vanish in between.
    landed_.insert(id);
    tray_->setLanded(landed_);
    for (FlightView* view : flights()) {
        if (view->flight().id == id) {
            view->hide();
            // The view may still be sending arrived(), so it is deleted later. Losing its parent
            // takes it out of flights() at once, and it is hidden before that.
            view->deleteLater();
            view->setParent(nullptr);
        }
    }
}

// --- Starting and following -----------------------------------------------------

void ExportPage::start() {
    // Set and announced before follow() first waits, so listeners hear of the start while the
    // model is still working on it.
    starting_ = true;
    emit stateChanged();
    scope_.start(follow(selector_, count_, nullptr));
}

void ExportPage::again(ExportRun* run) {
    if (!run) return;
    const ExportRun::Selection target = run->retrySelection();
    starting_ = true;
    emit stateChanged();
    scope_.start(follow(target.selector, target.count, run));
}

// Selector and count are taken by value, because a coroutine goes on after its caller's variables
// are gone. A start that fails leaves the present run in place; starting_ is cleared either way.
client::Task<> ExportPage::follow(v1::AssetSelector selector, std::int64_t count,
                                  QPointer<ExportRun> previous) {
    const QPointer<ExportModel> model = model_;
    if (model) {
        // The start itself runs in the model: it goes on if the page goes.
        client::Result<QPointer<ExportRun>> started =
            co_await model->start(selector, count, previous.data());
        if (started.ok() && started.value()) setRun(started.value());
    }
    starting_ = false;
    emit stateChanged();
}

void ExportPage::setRun(ExportRun* run) {
    // The run followed until now is cut off first, so its late signals cannot change the page.
    for (const QMetaObject::Connection& c : runConnections_) disconnect(c);
    runConnections_.clear();
    run_ = run;
    if (run) {
        runConnections_.push_back(
            connect(run, &ExportRun::jobChanged, this, &ExportPage::runChanged));
        runConnections_.push_back(
            connect(run, &ExportRun::outcomesChanged, this, &ExportPage::runChanged));
        runConnections_.push_back(
            connect(run, &ExportRun::failuresChanged, this, &ExportPage::runChanged));
        runConnections_.push_back(connect(run, &QObject::destroyed, this, &ExportPage::runChanged));
    }
    tray_->setRun(run);
    // The run may have moved on, or even ended, before the connections were made, so its present
    // state is taken over directly.
    runChanged();
}

void ExportPage::runChanged() {
    header_->setRunActive(isRunActive());
    const bool succeeded = hasRunSucceeded();
    // Several signals can arrive after a run has succeeded. Only the step from not succeeded to
    // succeeded starts the closing; jobChanged and then outcomesChanged, both with success, start
    // it once.
    if (succeeded && !succeeded_) scope_.start(closeAfterSuccess());
    succeeded_ = succeeded;
    emit stateChanged();
}

client::Task<> ExportPage::closeAfterSuccess() {
    // A cancelled pause leads to the same leave at once.
    (void)co_await clock_.sleep(kAfterSuccess);
    leave(true);
}

void ExportPage::watchModels() {
    const bool missing = isModelMissing();
    const bool was = modelMissing_;
    // Stored before the failure is cleared: should setFailure() lead back here through
    // failureChanged, the old value is already false and the call ends at the next line.
    modelMissing_ = missing;
    if (!was || missing || !model_ || !model_->failure()) return;
    // The models a failure named are in place now: the failure is over.
    if (!client::missingModelIDs(*model_->failure()).empty()) model_->setFailure(std::nullopt);
}

// --- Leaving ------------------------------------------------------------------

void ExportPage::close() { leave(isRunActive()); }

void ExportPage::leave(bool fades) {
    if (leaving_) return;
    leaving_ = true;
    tray_->setOpaque(false);
    emit stateChanged();
    // Letting the run go does not stop it here. ExportNotices listens for the change of its
    // watched state and looks at its cards again.
    if (run_ && model_) model_->unwatch(run_);
    const std::vector<Flight> flights =
        returnFlights(ground(), landed_, trayScroll_, fades, pageOrigin());
    // returnFlights() needs landed_ as it was, so the flying photos are taken out only afterwards.
    // Left in, they would show in the tray and in flight at once.
    for (const Flight& flight : flights) landed_.erase(flight.id);
    tray_->setLanded(landed_);
    showFlights(flights, false);
    // Guarded pointers, because leaving() pauses before it uses the views.
    std::vector<QPointer<FlightView>> views;
    for (FlightView* view : this->flights()) views.emplace_back(view);
    scope_.start(leaving(std::move(views)));
}

client::Task<> ExportPage::leaving(std::vector<QPointer<FlightView>> views) {
    (void)co_await clock_.sleep(0ms);
    for (const QPointer<FlightView>& view : views) {
        if (view) launch(view, returnDelay(view->flight().index));
    }
    const bool reduced = reduceMotion();
    style::withMotion(leavingSpring(), reduced, [this] {
        shown_ = false;
        chrome_.animateTo(0.0);
        landed_.clear();
        tray_->setLanded(landed_);
    });
    // A cancelled pause closes at once.
    (void)co_await clock_.sleep(reduced ? kLeavingReduced : kLeaving);
    // Closing may destroy the page and onClose_ with it. The copy keeps the function alive while
    // it runs, and no member is used after the call.
    const std::function<void()> onClose = onClose_;
    if (onClose) onClose();
}

// --- Presets ------------------------------------------------------------------

void ExportPage::presentSavePreset() {
    presetName_.clear();
    savesPreset_ = true;
    scope_.start(askPresetName());
}

client::Task<> ExportPage::askPresetName() {
    design::SheetPresenter* presenter = design::SheetPresenter::of(window());
    auto* card = new SavePresetCard;
    saveCard_ = card;
    // Filled before the connection is made, so that this first text is not sent back to
    // presetName_.
    card->field()->setText(presetName_);
    connect(card->field(), &QLineEdit::textChanged, this,
            [this](const QString& typed) { presetName_ = typed; });
    // The typed name is kept in presetName_ as it changes, so nothing has to be read from the card
    // after the wait. An answer other than "save" stores nothing.
    const QString answer = co_await presenter->open(card, card->saveButton(), card->cancelButton());
    savesPreset_ = false;
    // The name exactly as typed, spaces and all.
    if (answer == QStringLiteral("save") && model_) model_->savePreset(presetName_);
}

void ExportPage::followSheets() {
    // Escape belongs to a sheet while one shows.
    design::SheetPresenter* presenter = design::SheetPresenter::of(window());
    // Connects once for each presenter met in a row; showing the page again in the same window
    // adds no second pair.
    if (sheets_.data() != presenter) {
        sheets_ = presenter;
        connect(presenter, &design::SheetPresenter::sheetBegins, this,
                [this] { escape_->setEnabled(false); });
        connect(presenter, &design::SheetPresenter::sheetEnded, this,
                [this] { escape_->setEnabled(true); });
    }
    // A sheet that opened before these connections has already sent its signal, so the state is
    // asked for directly.
    escape_->setEnabled(!presenter->isSheetShown());
}

}  // namespace palomir::exporting
