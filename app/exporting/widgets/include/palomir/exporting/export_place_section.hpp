#pragma once

// The place section of the export settings panel: where the files go and
// what comes with them. Rows: the destination (a folder symbol, the path
// with the home folder as "~", elided at its start so that its end shows,
// the full path as tooltip, and the button that opens the folder chooser,
// which may create folders); the collision picker (an unknown policy checks
// nothing); the metadata, location and add-to-library checkboxes, the
// location one indented and disabled while metadata is off, keeping its
// value. Every control writes the whole settings back with its field
// changed. GUI thread; the model outlives the section.

#include <QPointer>
#include <QWidget>

#include "palomir/client/task.hpp"
#include "palomir/exporting/export_model.hpp"

namespace palomir::design {
class CheckBox;
class ElidedLabel;
class OpenPanel;
class PopUpButton;
class SecondaryButton;
class SymbolLabel;
}  // namespace palomir::design

namespace palomir::exporting {

class SettingRow;

class ExportPlaceSection : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRowSpacing = 6;
    static constexpr int kLocationIndent = 20;
    static constexpr double kSymbolPoints = 12;

    explicit ExportPlaceSection(ExportModel& model, QWidget* parent = nullptr);
    ~ExportPlaceSection() override;

    // Runs the folder chooser; a chosen folder is stored as a plain path.
    void chooseDestination();

    SettingRow* destinationRow() const { return destinationRow_; }
    design::ElidedLabel* destinationLabel() const { return destination_; }
    design::SecondaryButton* chooseButton() const { return choose_; }
    design::OpenPanel* openPanel() const { return panel_; }
    SettingRow* collisionRow() const { return collisionRow_; }
    design::PopUpButton* collisionButton() const { return collision_; }
    design::CheckBox* metadataBox() const { return metadata_; }
    design::CheckBox* locationBox() const { return location_; }
    design::CheckBox* addToLibraryBox() const { return addToLibrary_; }

  private:
    void refresh();
    void showDestination(const QString& destination);
    client::Task<> runChooser();

    QPointer<ExportModel> model_;
    SettingRow* destinationRow_ = nullptr;
    design::SymbolLabel* folder_ = nullptr;
    design::ElidedLabel* destination_ = nullptr;
    design::SecondaryButton* choose_ = nullptr;
    design::OpenPanel* panel_ = nullptr;
    SettingRow* collisionRow_ = nullptr;
    design::PopUpButton* collision_ = nullptr;
    design::CheckBox* metadata_ = nullptr;
    design::CheckBox* location_ = nullptr;
    design::CheckBox* addToLibrary_ = nullptr;
    // Last, so that a running chooser is cancelled first.
    client::TaskScope tasks_;
};

}  // namespace palomir::exporting
