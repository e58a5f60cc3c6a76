/*
 * Shows the mode, help text, feather and opacity of the selected retouch spot, with a link that
 * removes it, or a hint when no spot is selected. Signals from the document, the live drafts and
 * the spot editing all lead to refresh(), which looks the spot up afresh and compares its id with
 * the one on show. A different id rebuilds the panel, while the same id only gets new values, so a
 * slider is not replaced by the drafts of its own drag. Edits go the other way, through
 * spotEditing(), and name the spot by its id.
 */
#include "palomir/develop/retouch/spot_inspector.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "palomir/design/labels.hpp"
#include "palomir/design/parameter_slider.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using style::ChangePhase;
using style::ClosedRange;
using style::SliderScale;

namespace {

constexpr double kSpotSymbolPoints = 12;

design::InkRole secondaryInkRole() {
    return [](const style::Theme& theme) { return theme.secondaryInk(); };
}

// A symbol of the catalog in the theme's ink.
class ModeSymbol final : public QWidget {
  public:
    explicit ModeSymbol(QWidget* parent) : QWidget(parent) {
        follower_.follow(this, [this] { update(); });
        // The symbol is centred in this box: 12 points in a width of 16 leave 2 on each side, and
        // in a height of 18 leave 3 above and below.
        setFixedSize(int(kSpotSymbolPoints) + 4, 18);
    }
    void setSymbol(const QString& name) {
        name_ = name;
        // name_ is private; the dynamic property lets other code read the current symbol through
        // QObject::property().
        setProperty("symbol", name);
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box((width() - kSpotSymbolPoints) / 2, (height() - kSpotSymbolPoints) / 2,
                         kSpotSymbolPoints, kSpotSymbolPoints);
        style::SymbolCatalog::paint(painter, name_, box, style::ViewContext::themeOf(this).ink());
    }

  private:
    QString name_;
    design::ContextFollower follower_;
};

// The destructive link: the trash and "Remove Spot" in the failure colour.
class RemoveLink final : public QAbstractButton {
  public:
    explicit RemoveLink(QWidget* parent) : QAbstractButton(parent) {
        follower_.follow(this, [this] { update(); });
        setText(developWord("develop.heal.remove"));
        // Qt guesses whether a tooltip is rich text. Escaped, a "<" in the words shows as a
        // character instead of opening a tag.
        setToolTip(developWord("develop.heal.remove.help").toHtmlEscaped());
        setAccessibleName(developWord("develop.heal.remove"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(style::Typography::body());
        // Rounded up so that the text keeps its full width: an advance of 70.3 gives 87.3, hence
        // 88, and paintEvent() then leaves 71 for the text.
        return QSize(int(std::ceil(kGlyph + kGap + metrics.horizontalAdvance(text()))), 22);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const style::Theme theme = style::ViewContext::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ink = theme.failureColor();
        // Scales the theme's own alpha instead of replacing it, so a colour that is already
        // translucent still gets fainter when pressed.
        if (isDown()) ink.setAlphaF(ink.alphaF() * 0.6);
        style::SymbolCatalog::paint(painter, style::symbol("trash"),
                                    QRectF(0, (height() - kGlyph) / 2, kGlyph, kGlyph), ink);
        painter.setFont(style::Typography::body());
        painter.setPen(ink);
        painter.drawText(QRectF(kGlyph + kGap, 0, width() - kGlyph - kGap, height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }

  private:
    static constexpr double kGlyph = 12;
    static constexpr double kGap = 5;
    design::ContextFollower follower_;
};

// Returns a copy of the selected spot. The result is empty both when nothing is selected and when
// the selected id is no longer among the spots, so callers treat a vanished spot like no
// selection.
std::optional<v1::RetouchSpot> inspected(const DevelopModel& model) {
    const std::optional<std::string>& id = model.spotEditing().selectedSpotID();
    if (!id) return std::nullopt;
    for (const v1::RetouchSpot& spot : model.spotEditing().spots()) {
        if (spot.id() == *id) return spot;
    }
    return std::nullopt;
}

// Feather and opacity pass between spot and slider without scaling, so a stored 35 is also 35 on
// this scale.
SliderScale percent(double defaultValue) {
    return SliderScale(ClosedRange(0, 100), ClosedRange(0, 100), defaultValue, 1,
                       SliderScale::Unit::percent, SliderScale::Spacing::linear);
}

}  // namespace

SliderScale SpotInspector::featherScale() { return percent(50); }
SliderScale SpotInspector::opacityScale() { return percent(100); }

SpotInspector::SpotInspector(DevelopModel& model, QWidget* parent)
    : ShortListInspector(QStringLiteral("SpotInspector"), parent), model_(&model) {
    connect(&model, &DevelopModel::documentChanged, this, &SpotInspector::refresh);
    connect(&model.liveDrafts(), &LiveDrafts::draftChanged, this, &SpotInspector::refresh);
    connect(&model.spotEditing(), &SpotEditing::spotsChanged, this, &SpotInspector::refresh);
    // The signals tell only of later changes, so the present state is read once here.
    refresh();
}

void SpotInspector::refresh() {
    if (!model_) return;
    const std::optional<v1::RetouchSpot> spot = inspected(*model_);
    const std::optional<std::string> id =
        spot ? std::optional<std::string>(spot->id()) : std::nullopt;
    // built_ matters on the first call without a selection: id and shown_ are then both empty and
    // compare equal, and without the flag the hint would never appear.
    if (!built_ || id != shown_) {
        shown_ = id;
        rebuild();
    }
    // With no spot, rebuild() has left the labels and sliders null, so nothing below may run.
    if (!spot) return;
    const SpotMode mode = spotMode(spot->mode());
    title_->setText(spotModeTitle(mode).resolved());
    // The cast holds because rebuild() stores nothing but a ModeSymbol or null in symbol_, and
    // null does not get this far.
    static_cast<ModeSymbol*>(symbol_)->setSymbol(spotModeSymbol(mode));
    help_->setText(spotModeHelp(mode).resolved());
    feather_->setValue(spot->feather());
    opacity_->setValue(spot->opacity());
}

void SpotInspector::rebuild() {
    built_ = true;
    // What goes may be the sender of this change (the remove button).
    clearShown();
    // These pointed into the panel just cleared. The hint branch below sets none of them again, so
    // they must not keep their old values.
    title_ = help_ = nullptr;
    symbol_ = nullptr;
    feather_ = opacity_ = nullptr;
    remove_ = nullptr;
    if (!shown_) {
        showHint(developWord("develop.heal.choose"));
        return;
    }
    // The callbacks take their own copy of the id. A late report from an old slider then still
    // names the spot it was made for, not the one shown by that time.
    const std::string id = *shown_;
    const QPointer<DevelopModel> weak(model_);
    auto* panel = new QWidget(content());
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* heading = new QWidget(panel);
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 0, 0, 0);
    headingRow->setSpacing(6);
    symbol_ = new ModeSymbol(heading);
    headingRow->addWidget(symbol_);
    title_ = new design::TextLabel(
        QString(), style::Typography::label(),
        [](const style::Theme& theme) { return theme.primaryInk(); }, false, heading);
    headingRow->addWidget(title_, 1);
    column->addWidget(heading);

    help_ = new design::TextLabel(QString(), style::Typography::font(10.5, QFont::Normal),
                                  secondaryInkRole(), true, panel);
    // Ignored makes the layout disregard the text's preferred width, so a long help text cannot
    // widen the inspector.
    help_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    column->addWidget(help_);

    auto* sliders = new QWidget(panel);
    auto* slidersColumn = new QVBoxLayout(sliders);
    slidersColumn->setContentsMargins(0, 0, 0, 0);
    slidersColumn->setSpacing(0);
    // Each report goes on unchanged: drafts while it lasts, one commit at its end.
    const auto edit = [weak, id](void (v1::RetouchSpot::*set)(double)) {
        // The setter comes in as a member pointer, so one function serves both sliders: with
        // set_feather, a report of 35 runs spot.set_feather(35). Only that field is written, and a
        // feather drag cannot put back an opacity read earlier.
        return [weak, id, set](double value, ChangePhase phase) {
            if (!weak) return;
            weak->spotEditing().updateSpot(
                id, phase, [set, value](v1::RetouchSpot& spot) { (spot.*set)(value); });
        };
    };
    // The 50 here and the 100 below are only starting values, equal to the scales' defaults.
    // refresh() sets the spot's own values as soon as rebuild() returns.
    feather_ = new design::ParameterSlider(developText(QStringLiteral("develop.heal.feather")),
                                           featherScale(), 50, kLabelWidth,
                                           edit(&v1::RetouchSpot::set_feather), sliders);
    opacity_ = new design::ParameterSlider(developText(QStringLiteral("develop.heal.opacity")),
                                           opacityScale(), 100, kLabelWidth,
                                           edit(&v1::RetouchSpot::set_opacity), sliders);
    slidersColumn->addWidget(feather_);
    slidersColumn->addWidget(opacity_);
    column->addWidget(sliders);

    auto* foot = new QWidget(panel);
    auto* footRow = new QHBoxLayout(foot);
    footRow->setContentsMargins(0, 0, 0, 0);
    // The stretch takes the spare width and pushes the link to the right edge.
    footRow->addStretch(1);
    remove_ = new RemoveLink(foot);
    connect(remove_, &QAbstractButton::clicked, this, [weak, id] {
        if (weak) weak->spotEditing().removeSpots(id);
    });
    footRow->addWidget(remove_);
    column->addWidget(foot);
    showPanel(panel);
}

}  // namespace palomir::develop
