/*
 * Builds a settings row from a label of fixed width followed by whatever controls and stretches
 * the caller adds, laid out left to right in the order of the calls.
 */
#include "palomir/exporting/setting_row.hpp"

#include <QHBoxLayout>

#include "palomir/design/labels.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::exporting {

SettingRow::SettingRow(const client::LocalizedText& label, QWidget* parent) : QWidget(parent) {
    // The object name is the text's key, so it does not depend on the language.
    setObjectName(label.key);
    setMinimumHeight(kMinimumHeight);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(kSpacing);
    label_ = new design::TextLabel(
        label.resolved(), style::Typography::body(),
        [](const style::Theme& theme) { return theme.ink(); }, false, this);
    // One width for all rows makes their controls start at the same x.
    label_->setFixedWidth(kLabelWidth);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row_->addWidget(label_, 0, Qt::AlignVCenter);
}

void SettingRow::addControl(QWidget* control) { row_->addWidget(control, 0, Qt::AlignVCenter); }

void SettingRow::addSpacer() { row_->addStretch(1); }

QString SettingRow::labelText() const { return label_->text(); }

}  // namespace palomir::exporting
