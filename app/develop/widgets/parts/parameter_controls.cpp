/*
 * Builds the rows that edit an adjustment's parameters, a slider for a number and a pop-up with an
 * optional note for an enumeration, and keeps them in step with a DevelopModel. An edit goes out
 * through setParameter(), and the model's signals bring the values back into the widgets. Values
 * and visibility are refreshed apart: drafts move values, while visibility follows the committed
 * state. Parameters of another kind get no row.
 */
#include "palomir/develop/parts/parameter_controls.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "palomir/client/backend_texts.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/parameter_slider.hpp"
#include "palomir/design/pop_up_button.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/parameter_visibility.hpp"
#include "palomir/develop/schema_slider_scale.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

namespace {

QString shown(const client::LocalizedText& text) { return client::Strings::launch().text(text); }

QString valueTitle(const v1::EnumerationValue& value) {
    return shown(client::BackendText::resource(QString::fromStdString(value.label_key())));
}

// The result points into the vector passed in, so it holds only while that vector stays unchanged.
// An id that matches no value, such as an empty selection, gives null.
const v1::EnumerationValue* selected(const std::vector<v1::EnumerationValue>& values,
                                     const QString& id) {
    for (const v1::EnumerationValue& value : values)
        if (QString::fromStdString(value.id()) == id) return &value;
    return nullptr;
}

constexpr double kHourglassPoints = 9.5;
constexpr double kNoteSpacing = 5;
constexpr double kNoteBottom = 6;

// The note's hourglass in the fixed accent yellow, with its accent edge.
class Hourglass final : public QWidget {
  public:
    explicit Hourglass(QWidget* parent) : QWidget(parent) {
        // The glyph starts 2 below the top, which is why the height gets 2 more: ceil(9.5) gives
        // 10 wide and 12 high, and the glyph ends at 11.5.
        setFixedSize(int(std::ceil(kHourglassPoints)), int(std::ceil(kHourglassPoints)) + 2);
        setProperty("symbol", style::symbol("hourglass"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const style::Theme theme = style::ViewContext::themeOf(this);
        const QRectF glyph(0, 2, kHourglassPoints, kHourglassPoints);
        QPainter painter(this);
        if (!theme.marksOnLightGround()) {
            style::SymbolCatalog::paint(painter, style::symbol("hourglass"), glyph,
                                        style::Theme::accent());
            return;
        }
        const double ratio = devicePixelRatioF();
        // The layer is sized in device pixels and then told its ratio, so that painting still uses
        // the widget's coordinates. At a ratio of 1.5 the 10 by 12 widget gets a layer of 15 by 18
        // pixels.
        QImage layer((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        layer.setDevicePixelRatio(ratio);
        {
            // This painter must end before the layer is read below, hence the block around it.
            QPainter onLayer(&layer);
            style::SymbolCatalog::paint(onLayer, style::symbol("hourglass"), glyph,
                                        style::Theme::accent());
        }
        style::paintAccentEdge(painter, layer, QPointF(0, 0), theme, true);
    }
};

}  // namespace

// --- ChoiceRow -------------------------------------------------------------------

ChoiceRow::ChoiceRow(const client::LocalizedText& label, std::vector<v1::EnumerationValue> values,
                     QString selection, OnChoose onChoose, double labelWidth, double spacing,
                     QWidget* parent)
    : QWidget(parent),
      values_(std::move(values)),
      selection_(std::move(selection)),
      onChoose_(std::move(onChoose)),
      labelWidth_(labelWidth),
      spacing_(spacing) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* row = new QWidget(this);
    row->setFixedHeight(int(kRowHeight));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(int(spacing_));
    auto* title = new design::ElidedLabel(
        shown(label), style::Typography::body(),
        [](const style::Theme& theme) { return theme.ink(); }, row, Qt::ElideRight);
    title->setFixedWidth(int(labelWidth_));
    line->addWidget(title);
    design::PopUpSection section;
    // Each item carries the enumeration value's own id, so the id the menu reports can go to
    // onChoose_ without a lookup.
    for (const v1::EnumerationValue& value : values_)
        section.items.push_back({QString::fromStdString(value.id()), valueTitle(value)});
    menu_ = new design::PopUpButton(
        {section}, selection_,
        [this](const QString& id) {
            // A pick is only passed on. selection_ and the note change when the owner answers with
            // setSelection().
            if (onChoose_) onChoose_(id);
        },
        row);
    menu_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    menu_->setFixedHeight(int(kMenuHeight));
    line->addWidget(menu_, 1);
    column->addWidget(row);

    note_ = new QWidget(this);
    auto* noteLine = new QHBoxLayout(note_);
    noteLine->setContentsMargins(int(noteIndent()), 0, 0, int(kNoteBottom));
    noteLine->setSpacing(int(kNoteSpacing));
    noteLine->addWidget(new Hourglass(note_), 0, Qt::AlignTop);
    noteLabel_ = new design::TextLabel(
        QString(), style::Typography::font(10.5, QFont::Normal),
        [](const style::Theme& theme) { return theme.secondaryInk(); }, true, note_);
    noteLine->addWidget(noteLabel_, 1);
    column->addWidget(note_);
    // Last, because refresh() writes to the menu, the note and its label, which must all exist by
    // now.
    refresh();
}

void ChoiceRow::setSelection(const QString& id) {
    if (id == selection_) return;
    selection_ = id;
    refresh();
}

// There are two ways to get no note: the selection matches none of the values, or the selected
// value carries none.
std::optional<QString> ChoiceRow::noteText() const {
    const v1::EnumerationValue* value = selected(values_, selection_);
    if (!value) return std::nullopt;
    const std::optional<client::LocalizedText> note = client::note(*value);
    if (!note) return std::nullopt;
    return shown(*note);
}

// isVisibleTo() asks whether the note would show if this row did, so the answer also holds while
// the row or its window is still hidden.
QWidget* ChoiceRow::noteLine() const { return note_->isVisibleTo(this) ? note_ : nullptr; }

void ChoiceRow::refresh() {
    menu_->setSelection(selection_);
    const std::optional<QString> note = noteText();
    noteLabel_->setText(note.value_or(QString()));
    // A hidden note takes no room in the column, so the row shrinks to its menu line.
    note_->setVisible(note.has_value());
}

// --- ParameterControls -----------------------------------------------------------

ParameterControls::ParameterControls(DevelopModel& model, std::string adjustment,
                                     std::vector<v1::Parameter> parameters, bool showsAll,
                                     QWidget* parent)
    : QWidget(parent),
      model_(&model),
      adjustment_(std::move(adjustment)),
      parameters_(std::move(parameters)),
      showsAll_(showsAll) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (std::size_t index = 0; index < parameters_.size(); ++index) {
        const v1::Parameter& parameter = parameters_[index];
        // The index is kept because skipped parameters make rows_ shorter than parameters_. If the
        // second of three parameters is of another kind, rows_[1] has index 2.
        Row row{parameter.id(), index};
        const QString help = shown(
            client::BackendText::resource(QString::fromStdString(parameter.description_key())));
        const std::string id = parameter.id();
        if (parameter.has_number()) {
            row.slider = new design::ParameterSlider(
                client::label(parameter), sliderScale(parameter.number()), 0, kParameterLabelWidth,
                [this, id](double value, style::ChangePhase phase) {
                    if (model_) model_->setParameter(adjustment_, id, value, phase);
                },
                this);
            row.widget = row.slider;
        } else if (parameter.has_enumeration()) {
            const auto& values = parameter.enumeration().values();
            // The choice starts with an empty selection; refreshValues() at the end of this
            // constructor fills it in.
            row.choice = new ChoiceRow(
                client::label(parameter),
                std::vector<v1::EnumerationValue>(values.begin(), values.end()), QString(),
                [this, id](const QString& choice) {
                    if (!model_) return;
                    v1::ParameterValue value;
                    value.set_enumeration(choice.toStdString());
                    // A pick is complete at once and goes out as ended, while a slider passes on
                    // the phase of its drag.
                    model_->setParameter(adjustment_, id, value, style::ChangePhase::ended);
                },
                kParameterLabelWidth, kChoiceSpacing, this);
            row.widget = row.choice;
        } else {
            // Leaving here keeps row.widget set for all entries of rows_, which the code that
            // walks them relies on without a test.
            continue;
        }
        row.widget->setToolTip(help.toHtmlEscaped());
        row.widget->setObjectName(QString::fromStdString(id));
        column->addWidget(row.widget);
        rows_.push_back(row);
    }
    connect(&model, &DevelopModel::documentChanged, this, [this] {
        refreshVisibility();
        refreshValues();
    });
    // A draft refreshes values only. Visibility depends on the committed state, which a draft does
    // not change.
    connect(&model.liveDrafts(), &LiveDrafts::draftChanged, this,
            &ParameterControls::refreshValues);
    refreshVisibility();
    refreshValues();
}

// Brings the model's values into the widgets. A slider shows 0.0 when the value is missing or is
// not a number. A choice falls back to the schema's default when there is no value, and to an
// empty selection when the value is of another kind.
void ParameterControls::refreshValues() {
    if (!model_) return;
    for (const Row& row : rows_) {
        const std::optional<v1::ParameterValue> value = model_->value(adjustment_, row.parameter);
        if (row.slider) {
            row.slider->setValue(value && value->has_number() ? value->number() : 0.0);
        } else if (row.choice) {
            const v1::Parameter* parameter = &parameters_[row.index];
            QString selection;
            if (!value) {
                selection = QString::fromStdString(parameter->enumeration().default_value());
            } else if (value->has_enumeration()) {
                selection = QString::fromStdString(value->enumeration());
            }
            row.choice->setSelection(selection);
        }
    }
}

void ParameterControls::refreshVisibility() {
    if (!model_) return;
    // The committed state decides, never a draft.
    const std::optional<v1::AdjustmentState> state = model_->adjustmentState(adjustment_);
    // The pointer leads into state, which must therefore live until the loop ends. Null tells
    // isVisible() that the adjustment has no state yet.
    const ParameterValues* values = state ? &state->parameters() : nullptr;
    for (const Row& row : rows_) {
        const bool visible = showsAll_ || develop::isVisible(parameters_[row.index], values);
        row.widget->setVisible(visible);
    }
}

// The ids come in schema order. The visibility test is relative to this widget, so the list is
// right even before the controls are on screen.
std::vector<std::string> ParameterControls::shownParameters() const {
    std::vector<std::string> ids;
    for (const Row& row : rows_)
        if (row.widget->isVisibleTo(this)) ids.push_back(row.parameter);
    return ids;
}

// Null means either that no row has this id or that its row is a choice; choice() below mirrors
// this for sliders.
design::ParameterSlider* ParameterControls::slider(const std::string& parameter) const {
    for (const Row& row : rows_)
        if (row.parameter == parameter) return row.slider;
    return nullptr;
}

ChoiceRow* ParameterControls::choice(const std::string& parameter) const {
    for (const Row& row : rows_)
        if (row.parameter == parameter) return row.choice;
    return nullptr;
}

}  // namespace palomir::develop
