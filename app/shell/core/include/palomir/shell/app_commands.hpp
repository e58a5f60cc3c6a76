#pragma once
// The application's ten commands and how the command list of a workspace is
// put together from them and the library's and develop's lists. Pure
// functions of plain values: any thread (the actions run on the GUI thread).
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "palomir/client/result.hpp"
#include "palomir/design/command.hpp"
#include "palomir/exporting/export_photo.hpp"
#include "palomir/shell/workspace.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/job_service.pb.h"

namespace palomir::shell {

// What the enabled conditions of the ten commands read.
struct AppCommandState {
    AppCommandState(Workspace workspace, bool canExport, bool canCopySettings,
                    bool canPasteSettings)
        : workspace(workspace),
          canExport(canExport),
          canCopySettings(canCopySettings),
          canPasteSettings(canPasteSettings) {}
    Workspace workspace;
    bool canExport;
    bool canCopySettings;
    bool canPasteSettings;
};

// The ten commands in their order; each one's action calls `perform` with its
// id.
std::vector<design::Command> appCommands(const AppCommandState& state,
                                         const std::function<void(const QString& id)>& perform);

// The library commands that the develop workspace offers too: previous,
// next, the ratings and the flags.
bool joinsDevelop(const QString& libraryCommandID);

// The list of `workspace`: the application's commands; then in develop the
// develop list (when there is a develop model) and the library's previous,
// next, rating and flag commands in the library's order (when there is a
// library model); in the library the whole library list.
std::vector<design::Command> mergeCommands(
    Workspace workspace, std::vector<design::Command> application,
    const std::optional<std::vector<design::Command>>& develop,
    const std::optional<std::vector<design::Command>>& library);

// The photos handed to the export page: of `summaries`, in their order, those
// commands act on, at most `limit`. The aspect is the shown width over the
// shown height (0 without a height); the origin is `developFrame` for the
// current photo when there is one, else the photo's cell frame when its cell
// is shown.
std::vector<exporting::ExportPhoto> exportPhotos(
    const std::vector<palomir::v1::VersionSummary>& summaries,
    const std::function<bool(const QString&)>& isActedOn, const std::optional<QString>& currentID,
    const std::optional<QRectF>& developFrame,
    const std::function<std::optional<QRectF>(const QString&)>& cellFrame, std::size_t limit);

// What the storage tab hears of a removal of the copies: the job's error when
// it failed, a cancellation when it was cancelled, else success (also when no
// job ran: the library showed why).
client::Status removalOutcome(const std::optional<palomir::v1::Job>& job);

// The texts of the application table that the commands name.
inline constexpr std::array<const char*, 14> kAppCommandTextKeys{"app.section.go",
                                                                 "app.section.view",
                                                                 "app.section.window",
                                                                 "app.section.help",
                                                                 "app.command.export",
                                                                 "app.command.copySettings",
                                                                 "app.command.pasteSettings",
                                                                 "app.command.library",
                                                                 "app.command.develop",
                                                                 "app.command.palette",
                                                                 "app.command.shortcuts",
                                                                 "app.command.nextBackdrop",
                                                                 "app.command.toggleGround",
                                                                 "app.command.restoreLayout"};

}  // namespace palomir::shell
