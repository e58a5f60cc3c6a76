/*
 * Shows the curve parameters of an adjustment as channels of one curve editor and puts its other
 * parameters in ordinary controls below. An edit goes from the editor through setPoints to the
 * model, for the selected channel only. Changes of the document, the live drafts or the histogram
 * come back through refresh, which reads the model again and updates the editor. The chosen
 * channel is state of the panel and is not written to the model.
 */
#include "palomir/develop/inspector/curves_panel.hpp"

#include <QUuid>
#include <QVBoxLayout>

#include "palomir/client/backend_texts.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/curve_editor.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/parts/parameter_controls.hpp"
#include "palomir/style/frame_ticker.hpp"

namespace palomir::develop {

CurvesPanel::CurvesPanel(DevelopModel& model, const v1::Adjustment& adjustment, QWidget* parent,
                         style::FrameTicker* ticker)
    : CustomPanel(PanelKind::curves, parent), model_(&model), adjustment_(adjustment) {
    std::vector<v1::Parameter> others;
    for (const v1::Parameter& parameter : adjustment_.parameters()) {
        if (parameter.has_curve()) {
            channels_.push_back(parameter);
        } else {
            others.push_back(parameter);
        }
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(kSpacing));
    // A single curve leaves nothing to choose between, so the channel control appears from two
    // channels on.
    if (channels_.size() >= 2) {
        if (!ticker) {
            // The ticker refers to the clock, so the clock is made first, and the panel keeps both
            // for as long as the control needs them.
            ownClock_ = std::make_unique<client::SystemClock>();
            ownTicker_ = std::make_unique<style::FrameTicker>(*ownClock_);
            ticker = ownTicker_.get();
        }
        std::vector<design::SegmentOption> options;
        for (const v1::Parameter& parameter : channels_)
            options.push_back({QString::fromStdString(parameter.id()),
                               client::Strings::launch().text(client::label(parameter)),
                               std::nullopt});
        segments_ = new design::SegmentedControl(
            std::move(options),
            [this] {
                // Returns the resolved channel and not channel_ itself, so the first segment
                // counts as selected while channel_ names no known parameter.
                const v1::Parameter* selected = selectedChannel();
                return selected ? QString::fromStdString(selected->id()) : QString();
            },
            [this](const QString& id) { setChannel(id); }, false, *ticker, this);
        column->addWidget(segments_, 0, Qt::AlignLeft);
    }
    if (!channels_.empty()) {
        editor_ = new design::CurveEditor(
            {}, style::CurveInterpolation::monotoneSpline, {}, std::nullopt,
            [this](const design::CurveEditor::Points& points, style::ChangePhase phase) {
                setPoints(points, phase);
            },
            this);
        editor_->setFixedHeight(int(kEditorHeight));
        column->addWidget(editor_);
    }
    controls_ = new ParameterControls(model, adjustment_.id(), std::move(others), false, this);
    column->addWidget(controls_);

    connect(&model, &DevelopModel::documentChanged, this, &CurvesPanel::refresh);
    connect(&model.liveDrafts(), &LiveDrafts::draftChanged, this, &CurvesPanel::refresh);
    connect(&model.renderViewport(), &RenderViewport::histogramChanged, this,
            &CurvesPanel::refresh);
    refresh();
}

// Members are destroyed after this body but before the base class deletes the child widgets, so
// the control has to go here.
CurvesPanel::~CurvesPanel() {
    // The channel control's thumb moves on the ticker, which may be the
    // panel's own and would go before the children.
    delete segments_;
}

void CurvesPanel::setChannel(const QString& channel) {
    // Stored first, because the control's selection callback and refresh both resolve the channel
    // from it.
    channel_ = channel;
    if (segments_) segments_->selectionChanged();
    refresh();
}

// An empty or unknown channel_ falls back to the first channel, so the result is null only when
// the adjustment has no curve at all. The pointer leads into channels_, which is filled in the
// constructor and not changed afterwards.
const v1::Parameter* CurvesPanel::selectedChannel() const {
    if (channels_.empty()) return nullptr;
    const std::string wanted = channel_.toStdString();
    for (const v1::Parameter& parameter : channels_)
        if (parameter.id() == wanted) return &parameter;
    return &channels_.front();
}

std::optional<QColor> CurvesPanel::strokeColor(const std::string& parameter) {
    if (parameter == "red") return QColor(224, 71, 60);
    if (parameter == "green") return QColor(63, 184, 107);
    if (parameter == "blue") return QColor(61, 123, 224);
    return std::nullopt;
}

// Takes the plain number from the message, so a value without a case of its own is still drawn, as
// a monotone spline. This is for display only; setPoints writes back the stored value.
style::CurveInterpolation CurvesPanel::shownInterpolation(int wire) {
    switch (wire) {
        case v1::CURVE_INTERPOLATION_CUBIC_SPLINE:
            return style::CurveInterpolation::cubicSpline;
        case v1::CURVE_INTERPOLATION_HERMITE_SPLINE:
            return style::CurveInterpolation::hermiteSpline;
        default:
            return style::CurveInterpolation::monotoneSpline;
    }
}

// The model's value wins, and the parameter's default stands in only when the model has none. A
// value that is there but holds no curve reads as an empty curve, not as the default.
v1::CurveValue CurvesPanel::shownCurve() const {
    const v1::Parameter* selected = selectedChannel();
    if (!selected || !model_) return {};
    const std::optional<v1::ParameterValue> value = model_->value(adjustment_.id(), selected->id());
    if (value) return value->has_curve() ? value->curve() : v1::CurveValue();
    return selected->curve().default_value();
}

// Sends the whole curve on each change, not just the point that moved. Only x and y are sent; the
// identities of the points stay in the editor, which is why refresh takes care to keep them.
void CurvesPanel::setPoints(const std::vector<style::CurvePoint>& points,
                            style::ChangePhase phase) {
    const v1::Parameter* selected = selectedChannel();
    if (!selected || !model_) return;
    v1::ParameterValue value;
    v1::CurveValue* curve = value.mutable_curve();
    for (const style::CurvePoint& point : points) {
        v1::CurvePoint* wire = curve->add_points();
        wire->set_x(point.x);
        wire->set_y(point.y);
    }
    // Kept as read, so an unspecified or unnamed interpolation stays so.
    curve->set_interpolation(shownCurve().interpolation());
    model_->setParameter(adjustment_.id(), selected->id(), std::move(value), phase);
}

void CurvesPanel::refresh() {
    if (!editor_ || !model_) return;
    const v1::Parameter* selected = selectedChannel();
    const v1::CurveValue curve = shownCurve();
    // The editor keys points by identity; a list that reads the same keeps
    // the identities it has, a changed one gets new ones.
    const design::CurveEditor::Points& current = editor_->points();
    // The count is compared first, which also keeps the index below in range. When the model
    // returns the very points the editor holds, the list is left alone and a point being dragged
    // stays the same point.
    bool same = int(current.size()) == curve.points_size();
    for (int i = 0; same && i < curve.points_size(); ++i)
        same = current[std::size_t(i)].x == curve.points(i).x() &&
               current[std::size_t(i)].y == curve.points(i).y();
    if (!same) {
        design::CurveEditor::Points points;
        points.reserve(std::size_t(curve.points_size()));
        for (const v1::CurvePoint& point : curve.points())
            points.emplace_back(QUuid::createUuid(), point.x(), point.y());
        editor_->setPoints(std::move(points));
    }
    editor_->setInterpolation(shownInterpolation(int(curve.interpolation())));
    editor_->setBackground(model_->renderViewport().curveHistogram());
    // selected is not null here: the editor is made only when there is a channel, and then
    // selectedChannel always finds one.
    editor_->setStroke(strokeColor(selected->id()));
}

}  // namespace palomir::develop
