#pragma once

// The looks drawer: the catalog's saved looks (presets) in the backend's
// order, each a row of its name and group shown as stored; a click applies
// the look to the open version and returns at once. The "plus" button asks
// for a name on a prompt card and saves the open version's settings as a
// look under that name exactly as typed; the save and the reload after it
// run in a scope kept on the develop model, so they end even when the drawer
// has gone. The list is loaded each time the drawer comes on screen and
// after each save from it that succeeded. GUI thread.

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <vector>

#include "palomir/client/task.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/develop/parts/drawer_panel.hpp"
#include "palomir/v1/preset_service.pb.h"

class QScrollArea;
class QVBoxLayout;

namespace palomir::design {
class IconButton;
class SheetPresenter;
}  // namespace palomir::design

namespace palomir::develop {

// One look: its name at the leading edge, its group at the trailing edge;
// the whole row takes the click.
class LookRow final : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr double kHeight = 26;
    static constexpr double kInset = 14;

    explicit LookRow(v1::Preset preset, QWidget* parent = nullptr);
    const v1::Preset& preset() const { return preset_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    v1::Preset preset_;
    design::ContextFollower follower_;
};

class LooksList final : public DrawerPanel {
    Q_OBJECT
  public:
    static constexpr double kHeaderHeight = 40;
    static constexpr double kLeading = 14;
    static constexpr double kTrailing = 8;
    static constexpr double kRowSpacing = 1;
    static constexpr double kListPadding = 6;

    explicit LooksList(DevelopModel& model, QWidget* parent = nullptr);

    const std::vector<v1::Preset>& presets() const { return presets_; }
    void setPresets(std::vector<v1::Preset> presets);
    const std::vector<LookRow*>& rows() const { return rowWidgets_; }

    // The naming prompt.
    bool isNaming() const { return naming_; }
    QString name() const { return name_; }
    // Empties the name and shows the prompt.
    void beginNaming();
    // Whether the save button is enabled for `name`: something is left when
    // spaces and tabs are cut from both ends.
    static bool canSave(const QString& name);

    design::IconButton* addButton() const { return add_; }
    QWidget* noneText() const { return none_; }
    QScrollArea* list() const { return list_; }
    // The prompt card's parts while it shows; null otherwise.
    QLineEdit* nameField() const { return field_; }
    design::PrimaryButton* saveButton() const { return save_; }
    design::SecondaryButton* cancelButton() const { return cancel_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    client::Task<> load();
    // Hides the prompt; with `save`, starts the save of the name typed.
    void endNaming(bool save);
    static client::Task<> saving(QPointer<LooksList> list, QPointer<DevelopModel> model,
                                 QString name);

    std::vector<v1::Preset> presets_;
    std::vector<LookRow*> rowWidgets_;
    bool naming_ = false;
    QString name_;

    design::IconButton* add_ = nullptr;
    QWidget* none_ = nullptr;
    QScrollArea* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QPointer<design::SheetPresenter> presenter_;
    QPointer<QWidget> card_;
    QPointer<QLineEdit> field_;
    QPointer<design::PrimaryButton> save_;
    QPointer<design::SecondaryButton> cancel_;
    // The listing, bound to the drawer.
    client::TaskScope scope_;
};

}  // namespace palomir::develop
