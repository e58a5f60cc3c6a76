#pragma once

// The body of the lens corrections block: a row with the reference
// parameter's label and a menu choosing the photo's lens profile (the
// camera's own corrections, the library's profiles for the photo's lens, the
// others, an import of profile files and the manager window), above the
// generic rows of every other parameter. Every choice is one committed edit of
// the open version. The panel keeps no state: it reads the develop model and
// the lens profiles model again whenever either changes, and lists the
// profiles again each time it comes on screen. An import started from it runs
// to its end in the lens profiles model's scope, even once the panel is gone.
// GUI thread.

#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "palomir/client/task.hpp"
#include "palomir/design/pop_up_button.hpp"
#include "palomir/develop/parts/custom_panel.hpp"
#include "palomir/develop/parts/profile_menu_button.hpp"
#include "palomir/v1/lens_profile_service.pb.h"

class QAction;

namespace palomir::client {
class LensProfilesModel;
}

namespace palomir::design {
class OpenPanel;
}

namespace palomir::develop {

// Opens a window of the application by its identifier; the application
// installs it once its windows are declared. Without one, nothing opens.
using WindowOpener = std::function<void(const QString& id)>;
void setWindowOpener(WindowOpener opener);
void openWindow(const QString& id);

class LensCorrectionPanel final : public CustomPanel {
    Q_OBJECT
  public:
    static constexpr double kSpacing = 4;
    static constexpr double kRowSpacing = 10;
    static constexpr double kRowHeight = 26;
    static constexpr double kLabelWidth = 96;

    LensCorrectionPanel(DevelopModel& model, const v1::Adjustment& adjustment,
                        QWidget* parent = nullptr);

    // The first parameter with a reference schema; none when none has one.
    std::optional<v1::Parameter> profileParameter() const;
    // Every parameter without a reference schema, in order.
    std::vector<v1::Parameter> otherParameters() const;
    // The reference the version holds; empty for none or a value of another kind.
    QString currentProfileID() const;
    // The open version's lens; empty without details or capture record.
    QString lensName() const;
    // The camera choice, then the profiles for the lens, then the others.
    std::vector<design::PopUpSection> profileChoices() const;
    QString choiceLabel() const;

    // The profile row; null when it is left out.
    QWidget* profileRow() const { return row_; }
    ProfileMenuButton* profileMenu() const { return menu_; }

    // Commits the reference `id` (empty: the camera's corrections).
    void choose(const QString& id);
    // Asks for profile files and folders, then imports them.
    void importLensProfiles();
    void openManager();
    design::OpenPanel* openPanel() const { return panel_; }

    // The import of `urls` and its choice: the one imported profile for
    // `lens`, else the only profile imported, else nothing. The choice goes
    // to the version open when the import ends.
    static client::Task<> importAndChoose(QPointer<DevelopModel> model,
                                          QPointer<client::LensProfilesModel> profiles,
                                          std::vector<QUrl> urls, QString lens,
                                          std::string adjustment, std::string parameter);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void refresh();
    void followProfiles();
    client::Task<> askForFiles();

    QPointer<DevelopModel> model_;
    v1::Adjustment adjustment_;
    QWidget* row_ = nullptr;
    ProfileMenuButton* menu_ = nullptr;
    design::OpenPanel* panel_ = nullptr;
    QPointer<client::LensProfilesModel> followed_;
    QMetaObject::Connection profilesFollowed_;
    // Work bound to the panel: the listing and the open panel.
    client::TaskScope scope_;
};

}  // namespace palomir::develop
