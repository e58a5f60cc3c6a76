/*
 * Shows a column of capsules for what the current frame still lacks: work being computed, models
 * to download and failures, headed by a rendering row when a frame is slow to come. Signals from
 * the develop and models models lead to rebuild(), which replaces the rows from the models'
 * current state. A download asked for here is followed by its model id through asked_ while it
 * runs, ended_ until its outcome is known, and refused_ once it has failed. Rows and bars depend
 * on the notice's ticker, which sets the order of teardown.
 */
#include "palomir/develop/pending_notice.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

#include "palomir/client/backend_texts.hpp"
#include "palomir/client/models_model.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/inspector_layout.hpp"
#include "palomir/style/glass_painter.hpp"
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

// A wait for a frame that ends within this time shows no rendering row, so quick renders cause no
// flicker.
constexpr auto k_rendering_delay = 300ms;
constexpr int k_row_height = 34;
// Each row keeps a clear margin around its capsule; the notice paints the
// glass of every row itself, with room below the last for its shadow.
constexpr int k_shade = 3;
constexpr int k_shadow_room = 22;

QString text(const char* key) { return client::Strings::launch().text(developText(QString::fromUtf8(key))); }

QString format(const char* key, const std::vector<QString>& arguments) {
    std::vector<client::FormatArgument> values;
    for (const QString& argument : arguments) values.emplace_back(argument);
    return client::Strings::launch().format(developText(QString::fromUtf8(key)), values);
}

// Must match the keys of the model's pending progress, where averageProgress() looks it up: the
// adjustment "retouch" with the item "a" gives "retouch/a".
QString stageKey(const v1::PendingStage& stage) {
    return QString::fromStdString(stage.adjustment() + "/" + stage.item());
}

bool missesModel(const v1::PendingStage& stage) {
    return stage.has_failure() && stage.failure().code() == v1::ERROR_CODE_MODEL_NOT_INSTALLED;
}

// A capsule of over-photo glass, with the accent rim for failures and the
// working rim, running on the frame ticker unless motion is reduced, while
// it works.
class Row : public QWidget {
  public:
    Row(bool rim, bool working, style::FrameTicker& ticker, QWidget* parent)
        : QWidget(parent), rim_(rim), working_(working), ticker_(ticker) {
        // The clear margin counts twice: 34 + 2 * 3 = 40 for the whole row.
        setFixedHeight(k_row_height + 2 * k_shade);
        setAttribute(Qt::WA_TranslucentBackground);
        // Reduced motion is read once, when the row is made. A later change takes effect with new
        // rows, which the context's changed signal brings about through rebuild().
        const auto* context = style::ViewContext::of(parent);
        if (working_ && !(context && context->reduceMotion())) {
            listener_ = ticker_.listen([this](std::chrono::nanoseconds) { update(); });
        }
    }
    ~Row() override {
        // The listener calls into this row, so it must not outlive it. The ticker in turn has to
        // be alive here.
        if (listener_) ticker_.remove(listener_);
    }
    bool working() const { return working_; }
    bool rim() const { return rim_; }
    // The capsule in the row's coordinates.
    QRectF capsule() const { return QRectF(rect()).adjusted(k_shade, k_shade, -k_shade, -k_shade); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const style::Theme theme = style::ViewContext::themeOf(this);
        const auto* context = style::ViewContext::of(this);
        const QRectF shape = capsule();
        (void)context;
        if (working_) {
            // Without a listener there is no time to go by: the working rim is still painted, but
            // nothing here makes it run.
            const std::optional<double> seconds =
                listener_ ? std::optional(style::referenceSeconds(ticker_.clock())) : std::nullopt;
            style::RimPainter::paintWorkingRim(painter, style::capsuleShape(), shape, style::workingPhase(seconds),
                                               theme);
        }
    }

  private:
    bool rim_;
    bool working_;
    style::FrameTicker& ticker_;
    style::FrameTicker::Listener listener_ = 0;
};

QLabel* symbolLabel(const QString& name, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Rendered at the parent's pixel ratio, so the glyph stays sharp on dense screens.
    label->setPixmap(QPixmap::fromImage(style::SymbolCatalog::image(name, 14, color, parent->devicePixelRatioF())));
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

// The two fixed adjustments come before the schema's label, and a general text covers any
// adjustment the layout does not know.
QString pendingKindText(const v1::PendingStage& stage, const InspectorLayout& layout) {
    if (stage.adjustment() == "retouch") return text("develop.pending.removal");
    if (stage.adjustment() == "local_adjustments") return text("develop.pending.aiMask");
    if (const v1::Adjustment* found = layout.adjustment(stage.adjustment())) {
        return client::Strings::launch().text(client::label(*found));
    }
    return text("develop.pending.other");
}

// Averages the stages that have reported progress and passes over the others: 0.2 and 0.6 beside a
// silent third stage give 0.4, not 0.27. No report at all gives no value, which is different from
// 0 and makes the row show an indeterminate bar.
std::optional<double> averageProgress(const PendingLine& line, const std::map<std::string, double>& progress) {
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

// Judged by the line's first stage. A stage without a failure is being computed; one that misses
// its model works only while that model is installing; any other failure is at rest.
bool isWorking(const PendingLine& line, const client::ModelsModel* models) {
    const v1::PendingStage& first = line.first();
    if (!first.has_failure()) return true;
    if (!missesModel(first)) return false;
    return models && models->installing().count(first.model_id()) > 0;
}

QString needsModelText(const v1::PendingStage& stage, const InspectorLayout& layout,
                       const client::ModelsModel* models) {
    const QString kind = pendingKindText(stage, layout);
    // The model's name may be unknown, either because there is no models model or because it has
    // none for this id; the plain text then names just the kind.
    if (models) {
        if (const std::optional<QString> name = models->modelName(stage.model_id())) {
            return format("develop.pending.needsModel %@ %@", {kind, *name});
        }
    }
    return format("develop.pending.needsModelPlain %@", {kind});
}

QString downloadLabel(const std::optional<QString>& sizeText) {
    return sizeText ? format("develop.pending.download %@", {*sizeText}) : text("develop.pending.downloadPlain");
}

PendingNotice::PendingNotice(DevelopModel& model, client::Clock& clock, QWidget* parent)
    : QWidget(parent), model_(model), clock_(clock), ticker_(clock),
      requestFrame_([this] { model_.sendViewport(); }) {
    setAttribute(Qt::WA_TranslucentBackground);
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(0, 0, 0, 0);
    // The clear margins of two rows make the 6-point gap between them.
    rows_->setSpacing(0);
    rows_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    connect(&model_, &DevelopModel::awaitsFrameChanged, this, &PendingNotice::awaitsChanged);
    connect(&model_, &DevelopModel::frameChanged, this, &PendingNotice::rebuild);
    connect(&model_, &DevelopModel::pendingChanged, this, &PendingNotice::rebuild);
    connect(&model_, &DevelopModel::servicesChanged, this, &PendingNotice::followModels);
    // Comes before rebuild() and sets noInstalls_, the state that installsChanged() compares with.
    followModels();
    awaitsChanged();
    rebuild();
}

void PendingNotice::paintEvent(QPaintEvent*) {
    // The glass of the rows, here rather than in each row, so that the
    // shadows spread past the rows' own rectangles.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme theme = style::ViewContext::themeOf(this);
    const auto* context = style::ViewContext::of(this);
    for (int index = 0; index < rows_->count(); ++index) {
        // The cast lets through only rows of this kind, and the rows' own capsule, moved by their
        // position, gives the shape in the notice's coordinates.
        const auto* row = dynamic_cast<const Row*>(rows_->itemAt(index)->widget());
        if (!row || row->isHidden()) continue;
        const QRectF shape = row->capsule().translated(row->pos());
        style::GlassPainter::paintOverPhoto(painter, style::capsule(shape), theme,
                                            context && context->reduceTransparency(), row->rim());
    }
}

void PendingNotice::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Texts and glyphs take the theme's inks when the rows are made.
    if (auto* context = style::ViewContext::of(this)) {
        // The notice may be shown many times. The unique connection keeps one theme change from
        // rebuilding the rows once per earlier showing.
        connect(context, &style::ViewContext::changed, this, &PendingNotice::rebuild, Qt::UniqueConnection);
    }
}

PendingNotice::~PendingNotice() {
    // The rows' bars listen to the ticker, which goes before the children.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Rows that rebuild() has replaced are no longer in the layout, but stay children until their
    // deferred deletion. They use the ticker too and must go now.
    const QList<QWidget*> left = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    qDeleteAll(left);
    // The scheduled call captures this notice, so it may not stay with the clock.
    if (renderingWait_) clock_.unschedule(*renderingWait_);
}

void PendingNotice::followModels() {
    // Runs again when the services change, so the earlier connections go first; otherwise one
    // signal would be handled twice.
    disconnect(installing_);
    disconnect(failure_);
    client::ModelsModel* models = model_.aiModels();
    // Takes the present state as the starting point, so that installsChanged() sees an end only
    // for installations that ran after this.
    noInstalls_ = !models || models->installing().empty();
    if (models) {
        installing_ = connect(models, &client::ModelsModel::installingChanged, this,
                              &PendingNotice::installsChanged);
        failure_ = connect(models, &client::ModelsModel::failureChanged, this, &PendingNotice::modelsFailed);
        connect(models, &client::ModelsModel::modelsChanged, this, &PendingNotice::modelsListed,
                Qt::UniqueConnection);
    }
}

void PendingNotice::awaitsChanged() {
    // A wait already scheduled is dropped first, so there is at most one and the delay starts
    // afresh with each change.
    if (renderingWait_) clock_.unschedule(*renderingWait_);
    renderingWait_.reset();
    if (!model_.awaitsFrame()) {
        if (showsRendering_) {
            showsRendering_ = false;
            rebuild();
        }
        return;
    }
    renderingWait_ = clock_.schedule(k_rendering_delay, [this] {
        renderingWait_.reset();
        // The wait may be over by the time the clock calls, so the state is checked again.
        if (!model_.awaitsFrame() || showsRendering_) return;
        showsRendering_ = true;
        rebuild();
    });
}

void PendingNotice::installsChanged() {
    client::ModelsModel* models = model_.aiModels();
    const bool none = !models || models->installing().empty();
    // Ids asked for here that are no longer installing move on to ended_. With no models model,
    // that is all of them. erase() returns the next position, which keeps the loop valid.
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
    noInstalls_ = none;
    rebuild();
    // Only the step from some installations to none asks for a frame. When the first of two ends,
    // none is still false; when the second ends, one request goes out for both.
    if (ended) requestFrame_();
}

void PendingNotice::modelsFailed() {
    client::ModelsModel* models = model_.aiModels();
    // A failure with no ended installation behind it is left in place, since it may belong to
    // something started elsewhere.
    if (!models || !models->failure() || ended_.empty()) return;
    // The failure is not matched to a model id here, so all installations still waiting for their
    // outcome take its text.
    for (const std::string& id : ended_) {
        refused_[id] = client::Strings::launch().text(client::localizedText(*models->failure()));
    }
    ended_.clear();
    // The row shows the report now; taking it lets an equal failure of the
    // next installation be reported again.
    models->setFailure(std::nullopt);
    rebuild();
}

void PendingNotice::modelsListed() {
    if (client::ModelsModel* models = model_.aiModels()) {
        for (auto id = ended_.begin(); id != ended_.end();) {
            // An installed model needs no further outcome, and leaving ended_ keeps a later
            // failure from being put on it. When isInstalled() cannot tell, the id stays.
            id = models->isInstalled(*id).value_or(false) ? ended_.erase(id) : std::next(id);
        }
    }
    rebuild();
}

void PendingNotice::installModel(const std::string& id) {
    client::ModelsModel* models = model_.aiModels();
    if (!models) return;
    // A new attempt starts clean: the old refusal would otherwise remain beside the new download.
    refused_.erase(id);
    ended_.erase(id);
    // Recorded before install(), so that a signal sent from within that call already finds the id.
    asked_.insert(id);
    models->install(id);
    rebuild();
}

std::vector<QString> PendingNotice::rowTexts() const { return texts_; }

bool PendingNotice::rowWorking(std::size_t line) const { return line < states_.size() && states_[line].working; }

std::optional<double> PendingNotice::rowBar(std::size_t line) const {
    return line < states_.size() ? states_[line].bar : std::nullopt;
}

int PendingNotice::contentHeight() const {
    const int rows = static_cast<int>(lines_.size()) + (showsRendering_ ? 1 : 0);
    // Two lines and the rendering row make 3 * 40 = 120, as the spacing is 0; rebuild() adds 22
    // for the shadow and gets 142. No rows give 0, which also avoids a negative count of gaps.
    return rows == 0 ? 0 : rows * (k_row_height + 2 * k_shade) + (rows - 1) * rows_->spacing();
}

// The button belongs to its row and is replaced at the next rebuild(), so the pointer should not
// be kept. Null when the model has no row or its row shows no button, as during an installation.
QWidget* PendingNotice::downloadButton(const std::string& modelID) const {
    const auto found = buttons_.find(modelID);
    return found == buttons_.end() ? nullptr : found->second;
}

std::optional<QString> PendingNotice::refusal(const std::string& modelID) const {
    const auto found = refused_.find(modelID);
    if (found == refused_.end()) return std::nullopt;
    return found->second;
}

void PendingNotice::rebuild() {
    // Without a frame there are no lines, though the rendering row may still be shown.
    lines_ = model_.frame() ? PendingLine::lines(model_.frame()->metadata.pending()) : std::vector<PendingLine>();
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Later: the row may hold the button whose click got us here.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // These pointers lead into the rows just given up, so they have to go along with them.
    buttons_.clear();
    texts_.clear();
    states_.clear();
    if (showsRendering_) rows_->addWidget(renderingRow(), 0, Qt::AlignHCenter);
    for (const PendingLine& line : lines_) rows_->addWidget(makeRow(line), 0, Qt::AlignHCenter);
    resize(width(), contentHeight() + k_shadow_room);
    // The rows' places are known once the layout has run.
    rows_->activate();
    update();
    setVisible(showsRendering_ || !lines_.empty());
}

QWidget* PendingNotice::renderingRow() {
    const style::Theme theme = style::ViewContext::themeOf(this);
    // No failure rim, but the working one.
    auto* row = new Row(false, true, ticker_, this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14 + k_shade, k_shade, 14 + k_shade, k_shade);
    layout->setSpacing(10);
    auto* spinner = new style::PendingBar(4, ticker_, row);
    spinner->setFixedWidth(24);
    layout->addWidget(spinner);
    const QString value = text("develop.pending.rendering");
    layout->addWidget(textLabel(value, style::Typography::body(), theme.primaryInk(), row));
    // No entry goes into states_ here, which keeps its indexes equal to those of lines_.
    texts_.push_back(value);
    return row;
}

QWidget* PendingNotice::makeRow(const PendingLine& line) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    const v1::PendingStage& first = line.first();
    client::ModelsModel* models = model_.aiModels();
    const std::optional<QString> refused = refusal(first.model_id());
    // A refused model without install progress is not working, even if it still counts as
    // installing, so its row stays still and offers the download again. models is not null where
    // it is used: for a missing model, isWorking() is true only when there is one.
    const bool working = isWorking(line, models) && !(missesModel(first) && refused && !models->installProgress(first.model_id()));
    auto* row = new Row(first.has_failure(), working, ticker_, this);
    RowState state{working, std::nullopt};
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14 + k_shade, k_shade, 14 + k_shade, k_shade);
    layout->setSpacing(10);
    QString shown;
    if (!first.has_failure()) {
        // The first stage names the whole line, while the progress below is averaged over all its
        // stages.
        shown = format("develop.pending.computing %@", {pendingKindText(first, model_.layout())});
        layout->addWidget(textLabel(shown, style::Typography::body(), theme.primaryInk(), row));
        const std::optional<double> average = averageProgress(line, model_.pendingProgress());
        if (!average) {
            // With no average there is nothing to measure by, so the bar only shows activity and
            // state.bar stays empty.
            auto* spinner = new style::PendingBar(4, ticker_, row);
            spinner->setFixedWidth(24);
            layout->addWidget(spinner);
        } else {
            state.bar = *average;
            auto* bar = new style::ProgressBar(*average, 1, ticker_, row);
            bar->setFixedWidth(72);
            layout->addWidget(bar);
            // The percentage is rounded and written the way the locale does: an average of 0.426
            // shows as 43.
            const QString percent = QLocale().toString(std::lround(*average * 100)) + QLocale().percent();
            layout->addWidget(textLabel(percent, style::Typography::numeric(), theme.ink(), row));
            shown += QStringLiteral(" ") + percent;
        }
    } else if (missesModel(first)) {
        layout->addWidget(symbolLabel(QStringLiteral("arrow.down.circle"), theme.ink(), row));
        shown = needsModelText(first, model_.layout(), models);
        layout->addWidget(textLabel(shown, style::Typography::body(), theme.primaryInk(), row));
        // Without a models model the row only says what is missing, since nothing could carry out
        // a download.
        if (models) {
            // The click handler needs its own copy, because the stage goes away when lines_ is
            // replaced.
            const std::string id = first.model_id();
            // Progress decides between the two forms of the row: a bar while the download runs,
            // otherwise the button, after the last refusal if there is one.
            if (const std::optional<double> progress = models->installProgress(id)) {
                state.bar = *progress;
                auto* bar = new style::ProgressBar(*progress, 1, ticker_, row);
                bar->setFixedWidth(80);
                layout->addWidget(bar);
            } else {
                if (refused) {
                    // The refused download: its failure, never a success.
                    layout->addWidget(
                        symbolLabel(QStringLiteral("exclamationmark.triangle"), theme.failureColor(), row));
                    layout->addWidget(textLabel(*refused, style::Typography::body(), theme.failureColor(), row));
                    shown += QStringLiteral(" — ") + *refused;
                }
                auto* button = new QPushButton(downloadLabel(models->downloadSizeText(id)), row);
                button->setFlat(true);
                button->setFont(style::Typography::label());
                button->setToolTip(text("develop.pending.download.help"));
                // Twice the corner radius of 12 set below, which gives the button fully round
                // ends.
                button->setFixedHeight(24);
                button->setCursor(Qt::PointingHandCursor);
                button->setStyleSheet(QStringLiteral(
                    "QPushButton { color: rgb(22, 22, 15); background: rgb(242, 207, 29);"
                    " border: none; border-radius: 12px; padding: 0 12px; }"));
                connect(button, &QPushButton::clicked, this, [this, id] { installModel(id); });
                layout->addWidget(button);
                buttons_[id] = button;
            }
        }
    } else {
        layout->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle"), theme.ink(), row));
        // Any other failure shows its own message and offers no action.
        shown = client::Strings::launch().text(client::localizedText(first.failure()));
        layout->addWidget(textLabel(shown, style::Typography::body(), theme.primaryInk(), row));
    }
    // Text and state are added together, once per line and in the order of lines_, as the row
    // queries count on.
    texts_.push_back(shown);
    states_.push_back(state);
    return row;
}

}  // namespace palomir::develop
