#pragma once

// The program's screen factory: every screen, card and window content the
// root view and the windows ask for, made as the real view over the models it
// is handed, animating on the ticker and timing on the clock. Both must
// outlive the factory and every widget it makes. GUI thread.

#include <functional>

#include "palomir/shell/screens.hpp"

namespace palomir::client {
class Clock;
}
namespace palomir::style {
class FrameTicker;
}

namespace palomir::shell {

class AppScreens : public Screens {
  public:
    AppScreens(client::Clock& clock, style::FrameTicker& ticker) : clock_(clock), ticker_(ticker) {}

    QWidget* libraryView(library::LibraryModel& model, std::function<void(const QString&)> onOpen,
                         QWidget* sidebarFoot) override;
    QWidget* developView(develop::DevelopModel& model, library::LibraryModel& filmstrip,
                         QWidget* railFoot, double topInset) override;
    QWidget* settingsButtons(settings::AppSettings& settings,
                             settings::UpdateModel& updates) override;
    QWidget* libraryContext(library::LibraryModel& model) override;
    QWidget* developContext(develop::DevelopModel& model) override;
    QWidget* developTools(develop::DevelopModel& model) override;
    QWidget* exportPage(AppModel& app, exporting::ExportModel& model,
                        library::LibraryModel& library, double headerLeading,
                        std::function<void()> onClose) override;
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
    QWidget* aboutView(settings::AppSettings& settings, const QString& version,
                       const QString& build) override;
    QWidget* lensProfileManager(client::LensProfilesModel& model) override;

    // What the settings buttons' gear runs: opening the settings window.
    void setOpensSettings(std::function<void()> open) { opensSettings_ = std::move(open); }

  private:
    client::Clock& clock_;
    style::FrameTicker& ticker_;
    std::function<void()> opensSettings_;
};

}  // namespace palomir::shell
