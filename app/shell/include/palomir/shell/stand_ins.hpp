#pragma once

// The screens, cards and window contents the root view and the windows show,
// behind one factory interface: the root view decides which one shows, when,
// with which inputs and where; the factory makes it. Until a screen is
// built, `StandInScreens` makes it as a `StandIn`: an empty widget of the
// screen's name that draws only a faint outline, so that a grab shows where
// it lies. Each screen replaces its own method without touching the root
// view. Every callback runs on the GUI thread; factories return widgets
// without a parent, which the caller takes over. GUI thread.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "palomir/client/settings_clipboard.hpp"
#include "palomir/settings/usage_statistics.hpp"
#include "palomir/library/promised_photos.hpp"

namespace palomir::client {
class CatalogSettingsModel;
class Clock;
class LensProfilesModel;
}  // namespace palomir::client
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
namespace palomir::style {
class FrameTicker;
}
namespace palomir::settings {
class AppSettings;
class UpdateModel;
}  // namespace palomir::settings

namespace palomir::shell {

class AppModel;

// A screen that has not been built yet: no content, a name and a size.
class StandIn final : public QWidget {
    Q_OBJECT
  public:
    // `size` fixes the widget's size (cards); an empty size lets it fill
    // whatever it is given (screens).
    explicit StandIn(const QString& name, QSize size = QSize(), QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QSize size_;
};

class Screens {
  public:
    virtual ~Screens() = default;

    // --- The workspace area ------------------------------------------------
    // The library screen; `onOpen` opens a version in develop; `sidebarFoot`
    // (the settings buttons) is the screen's to place.
    virtual QWidget* libraryView(library::LibraryModel& model, std::function<void(const QString&)> onOpen,
                                 QWidget* sidebarFoot) = 0;
    // The develop screen with the filmstrip over the library and the
    // settings buttons at its rail's foot, its content `topInset` points
    // below the top.
    virtual QWidget* developView(develop::DevelopModel& model, library::LibraryModel& filmstrip,
                                 QWidget* railFoot, double topInset) = 0;
    // The settings and update buttons under a screen's sidebar.
    virtual QWidget* settingsButtons(settings::AppSettings& settings, settings::UpdateModel& updates) = 0;

    // --- The top bar's context and tools ----------------------------------
    virtual QWidget* libraryContext(library::LibraryModel& model) = 0;
    virtual QWidget* developContext(develop::DevelopModel& model) = 0;
    virtual QWidget* developTools(develop::DevelopModel& model) = 0;

    // --- Pages, notices and sheets ----------------------------------------
    // The export page over the library's acted-on photos; `onClose` hides it.
    virtual QWidget* exportPage(AppModel& app, exporting::ExportModel& model, library::LibraryModel& library,
                                double headerLeading, std::function<void()> onClose) = 0;
    // The merge runs' notices of the library, in the notices column.
    virtual QWidget* mergeNotices(library::LibraryModel& model) = 0;
    // The export runs' notices, in the notices column.
    virtual QWidget* exportNotices(exporting::ExportModel& model) = 0;
    virtual QWidget* mergeSheet(library::LibraryModel& library, library::Merging& merging) = 0;
    virtual QWidget* copySettingsSheet(develop::DevelopModel& model, client::SettingsClipboard& clipboard,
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
    virtual QWidget* aboutView(settings::AppSettings& settings, const QString& version, const QString& build) = 0;
    virtual QWidget* lensProfileManager(client::LensProfilesModel& model) = 0;
};

// Every screen not built yet as a stand-in, named after the screen it stands
// for. The develop screen is the real one when a clock is given (else a
// stand-in too), with the filmstrip when a ticker is given as well; the
// develop context line and compare controls are the real ones. Given a
// ticker, the merge sheet, the merge notices and the copy-settings sheet are the
// real ones.
class StandInScreens : public Screens {
  public:
    // With a clock the develop screen is the real one, and with a ticker too
    // it animates and holds the real filmstrip.
    explicit StandInScreens(client::Clock* clock = nullptr, style::FrameTicker* ticker = nullptr)
        : clock_(clock), ticker_(ticker) {}

    QWidget* libraryView(library::LibraryModel& model, std::function<void(const QString&)> onOpen,
                         QWidget* sidebarFoot) override;
    QWidget* developView(develop::DevelopModel& model, library::LibraryModel& filmstrip, QWidget* railFoot,
                         double topInset) override;
    QWidget* settingsButtons(settings::AppSettings& settings, settings::UpdateModel& updates) override;
    QWidget* libraryContext(library::LibraryModel& model) override;
    QWidget* developContext(develop::DevelopModel& model) override;
    QWidget* developTools(develop::DevelopModel& model) override;
    QWidget* exportPage(AppModel& app, exporting::ExportModel& model, library::LibraryModel& library,
                        double headerLeading, std::function<void()> onClose) override;
    QWidget* mergeNotices(library::LibraryModel& model) override;
    QWidget* exportNotices(exporting::ExportModel& model) override;
    QWidget* mergeSheet(library::LibraryModel& library, library::Merging& merging) override;
    QWidget* copySettingsSheet(develop::DevelopModel& model, client::SettingsClipboard& clipboard,
                               const client::SettingsClipboard::Request& request) override;
    QWidget* copyQuestionCard(const library::PromisedPhotos::CopyQuestion& question,
                              std::function<void(bool copy, bool remember)> onAnswer) override;
    QWidget* usageQuestion(settings::UsageStatistics& usage,
                           std::function<void(settings::UsageSharing)> onChoose) override;
    QWidget* betaNoticeCard(std::optional<std::function<void()>> onClose) override;
    QWidget* updatePrompt(settings::UpdateModel& updates) override;
    QWidget* settingsView(AppModel& app) override;
    QWidget* aboutView(settings::AppSettings& settings, const QString& version, const QString& build) override;
    QWidget* lensProfileManager(client::LensProfilesModel& model) override;

    // What the settings buttons' gear runs: opening the settings window.
    void setOpensSettings(std::function<void()> open) { opensSettings_ = std::move(open); }

  private:
    client::Clock* clock_;
    style::FrameTicker* ticker_;
    std::function<void()> opensSettings_;
};

}  // namespace palomir::shell
