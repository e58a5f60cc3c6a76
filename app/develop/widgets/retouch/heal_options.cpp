/*
 * Builds the strip of heal controls: a mode picker, a size slider and a feather slider in one row
 * on a glass panel. An edit goes from a control through a callback into the model's spot editing,
 * and the spotsChanged signal brings values back through refresh(). The callbacks hold a guarded
 * pointer to the model and do nothing once it is gone. Each resize centres the panel again and
 * masks out the rest of the widget.
 */
#include "palomir/develop/retouch/heal_options.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <vector>

#include "palomir/design/glass.hpp"
#include "palomir/design/parameter_slider.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/retouch/spot_mode.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

using style::ChangePhase;
using style::ClosedRange;
using style::SliderScale;

namespace {

constexpr int kSideInset = 10;
constexpr int kOptionSpacing = 6;
constexpr int kSeparatorPadding = 4;
constexpr int kSeparatorHeight = 14;

// A one-point rule in the theme's strong hairline, with room on either side.
class Separator final : public QWidget {
  public:
    explicit Separator(QWidget* parent) : QWidget(parent) {
        follower_.follow(this, [this] { update(); });
        // The rule plus its padding: 2 * 4 + 1 = 9 wide, with the rule itself filling x from 4 to
        // 5.
        setFixedSize(2 * kSeparatorPadding + 1, kSeparatorHeight);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The colour is looked up at each paint and not stored, so update() is enough to pick up a
        // new theme.
        painter.fillRect(QRectF(kSeparatorPadding, 0, 1, kSeparatorHeight),
                         style::ViewContext::themeOf(this).strongHairline());
    }

  private:
    design::ContextFollower follower_;
};

}  // namespace

SliderScale HealOptions::sizeScale() {
    return SliderScale(ClosedRange(4, 200), ClosedRange(4, 200), 30, 1, SliderScale::Unit::none,
                       SliderScale::Spacing::linear);
}

SliderScale HealOptions::featherScale() {
    return SliderScale(ClosedRange(0, 100), ClosedRange(0, 100), 50, 1, SliderScale::Unit::percent,
                       SliderScale::Spacing::linear);
}

HealOptions::HealOptions(DevelopModel& model, style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent), model_(&model) {
    setObjectName(QStringLiteral("healOptions"));
    // An explicit hide keeps the strip from appearing together with its parent.
    hide();
    // Created without a parent, then handed to the glass panel below; place() reaches it again as
    // the panel's content.
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("healOptionsRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(kSideInset, 0, kSideInset, 0);
    layout->setSpacing(kOptionSpacing);

    const QPointer<DevelopModel> weak(&model);
    std::vector<design::SegmentOption> options;
    options.reserve(std::size(allSpotModes));
    for (const SpotMode mode : allSpotModes)
        options.push_back(
            {spotModeID(mode), spotModeTitle(mode).resolved(), spotModeHelp(mode).resolved()});
    // The picker works with string IDs and holds no mode of its own here: one closure reads the
    // mode from the model, the other writes it. An ID that matches no mode changes nothing.
    modes_ = new design::SegmentedControl(
        std::move(options),
        [weak] { return weak ? spotModeID(spotMode(weak->spotEditing().spotMode())) : QString(); },
        [weak](const QString& id) {
            if (!weak) return;
            for (const SpotMode mode : allSpotModes) {
                // The model tells its observers only of a new mode.
                if (spotModeID(mode) == id) weak->spotEditing().setSpotMode(retouchMode(mode));
            }
        },
        false, ticker, row);
    modes_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(modes_, 0, Qt::AlignVCenter);
    layout->addWidget(new Separator(row), 0, Qt::AlignVCenter);

    // Each change writes its value, and the ring previews it while the edit lasts.
    const auto write = [weak](void (SpotEditing::*set)(double)) {
        // The setter comes in as a member pointer, so both sliders share this callback. The value
        // is stored before the preview is asked for, so the ring is drawn with the new size or
        // feather.
        return [weak, set](double value, ChangePhase phase) {
            if (!weak) return;
            (weak->spotEditing().*set)(value);
            weak->maskEditing().previewBrush(phase);
        };
    };
    size_ = new design::ParameterSlider(developText(QStringLiteral("develop.heal.size")),
                                        sizeScale(), model.spotEditing().spotSize(), 40,
                                        write(&SpotEditing::setSpotSize), row);
    size_->setFixedWidth(kSizeWidth);
    layout->addWidget(size_, 0, Qt::AlignVCenter);
    layout->addWidget(new Separator(row), 0, Qt::AlignVCenter);
    feather_ = new design::ParameterSlider(developText(QStringLiteral("develop.heal.feather")),
                                           featherScale(), model.spotEditing().spotFeather(), 56,
                                           write(&SpotEditing::setSpotFeather), row);
    feather_->setFixedWidth(kFeatherWidth);
    layout->addWidget(feather_, 0, Qt::AlignVCenter);

    panel_ = design::overPhotoGlass(row, style::roundedRectShape(14), true, this);
    panel_->setObjectName(QStringLiteral("healOptionsPanel"));

    connect(&model.spotEditing(), &SpotEditing::spotsChanged, this, &HealOptions::refresh);
    // The signal reports later changes, so the first state is fetched by hand.
    refresh();
}

void HealOptions::refresh() {
    if (!model_) return;
    modes_->selectionChanged();
    size_->setValue(model_->spotEditing().spotSize());
    feather_->setValue(model_->spotEditing().spotFeather());
}

// Centres the panel at the row's preferred width, or at the widget's width if that is smaller.
// With a preferred width of 420, a widget 600 wide puts the panel at x = 90; one 300 wide gives a
// panel of 300 at x = 0.
void HealOptions::place() {
    QWidget* row = panel_->content();
    const int width = std::min(row->sizeHint().width(), std::max(0, this->width()));
    const QRect panelRect((this->width() - width) / 2, (height() - kHeight) / 2, width, kHeight);
    panel_->setGeometry(panelRect);
    // Only the glass takes the pointer; beside it the photo takes it.
    setMask(QRegion(panelRect));
}

void HealOptions::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

}  // namespace palomir::develop
