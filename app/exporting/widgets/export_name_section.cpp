/*
 * Builds the part of the export form that decides how files are named: a pop-up of schemes, a
 * template field with chips that add tokens, and an example of the resulting name. The template
 * text in the model's settings is the shared state: pop-up, field and chips write to it, and
 * settingsChanged leads to refresh(), which brings the widgets in line. The custom flag lives
 * outside those settings, behind two callbacks, so setNamingChoice() calls refresh() itself.
 */
#include "palomir/exporting/export_name_section.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "palomir/design/flow_layout.hpp"
#include "palomir/design/pop_up_button.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/exporting/export_text.hpp"
#include "palomir/exporting/name_preview.hpp"
#include "palomir/exporting/setting_row.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::exporting {

namespace v1 = palomir::v1;

namespace {

// The enum's number serves as the item's id in the pop-up. The selection callback turns it back
// with toInt(), so both directions have to change together.
QString namingID(FileNaming naming) { return QString::number(int(naming)); }

}  // namespace

TokenChip::TokenChip(FileNameField field, QWidget* parent)
    : QAbstractButton(parent), field_(field) {
    follower_.follow(this, [this] { update(); });
    setText(title(field).resolved());
    setFont(style::Typography::body());
    setObjectName(token(field));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

// The width repeats paintEvent()'s order from the left: padding, plus, gap, text, padding. If one
// changes without the other, the text is cut off or sits off balance.
QSize TokenChip::sizeHint() const {
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
    return {kPadding + kPlus + kGap + textWidth + kPadding, kHeight};
}

void TokenChip::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    const double radius = bounds.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, radius, radius);
    painter.fillPath(capsule, theme.controlFill());
    // The hairline inside the edge: its stroke inset by half its width.
    const QRectF inner = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath edge;
    edge.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
    painter.setPen(QPen(theme.hairline(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(edge);
    // The plus, drawn at the text's size.
    const QColor ink = theme.ink();
    const QRectF plus(kPadding, (bounds.height() - kPlus) / 2, kPlus, kPlus);
    painter.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap));
    // Each stroke stops 1 short of the box, because a round cap on a 1.4 wide pen reaches 0.7 past
    // the end of its line.
    painter.drawLine(QPointF(plus.center().x(), plus.top() + 1),
                     QPointF(plus.center().x(), plus.bottom() - 1));
    painter.drawLine(QPointF(plus.left() + 1, plus.center().y()),
                     QPointF(plus.right() - 1, plus.center().y()));
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(
        QRectF(plus.right() + kGap, 0, bounds.width() - plus.right() - kGap, bounds.height()),
        Qt::AlignLeft | Qt::AlignVCenter, text());
}

ExportNameSection::ExportNameSection(ExportModel& model, std::optional<FileNameSample> sample,
                                     CustomNaming customNaming, SetCustomNaming setCustomNaming,
                                     QWidget* parent)
    : QWidget(parent),
      model_(&model),
      sample_(std::move(sample)),
      customNaming_(std::move(customNaming)),
      setCustomNaming_(std::move(setCustomNaming)) {
    setObjectName(QStringLiteral("exportNameSection"));
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(kRowSpacing);

    namingRow_ = new SettingRow(exportText(QStringLiteral("export.name")), this);
    design::PopUpSection schemes;
    for (FileNaming naming : kAllFileNamings)
        schemes.items.push_back({namingID(naming), title(naming).resolved()});
    naming_ = new design::PopUpButton(
        {schemes}, namingID(namingChoice()),
        [this](const QString& id) { setNamingChoice(FileNaming(id.toInt())); }, namingRow_);
    namingRow_->addControl(naming_);
    namingRow_->addSpacer();
    stack_->addWidget(namingRow_);

    block_ = new QWidget(this);
    block_->setObjectName(QStringLiteral("templateBlock"));
    auto* blockStack = new QVBoxLayout(block_);
    blockStack->setContentsMargins(0, 0, 0, 0);
    blockStack->setSpacing(kRowSpacing);
    field_ = new design::TextField(block_);
    field_->setObjectName(QStringLiteral("templateField"));
    field_->setFont(style::Typography::numeric());
    field_->setPlaceholderText(QStringLiteral("{name}"));
    // textEdited comes from typing and not from setText(), so refresh() can fill the field without
    // writing the same text back to the settings.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!model_) return;
        v1::ExportSettings settings = model_->settings();
        settings.set_file_name_template(text.toStdString());
        model_->setSettings(settings);
    });
    blockStack->addWidget(field_);
    chipFlow_ = new QWidget(block_);
    chipFlow_->setObjectName(QStringLiteral("tokenChips"));
    chipLayout_ = new design::FlowLayout(kChipSpacing, chipFlow_);
    for (FileNameField field : kAllFileNameFields) {
        auto* chip = new TokenChip(field, chipFlow_);
        connect(chip, &QAbstractButton::clicked, this, [this, field] { appendToken(field); });
        chipLayout_->addWidget(chip);
        chips_.push_back(chip);
    }
    blockStack->addWidget(chipFlow_);
    stack_->addWidget(block_);

    if (sample_) {
        preview_ = new QWidget(this);
        preview_->setObjectName(QStringLiteral("namePreview"));
        auto* line = new QHBoxLayout(preview_);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(kPreviewSpacing);
        stack_->addWidget(preview_);
    }

    connect(&model, &ExportModel::settingsChanged, this, &ExportNameSection::refresh);
    refresh();
}

FileNaming ExportNameSection::namingChoice() const {
    // The flag outranks the text: while custom is on, a template equal to a standard scheme's
    // still counts as custom.
    if (customNaming_()) return FileNaming::custom;
    return fileNaming(QString::fromStdString(model_->settings().file_name_template()));
}

void ExportNameSection::setNamingChoice(FileNaming naming) {
    // The flag goes first, because a settings change can reach refresh() before this method ends.
    // With the old flag still on, the pop-up would be set back to custom.
    setCustomNaming_(naming == FileNaming::custom);
    // Custom keeps the template as it stands, as the text to edit from, and so does a scheme for
    // which templateText() has none.
    if (const std::optional<QString> text = templateText(naming);
        text && naming != FileNaming::custom) {
        model_->mutateSettings(
            [&](v1::ExportSettings& s) { s.set_file_name_template(text->toStdString()); });
    }
    // Choosing custom changes no setting, yet the block comes.
    refresh();
}

void ExportNameSection::appendToken(FileNameField field) {
    model_->mutateSettings([&](v1::ExportSettings& s) {
        // The token goes to the end of the template, wherever the cursor is: "{name}" and a token
        // "{n}" give "{name}{n}". The field gets the new text through settingsChanged and
        // refresh().
        s.mutable_file_name_template()->append(token(field).toStdString());
    });
}

void ExportNameSection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The height follows from the width, since the chips flow over several lines. Only a new
    // height is passed on to the parent's layout; doing so at every resize could send layout and
    // resize round in circles.
    const int height = heightForWidth(width());
    if (height != heightAtWidth_) {
        heightAtWidth_ = height;
        updateGeometry();
    }
}

std::optional<QString> ExportNameSection::previewText() const {
    if (!previewName_) return std::nullopt;
    return previewName_->text();
}

void ExportNameSection::refresh() {
    if (!model_) return;
    const QString templateText = QString::fromStdString(model_->settings().file_name_template());
    naming_->setSelection(namingID(namingChoice()));
    // This is namingChoice() == FileNaming::custom written out: the flag is on, or fileNaming()
    // takes the text for custom.
    block_->setVisible(customNaming_() || fileNaming(templateText) == FileNaming::custom);
    // Only a change from elsewhere is put in: the user's own edit keeps its cursor.
    if (field_->text() != templateText) field_->setText(templateText);
    showPreview();
}

void ExportNameSection::showPreview() {
    if (!preview_) return;
    const std::optional<QString> name = previewFileName(*sample_, model_->settings());
    // shown_ holds an optional within an optional. Empty outside means that nothing was built yet;
    // empty inside means that the warning shows. So a first invalid name still builds the warning,
    // and a second one in a row returns here.
    if (shown_ && *shown_ == name) return;
    shown_ = name;
    auto* line = static_cast<QHBoxLayout*>(preview_->layout());
    while (QLayoutItem* item = line->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Both pointed to labels just deleted. previewText() relies on the null: it gives no text
    // while the warning shows.
    previewName_ = nullptr;
    warning_ = nullptr;
    if (name) {
        auto* label = new design::TextLabel(
            exportText(QStringLiteral("export.name.example")).resolved(), style::Typography::body(),
            [](const style::Theme& theme) { return theme.secondaryInk(); }, false, preview_);
        line->addWidget(label, 0, Qt::AlignVCenter);
        previewName_ = new design::ElidedLabel(
            *name, style::Typography::numeric(),
            [](const style::Theme& theme) { return theme.ink(); }, preview_);
        previewName_->setObjectName(QStringLiteral("previewName"));
        line->addWidget(previewName_, 1, Qt::AlignVCenter);
    } else {
        QFont font = style::Typography::font(kWarningPoints, QFont::Normal);
        warning_ = new design::TextLabel(
            exportText(QStringLiteral("export.name.invalid")).resolved(), font,
            [](const style::Theme& theme) { return theme.secondaryInk(); }, true, preview_);
        warning_->setObjectName(QStringLiteral("nameWarning"));
        line->addWidget(warning_, 1);
    }
}

}  // namespace palomir::exporting
