/*
 * Builds the context menu of one photo and empties and refills it each time it is about to open.
 * The opening settles which photo, or which selection, the entries act on. That answer is copied
 * into every action, so a later change of target_ does not reach entries already made. Actions
 * reach the model through a guarded pointer and do nothing once it is gone. Texts and enabled
 * states are read during the rebuild, so they show the model as it stood at opening.
 */
#include "palomir/library/photo_menu.hpp"

#include "palomir/library/library_model.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/style/menu_theme.hpp"

namespace palomir::library {

namespace {
// Data texts in menus: an ampersand is shown, never taken as a mnemonic.
QString menuText(const std::string& text) {
    // QMenu draws "&&" as one ampersand and a single "&" as an underlined shortcut letter, so a
    // preset named "Black & White" is passed on as "Black && White".
    return QString::fromStdString(text).replace('&', QStringLiteral("&&"));
}
}  // namespace

PhotoMenu::PhotoMenu(LibraryModel& model, QString photo, bool followsSelection, OnAddTag onAddTag,
                     QWidget* parent)
    : QMenu(parent),
      model_(&model),
      photo_(std::move(photo)),
      followsSelection_(followsSelection),
      onAddTag_(std::move(onAddTag)) {
    setObjectName("photoMenu");
    connect(this, &QMenu::aboutToShow, this, &PhotoMenu::rebuild);
    // After the rebuild, so the new submenus take the theme too.
    style::followTheme(this);
}

QAction* PhotoMenu::addItem(QMenu* into, const QString& key, const QString& label,
                            std::function<void()> run) {
    QAction* action = into->addAction(label);
    action->setObjectName(key);
    // The lambda takes no argument, so the checked flag that triggered carries is dropped. With
    // the menu as context object, the connection ends when the menu is destroyed.
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    return action;
}

// The search is recursive, so entries inside the submenus are found too, as are the submenus' own
// actions, which rebuild() names. Before the first rebuild none of these entries exist and the
// result is null.
QAction* PhotoMenu::item(const QString& key) const {
    for (QAction* action : findChildren<QAction*>()) {
        if (action->objectName() == key) return action;
    }
    return nullptr;
}

void PhotoMenu::rebuild() {
    clear();
    // Submenus of an earlier opening go with it.
    // They are closed while the menu is about to open.
    for (QMenu* old : findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    if (!model_) return;
    LibraryModel* model = model_;
    // A menu that follows the selection asks the model whether the action is for a single photo.
    // If there is a target the count is 1; otherwise target_ stays empty and the count is the
    // number acted on. A menu that does not follow it keeps to its own photo.
    if (followsSelection_) {
        target_ = model->onlyTarget(photo_);
        count_ = target_ ? 1 : model->actedOnCount();
    } else {
        target_ = photo_;
        count_ = 1;
    }
    const std::optional<QString> target = target_;
    const QString photo = photo_;
    QPointer<LibraryModel> guarded = model_;
    // Wraps a model call so that it is skipped if the model has been destroyed by the time the
    // entry is chosen.
    auto on = [guarded](std::function<void(LibraryModel&)> call) {
        return [guarded, call = std::move(call)] {
            if (guarded) call(*guarded);
        };
    };

    // Copying always takes the clicked photo, whatever the target.
    addItem(this, "library.menu.copySettings", viewString("library.menu.copySettings"),
            on([photo](LibraryModel& m) { m.looks().copySettings(photo); }));
    addItem(this, "library.menu.pasteSettings", viewString("library.menu.pasteSettings"),
            on([target](LibraryModel& m) { m.looks().pasteSettings(target); }))
        ->setEnabled(model->looks().hasClipboard());
    addSeparator();

    QMenu* rating = addMenu(viewString("library.menu.rating"));
    rating->setObjectName("library.menu.rating");
    rating->menuAction()->setObjectName("library.menu.rating");
    for (std::uint32_t stars = 1; stars <= 5; ++stars) {
        addItem(rating, QStringLiteral("library.command.rate %1").arg(stars),
                viewString("library.command.rate %lld", {std::int64_t(stars)}),
                on([target, stars](LibraryModel& m) { m.marks().setRating(stars, target); }));
    }
    rating->addSeparator();
    // Zero is the rating that stands for no stars; the loop above covers 1 to 5.
    addItem(rating, "library.command.unrate", viewString("library.command.unrate"),
            on([target](LibraryModel& m) { m.marks().setRating(0, target); }));

    addItem(this, "library.command.pick", viewString("library.command.pick"),
            on([target](LibraryModel& m) { m.marks().setFlag(palomir::v1::FLAG_PICKED, target); }));
    addItem(
        this, "library.command.reject", viewString("library.command.reject"),
        on([target](LibraryModel& m) { m.marks().setFlag(palomir::v1::FLAG_REJECTED, target); }));
    addItem(
        this, "library.command.unflag", viewString("library.command.unflag"),
        on([target](LibraryModel& m) { m.marks().setFlag(palomir::v1::FLAG_UNFLAGGED, target); }));
    addSeparator();

    QMenu* looks = addMenu(viewString("library.menu.looks"));
    looks->setObjectName("library.menu.looks");
    looks->menuAction()->setObjectName("library.menu.looks");
    // Without presets the submenu would open empty, so it gets one disabled line that says so.
    if (model->looks().presets().empty()) {
        QAction* none = looks->addAction(viewString("library.panel.noLooks"));
        none->setObjectName("library.panel.noLooks");
        none->setEnabled(false);
    }
    for (const palomir::v1::Preset& preset : model->looks().presets()) {
        // The preset is captured by value, so the action keeps its own copy even if the model's
        // list changes while the menu is open.
        addItem(looks, "look:" + QString::fromStdString(preset.preset_id()),
                menuText(preset.name()),
                on([target, preset](LibraryModel& m) { m.looks().applyPreset(preset, target); }));
    }
    addItem(this, "library.menu.addTag", viewString("library.menu.addTag"), [this, target] {
        if (onAddTag_) onAddTag_(target);
    });
    addSeparator();

    // Merging needs at least two photos: a count of 1 greys the entry out, a count of 2 enables
    // it. A menu that does not follow the selection has a count of 1, so there the entry stays
    // disabled.
    addItem(this, "library.menu.merge", viewString("library.menu.merge"),
            on([target](LibraryModel& m) { m.merges().beginMerging(target, std::nullopt); }))
        ->setEnabled(count_ >= 2);
    addItem(this, "library.menu.virtualCopies %lld",
            viewString("library.menu.virtualCopies %lld", {count_}),
            on([target](LibraryModel& m) { m.createVirtualCopies(target); }));
    addItem(this, "library.menu.remove", viewString("library.menu.remove"),
            on([target](LibraryModel& m) { m.removals().askToRemove(target); }));
}

}  // namespace palomir::library
