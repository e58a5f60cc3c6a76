/*
 * Edits the watermark: none, a text or a picture, with its place, size, inset and opacity. All
 * rows are built once, and refresh shows those that fit the kind stored in the model. pickKind
 * creates, replaces or removes the watermark, while the other controls alter the existing one
 * through change. Every write goes to the model, and its settingsChanged brings refresh back to
 * the controls. A picture is chosen in a dialog that a coroutine waits for.
 */
#include "palomir/exporting/export_watermark_section.hpp"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "palomir/design/buttons.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/open_panel.hpp"
#include "palomir/design/parameter_slider.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/exporting/anchor_picker.hpp"
#include "palomir/exporting/choice_options.hpp"
#include "palomir/exporting/export_text.hpp"
#include "palomir/exporting/setting_row.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::exporting {

namespace v1 = palomir::v1;

namespace {

using Unit = style::SliderScale::Unit;
using Spacing = style::SliderScale::Spacing;

// No watermark is white; an unset colour or one whose red is 0 is black.
ToneChoice colorChoice(const std::optional<v1::Watermark>& watermark) {
    if (!watermark) return ToneChoice::white;
    // Only red is examined, which is enough for colours set here, since the colour control gives
    // all three channels the same value. Another colour is reduced to the two choices: a red of
    // 0.2 shows as white whatever green and blue are.
    if (!watermark->has_text_color() || watermark->text_color().red() == 0)
        return ToneChoice::black;
    return ToneChoice::white;
}

}  // namespace

// The extensions are written without a dot and passed to the open panel as its filter.
QStringList ExportWatermarkSection::pictureExtensions() {
    return {QStringLiteral("png"), QStringLiteral("tif"),  QStringLiteral("tiff"),
            QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("heic")};
}

style::SliderScale ExportWatermarkSection::sizeScale() {
    return style::SliderScale({1, 20}, {0.5, 50}, 4, 0.5, Unit::percent, Spacing::linear);
}
style::SliderScale ExportWatermarkSection::insetScale() {
    return style::SliderScale({0, 10}, {0, 25}, 3, 0.5, Unit::percent, Spacing::linear);
}
style::SliderScale ExportWatermarkSection::opacityScale() {
    return style::SliderScale({10, 100}, {1, 100}, 85, 1, Unit::percent, Spacing::linear);
}

// Edits a copy of the watermark and hands the whole of it back. Without a watermark nothing
// happens, so a slider or the text field cannot bring one into being; that is left to pickKind.
// The definition stands ahead of its uses and serves this file only.
template <typename F>
void ExportWatermarkSection::change(F edit) {
    if (!model_) return;
    std::optional<v1::Watermark> watermark = model_->watermark();
    if (!watermark) return;
    edit(*watermark);
    model_->setWatermark(watermark);
}

ExportWatermarkSection::ExportWatermarkSection(ExportModel& model, style::FrameTicker& ticker,
                                               QWidget* parent)
    : QWidget(parent), model_(&model) {
    setObjectName(QStringLiteral("exportWatermarkSection"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kRowSpacing);
    panel_ = new design::OpenPanel(this);

    kindRow_ = new SettingRow(exportText(QStringLiteral("export.watermark")), this);
    // The ids are the numbers of WatermarkChoice, both in the getter and in the callback. The
    // control asks the getter for its selection, so refresh has to call selectionChanged after a
    // change.
    kind_ = new design::SegmentedControl(
        optionsOf(kAllWatermarkChoices),
        [this] { return QString::number(int(watermarkChoice(model_->settings()))); },
        [this](const QString& id) { pickKind(WatermarkChoice(id.toInt())); }, false, ticker,
        kindRow_);
    kindRow_->addControl(kind_);
    kindRow_->addSpacer();
    stack->addWidget(kindRow_);

    pictureRow_ = new SettingRow(title(WatermarkChoice::picture), this);
    // The file name is made by showPictureName, before the spacer.
    pictureRow_->addSpacer();
    choose_ = new design::SecondaryButton(exportWord("export.choose"), pictureRow_);
    choose_->setObjectName(QStringLiteral("choosePicture"));
    connect(choose_, &QAbstractButton::clicked, this, &ExportWatermarkSection::choosePicture);
    pictureRow_->addControl(choose_);
    stack->addWidget(pictureRow_);

    textRow_ = new SettingRow(title(WatermarkChoice::text), this);
    text_ = new design::TextField(textRow_);
    text_->setObjectName(QStringLiteral("watermarkText"));
    text_->setFont(style::Typography::body());
    text_->setPlaceholderText(exportWord("export.watermark.placeholder"));
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // QLineEdit sends textEdited for the user's typing but not for setText, so the text that
    // refresh puts in is not written back to the model.
    connect(text_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        change([&](v1::Watermark& w) { w.set_text(typed.toStdString()); });
    });
    textRow_->addControl(text_);
    stack->addWidget(textRow_);

    colorRow_ = new SettingRow(exportText(QStringLiteral("export.watermark.color")), this);
    color_ = new design::SegmentedControl(
        optionsOf(kAllToneChoices),
        [this] { return QString::number(int(colorChoice(model_->watermark()))); },
        [this](const QString& id) {
            // White sets red, green and blue to 1.0 and black sets them to 0.0, which colorChoice
            // reads back from red alone.
            const double channel = ToneChoice(id.toInt()) == ToneChoice::white ? 1.0 : 0.0;
            change([&](v1::Watermark& w) {
                w.mutable_text_color()->set_red(channel);
                w.mutable_text_color()->set_green(channel);
                w.mutable_text_color()->set_blue(channel);
            });
        },
        false, ticker, colorRow_);
    colorRow_->addControl(color_);
    colorRow_->addSpacer();
    stack->addWidget(colorRow_);

    placeRow_ = new SettingRow(exportText(QStringLiteral("export.watermark.place")), this);
    anchor_ = new AnchorPicker(
        [this] {
            // Without a watermark the picker still needs an answer and gets the bottom right
            // corner; its row is hidden then.
            const std::optional<v1::Watermark> watermark = model_->watermark();
            return watermark ? watermark->anchor() : v1::WATERMARK_ANCHOR_BOTTOM_RIGHT;
        },
        [this](v1::WatermarkAnchor anchor) {
            change([&](v1::Watermark& w) { w.set_anchor(anchor); });
        },
        ticker, placeRow_);
    placeRow_->addControl(anchor_);
    placeRow_->addSpacer();
    stack->addWidget(placeRow_);

    // Builds one slider and appends it to the stack, so the order of the three calls below is the
    // order on screen. The slider's callback holds its own copy of write, because this helper is
    // gone when the slider is moved. The starting value is the scale's default until refresh puts
    // in the stored one.
    const auto slider = [&](const char* key, const style::SliderScale& scale, auto write) {
        auto* made = new design::ParameterSlider(
            exportText(QString::fromLatin1(key)), scale, scale.defaultValue(),
            SettingRow::kSliderLabelWidth,
            [this, write](double value, style::ChangePhase) {
                change([&](v1::Watermark& w) { write(w, value); });
            },
            this);
        made->setObjectName(QString::fromLatin1(key));
        stack->addWidget(made);
        return made;
    };
    size_ = slider("export.watermark.size", sizeScale(),
                   [](v1::Watermark& w, double v) { w.set_size_percent(v); });
    inset_ = slider("export.watermark.inset", insetScale(),
                    [](v1::Watermark& w, double v) { w.set_inset_percent(v); });
    opacity_ = slider("export.watermark.opacity", opacityScale(),
                      [](v1::Watermark& w, double v) { w.set_opacity_percent(v); });

    connect(&model, &ExportModel::settingsChanged, this, &ExportWatermarkSection::refresh);
    // The controls start out in no particular state; this call hides the rows that do not apply
    // and fills in the rest.
    refresh();
}

ExportWatermarkSection::~ExportWatermarkSection() = default;

// Turns the chosen kind into a watermark. A new kind starts from a fresh text watermark and takes
// over placement, size, opacity and colour from the old one. Going from a text at 60 percent
// opacity to a picture keeps the 60 percent and the anchor, but the typed text is dropped and does
// not return when the user goes back to text.
void ExportWatermarkSection::pickKind(WatermarkChoice choice) {
    if (!model_) return;
    const std::optional<v1::Watermark> current = model_->watermark();
    if (choice == WatermarkChoice::none) {
        model_->setWatermark(std::nullopt);
        return;
    }
    // The kind already shown is kept as it is: rebuilding it would erase the
    // typed text, or empty the chosen path and open the chooser again.
    if (current && watermarkChoice(model_->settings()) == choice) return;
    v1::Watermark made = ExportModel::textWatermark(QString());
    // With no earlier watermark, the values that textWatermark supplies stay in place.
    if (current) {
        made.set_anchor(current->anchor());
        made.set_size_percent(current->size_percent());
        made.set_inset_percent(current->inset_percent());
        made.set_opacity_percent(current->opacity_percent());
        // An unset colour is carried over as black.
        *made.mutable_text_color() =
            current->has_text_color() ? current->text_color() : v1::SrgbColor();
    }
    // Text and picture path share a protobuf oneof, so setting even an empty path changes the kind
    // to picture. That is what lets refresh show the picture row before a file is chosen.
    if (choice == WatermarkChoice::picture) made.set_picture_path(std::string());
    model_->setWatermark(made);
    // Comes after setWatermark, because the chosen path is written through change, which needs a
    // watermark in the model. If the dialog is cancelled, the picture kind stays with an empty
    // path.
    if (choice == WatermarkChoice::picture) choosePicture();
}

// Serves the button as well as pickKind; tasks_ takes the coroutine, so neither caller waits for
// the dialog itself.
void ExportWatermarkSection::choosePicture() { tasks_.start(runChooser()); }

client::Task<> ExportWatermarkSection::runChooser() {
    design::OpenPanelOptions options;
    options.files = true;
    options.folders = false;
    options.multiple = false;
    options.title = title(WatermarkChoice::picture).resolved();
    options.filterLabel = title(WatermarkChoice::picture).resolved();
    options.extensions = pictureExtensions();
    design::OpenPanel::Choice choice = panel_->open(options);
    // The button text can be set only once open has made the dialog, and has to be set before the
    // wait.
    if (QFileDialog* dialog = panel_->dialog())
        dialog->setLabelText(QFileDialog::Accept, exportWord("export.choose"));
    const QStringList chosen = co_await choice;
    // A cancelled dialog leaves the earlier path as it is. The model needs no test here, since
    // change makes it, and a watermark removed in the meantime makes the choice lapse.
    if (chosen.isEmpty()) co_return;
    // The dialog answers plain local paths, never percent-encoded ones.
    const std::string path = chosen.front().toStdString();
    change([&](v1::Watermark& w) { w.set_picture_path(path); });
}

void ExportWatermarkSection::refresh() {
    if (!model_) return;
    const std::optional<v1::Watermark> watermark = model_->watermark();
    // Sorts the state into three cases: no watermark, a picture, and everything else. A watermark
    // whose content is not set falls into the last and shows the text rows with an empty field.
    const bool picture = watermark && watermark->content_case() == v1::Watermark::kPicturePath;
    pictureRow_->setVisible(picture);
    textRow_->setVisible(watermark && !picture);
    colorRow_->setVisible(watermark && !picture);
    placeRow_->setVisible(watermark.has_value());
    size_->setVisible(watermark.has_value());
    inset_->setVisible(watermark.has_value());
    opacity_->setVisible(watermark.has_value());
    // These three controls hold no value of their own and are told to ask their getters again.
    kind_->selectionChanged();
    color_->selectionChanged();
    anchor_->anchorChanged();
    showPictureName(picture ? QString::fromStdString(watermark->picture_path()) : QString());
    const QString typed = watermark && watermark->content_case() == v1::Watermark::kText
                              ? QString::fromStdString(watermark->text())
                              : QString();
    // Only a change from elsewhere is put in: the user's own edit keeps its cursor.
    if (text_->text() != typed) text_->setText(typed);
    // Without a watermark the sliders keep their last values, which nobody sees because they are
    // hidden.
    if (watermark) {
        // Shown as stored, also beyond the track.
        size_->setValue(watermark->size_percent());
        inset_->setValue(watermark->inset_percent());
        opacity_->setValue(watermark->opacity_percent());
    }
}

// Shows just the file name, so "/photos/logo.png" reads "logo.png", and a dash while no path is
// set.
void ExportWatermarkSection::showPictureName(const QString& path) {
    const QString name = path.isEmpty() ? QString(QChar(0x2014)) : QFileInfo(path).fileName();
    // Comparing the names is enough. A file of the same name in another folder would give the same
    // label, and the label carries no tool tip with the path.
    if (pictureName_ && pictureName_->text() == name) return;
    delete pictureName_;
    pictureName_ = new design::ElidedLabel(
        name, style::Typography::body(), [](const style::Theme& theme) { return theme.ink(); },
        pictureRow_);
    pictureName_->setObjectName(QStringLiteral("pictureName"));
    // Index 1 puts the name ahead of the spacer and the button. As in the destination row, the
    // cast relies on the row having a QHBoxLayout.
    static_cast<QHBoxLayout*>(pictureRow_->layout())
        ->insertWidget(1, pictureName_, 0, Qt::AlignVCenter);
}

}  // namespace palomir::exporting
