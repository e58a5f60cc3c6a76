/*
 * Builds one row for one part of a mask: a header with a painted glyph, title and three buttons,
 * and below it the controls that suit the kind of part. The constructor creates the controls once
 * and fills them through setPart, which copies the part and calls showValues. Edits go the other
 * way: a slider or toggle hands a small function to change, which asks the model to run it on the
 * part at this row's position, while the copy held here stays as it was until the next setPart. A
 * change signal from the model repeats showValues on that copy.
 */
#include "palomir/develop/masks/part_row.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "palomir/client/strings.hpp"
#include "palomir/design/parameter_slider.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/mask_values.hpp"
#include "palomir/develop/parts/symbol_button.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using style::ChangePhase;
using style::ClosedRange;
using style::SliderScale;

namespace {

constexpr double kRadius = 7;
// Multiplies the alpha the theme fill already has: a fill of alpha 0.2 is painted at 0.07 while
// the row is not selected.
constexpr double kUnselectedFill = 0.35;
constexpr double kGlyphFrame = 16;
constexpr double kGlyphPoints = 10;
// Equals kGlyphFrame plus the gap of 6 that the header's paintEvent adds, so lines below the
// header start at 22, right under the title. Change the two together.
constexpr int kLineIndent = 22;

QColor accentYellow() { return QColor(242, 207, 29); }

QFont smallFont() { return style::Typography::font(10.5, QFont::Normal); }

// Every mode other than subtract reads as adding, so the mode button turns such a part into a
// subtracting one on its next press.
bool subtracting(const v1::SelectionPart& part) {
    return int(part.mode()) == v1::SELECTION_MODE_SUBTRACT;
}

// A stored scale of 0 reads as 1.
double shownScale(const v1::ImageMask& mask) { return mask.scale() == 0 ? 1.0 : mask.scale(); }

// A text in a theme ink that follows the window's theme.
class InkLabel final : public QLabel {
  public:
    InkLabel(const QFont& font, design::InkRole ink, QWidget* parent)
        : QLabel(parent), ink_(std::move(ink)) {
        // The ink is kept as a function of the theme, not as a color, so each run of this callback
        // works the color out afresh.
        follower_.follow(this, [this] {
            QPalette palette = this->palette();
            palette.setColor(QPalette::WindowText, ink_(style::ViewContext::themeOf(this)));
            setPalette(palette);
        });
        setFont(font);
        // Names and counts are data, never markup.
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
    }

  private:
    // Declared before follower_, so it is built first and destroyed last, and the callback that
    // reads it does not outlast it.
    design::InkRole ink_;
    design::ContextFollower follower_;
};

// A text button in the link look.
class LinkButton final : public QAbstractButton {
  public:
    LinkButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
        follower_.follow(this, [this] { update(); });
        setText(text);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        // Measures with the same font paintEvent draws with. The width is rounded up and given 2
        // more, so a text 41.3 wide asks for 44 and is not clipped by a fraction of a pixel.
        const QFontMetricsF metrics(style::Typography::body());
        return {int(std::ceil(metrics.horizontalAdvance(text()))) + 2,
                int(std::ceil(metrics.height()))};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(style::Typography::body());
        painter.setPen(style::ViewContext::themeOf(this).accentInk());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

  private:
    design::ContextFollower follower_;
};

// The header: the kind's glyph and title painted, the buttons as children,
// and a click anywhere else selecting the part.
class PartHeader final : public QWidget {
  public:
    PartHeader(PartRow* row, std::function<void()> select)
        : QWidget(row), row_(row), select_(std::move(select)) {
        setFixedHeight(PartRow::kHeaderHeight);
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Notes whether the left button started the press. Accepting the event makes this widget
        // the one that gets the release and keeps the press from passing on to the row behind it.
        pressed_ = event->button() == Qt::LeftButton;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A click needs a left press that began here and a left release still inside the header,
        // so dragging out before letting go cancels it.
        const bool click = pressed_ && event->button() == Qt::LeftButton &&
                           rect().contains(event->position().toPoint());
        pressed_ = false;
        // Runs last, after pressed_ is reset, so no member is touched once the callback has had
        // its chance to change the model and the rows.
        if (click && select_) select_();
    }
    void paintEvent(QPaintEvent*) override {
        const style::Theme theme = style::ViewContext::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Centers the glyph in its frame: (16 - 10) / 2 leaves 3 on each side, so it covers 3 to
        // 13 across.
        const QRectF glyph((kGlyphFrame - kGlyphPoints) / 2, (height() - kGlyphPoints) / 2,
                           kGlyphPoints, kGlyphPoints);
        style::SymbolCatalog::paint(painter, row_->glyph(), glyph, theme.ink());
        double right = width();
        // The title may run up to the leftmost visible button. Reading the children's real
        // positions keeps this right when a button is hidden or resized, with no width repeated
        // here.
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isVisible()) right = std::min(right, double(child->geometry().left()));
        }
        const double left = kGlyphFrame + 6;
        // With the first button at 140, the box runs from 22 to 134 and is 112 wide. In a very
        // narrow header the difference would turn negative, so it is held at 0.
        const QRectF box(left, 0, std::max(0.0, right - 6 - left), height());
        painter.setFont(style::Typography::body());
        painter.setPen(row_->isSelected() ? theme.primaryInk() : theme.ink());
        const QFontMetricsF metrics(style::Typography::body());
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         metrics.elidedText(row_->title(), Qt::ElideRight, box.width()));
    }

  private:
    PartRow* row_;
    std::function<void()> select_;
    bool pressed_ = false;
};

}  // namespace

// Chooses the group of controls from whichever kind the part has set. A part with no kind set, or
// one without controls of its own, gets none and shows as a bare header.
PartControls partControls(const v1::SelectionPart& part) {
    switch (part.kind_case()) {
        case v1::SelectionPart::kLuminanceRange:
            return PartControls::luminance;
        case v1::SelectionPart::kRadialGradient:
            return PartControls::radial;
        case v1::SelectionPart::kColorRange:
            return PartControls::colorRange;
        case v1::SelectionPart::kImageMask:
            return PartControls::picture;
        case v1::SelectionPart::kAiSelection: {
            // Single instances can be picked for the subject and person tasks alone; the other
            // tasks get no extra line.
            const int task = int(part.ai_selection().task());
            if (task == v1::AI_SELECTION_TASK_SUBJECT || task == v1::AI_SELECTION_TASK_PERSON)
                return PartControls::instances;
            return PartControls::none;
        }
        default:
            return PartControls::none;
    }
}

// Shared by the low, high and falloff sliders of a luminance range and by the feather of a radial
// gradient, so a change here reaches all four.
SliderScale luminanceScale() {
    return SliderScale(ClosedRange(0, 100), ClosedRange(0, 100), 0, 0.5, SliderScale::Unit::percent,
                       SliderScale::Spacing::linear);
}
// Starts at 1, matching the floor that the slider's edit applies before it stores a value.
SliderScale colorRangeScale() {
    return SliderScale(ClosedRange(1, 100), ClosedRange(1, 100), 25, 1, SliderScale::Unit::percent,
                       SliderScale::Spacing::linear);
}
// Logarithmic spacing gives equal ratios equal travel, so 4 lies midway between 1 and 16. Such a
// scale cannot hold 0, which is one reason shownScale turns a stored 0 into 1 first.
SliderScale pictureScaleScale() {
    return SliderScale(ClosedRange(1, 16), ClosedRange(1, 16), 1, 0.01, SliderScale::Unit::none,
                       SliderScale::Spacing::logarithmic);
}
SliderScale pictureRotationScale() {
    return SliderScale(ClosedRange(-180, 180), ClosedRange(-360, 360), 0, 0.1,
                       SliderScale::Unit::degrees, SliderScale::Spacing::linear);
}

// --- SampleSwatch --------------------------------------------------------------

SampleSwatch::SampleSwatch(QColor color, QWidget* parent) : QAbstractButton(parent), color_(color) {
    follower_.follow(this, [this] { update(); });
    setFixedSize(kSide, kSide);
    setFocusPolicy(Qt::NoFocus);
}

void SampleSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before the fill and the outline so that both fade. Swatches are disabled when they are
    // the last one left.
    if (!isEnabled()) painter.setOpacity(0.5);
    // Half a pixel inward on each side puts the 1 wide outline on pixel centers, where it stays
    // sharp and inside the widget.
    const QRectF square = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = style::continuousRoundedRect(square, 3);
    painter.fillPath(shape, color_);
    painter.setPen(QPen(style::ViewContext::themeOf(this).strongHairline(), 1));
    painter.drawPath(shape);
}

// --- PartRow -------------------------------------------------------------------

PartRow::PartRow(DevelopModel& model, const v1::LocalAdjustment& mask, int index,
                 const v1::SelectionPart& part, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      maskID_(mask.id()),
      index_(index),
      part_(part),
      controls_(partControls(part)) {
    follower_.follow(this, [this] { update(); });
    setObjectName(QStringLiteral("PartRow"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(6, 1, 6, 1);
    column_->setSpacing(2);

    // The callback holds a guarded pointer and a copy of the index, not the row, and does nothing
    // once the model is gone.
    const QPointer<DevelopModel> weak(&model);
    header_ = new PartHeader(this, [weak, index] {
        if (weak) weak->maskEditing().selectPart(index);
    });
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(6);
    // The stretch pushes the buttons to the right edge and leaves the room where the header paints
    // its glyph and title.
    headerRow->addStretch(1);
    const auto ink = [](const style::Theme& theme) { return theme.ink(); };
    const auto secondary = [](const style::Theme& theme) { return theme.secondaryInk(); };
    mode_ = new SymbolButton(style::symbol("plus.circle"), 11, ink, QString(), header_);
    invert_ = new SymbolButton(style::symbol("circle.righthalf.filled"), 11, secondary,
                               developWord("develop.mask.invertPart"), header_);
    remove_ = new SymbolButton(style::symbol("xmark"), 9, secondary,
                               developWord("develop.mask.removePart"), header_);
    headerRow->addWidget(mode_);
    headerRow->addWidget(invert_);
    headerRow->addWidget(remove_);
    column_->addWidget(header_);
    // The edit flips the mode of the part the model passes in, not of part_, so the result follows
    // what the model holds at that moment. A click is a finished change, hence the ended phase.
    connect(mode_, &QAbstractButton::clicked, this, [this] {
        change(ChangePhase::ended, [](v1::SelectionPart& shown) {
            shown.set_mode(subtracting(shown) ? v1::SELECTION_MODE_ADD
                                              : v1::SELECTION_MODE_SUBTRACT);
        });
    });
    connect(invert_, &QAbstractButton::clicked, this, [this] {
        change(ChangePhase::ended,
               [](v1::SelectionPart& shown) { shown.set_invert(!shown.invert()); });
    });
    connect(remove_, &QAbstractButton::clicked, this, [this] { removePart(); });

    // The order of the addSlider calls is a contract: showValues addresses the sliders by
    // position, so adding or moving one here needs the same change there.
    switch (controls_) {
        case PartControls::luminance:
            // The bounds are held against the other bound as last shown.
            addSlider("develop.mask.range.low", luminanceScale(),
                      [this](v1::SelectionPart& shown, double value) {
                          // Keeps low from passing high: with high at 60, dragging low to 80
                          // stores 60. The high slider does the reverse with max, so the two can
                          // meet but not cross.
                          shown.mutable_luminance_range()->set_low(
                              std::min(value, part_.luminance_range().high()));
                      });
            addSlider("develop.mask.range.high", luminanceScale(),
                      [this](v1::SelectionPart& shown, double value) {
                          shown.mutable_luminance_range()->set_high(
                              std::max(value, part_.luminance_range().low()));
                      });
            addSlider("develop.mask.range.falloff", luminanceScale(),
                      [](v1::SelectionPart& shown, double value) {
                          shown.mutable_luminance_range()->set_falloff(value);
                      });
            break;
        case PartControls::radial:
            addSlider("develop.mask.feather", luminanceScale(),
                      [](v1::SelectionPart& shown, double value) {
                          shown.mutable_radial_gradient()->set_feather(value);
                      });
            break;
        case PartControls::colorRange: {
            auto* line = new QWidget(this);
            line->setFixedHeight(24);
            samplesRow_ = new QHBoxLayout(line);
            samplesRow_->setContentsMargins(kLineIndent, 0, 0, 0);
            samplesRow_->setSpacing(4);
            // The swatches are inserted in front of this gap, the stretch and the hint, at
            // positions starting from 0.
            samplesRow_->addSpacing(4);
            samplesRow_->addStretch(1);
            auto* hint = new InkLabel(smallFont(), secondary, line);
            hint->setText(developWord("develop.mask.color.add"));
            samplesRow_->addWidget(hint);
            column_->addWidget(line);
            addSlider("develop.mask.color.range", colorRangeScale(),
                      [](v1::SelectionPart& shown, double value) {
                          shown.mutable_color_range()->set_range(std::max(value, 1.0));
                      });
            break;
        }
        case PartControls::instances: {
            auto* line = new QWidget(this);
            line->setFixedHeight(22);
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(kLineIndent, 0, 0, 0);
            row->setSpacing(6);
            instancesText_ = new InkLabel(smallFont(), secondary, line);
            row->addWidget(instancesText_);
            row->addStretch(1);
            clear_ = new LinkButton(developWord("develop.mask.instances.clear"), line);
            row->addWidget(clear_);
            connect(clear_, &QAbstractButton::clicked, this, [this] {
                change(ChangePhase::ended, [](v1::SelectionPart& shown) {
                    // Clear wipes every field of the selection, the task included, so the task is
                    // copied out first and put back. What remains is a selection with no picked
                    // instances, which the row shows as all of them.
                    const v1::AiSelectionTask task = shown.ai_selection().task();
                    v1::AiSelection* selection = shown.mutable_ai_selection();
                    selection->Clear();
                    selection->set_task(task);
                });
            });
            column_->addWidget(line);
            break;
        }
        case PartControls::picture: {
            pictureName_ = new InkLabel(style::Typography::body(), ink, this);
            pictureName_->setFixedHeight(20);
            pictureName_->setContentsMargins(kLineIndent, 0, 0, 0);
            column_->addWidget(pictureName_);
            addSlider("develop.mask.image.scale", pictureScaleScale(),
                      [](v1::SelectionPart& shown, double value) {
                          shown.mutable_image_mask()->set_scale(value);
                      });
            addSlider("develop.mask.image.rotation", pictureRotationScale(),
                      [](v1::SelectionPart& shown, double value) {
                          shown.mutable_image_mask()->set_rotation(value);
                      });
            break;
        }
        case PartControls::none:
            break;
    }
    // Having the row as context ends the connection when the row is destroyed, so the callback
    // cannot reach a deleted row.
    connect(&model.maskEditing(), &MaskEditing::masksChanged, this, [this] {
        // The selection and the mask pictures' names live in the model.
        showValues();
    });
    // Must come last, because showValues uses the buttons, sliders and labels made above.
    setPart(mask, part);
}

// A row whose model is gone counts as not selected. Both the fill and the title color are decided
// by this at paint time, so a change of selection needs nothing but a repaint.
bool PartRow::isSelected() const {
    return model_ && model_->maskEditing().selectedPartIndex() == index_;
}

void PartRow::addSlider(const char* key, SliderScale scale,
                        std::function<void(v1::SelectionPart&, double)> edit) {
    // Taken before the push, so it is the position that both the slider and its edit are about to
    // get. The two lists grow together, and this number is the link between them.
    const int slider = int(sliders_.size());
    auto* control = new design::ParameterSlider(
        developText(QString::fromLatin1(key)), scale, 0, kLabelWidth,
        [this, slider](double value, ChangePhase phase) { applySlider(slider, value, phase); },
        this);
    sliders_.push_back(control);
    edits_.push_back(std::move(edit));
    column_->addWidget(control);
}

void PartRow::applySlider(int slider, double value, ChangePhase phase) {
    // Also covers a slider that reports a value before its edit is stored: its number then equals
    // the size of the list, and the report is dropped.
    if (slider < 0 || slider >= int(edits_.size())) return;
    const auto& edit = edits_[std::size_t(slider)];
    // The function borrows edit and value by reference, so it is valid only while this call lasts.
    change(phase, [&](v1::SelectionPart& shown) { edit(shown, value); });
}

void PartRow::change(ChangePhase phase, const PartChange& edit) {
    // The model applies the change to the part at this position of the mask
    // it holds then, and to nothing when there is no such part.
    if (model_) model_->maskEditing().updatePart(maskID_, index_, phase, edit);
}

void PartRow::removePart() {
    if (!model_) return;
    // Removing the part can lead to this row being destroyed, so the index and the guarded model
    // pointer are copied to locals and no member is used after updateMask.
    const int index = index_;
    const QPointer<DevelopModel> model = model_;
    model->maskEditing().updateMask(maskID_, ChangePhase::ended,
                                    [index](v1::LocalAdjustment& shown) {
                                        // The position is checked against the list being edited,
                                        // so a stale index deletes nothing.
                                        auto* parts = shown.mutable_selection()->mutable_parts();
                                        if (index >= 0 && index < parts->size())
                                            parts->DeleteSubrange(index, 1);
                                    });
    // Later parts move down by one, so a kept index would point at another part: after part 1 is
    // removed, index 2 means what used to be part 3. Clearing the selection avoids that.
    if (model) model->maskEditing().setSelectedPartIndex(std::nullopt);
}

// Refreshes the row in place for a new state of the same part. The controls and the index were
// settled in the constructor, so the new part must need the same group of controls; another kind
// needs a new row.
void PartRow::setPart(const v1::LocalAdjustment& mask, const v1::SelectionPart& part) {
    maskID_ = mask.id();
    part_ = part;
    showValues();
}

void PartRow::buildSamples() {
    const int count = part_.color_range().samples_size();
    // Swatches are rebuilt only when their number changes. Otherwise the existing ones are
    // recolored below, and the position each click handler captured still fits.
    if (int(swatches_.size()) != count) {
        for (SampleSwatch* swatch : swatches_) {
            samplesRow_->removeWidget(swatch);
            swatch->hide();
            // Deletion waits for the event loop, so a rebuild reached from a swatch's own click
            // does not destroy it while its signal is still running. Hiding it first takes it off
            // the screen at once.
            swatch->deleteLater();
        }
        swatches_.clear();
        for (int i = 0; i < count; ++i) {
            auto* swatch = new SampleSwatch(QColor(), samplesRow_->parentWidget());
            swatch->setToolTip(developWord("develop.mask.color.remove").toHtmlEscaped());
            connect(swatch, &QAbstractButton::clicked, this, [this, i] {
                change(ChangePhase::ended, [i](v1::SelectionPart& shown) {
                    // A position the samples no longer reach removes nothing.
                    auto* samples = shown.mutable_color_range()->mutable_samples();
                    if (i >= 0 && i < samples->size()) samples->DeleteSubrange(i, 1);
                });
            });
            samplesRow_->insertWidget(i, swatch);
            swatches_.push_back(swatch);
        }
    }
    for (int i = 0; i < count; ++i) {
        const std::array<double, 3> rgb = swatch(part_.color_range().samples(i));
        // Runs for new and reused swatches alike; new ones were created without a valid color and
        // get theirs here.
        swatches_[std::size_t(i)]->setColor(
            QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2])));
        // The last sample cannot be removed.
        swatches_[std::size_t(i)]->setEnabled(count > 1);
    }
}

// Brings everything visible in line with part_, and takes the selection and picture names from the
// model. It changes no stored data, so it can be repeated freely.
void PartRow::showValues() {
    // A part whose kind is not recognized still gets a row, with a general title and a plain
    // circle.
    const std::optional<PartKind> kind = partKind(part_);
    title_ = kind ? develop::title(*kind).resolved() : developWord("develop.mask.kind.other");
    glyph_ = kind ? QString::fromStdString(symbolName(*kind)) : style::symbol("circle");
    const bool minus = subtracting(part_);
    mode_->setSymbol(minus ? style::symbol("minus.circle") : style::symbol("plus.circle"));
    mode_->setHelp(minus ? developWord("develop.mask.mode.subtract.help")
                         : developWord("develop.mask.mode.add.help"));
    invert_->setInk(
        part_.invert()
            ? design::InkRole([](const style::Theme&) { return accentYellow(); })
            : design::InkRole([](const style::Theme& theme) { return theme.secondaryInk(); }));
    invert_->setAccentEdge(part_.invert());
    switch (controls_) {
        case PartControls::luminance:
            sliders_[0]->setValue(part_.luminance_range().low());
            sliders_[1]->setValue(part_.luminance_range().high());
            sliders_[2]->setValue(part_.luminance_range().falloff());
            break;
        case PartControls::radial:
            sliders_[0]->setValue(part_.radial_gradient().feather());
            break;
        case PartControls::colorRange:
            buildSamples();
            sliders_[0]->setValue(part_.color_range().range());
            break;
        case PartControls::instances: {
            const int count = part_.ai_selection().instances_size();
            // No picked instance means the whole selection applies, so a count of 0 shows the text
            // for all and hides the clear button. With 2 picked, the count is put into the text as
            // a 64-bit number, as %lld expects.
            instancesText_->setText(
                count > 0 ? client::Strings::launch().format(
                                developText(QStringLiteral("develop.mask.instances.picked %lld")),
                                {std::int64_t(count)})
                          : developWord("develop.mask.instances.all"));
            clear_->setVisible(count > 0);
            break;
        }
        case PartControls::picture: {
            const std::string& id = part_.image_mask().image_id();
            // The id stands in as the name until a mask picture with the same id is found in the
            // model, so the label still tells pictures apart.
            QString name = QString::fromStdString(id);
            if (model_) {
                for (const v1::MaskImage& image : model_->maskEditing().maskImages()) {
                    if (image.image_id() != id) continue;
                    name = QString::fromStdString(image.name());
                    break;
                }
            }
            pictureName_->setText(name);
            sliders_[0]->setValue(shownScale(part_.image_mask()));
            sliders_[1]->setValue(part_.image_mask().rotation());
            break;
        }
        case PartControls::none:
            break;
    }
    // The header paints title_ and glyph_ itself, so it needs its own repaint request besides the
    // one for the row's fill.
    header_->update();
    update();
}

void PartRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = style::ViewContext::themeOf(this).controlFill();
    if (!isSelected()) fill.setAlphaF(fill.alphaF() * kUnselectedFill);
    painter.fillPath(style::continuousRoundedRect(QRectF(rect()), kRadius), fill);
}

}  // namespace palomir::develop
