/*
 * Holds the parts of the shell's logic that work on plain values: the application's own commands,
 * how they combine with those of the workspaces, the photo list for an export, and the outcome of
 * a removal job. appCommands ties each command to one perform callback by its id, and
 * mergeCommands then adds the develop and library lists according to the workspace. Apart from the
 * section texts, which are made once, the functions keep no state, so a result depends only on the
 * arguments and the callbacks passed in.
 */
#include "palomir/shell/app_commands.hpp"

#include "palomir/shell/shell_texts.hpp"

namespace palomir::shell {

namespace {

using design::Command;
using design::Modifier;
using design::Modifiers;

// Made once per process and shared by every list.
const client::LocalizedText& section(int index) {
    static const std::array<client::LocalizedText, 4> sections{
        appText("app.section.go"), appText("app.section.view"), appText("app.section.window"),
        appText("app.section.help")};
    // The index must be 0 to 3, since the array is read without a bounds check. appCommands relies
    // on the order go, view, window, help.
    return sections[static_cast<std::size_t>(index)];
}

// Named by a key of the library core instead of an app one, so that export can stand under the
// same heading as commands using that key. editSection does the same with a develop key.
const client::LocalizedText& fileSection() {
    static const client::LocalizedText text{QStringLiteral("PalomirLibraryCore"),
                                            QStringLiteral("library.section.file")};
    return text;
}

const client::LocalizedText& editSection() {
    static const client::LocalizedText text{QStringLiteral("PalomirDevelopCore"),
                                            QStringLiteral("develop.section.edit")};
    return text;
}

}  // namespace

std::vector<Command> appCommands(const AppCommandState& state,
                                 const std::function<void(const QString& id)>& perform) {
    const Modifiers commandShift = Modifiers(Modifier::command) | Modifier::shift;
    const auto action = [&perform](const char* id) {
        // The inner lambda copies both the callback and the id. The commands outlive this call, so
        // holding on to the reference that the outer lambda uses would leave them with a dangling
        // one.
        return [perform, id = QString::fromLatin1(id)] { perform(id); };
    };
    const client::LocalizedText& go = section(0);
    const client::LocalizedText& view = section(1);
    const client::LocalizedText& window = section(2);
    const client::LocalizedText& help = section(3);
    std::vector<Command> list;
    list.reserve(10);
    list.emplace_back(QStringLiteral("app.export"), appText("app.command.export"), fileSection(),
                      U'e', commandShift, false, state.canExport, action("app.export"));
    list.emplace_back(QStringLiteral("app.settings.copy"), appText("app.command.copySettings"),
                      editSection(), U'c', Modifiers(Modifier::command), true,
                      state.canCopySettings, action("app.settings.copy"));
    list.emplace_back(QStringLiteral("app.settings.paste"), appText("app.command.pasteSettings"),
                      editSection(), U'v', Modifiers(Modifier::command), true,
                      state.canPasteSettings, action("app.settings.paste"));
    // A workspace command is off while its own workspace is showing: in the library this one is
    // disabled and the develop one below is enabled.
    list.emplace_back(QStringLiteral("app.workspace.library"), appText("app.command.library"), go,
                      U'g', Modifiers(), true, state.workspace != Workspace::library,
                      action("app.workspace.library"));
    list.emplace_back(QStringLiteral("app.workspace.develop"), appText("app.command.develop"), go,
                      U'd', Modifiers(), true, state.workspace != Workspace::develop,
                      action("app.workspace.develop"));
    list.emplace_back(QStringLiteral("app.palette"), appText("app.command.palette"), go, U'k',
                      Modifiers(Modifier::command), false, true, action("app.palette"));
    list.emplace_back(QStringLiteral("app.shortcuts"), appText("app.command.shortcuts"), help, U'i',
                      Modifiers(), true, true, action("app.shortcuts"));
    list.emplace_back(QStringLiteral("app.backdrop.next"), appText("app.command.nextBackdrop"),
                      view, U'l', Modifiers(), true, true, action("app.backdrop.next"));
    list.emplace_back(QStringLiteral("app.ground.toggle"), appText("app.command.toggleGround"),
                      view, U'l', commandShift, false, true, action("app.ground.toggle"));
    list.emplace_back(QStringLiteral("app.layout.restore"), appText("app.command.restoreLayout"),
                      window, std::nullopt, Modifiers(), true, true, action("app.layout.restore"));
    return list;
}

// Picks the library commands that also make sense while developing: stepping between photos,
// rating and flagging. The last two match by prefix, so "library.rate.3" joins without being
// listed, while an id such as "library.rate" without the final dot does not.
bool joinsDevelop(const QString& id) {
    return id == QLatin1String("library.previous") || id == QLatin1String("library.next") ||
           id.startsWith(QLatin1String("library.rate.")) ||
           id.startsWith(QLatin1String("library.flag."));
}

// The order is application, develop, library. It matters where ids repeat, because
// AppCommands::rebuild keeps the first command with a given id. A missing list adds nothing; in
// the develop workspace the library commands are filtered by joinsDevelop, and otherwise they are
// added whole.
std::vector<Command> mergeCommands(Workspace workspace, std::vector<Command> application,
                                   const std::optional<std::vector<Command>>& develop,
                                   const std::optional<std::vector<Command>>& library) {
    std::vector<Command> list = std::move(application);
    if (workspace == Workspace::develop) {
        if (develop) list.insert(list.end(), develop->begin(), develop->end());
        if (library) {
            for (const Command& command : *library)
                if (joinsDevelop(command.id())) list.push_back(command);
        }
    } else if (library) {
        list.insert(list.end(), library->begin(), library->end());
    }
    return list;
}

std::vector<exporting::ExportPhoto> exportPhotos(
    const std::vector<palomir::v1::VersionSummary>& summaries,
    const std::function<bool(const QString&)>& isActedOn, const std::optional<QString>& currentID,
    const std::optional<QRectF>& developFrame,
    const std::function<std::optional<QRectF>(const QString&)>& cellFrame, std::size_t limit) {
    std::vector<exporting::ExportPhoto> photos;
    for (const palomir::v1::VersionSummary& summary : summaries) {
        // The limit counts photos taken, not summaries looked at. With a limit of 2 and the
        // second, fourth and fifth summaries acted on, the loop takes the second and fourth and
        // stops before reading the fifth.
        if (photos.size() >= limit) break;
        QString id = QString::fromStdString(summary.version_id());
        if (!isActedOn(id)) continue;
        // Width over height, so 6000 by 4000 gives 1.5. A height of zero gives 0.0 instead of a
        // division by zero, and the cast keeps the division from dropping the fraction.
        const double aspect =
            summary.shown_height() == 0
                ? 0.0
                : static_cast<double>(summary.shown_width()) / summary.shown_height();
        exporting::FileNameSample sample;
        sample.name = QString::fromStdString(summary.name());
        sample.fileName = QString::fromStdString(summary.file_name());
        sample.captureTime = QString::fromStdString(summary.capture_time());
        sample.camera = QString::fromStdString(summary.camera());
        // The current photo starts from its place in the develop view, if there is one; the others
        // start from their library cell, which may have no frame.
        std::optional<QRectF> origin =
            developFrame && currentID == id ? developFrame : cellFrame(id);
        // Copied out beforehand, because the sample is moved in the same call and its name could
        // already be empty.
        QString name = sample.name;
        photos.emplace_back(std::move(id), std::move(name), aspect, std::move(sample), origin);
    }
    return photos;
}

// Only a failed or cancelled job is an error. No job at all counts as success, and so does a job
// in some other state.
client::Status removalOutcome(const std::optional<palomir::v1::Job>& job) {
    if (!job) return client::Status();
    if (job->state() == palomir::v1::JOB_STATE_FAILED) {
        return client::PalomirError(job->failure().code(), job->failure().message());
    }
    if (job->state() == palomir::v1::JOB_STATE_CANCELLED) {
        return client::PalomirError(palomir::v1::ERROR_CODE_CANCELLED, "the removal was cancelled");
    }
    return client::Status();
}

}  // namespace palomir::shell
