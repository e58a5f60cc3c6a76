#pragma once

// The screens, cards and window contents the root view and the windows show,
// behind one factory interface: the root view decides which one shows, when,
// with which inputs and where; the factory makes it. The program's factory is
// `AppScreens`; tests put doubles in its place. Every callback runs on the GUI
// thread; factories return widgets without a parent, which the caller takes
// over. GUI thread.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "palomir/client/settings_clipboard.hpp"
#include "palomir/library/promised_photos.hpp"
#include "palomir/settings/usage_statistics.hpp"

namespace palomir::client {
class LensProfilesModel;
}
namespace palomir::develop {
class DevelopModel;
}
namespace palomir::exporting {
class ExportModel;
}
namespace palomir::library {
class LibraryModel;
class Merging;
}  // namespace palomir::library
namespace palomir::settings {
class AppSettings;
class UpdateModel;
}  // namespace palomir::settings

namespace palomir::shell {

class AppModel;

class Screens {
  public:
    virtual ~Screens() = default;

    // --- The workspace area ------------------------------------------------
    // The library screen; `onOpen` opens a version in develop; `sidebarFoot`
    // (the settings buttons) is the screen's to place.
    virtual QWidget* libraryView(library::LibraryModel& model,
                                 std::function<void(const QString&)> onOpen,
                                 QWidget* sidebarFoot) = 0;
    // The develop screen with the filmstrip over the library and the
    // settings buttons at its rail's foot, its content `topInset` points
    // below the top.
    virtual QWidget* developView(develop::DevelopModel& model, library::LibraryModel& filmstrip,
                                 QWidget* railFoot, double topInset) = 0;
    // The settings and update buttons under a screen's sidebar.
    virtual QWidget* settingsButtons(settings::AppSettings& settings,
                                     settings::UpdateModel& updates) = 0;

    // --- The top bar's context and tools ----------------------------------
    virtual QWidget* libraryContext(library::LibraryModel& model) = 0;
    virtual QWidget* developContext(develop::DevelopModel& model) = 0;
    virtual QWidget* developTools(develop::DevelopModel& model) = 0;

    // --- Pages, notices and sheets ----------------------------------------
    // The export page over the library's acted-on photos; `onClose` hides it.
    virtual QWidget* exportPage(AppModel& app, exporting::ExportModel& model,
                                library::LibraryModel& library, double headerLeading,
                                std::function<void()> onClose) = 0;
    // The merge runs' notices of the library, in the notices column.
    virtual QWidget* mergeNotices(library::LibraryModel& model) = 0;
    // The export runs' notices, in the notices column.
    virtual QWidget* exportNotices(exporting::ExportModel& model) = 0;
    virtual QWidget* mergeSheet(library::LibraryModel& library, library::Merging& merging) = 0;
    virtual QWidget* copySettingsSheet(develop::DevelopModel& model,
                                       client::SettingsClipboard& clipboard,
                                       const client::SettingsClipboard::Request& request) = 0;

    // --- Prompt cards (placed in a prompt stack by the caller) -------------
    // Whether to copy promised photos; `onAnswer` gets (copy, remember).
    virtual QWidget* copyQuestionCard(const library::PromisedPhotos::CopyQuestion& question,
                                      std::function<void(bool copy, bool remember)> onAnswer) = 0;
    virtual QWidget* usageQuestion(settings::UsageStatistics& usage,
                                   std::function<void(settings::UsageSharing)> onChoose) = 0;
    // The beta notice; without `onClose` it has no close action.
    virtual QWidget* betaNoticeCard(std::optional<std::function<void()>> onClose) = 0;
    virtual QWidget* updatePrompt(settings::UpdateModel& updates) = 0;

    // --- Other windows' contents ---------------------------------------------
    // The settings window's content, opening on its first tab.
    virtual QWidget* settingsView(AppModel& app) = 0;
    virtual QWidget* aboutView(settings::AppSettings& settings, const QString& version,
                               const QString& build) = 0;
    virtual QWidget* lensProfileManager(client::LensProfilesModel& model) = 0;
};

}  // namespace palomir::shell
