#pragma once

// The bar across the top of the export page: the page's title, how many
// photos the export covers, the presets menu and the close button, on a card
// whose whole shape takes presses so that a drag anywhere on it moves the
// window. The presets menu applies, saves and deletes export presets and is
// disabled while the page's run is in progress; deleting asks nothing, as
// the backend keeps no undo for it either. The save item asks for a name with
// a prompt card over the window. GUI thread.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "palomir/exporting/export_model.hpp"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QWindow;

namespace palomir::design {
class Card;
class DragRecognizer;
class IconButton;
}  // namespace palomir::design

namespace palomir::exporting {

class ExportHeader : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kHeight = 44;
    static constexpr double kTrailing = 8;
    static constexpr double kSpacing = 12;
    static constexpr double kCloseSize = 28;
    static constexpr double kMoveDistance = 3;

    // What a drag on the bar does with the window; the system's move by default.
    using MoveHook = std::function<void(QWindow* window)>;

    ExportHeader(ExportModel& model, std::int64_t count, double leading,
                 std::function<void()> onClose, std::function<void()> onSavePreset,
                 QWidget* parent = nullptr);

    void setMoveHook(MoveHook hook) { moveHook_ = std::move(hook); }
    // While a run is in progress the presets menu cannot be opened.
    void setRunActive(bool active);

    design::Card* card() const { return card_; }
    QLabel* title() const { return title_; }
    QLabel* count() const { return count_; }
    QToolButton* presetsButton() const { return presets_; }
    QMenu* presetsMenu() const { return menu_; }
    design::IconButton* closeButton() const { return close_; }
    // The row on the card that takes the presses between the controls.
    QWidget* row() const { return row_; }

    // The menu's items as the model's presets stand now.
    void rebuildMenu();

  private:
    QPointer<ExportModel> model_;
    std::function<void()> onSavePreset_;
    MoveHook moveHook_;
    design::Card* card_;
    QWidget* row_;
    QLabel* title_;
    QLabel* count_;
    QToolButton* presets_;
    QMenu* menu_;
    design::IconButton* close_;
    design::DragRecognizer* drag_;
    bool moving_ = false;
};

// The card that asks for a new preset's name: the title, a one-line field,
// Cancel and Save; Save is disabled while the name is empty once spaces and
// tabs are trimmed from both ends.
class SavePresetCard : public QWidget {
    Q_OBJECT
  public:
    explicit SavePresetCard(QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The name as typed, untrimmed.
    QString name() const;
    // Whether a name may be saved: something besides spaces and tabs.
    static bool canSave(const QString& name);

  private:
    QLineEdit* field_;
    QPushButton* save_;
    QPushButton* cancel_;
};

}  // namespace palomir::exporting
