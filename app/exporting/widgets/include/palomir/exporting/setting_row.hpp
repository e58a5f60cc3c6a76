#pragma once

// The labelled row of the export settings sections: the label's text in the
// body font and ink, in a column exactly 82 points wide with the text at its
// leading edge, then the row's controls 10 points apart, every item centred
// vertically, the row at least 26 points high. Slider rows lay out their own
// label (a 96-point column); notes under a row are indented by the label
// column and the gap so that they line up with the controls. GUI thread.

#include <QWidget>

#include "palomir/client/localized_text.hpp"

class QHBoxLayout;

namespace palomir::design {
class TextLabel;
}

namespace palomir::exporting {

class SettingRow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kLabelWidth = 82;
    static constexpr int kSpacing = 10;
    static constexpr int kMinimumHeight = 26;
    static constexpr int kSliderLabelWidth = 96;
    static constexpr int kNoteIndent = kLabelWidth + kSpacing;

    // The label is looked up now; controls follow with addControl.
    explicit SettingRow(const client::LocalizedText& label, QWidget* parent = nullptr);

    // Appends a control at its natural width.
    void addControl(QWidget* control);
    // Appends a flexible space of minimum length 0, so the controls before it
    // keep their natural width at the leading side.
    void addSpacer();

    design::TextLabel* label() const { return label_; }
    QString labelText() const;

  private:
    QHBoxLayout* row_;
    design::TextLabel* label_;
};

}  // namespace palomir::exporting
