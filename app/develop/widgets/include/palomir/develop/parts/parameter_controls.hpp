#pragma once

// The generic controls of an adjustment: one row per parameter that its
// visibility rule shows, a slider for a number and a pop-up choice for an
// enumeration; curves, references and parameters without a schema get no
// row. Which rows show is decided by the committed document only, so a choice
// still on its way to the backend keeps the old visibility; the values shown
// are the live drafts where there are any. Every change the user makes is
// one call of the develop model. GUI thread.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "palomir/client/localized_text.hpp"
#include "palomir/v1/adjustment.pb.h"

class QLabel;

namespace palomir::design {
class ParameterSlider;
class PopUpButton;
}  // namespace palomir::design

namespace palomir::develop {

class DevelopModel;

// The label column of the generic rows, and the gap after it.
inline constexpr double kParameterLabelWidth = 96;
inline constexpr double kChoiceSpacing = 10;

// A labelled pop-up menu over an enumeration's values, with the selected
// value's note under the menu. The selection belongs to the caller; a pick,
// also of the value already selected, calls `onChoose` with the value's id.
class ChoiceRow : public QWidget {
    Q_OBJECT
  public:
    using OnChoose = std::function<void(const QString& id)>;

    static constexpr double kRowHeight = 26;
    static constexpr double kMenuHeight = 22;

    ChoiceRow(const client::LocalizedText& label, std::vector<v1::EnumerationValue> values,
              QString selection, OnChoose onChoose, double labelWidth, double spacing,
              QWidget* parent = nullptr);

    void setSelection(const QString& id);
    QString selection() const { return selection_; }
    design::PopUpButton* menu() const { return menu_; }
    // The selected value's note as shown; none when no value matches or its
    // note key is empty.
    std::optional<QString> noteText() const;
    // The note line while it shows, else null.
    QWidget* noteLine() const;
    // Where the note line starts: the label width plus the spacing.
    double noteIndent() const { return labelWidth_ + spacing_; }

  private:
    void refresh();

    std::vector<v1::EnumerationValue> values_;
    QString selection_;
    OnChoose onChoose_;
    double labelWidth_;
    double spacing_;
    design::PopUpButton* menu_;
    QWidget* note_;
    QLabel* noteLabel_;
};

class ParameterControls : public QWidget {
    Q_OBJECT
  public:
    // Rows for `parameters` in their order; `showsAll` ignores the visibility
    // rules.
    ParameterControls(DevelopModel& model, std::string adjustment,
                      std::vector<v1::Parameter> parameters, bool showsAll,
                      QWidget* parent = nullptr);

    // The ids of the rows shown, top to bottom.
    std::vector<std::string> shownParameters() const;
    // The row of a parameter; null when it has none.
    design::ParameterSlider* slider(const std::string& parameter) const;
    ChoiceRow* choice(const std::string& parameter) const;

  private:
    struct Row {
        std::string parameter;
        std::size_t index = 0;
        QWidget* widget = nullptr;
        design::ParameterSlider* slider = nullptr;
        ChoiceRow* choice = nullptr;
    };

    void refreshValues();
    void refreshVisibility();

    QPointer<DevelopModel> model_;
    std::string adjustment_;
    std::vector<v1::Parameter> parameters_;
    bool showsAll_;
    std::vector<Row> rows_;
};

}  // namespace palomir::develop
