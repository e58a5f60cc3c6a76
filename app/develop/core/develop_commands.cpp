// The develop screen's commands: undo, redo and reset all; the three compare
// modes; four zoom commands; the film and enhance drawers; turning the crop
// proportion; the white-balance picker; removing the selected retouch spot.
// Every condition is read when the list is built; an action only calls the
// model, which guards itself against a state that changed since.

#include <QPointer>

#include "palomir/design/command.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"

namespace palomir::develop {

using design::Command;
using design::KeyEquivalent;
using design::Modifier;
using design::Modifiers;
using design::SpecialKey;

// The static is built on the first call and shared by later ones, so the returned reference stays
// valid after the call and commands() can hold it without a copy.
const client::LocalizedText& DevelopModel::Section::edit() {
    static const client::LocalizedText text = developText(QStringLiteral("develop.section.edit"));
    return text;
}

const client::LocalizedText& DevelopModel::Section::view() {
    static const client::LocalizedText text = developText(QStringLiteral("develop.section.view"));
    return text;
}

// Has to follow the conditions in commands(): an input that changes without raising
// commandsChanged leaves listeners with an outdated list. A new condition there needs its signal
// wired here. The parts connected below must exist already, which is why the constructor calls
// this in its body.
void DevelopModel::wireCommandInputs() {
    // Signal is joined to signal, with no slot between. versionChanged also tells of a new session
    // or new work, and documentChanged of a new revision, so opening one photo can raise
    // commandsChanged several times.
    for (auto signal : {&DevelopModel::versionChanged, &DevelopModel::documentChanged,
                        &DevelopModel::toolChanged}) {
        connect(this, signal, this, &DevelopModel::commandsChanged);
    }
    // The compare mode decides whether a running comparison's command stays enabled, and the zoom
    // decides the same for zooming out and fitting.
    for (auto signal : {&RenderViewport::compareChanged, &RenderViewport::zoomChanged}) {
        connect(viewport_.get(), signal, this, &DevelopModel::commandsChanged);
    }
    connect(spotEditing_.get(), &SpotEditing::spotsChanged, this, &DevelopModel::commandsChanged);
    connect(cropEditing_.get(), &CropEditing::cropChanged, this, &DevelopModel::commandsChanged);
}

// The enabled flags are plain values computed in this call. The list does not follow the model
// afterwards; a listener calls again on commandsChanged.
std::vector<Command> DevelopModel::commands() const {
    // The method is const but the actions change the model, hence the cast. QPointer turns null
    // when the model is destroyed, so a command kept longer than the model does nothing.
    const QPointer<DevelopModel> weak(const_cast<DevelopModel*>(this));
    // Runs `act` on the model while it exists.
    const auto on = [weak](auto act) {
        // Captures by copy, because the action runs long after the locals of commands() are gone.
        return [weak, act] {
            if (DevelopModel* model = weak.data()) act(*model);
        };
    };
    // open() sets the version at once but empties the document, which openVersion() fills in when
    // the host has answered. Between the two the commands that need an open photo stay disabled.
    const bool isOpen = versionID_.has_value() && document_.has_value();
    const bool compares = canCompare();
    const bool fitted = viewport_->zoom().isFit();
    // The order of the tests matters: crop() is an optional and may be read through the arrow only
    // after has_value().
    const bool turns = isOpen && tool_ == Tool::crop && cropEditing_->crop().has_value() &&
                       cropEditing_->crop()->proportion.kind.canTurn();
    // A selected spot is not enough; with another tool in hand the command stays disabled.
    const bool removesSpot =
        isOpen && tool_ == Tool::heal && spotEditing_->selectedSpotID().has_value();
    const Modifiers none;
    const Modifiers command(Modifier::command);
    const Modifiers commandShift = Modifiers(Modifier::command) | Modifier::shift;
    const Modifiers shift(Modifier::shift);
    // QStringLiteral takes literals alone, so a key passed as a pointer is converted at run time.
    // Keys must stay within Latin-1.
    const auto title = [](const char* key) { return developText(QString::fromLatin1(key)); };
    const client::LocalizedText& edit = Section::edit();
    const client::LocalizedText& view = Section::view();

    std::vector<Command> list;
    // Matches the fifteen commands below. The number spares reallocation and sets no limit, but
    // should grow with the list.
    list.reserve(15);
    // Undo and redo ask for an open photo and nothing more; whether the history has a step to take
    // is not looked at here.
    list.emplace_back(QStringLiteral("develop.undo"), title("develop.command.undo"), edit,
                      KeyEquivalent(U'z'), command, true, isOpen,
                      on([](DevelopModel& model) { model.undo(); }));
    list.emplace_back(QStringLiteral("develop.redo"), title("develop.command.redo"), edit,
                      KeyEquivalent(U'z'), commandShift, true, isOpen,
                      on([](DevelopModel& model) { model.redo(); }));
    list.emplace_back(QStringLiteral("develop.resetAll"), title("develop.command.resetAll"), edit,
                      KeyEquivalent(U'r'), commandShift, false, isOpen,
                      on([](DevelopModel& model) { model.resetAll(); }));
    // The second test keeps the running mode's own command enabled when canCompare() has turned
    // false. With compares false and split showing, the split command is enabled and the other two
    // are not.
    list.emplace_back(QStringLiteral("develop.compare.before"), title("develop.compare.before"),
                      view, KeyEquivalent(U'\\'), none, false,
                      compares || viewport_->compare() == Compare::before,
                      on([](DevelopModel& model) { model.toggleCompare(Compare::before); }));
    list.emplace_back(QStringLiteral("develop.compare.split"), title("develop.compare.split"), view,
                      KeyEquivalent(U'y'), shift, true,
                      compares || viewport_->compare() == Compare::split,
                      on([](DevelopModel& model) { model.toggleCompare(Compare::split); }));
    list.emplace_back(QStringLiteral("develop.compare.sideBySide"),
                      title("develop.compare.sideBySide"), view, KeyEquivalent(U'y'), none, false,
                      compares || viewport_->compare() == Compare::sideBySide,
                      on([](DevelopModel& model) { model.toggleCompare(Compare::sideBySide); }));
    // The Z key serves three commands, told apart by modifiers: none for zoom, command for undo,
    // command and shift for redo. A change to one of them must keep the three combinations
    // distinct.
    list.emplace_back(QStringLiteral("develop.zoom"), title("develop.command.zoom"), view,
                      KeyEquivalent(U'z'), none, false, isOpen,
                      on([](DevelopModel& model) { model.toggleZoom(std::nullopt); }));
    list.emplace_back(QStringLiteral("develop.zoomIn"), title("develop.command.zoomIn"), view,
                      KeyEquivalent(U'='), command, false, isOpen,
                      on([](DevelopModel& model) { model.stepZoom(true); }));
    // Disabled at fit, as is the return to fit below, while zooming in stays enabled there.
    list.emplace_back(QStringLiteral("develop.zoomOut"), title("develop.command.zoomOut"), view,
                      KeyEquivalent(U'-'), command, false, isOpen && !fitted,
                      on([](DevelopModel& model) { model.stepZoom(false); }));
    list.emplace_back(QStringLiteral("develop.zoomFit"), title("develop.command.zoomFit"), view,
                      KeyEquivalent(U'0'), command, false, isOpen && !fitted,
                      on([](DevelopModel& model) { model.setZoom(Zoom::fit()); }));
    // The two drawers have no key equivalent, so the empty modifiers have nothing to modify.
    list.emplace_back(QStringLiteral("develop.film"), title("develop.film.title"), view,
                      std::nullopt, none, false, isOpen,
                      on([](DevelopModel& model) { model.toggleFilmDrawer(); }));
    list.emplace_back(QStringLiteral("develop.enhance"), title("develop.enhance.title"), view,
                      std::nullopt, none, false, isOpen,
                      on([](DevelopModel& model) { model.toggleEnhanceDrawer(); }));
    list.emplace_back(QStringLiteral("develop.crop.turnProportion"),
                      title("develop.crop.turnProportion"), edit, KeyEquivalent(U'x'), none, false,
                      turns,
                      on([](DevelopModel& model) { model.cropEditing().turnCropProportion(); }));
    list.emplace_back(
        QStringLiteral("develop.whiteBalance"), title("develop.command.pickWhiteBalance"), edit,
        KeyEquivalent(U'w'), none, false, isOpen,
        on([](DevelopModel& model) { model.whiteBalancePick().togglePicksWhiteBalance(); }));
    list.emplace_back(
        QStringLiteral("develop.spot.remove"), title("develop.heal.remove"), edit,
        KeyEquivalent(SpecialKey::deleteKey), none, false, removesSpot, on([](DevelopModel& model) {
            // The spot selected when the action runs, not when the list was built.
            if (const std::optional<std::string> id = model.spotEditing().selectedSpotID())
                model.spotEditing().removeSpots(*id);
        }));
    return list;
}

}  // namespace palomir::develop
