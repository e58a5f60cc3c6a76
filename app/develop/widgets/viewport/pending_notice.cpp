/*
 * Stacks capsules over the photo, one per line of stages still pending in the shown frame, plus
 * one at the top while a frame is awaited. Signals from the viewport, the pending renders and the
 * models model, the delayed clock callback and the download button lead to rebuild, which reads
 * the lines from the frame's metadata and has arrange match them with the rows that stand. Rows
 * keep their animators while their content is made anew, and placeRows turns the animated values
 * into geometry and opacity. An installation asked for here goes through asked_ and ended_ to
 * refused_ if it fails. Rows and bars use ticker_, so they must be gone before it.
 */
#include "palomir/develop/viewport/pending_notice.hpp"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "palomir/client/backend_texts.hpp"
#include "palomir/client/models_model.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/inspector_layout.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/progress_bars.hpp"
#include "palomir/style/reference_time.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"
#include "palomir/v1/error_code.pb.h"

namespace palomir::develop {

namespace {

using namespace std::chrono_literals;
namespace v1 = palomir::v1;

// A frame that arrives sooner than this never brings up the rendering row, so quick renders do not
// make it flash.
constexpr auto kRenderingDelay = 300ms;
// The height of the capsule alone. A row widget is 34 + 2 * 3 = 40 pixels high, so the tops in the
// stack go 0, 40, 80.
constexpr int kNoticeRowHeight = 34;
// Each row keeps a clear margin around its capsule; the notice paints the
// glass of every row itself, with room below the last for its shadow.
constexpr int kNoticeShade = 3;
// Added once under the whole stack by fitHeight and left out of contentHeight: two standing rows
// give 80 there and a widget 102 pixels high.
constexpr int kShadowRoom = 22;
// The widest a row's reason for a missing model is shown on the photo.
constexpr int kReasonWidth = 300;

// Callers pass one argument for each %@ in the key.
QString format(const char* key, const std::vector<QString>& arguments) {
    std::vector<client::FormatArgument> values;
    values.reserve(arguments.size());
    for (const QString& argument : arguments) values.emplace_back(argument);
    return client::Strings::launch().format(developText(QString::fromUtf8(key)), values);
}

// Must give the same string as the keys of the progress map, or averageProgress finds nothing:
// adjustment "retouch" with item "7" gives "retouch/7".
QString stageKey(const v1::PendingStage& stage) {
    return QString::fromStdString(stage.adjustment() + "/" + stage.item());
}

// The one kind of failure that lineContent may answer with a download; a stage failing with
// another code gets the warning symbol and the error's own text.
bool missesModel(const v1::PendingStage& stage) {
    return stage.has_failure() && stage.failure().code() == v1::ERROR_CODE_MODEL_NOT_INSTALLED;
}

QLabel* symbolLabel(const QString& name, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Drawn for the parent's pixel ratio and the colour of this moment; a later change shows only
    // when the content is made again.
    label->setPixmap(QPixmap::fromImage(
        style::SymbolCatalog::image(name, 14, color, parent->devicePixelRatioF())));
    return label;
}

QLabel* textLabel(const QString& value, const QFont& font, const QColor& color, QWidget* parent) {
    // Model names and error texts come from outside: never rich text.
    auto* label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

}  // namespace

// A capsule of over-photo glass (painted by the notice, so that its shadow
// spreads past the row), with the accent rim for failures and the working
// rim while it works, running on the frame ticker unless motion is reduced.
// It holds one content widget, made again whenever the notice arranges, and
// knows where it stands: its place's top and how far it has come in.
class PendingRow final : public QWidget {
  public:
    // Presence starts at 0, so a new row is fully transparent and a whole row height above its
    // place until arrange animates it to 1. The ticker is held by reference and must outlive the
    // row.
    PendingRow(std::optional<PendingLine> line, style::FrameTicker& ticker, QWidget* parent)
        : QWidget(parent),
          line_(std::move(line)),
          ticker_(ticker),
          top_(ticker, 0.0, this),
          presence_(ticker, 0.0, this) {
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedHeight(kNoticeRowHeight + 2 * kNoticeShade);
        auto* layout = new QHBoxLayout(this);
        // The shade lies outside the capsule and the 14 inside it, so the width hint is the
        // content's width plus 2 * (14 + 3) = 34.
        layout->setContentsMargins(14 + kNoticeShade, kNoticeShade, 14 + kNoticeShade,
                                   kNoticeShade);
        layout->setSpacing(0);
    }
    // The tick callback holds this row, so it has to come off the ticker before the row is gone.
    ~PendingRow() override { setWorking(false, false); }

    // None: the rendering row.
    const std::optional<PendingLine>& line() const { return line_; }
    // Two empty optionals compare equal, so the rendering row is found again by the same test as
    // the lines.
    bool stands(const std::optional<PendingLine>& line) const { return line_ == line; }

    // The update here repaints only the working rim. The accent rim is drawn by the notice, which
    // asks rim() for it and is repainted by placeRows at the end of arrange.
    void setLook(bool rim, bool working, bool reduceMotion) {
        rim_ = rim;
        setWorking(working, !reduceMotion);
        update();
    }
    bool rim() const { return rim_; }
    bool working() const { return working_; }

    // Takes `content` in place of the last one, which goes later: it may
    // hold the button whose click is being handled.
    void setContent(QWidget* content) {
        if (content_) {
            // Deletion waits for the event loop, so the old content is taken out of the layout and
            // hidden now; otherwise it would still count in the width hint and show beside the new
            // one.
            layout()->removeWidget(content_);
            content_->hide();
            content_->deleteLater();
        }
        content_ = content;
        layout()->addWidget(content_);
        // A child added to a parent that is already visible stays hidden until it is shown.
        content_->show();
        resize(sizeHint().width(), height());
    }

    style::Animator& top() { return top_; }
    style::Animator& presence() { return presence_; }
    const style::Animator& presence() const { return presence_; }
    // Clamped so that the notice can use it as an opacity even if the animated value runs past
    // either end.
    double shown() const { return std::clamp(presence_.value().toDouble(), 0.0, 1.0); }
    // Set by arrange and not taken back: a line that returns while its old row fades gets a new
    // row.
    bool leaving = false;

    // The capsule in the row's coordinates.
    QRectF capsule() const {
        return QRectF(rect()).adjusted(kNoticeShade, kNoticeShade, -kNoticeShade, -kNoticeShade);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!working_) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without a listener, as with reduced motion, no time is passed on and the rim is drawn at
        // a phase that does not follow the clock.
        const std::optional<double> seconds =
            listener_ ? std::optional(style::referenceSeconds(ticker_.clock())) : std::nullopt;
        style::RimPainter::paintWorkingRim(painter, style::capsuleShape(), capsule(),
                                           style::workingPhase(seconds),
                                           style::ViewContext::themeOf(this));
    }

  private:
    // Zero in listener_ stands for no subscription. Calling this again with the same arguments
    // neither subscribes twice nor removes twice, which lets setLook run on every arrange.
    void setWorking(bool working, bool moving) {
        working_ = working;
        const bool listens = working && moving;
        if (listens && !listener_) {
            listener_ = ticker_.listen([this](std::chrono::nanoseconds) { update(); });
        } else if (!listens && listener_) {
            ticker_.remove(listener_);
            listener_ = 0;
        }
    }

    std::optional<PendingLine> line_;
    style::FrameTicker& ticker_;
    style::Animator top_;
    style::Animator presence_;
    QWidget* content_ = nullptr;
    bool rim_ = false;
    bool working_ = false;
    style::FrameTicker::Listener listener_ = 0;
};

// The two fixed kinds come first, then the label from the catalogue's layout, and a general word
// for an adjustment that the layout does not hold.
QString pendingKindText(const v1::PendingStage& stage, const InspectorLayout& layout) {
    if (stage.adjustment() == "retouch") return developWord("develop.pending.removal");
    if (stage.adjustment() == "local_adjustments") return developWord("develop.pending.aiMask");
    if (const v1::Adjustment* found = layout.adjustment(stage.adjustment())) {
        return client::Strings::launch().text(client::label(*found));
    }
    return developWord("develop.pending.other");
}

std::optional<double> averageProgress(const PendingLine& line,
                                      const std::map<std::string, double>& progress) {
    double sum = 0;
    int found = 0;
    for (const v1::PendingStage& stage : line.stages) {
        const auto entry = progress.find(stageKey(stage).toStdString());
        if (entry == progress.end()) continue;
        sum += entry->second;
        ++found;
    }
    if (found == 0) return std::nullopt;
    return sum / found;
}

// Judged by the line's first stage alone. A stage without a failure is being computed; one that
// misses its model counts as working only while that model is in the list of installations, and
// any other failure has stopped.
bool isWorking(const PendingLine& line, const client::ModelsModel* models) {
    const v1::PendingStage& first = line.first();
    if (!first.has_failure()) return true;
    if (!missesModel(first)) return false;
    return models && models->installing().count(first.model_id()) > 0;
}

// The plain wording serves both when there is no models model and when it has no name for the id.
QString needsModelText(const v1::PendingStage& stage, const InspectorLayout& layout,
                       const client::ModelsModel* models) {
    const QString kind = pendingKindText(stage, layout);
    if (models) {
        if (const std::optional<QString> name = models->modelName(stage.model_id())) {
            return format("develop.pending.needsModel %@ %@", {kind, *name});
        }
    }
    return format("develop.pending.needsModelPlain %@", {kind});
}

QString downloadLabel(const std::optional<QString>& sizeText) {
    return sizeText ? format("develop.pending.download %@", {*sizeText})
                    : developWord("develop.pending.downloadPlain");
}

PendingNotice::PendingNotice(DevelopModel& model, client::Clock& clock, QWidget* parent)
    : QWidget(parent), model_(model), clock_(clock), ticker_(clock), requestFrame_([this] {
          model_.sendViewport();
      }) {
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&model_.renderViewport(), &RenderViewport::awaitsFrameChanged, this,
            &PendingNotice::awaitsChanged);
    connect(&model_.renderViewport(), &RenderViewport::frameChanged, this, &PendingNotice::rebuild);
    connect(&model_.pendingRenders(), &PendingRenders::pendingChanged, this,
            &PendingNotice::rebuild);
    connect(&model_.services(), &DevelopServices::servicesChanged, this,
            &PendingNotice::followModels);
    // The signals above tell only of later changes, so the present state is read once here; a
    // frame already awaited starts its 300 ms now.
    followModels();
    awaitsChanged();
    rebuild();
}

void PendingNotice::paintEvent(QPaintEvent*) {
    // The glass of the rows, here rather than in each row, so that the
    // shadows spread past the rows' own rectangles; a row on its way in or
    // out takes its glass along at its opacity.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme theme = style::ViewContext::themeOf(this);
    const auto* context = style::ViewContext::of(this);
    for (const PendingRow* row : rows_) {
        if (row->isHidden() || row->shown() <= 0) continue;
        painter.setOpacity(row->shown());
        // Moves the capsule from the row's coordinates to the notice's: a 200 by 40 row at (50,
        // 40) has its 194 by 34 capsule at (53, 43).
        const QRectF shape = row->capsule().translated(row->pos());
        style::GlassPainter::paintOverPhoto(painter, style::capsule(shape), theme,
                                            context && context->reduceTransparency(), row->rim());
    }
}

void PendingNotice::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Texts and glyphs take the theme's inks when the rows are made.
    if (auto* context = style::ViewContext::of(this)) {
        // fitHeight hides and shows the notice as rows go and come, so this runs many times; the
        // unique connection keeps it at one rebuild per change.
        connect(context, &style::ViewContext::changed, this, &PendingNotice::rebuild,
                Qt::UniqueConnection);
    }
}

PendingNotice::~PendingNotice() {
    // The rows and their bars move on the ticker, which goes before the children.
    rows_.clear();
    // Direct children only, since each takes its own children along; a deeper list would delete
    // those twice.
    const QList<QWidget*> left = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    qDeleteAll(left);
    // The scheduled callback holds this notice and must not fire after it.
    if (renderingWait_) clock_.unschedule(*renderingWait_);
}

void PendingNotice::followModels() {
    disconnect(installing_);
    disconnect(failure_);
    client::ModelsModel* models = model_.services().aiModels();
    // Taken afresh with the services, so that losing or changing the models model is not later
    // mistaken for the end of an installation.
    noInstalls_ = !models || models->installing().empty();
    if (models) {
        installing_ = connect(models, &client::ModelsModel::installingChanged, this,
                              &PendingNotice::installsChanged);
        failure_ = connect(models, &client::ModelsModel::failureChanged, this,
                           &PendingNotice::modelsFailed);
        connect(models, &client::ModelsModel::modelsChanged, this, &PendingNotice::modelsListed,
                Qt::UniqueConnection);
    }
}

void PendingNotice::awaitsChanged() {
    // Every change of the awaiting state starts the wait anew. The rendering row therefore comes
    // late but goes at once when the frame is no longer awaited.
    if (renderingWait_) clock_.unschedule(*renderingWait_);
    renderingWait_.reset();
    if (!model_.renderViewport().awaitsFrame()) {
        if (showsRendering_) {
            showsRendering_ = false;
            rebuild();
        }
        return;
    }
    renderingWait_ = clock_.schedule(kRenderingDelay, [this] {
        // The wait is spent once it fires; forgetting it keeps awaitsChanged and the destructor
        // from unscheduling it afterwards.
        renderingWait_.reset();
        if (!model_.renderViewport().awaitsFrame() || showsRendering_) return;
        showsRendering_ = true;
        rebuild();
    });
}

void PendingNotice::installsChanged() {
    client::ModelsModel* models = model_.services().aiModels();
    const bool none = !models || models->installing().empty();
    // Moves an id from asked_ to ended_ once its installation is no longer listed. Only
    // installModel puts ids into asked_, so installations begun elsewhere do not enter ended_ and
    // collect no failure here.
    for (auto id = asked_.begin(); id != asked_.end();) {
        if (models && models->installing().count(*id) > 0) {
            ++id;
            continue;
        }
        ended_.insert(*id);
        id = asked_.erase(id);
    }
    // An ended installation waits for its outcome: the models model reports a
    // failure right after the entry leaves, or later once it has read the
    // job's failed item; a success shows as the model installed.
    const bool ended = none && !noInstalls_;
    // Holds the outcome of the last look, so a frame is requested only on the step from some
    // installations to none: with two running, the end of the first requests nothing.
    noInstalls_ = none;
    rebuild();
    // The lines come from the frame's metadata, so even after a success the row stands until a new
    // frame no longer lists the stage.
    if (ended) requestFrame_();
}

// The report is not matched to a model id here, so every installation that has ended without a
// known outcome gets the same text. With none waiting, the failure is left in place for others.
void PendingNotice::modelsFailed() {
    client::ModelsModel* models = model_.services().aiModels();
    if (!models || !models->failure() || ended_.empty()) return;
    for (const std::string& id : ended_) {
        refused_[id] = client::Strings::launch().text(client::localizedText(*models->failure()));
    }
    // Emptied before setFailure: should that call lead back here through failureChanged, the check
    // at the top returns at once.
    ended_.clear();
    // The row shows the report now; taking it lets an equal failure of the
    // next installation be reported again.
    models->setFailure(std::nullopt);
    rebuild();
}

void PendingNotice::modelsListed() {
    if (client::ModelsModel* models = model_.services().aiModels()) {
        for (auto id = ended_.begin(); id != ended_.end();) {
            // An unknown state counts as not installed, so the id goes on waiting for its outcome.
            // An installed one leaves ended_ and cannot be given the failure of another model.
            id = models->isInstalled(*id).value_or(false) ? ended_.erase(id) : std::next(id);
        }
    }
    rebuild();
}

// A new attempt wipes the last refusal, so the old error is gone from the row. The id enters
// asked_ before install is called, so that signals raised within that call already find it.
void PendingNotice::installModel(const std::string& id) {
    client::ModelsModel* models = model_.services().aiModels();
    if (!models) return;
    refused_.erase(id);
    ended_.erase(id);
    asked_.insert(id);
    models->install(id);
    rebuild();
}

std::vector<QString> PendingNotice::rowTexts() const { return texts_; }

// The index counts lines, not rows: with the rendering row shown, states_[0] belongs to texts_[1].
// An index past the end answers false.
bool PendingNotice::rowWorking(std::size_t line) const {
    return line < states_.size() && states_[line].working;
}

// Empty both for an index past the end and for a line without a measured share.
std::optional<double> PendingNotice::rowBar(std::size_t line) const {
    return line < states_.size() ? states_[line].bar : std::nullopt;
}

// The height of the rows that are to stand; rows on their way out are not counted, so this jumps
// to the final value when a motion begins.
int PendingNotice::contentHeight() const {
    const int rows = static_cast<int>(lines_.size()) + (showsRendering_ ? 1 : 0);
    return rows * (kNoticeRowHeight + 2 * kNoticeShade);
}

// During a motion these are the rectangles of the moment, not the places the rows are heading for.
std::vector<QRect> PendingNotice::rowRects() const {
    std::vector<QRect> out;
    for (const PendingRow* row : rows_)
        if (!row->leaving) out.push_back(row->geometry());
    return out;
}

std::vector<double> PendingNotice::rowPresences() const {
    std::vector<double> out;
    for (const PendingRow* row : rows_)
        if (!row->leaving) out.push_back(row->presence().value().toDouble());
    return out;
}

std::size_t PendingNotice::leavingRows() const {
    return static_cast<std::size_t>(std::count_if(
        rows_.begin(), rows_.end(), [](const PendingRow* row) { return row->leaving; }));
}

// Null when the model's line offers no download, for example while it is installing. The button is
// good only until the next arrange, which makes the content anew.
QWidget* PendingNotice::downloadButton(const std::string& modelID) const {
    const auto found = buttons_.find(modelID);
    return found == buttons_.end() ? nullptr : found->second;
}

std::optional<QString> PendingNotice::refusal(const std::string& modelID) const {
    const auto found = refused_.find(modelID);
    if (found == refused_.end()) return std::nullopt;
    return found->second;
}

// Without a view context motion is not reduced.
bool PendingNotice::reduceMotion() const {
    const auto* context = style::ViewContext::of(this);
    return context && context->reduceMotion();
}

void PendingNotice::rebuild() {
    lines_ = model_.renderViewport().frame()
                 ? PendingLine::lines(model_.renderViewport().frame()->metadata.pending())
                 : std::vector<PendingLine>();
    // Order and duplicates count in the comparison: going from {a, b} to {b, a} moves the stack
    // too, while other stages with the same model ids in the same order do not.
    std::vector<std::string> models;
    for (const PendingLine& line : lines_)
        for (const v1::PendingStage& stage : line.stages) models.push_back(stage.model_id());
    // The stack moves when the stages' models or the rendering row change;
    // anything else (progress, a theme, an installation) shows at once.
    const bool moves = models != shownModels_ || showsRendering_ != shownRendering_;
    shownModels_ = std::move(models);
    shownRendering_ = showsRendering_;
    if (moves) {
        style::withMotion(style::Motion::gentle(), reduceMotion(), [this] { arrange(); });
    } else {
        arrange();
    }
}

// Brings rows_ in line with what is wanted: matching rows stay and slide, new ones come in, the
// rest leave. The three cleared lists are filled again by the content functions, in the order of
// the wanted rows.
void PendingNotice::arrange() {
    buttons_.clear();
    texts_.clear();
    states_.clear();
    std::vector<std::optional<PendingLine>> wanted;
    // Put first, so the rendering row stands above the lines and pushes them down by one row.
    if (showsRendering_) wanted.emplace_back(std::nullopt);
    for (const PendingLine& line : lines_) wanted.emplace_back(line);
    std::vector<PendingRow*> kept;
    // Each match is erased from this copy, so two equal lines cannot claim the same row; what
    // remains at the end has to leave.
    std::vector<PendingRow*> left = rows_;
    int top = 0;
    for (const std::optional<PendingLine>& line : wanted) {
        const auto found = std::find_if(left.begin(), left.end(), [&](const PendingRow* row) {
            return !row->leaving && row->stands(line);
        });
        PendingRow* row = nullptr;
        const bool fresh = found == left.end();
        if (!fresh) {
            row = *found;
            left.erase(found);
        } else {
            row = new PendingRow(line, ticker_, this);
            connect(&row->top(), &style::Animator::valueChanged, this, &PendingNotice::placeRows);
            connect(&row->presence(), &style::Animator::valueChanged, this,
                    &PendingNotice::placeRows);
            // With the row as context the connection ends with it. Coming in also finishes, hence
            // the check for leaving.
            connect(&row->presence(), &style::Animator::finished, row, [this, row] {
                if (row->leaving) drop(row);
            });
        }
        row->setContent(line ? lineContent(*line, row) : renderingContent(row));
        if (fresh) {
            // A new row: in its place at once, coming in from above it.
            row->top().setValue(double(top));
            row->show();
            row->presence().animateTo(1.0);
        } else {
            // When a row above goes, a row at 80 slides to 40 from wherever it is now.
            row->top().animateTo(double(top));
        }
        kept.push_back(row);
        top += kNoticeRowHeight + 2 * kNoticeShade;
    }
    for (PendingRow* row : left) {
        // Already fading from an earlier arrange; its motion is left to run on.
        if (row->leaving) continue;
        row->leaving = true;
        row->presence().animateTo(0.0);
    }
    // Without motion the presence is no longer running at this point, and the row goes at once. A
    // row still fading stays in rows_ behind the standing ones until drop takes it.
    std::vector<PendingRow*> leaving;
    for (PendingRow* row : left)
        if (row->leaving && !row->presence().isRunning()) leaving.push_back(row);
    for (PendingRow* row : left)
        if (row->leaving && row->presence().isRunning()) kept.push_back(row);
    rows_ = std::move(kept);
    for (PendingRow* row : leaving) {
        row->hide();
        row->deleteLater();
    }
    fitHeight();
    // New rows were not yet in rows_ when their animators first signalled, so this call gives them
    // their geometry.
    placeRows();
}

// Runs from a signal of the row's own animator, hence the deferred deletion. A row that arrange
// has already taken out is not found and is left alone.
void PendingNotice::drop(PendingRow* row) {
    const auto found = std::find(rows_.begin(), rows_.end(), row);
    if (found == rows_.end()) return;
    rows_.erase(found);
    row->hide();
    row->deleteLater();
    fitHeight();
    update();
}

void PendingNotice::fitHeight() {
    int bottom = contentHeight();
    // A leaving row may reach below the standing ones: two of those end at 80, but one leaving at
    // 80 has its bottom() at 119, so the height becomes 120 + 22 = 142.
    for (const PendingRow* row : rows_)
        if (row->leaving) bottom = std::max(bottom, row->geometry().bottom() + 1);
    resize(width(), bottom + kShadowRoom);
    // Leaving rows count here, so the notice hides only after the last one has faded out.
    setVisible(!rows_.empty());
}

void PendingNotice::placeRows() {
    for (PendingRow* row : rows_) {
        // Coming in or leaving, a row stands above its place by the share of
        // its height it has not come yet, at that share's opacity.
        const double shown = row->presence().value().toDouble();
        // For a row 40 high with its place at 80 and a presence of 0.25, y is 80 - 0.75 * 40 = 50,
        // at an opacity of 0.25.
        const double y = row->top().value().toDouble() - (1 - shown) * row->height();
        const int w = row->sizeHint().width();
        row->setGeometry(
            QRect((width() - w) / 2, static_cast<int>(std::lround(y)), w, row->height()));
        if (shown >= 1) {
            // Also deletes the effect, so a row that has fully come in is painted directly.
            row->setGraphicsEffect(nullptr);
        } else {
            // Reused from step to step; setting a new effect would delete the last one each time.
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect());
            if (!effect) {
                effect = new QGraphicsOpacityEffect(row);
                row->setGraphicsEffect(effect);
            }
            effect->setOpacity(std::clamp(shown, 0.0, 1.0));
        }
    }
    // The glass belongs to the notice, so moving the rows alone would leave their capsules behind.
    update();
}

void PendingNotice::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Rows are centred by width only. Changes of height come from fitHeight itself and need no new
    // placing.
    if (event->oldSize().width() != width()) placeRows();
}

QWidget* PendingNotice::renderingContent(PendingRow* row) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    auto* content = new QWidget(row);
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* spinner = new style::PendingBar(4, ticker_, content);
    spinner->setFixedWidth(24);
    layout->addWidget(spinner);
    const QString value = developWord("develop.pending.rendering");
    layout->addWidget(textLabel(value, style::Typography::body(), theme.primaryInk(), content));
    // Working, but without the failure rim. Nothing goes into states_, which keeps its indexes
    // equal to those of lines_.
    row->setLook(false, true, reduceMotion());
    texts_.push_back(value);
    return content;
}

// The first stage decides among three forms: computing, missing its model, or failed otherwise.
// Each form adds exactly one text and one state, which the row accessors rely on.
QWidget* PendingNotice::lineContent(const PendingLine& line, PendingRow* row) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    const v1::PendingStage& first = line.first();
    client::ModelsModel* models = model_.services().aiModels();
    const std::optional<QString> refused = refusal(first.model_id());
    // After a refusal, an id still listed as installing counts as working only if it has progress.
    // For a missing model isWorking is true only with a models model, so the pointer is not null
    // where it is used here.
    const bool working = isWorking(line, models) && !(missesModel(first) && refused &&
                                                      !models->installProgress(first.model_id()));
    row->setLook(first.has_failure(), working, reduceMotion());
    RowState state{working, std::nullopt};
    auto* content = new QWidget(row);
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QString shown;
    if (!first.has_failure()) {
        shown = format("develop.pending.computing %@",
                       {pendingKindText(first, model_.catalogue().layout())});
        layout->addWidget(textLabel(shown, style::Typography::body(), theme.primaryInk(), content));
        const std::optional<double> average =
            averageProgress(line, model_.pendingRenders().progress());
        if (!average) {
            auto* spinner = new style::PendingBar(4, ticker_, content);
            spinner->setFixedWidth(24);
            layout->addWidget(spinner);
        } else {
            state.bar = *average;
            auto* bar = new style::ProgressBar(*average, 1, ticker_, content);
            bar->setFixedWidth(72);
            layout->addWidget(bar);
            // Rounded for display only: 0.456 reads as 46 percent, while the bar and the state
            // keep the exact share.
            const QString percent =
                QLocale().toString(std::lround(*average * 100)) + QLocale().percent();
            layout->addWidget(
                textLabel(percent, style::Typography::numeric(), theme.ink(), content));
            shown += QStringLiteral(" ") + percent;
        }
    } else if (missesModel(first)) {
        layout->addWidget(symbolLabel(QStringLiteral("arrow.down.circle"), theme.ink(), content));
        shown = needsModelText(first, model_.catalogue().layout(), models);
        layout->addWidget(textLabel(shown, style::Typography::body(), theme.primaryInk(), content));
        // Without a models model the row just names what is missing, with neither progress nor a
        // button.
        if (models) {
            const std::string& id = first.model_id();
            // Stays empty for a model that is not listed, which then still gets progress or a
            // download button.
            std::optional<QString> blocked;
            for (const v1::Model& listed : models->models())
                if (listed.model_id() == id) blocked = modelUnavailableText(listed);
            if (blocked) {
                // Nothing to download that could be used: say why, and offer
                // no download that would only be refused.
                // One line on the photo, elided; the whole reason in its tooltip.
                const QString line = QFontMetrics(style::Typography::body())
                                         .elidedText(*blocked, Qt::ElideRight, kReasonWidth);
                QLabel* reason =
                    textLabel(line, style::Typography::body(), theme.secondaryInk(), content);
                // Tooltips detect rich text by themselves, so the reason is escaped to keep markup
                // in it from being rendered.
                reason->setToolTip(blocked->toHtmlEscaped());
                layout->addWidget(reason);
                shown += QStringLiteral(" — ") + *blocked;
            } else if (const std::optional<double> progress = models->installProgress(id)) {
                // Progress comes before an old refusal, so a running installation does not show
                // the last error.
                state.bar = *progress;
                auto* bar = new style::ProgressBar(*progress, 1, ticker_, content);
                bar->setFixedWidth(80);
                layout->addWidget(bar);
            } else {
                // The button follows the error text, so the download can be tried again from the
                // same row.
                if (refused) {
                    // The refused download: its failure, never a success.
                    layout->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle"),
                                                  theme.failureColor(), content));
                    layout->addWidget(textLabel(*refused, style::Typography::body(),
                                                theme.failureColor(), content));
                    shown += QStringLiteral(" — ") + *refused;
                }
                auto* button =
                    new QPushButton(downloadLabel(models->downloadSizeText(id)), content);
                button->setFlat(true);
                button->setFont(style::Typography::label());
                button->setToolTip(developWord("develop.pending.download.help"));
                // Twice the border radius of 12 in the style sheet; the two have to change
                // together for the ends to stay round.
                button->setFixedHeight(24);
                button->setCursor(Qt::PointingHandCursor);
                button->setStyleSheet(QStringLiteral(
                    "QPushButton { color: rgb(22, 22, 15); background: rgb(242, 207, 29);"
                    " border: none; border-radius: 12px; padding: 0 12px; }"));
                // The capture copies the id, as the reference points into a line that the next
                // rebuild replaces.
                connect(button, &QPushButton::clicked, this, [this, id] { installModel(id); });
                layout->addWidget(button);
                // If two lines miss the same model, the later button is the one kept here, though
                // both work.
                buttons_[id] = button;
            }
        }
    } else {
        layout->addWidget(
            symbolLabel(QStringLiteral("exclamationmark.triangle"), theme.ink(), content));
        shown = client::Strings::launch().text(client::localizedText(first.failure()));
        layout->addWidget(textLabel(shown, style::Typography::body(), theme.primaryInk(), content));
    }
    texts_.push_back(shown);
    states_.push_back(state);
    return content;
}

}  // namespace palomir::develop
