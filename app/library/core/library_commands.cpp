// The library's commands and the import chooser (LibraryModel's).

#include <QThread>
#include <cassert>

#include "palomir/client/strings.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_text.hpp"

namespace palomir::library {

namespace {

using design::Command;
using design::KeyEquivalent;
using design::Modifier;
using design::Modifiers;
using design::SpecialKey;

}  // namespace

// Built on the first call and kept for the rest of the run, so the returned reference stays valid.
// The other two sections work the same way.
const client::LocalizedText& LibraryModel::Section::file() {
    static const client::LocalizedText text = libraryText(QStringLiteral("library.section.file"));
    return text;
}

const client::LocalizedText& LibraryModel::Section::photo() {
    static const client::LocalizedText text = libraryText(QStringLiteral("library.section.photo"));
    return text;
}

const client::LocalizedText& LibraryModel::Section::view() {
    static const client::LocalizedText text = libraryText(QStringLiteral("library.section.view"));
    return text;
}

// The list from commands() is a snapshot, so changes in the state it reads are announced here. A
// command that comes to depend on other state needs its signal connected here too, or its title
// and enabled state go stale.
void LibraryModel::wireCommandInputs() {
    connect(this, &LibraryModel::currentChanged, this, &LibraryModel::commandsChanged);
    connect(selection_.get(), &LibrarySelection::changed, this, &LibraryModel::commandsChanged);
    connect(pages_.get(), &PhotoPages::loadingChanged, this, &LibraryModel::commandsChanged);
    connect(pages_.get(), &PhotoPages::photosChanged, this,
            [this](const PhotosChange&) { emit commandsChanged(); });
    connect(lens_.get(), &LibraryLens::shownChanged, this, &LibraryModel::commandsChanged);
}

// Builds the whole list anew on each call. Titles and enabled states are fixed at that moment,
// while the actions read the model when they run. In each entry the two flags after the modifiers
// say whether the command yields to text input and whether it is enabled.
std::vector<Command> LibraryModel::commands() const {
    assert(QThread::currentThread() == thread());
    // The cast is needed because the actions change the model although building the list does not.
    // The weak pointer turns null when the model is destroyed, so a command kept longer than the
    // model does nothing.
    const QPointer<LibraryModel> weak(const_cast<LibraryModel*>(this));
    // Each action takes the model from its weak hold first.
    const auto acting = [weak](std::function<void(LibraryModel&)> action) {
        return [weak, action = std::move(action)] {
            if (LibraryModel* model = weak.data()) action(*model);
        };
    };
    const PhotoSelection::Mode& mode = selection_->value().mode;
    // In the mode that selects all, the ids alone don't tell whether something is selected, so the
    // mode is asked first.
    const bool selects = mode.kind == PhotoSelection::Mode::Case::all || !mode.ids.isEmpty();
    // Ratings and flags need something to act on: the current photo or a selection.
    const bool hasTarget = shownCurrent().has_value() || selects;
    const bool hasPhotos = !pages_->photos().empty();
    const std::optional<LibraryLens::Kind>& shown = lens_->shown();
    const Modifiers none;
    const Modifiers command(Modifier::command);
    const Modifiers commandShift = Modifiers(Modifier::command) | Modifier::shift;

    std::vector<Command> list;
    // One import, six ratings, three flags, a merge, two selection commands, two moves and three
    // for the lenses. The number only saves reallocations; the list may grow past it.
    list.reserve(18);
    list.emplace_back(QStringLiteral("library.import"),
                      libraryText(QStringLiteral("library.command.import")), Section::file(),
                      KeyEquivalent(U'i'), commandShift, false, true,
                      acting([](LibraryModel& model) { model.promptImport(); }));
    // A rating of 3 gets the id "library.rate.3" and the key U'0' + 3, which is '3'. The action
    // captures the rating by value, because it runs long after the loop variable is gone.
    for (std::uint32_t rating = 1; rating <= 5; ++rating) {
        // The launch language holds for the whole run, so the title is
        // formatted once here; a text no table knows shows as itself.
        const QString title = client::Strings::launch().format(
            libraryText(QStringLiteral("library.command.rate %lld")),
            {static_cast<std::int64_t>(rating)});
        list.emplace_back(QStringLiteral("library.rate.%1").arg(rating),
                          client::LocalizedText{QString::fromLatin1(kLibraryStringTable), title},
                          Section::photo(), KeyEquivalent(char32_t(U'0' + rating)), none, true,
                          hasTarget, acting([rating](LibraryModel& model) {
                              model.marks().setRating(rating, std::nullopt);
                          }));
    }
    // Zero stands outside the loop because its title is a text of its own, without a number to
    // format.
    list.emplace_back(
        QStringLiteral("library.rate.0"), libraryText(QStringLiteral("library.command.unrate")),
        Section::photo(), KeyEquivalent(U'0'), none, true, hasTarget,
        acting([](LibraryModel& model) { model.marks().setRating(0, std::nullopt); }));
    // The helper may capture by reference as it is only called within this function. The action it
    // stores outlives the call and so copies the flag.
    const auto flagging = [&](const char* id, const char* key, char32_t character,
                              palomir::v1::Flag flag) {
        list.emplace_back(
            QString::fromLatin1(id), libraryText(QString::fromLatin1(key)), Section::photo(),
            KeyEquivalent(character), none, true, hasTarget,
            acting([flag](LibraryModel& model) { model.marks().setFlag(flag, std::nullopt); }));
    };
    flagging("library.flag.pick", "library.command.pick", U'p', palomir::v1::FLAG_PICKED);
    flagging("library.flag.reject", "library.command.reject", U'x', palomir::v1::FLAG_REJECTED);
    flagging("library.flag.clear", "library.command.unflag", U'u', palomir::v1::FLAG_UNFLAGGED);
    // Enabled from two photos on.
    list.emplace_back(QStringLiteral("library.merge"),
                      libraryText(QStringLiteral("library.command.merge")), Section::photo(),
                      KeyEquivalent(U'm'), commandShift, false, actedOnCount() > 1,
                      acting([](LibraryModel& model) {
                          model.merges().beginMerging(std::nullopt, std::nullopt);
                      }));
    // Both yield to text although they carry modifiers: Ctrl+A belongs to a
    // text field while it has the keyboard.
    list.emplace_back(QStringLiteral("library.select.all"),
                      libraryText(QStringLiteral("library.command.selectAll")), Section::photo(),
                      KeyEquivalent(U'a'), command, true, pages_->total() > 0,
                      acting([](LibraryModel& model) {
                          // Copied when the action runs, not when the list is built, then changed
                          // and set back whole through setSelection.
                          PhotoSelection selection = model.selection().value();
                          selection.selectAll();
                          model.selection().setSelection(std::move(selection));
                      }));
    // Depends on the selection alone: a current photo without a selection leaves nothing to clear.
    list.emplace_back(QStringLiteral("library.select.none"),
                      libraryText(QStringLiteral("library.command.selectNone")), Section::photo(),
                      KeyEquivalent(U'a'), commandShift, true, selects,
                      acting([](LibraryModel& model) {
                          PhotoSelection selection = model.selection().value();
                          selection.clear();
                          model.selection().setSelection(std::move(selection));
                      }));
    // Both moves are enabled as soon as photos are loaded, at the first and last photo too; the
    // ends are left to move().
    list.emplace_back(QStringLiteral("library.previous"),
                      libraryText(QStringLiteral("library.command.previous")), Section::photo(),
                      KeyEquivalent(SpecialKey::leftArrow), none, true, hasPhotos,
                      acting([](LibraryModel& model) { model.move(-1); }));
    list.emplace_back(QStringLiteral("library.next"),
                      libraryText(QStringLiteral("library.command.next")), Section::photo(),
                      KeyEquivalent(SpecialKey::rightArrow), none, true, hasPhotos,
                      acting([](LibraryModel& model) { model.move(1); }));
    // With no lens shown the optional is empty and equals neither kind, so both titles offer to
    // show their lens.
    const bool showsMap = shown == LibraryLens::Kind::map;
    const bool showsTimeline = shown == LibraryLens::Kind::timeline;
    // Only the title follows the lens; the id, the key and the toggling action stay the same in
    // both states.
    list.emplace_back(
        QStringLiteral("library.map"),
        libraryText(showsMap ? QStringLiteral("library.command.hideMap")
                             : QStringLiteral("library.command.map")),
        Section::view(), KeyEquivalent(U'm'), none, true, true,
        acting([](LibraryModel& model) { model.toggleLens(LibraryLens::Kind::map); }));
    list.emplace_back(
        QStringLiteral("library.timeline"),
        libraryText(showsTimeline ? QStringLiteral("library.command.hideTimeline")
                                  : QStringLiteral("library.command.timeline")),
        Section::view(), KeyEquivalent(U't'), none, true, true,
        acting([](LibraryModel& model) { model.toggleLens(LibraryLens::Kind::timeline); }));
    // Enabled only while a lens is shown, whichever kind it is.
    list.emplace_back(QStringLiteral("library.lens.close"),
                      libraryText(QStringLiteral("library.command.closeLens")), Section::view(),
                      KeyEquivalent(SpecialKey::escape), none, true, shown.has_value(),
                      acting([](LibraryModel& model) { model.closeLens(); }));
    return list;
}

// Returns without waiting for the choice: the prompt runs as a task in the model's scope.
void LibraryModel::promptImport() {
    assert(QThread::currentThread() == thread());
    scope_.start(runImportPrompt());
}

client::Task<> LibraryModel::runImportPrompt() {
    // The local shared pointer keeps the prompt alive while the task is suspended in choose(),
    // even if the member is replaced meanwhile.
    const std::shared_ptr<ImportPrompt> prompt = importPrompt_;
    // Without a prompt the command does nothing and reports no failure.
    if (!prompt) co_return;
    // Looked up at this moment, as the chooser shows them.
    const QString confirm = libraryText(QStringLiteral("library.import.prompt")).resolved();
    const QString message = libraryText(QStringLiteral("library.import.message")).resolved();
    // The task is suspended here until the chooser answers. Both texts are locals of the coroutine
    // and so live until then.
    const QList<QUrl> chosen = co_await prompt->choose(confirm, message);
    // An empty choice ends the task without starting an import.
    if (chosen.isEmpty()) co_return;
    // Folders and pictures together, in one call; what the import makes of
    // them it reports itself.
    importDropped(chosen);
}

}  // namespace palomir::library
