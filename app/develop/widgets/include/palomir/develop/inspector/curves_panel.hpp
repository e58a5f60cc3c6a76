#pragma once

// The body of a tone-curve adjustment's block: a channel control over the
// adjustment's curve parameters (from two of them on), the curve editor of
// the selected channel over the develop model's curve histogram, and the
// generic rows of every other parameter. The selected channel is the panel's
// only state; the curve is read again from the develop model whenever its
// document, its drafts or its histogram change, and every edit writes the
// channel's whole point list with the editor's phase. GUI thread.

#include <QColor>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/develop/parts/custom_panel.hpp"
#include "palomir/style/change_phase.hpp"
#include "palomir/style/curve_geometry.hpp"
#include "palomir/style/curve_point.hpp"
#include "palomir/v1/document.pb.h"

namespace palomir::design {
class CurveEditor;
class SegmentedControl;
}  // namespace palomir::design

namespace palomir::style {
class FrameTicker;
}

namespace palomir::develop {

class CurvesPanel final : public CustomPanel {
    Q_OBJECT
  public:
    static constexpr double kSpacing = 6;
    static constexpr double kEditorHeight = 200;

    // `ticker` moves the channel control's thumb; without one the panel keeps
    // its own.
    CurvesPanel(DevelopModel& model, const v1::Adjustment& adjustment, QWidget* parent = nullptr,
                style::FrameTicker* ticker = nullptr);
    ~CurvesPanel() override;

    // The curve parameters of the definition, in its order.
    const std::vector<v1::Parameter>& channels() const { return channels_; }
    // The stored channel id; empty until the user picks one.
    const QString& channel() const { return channel_; }
    void setChannel(const QString& channel);
    // The first channel whose id is `channel`, else the first; none without
    // channels.
    const v1::Parameter* selectedChannel() const;

    // The stroke for a channel's parameter id: red, green and blue by exact
    // id, none (the editor's own) for any other.
    static std::optional<QColor> strokeColor(const std::string& parameter);
    // The editor's interpolation for a wire value, an unnamed number included.
    static style::CurveInterpolation shownInterpolation(int wire);

    // The curve of the selected channel as read from the model: a curve value
    // as it is, another kind as an empty curve, no value as the schema default.
    v1::CurveValue shownCurve() const;
    // The editor's change: writes the whole list as the selected channel's
    // curve, with the interpolation of the curve shown.
    void setPoints(const std::vector<style::CurvePoint>& points, style::ChangePhase phase);

    design::SegmentedControl* channelControl() const { return segments_; }
    design::CurveEditor* editor() const { return editor_; }

  private:
    void refresh();

    QPointer<DevelopModel> model_;
    v1::Adjustment adjustment_;
    std::vector<v1::Parameter> channels_;
    QString channel_;
    std::unique_ptr<client::Clock> ownClock_;
    std::unique_ptr<style::FrameTicker> ownTicker_;
    design::SegmentedControl* segments_ = nullptr;
    design::CurveEditor* editor_ = nullptr;
};

}  // namespace palomir::develop
