/*
 * Leads a storage removal through two confirmation cards before it starts. ask opens the first
 * card, act moves to the second and on the next call closes it and starts the work, and keep
 * closes either card without removing anything. The one piece of state is the pending removal, and
 * confirmingChanged announces its changes. The key functions give the texts for the rows and
 * cards.
 */
#include "palomir/settings/storage_removal.hpp"

namespace palomir::settings {

namespace {

// These names are part of the identities and of the card text keys, so renaming one also means
// renaming its texts.
const char* caseName(StorageRemoval::Case which) {
    switch (which) {
        case StorageRemoval::Case::histories:
            return "histories";
        case StorageRemoval::Case::copies:
            return "copies";
        case StorageRemoval::Case::library:
            break;
    }
    return "library";
}

}  // namespace

QString StorageRemoval::identity() const {
    // Holds the stage as well as the case, so the two cards of one removal differ: "copies false",
    // then "copies true".
    return QString::fromLatin1(caseName(which)) +
           (confirmed ? QStringLiteral(" true") : QStringLiteral(" false"));
}

RemovalKeys rowKeys(StorageRemoval::Case which) {
    switch (which) {
        case StorageRemoval::Case::histories:
            return {"settings.storage.histories", "settings.storage.histories.note",
                    "settings.storage.histories.action"};
        case StorageRemoval::Case::copies:
            return {"settings.storage.copies.remove", "settings.storage.copies.remove.note",
                    "settings.storage.copies.remove.action"};
        case StorageRemoval::Case::library:
            break;
    }
    return {"settings.storage.library", "settings.storage.library.note",
            "settings.storage.library.action"};
}

CardKeys cardKeys(const StorageRemoval& removal) {
    // The second card is the first one's keys with "2" on title and message.
    const QString stem = QStringLiteral("settings.storage.") +
                         QString::fromLatin1(caseName(removal.which)) + QStringLiteral(".confirm.");
    // For the copies the first card has "settings.storage.copies.confirm.title" and ".continue" on
    // its button, the second ".title2" and ".remove". Both share ".keep".
    const QString second = removal.confirmed ? QStringLiteral("2") : QString();
    return {stem + QStringLiteral("title") + second, stem + QStringLiteral("message") + second,
            stem + (removal.confirmed ? QStringLiteral("remove") : QStringLiteral("continue")),
            stem + QStringLiteral("keep")};
}

bool canAsk(StorageRemoval::Case which, const client::StorageModel& model) {
    // No removal can be asked for while another freeing runs.
    if (model.freeing()) return false;
    if (which == StorageRemoval::Case::copies) {
        if (!model.copies()) return false;
        // Either figure is enough, so copies that take up no bytes can still be removed.
        return model.copiesCount() != 0 || model.copiesBytes() != 0;
    }
    return true;
}

StorageRemovals::StorageRemovals(client::StorageModel& model, QObject* parent)
    : QObject(parent), model_(&model) {}

void StorageRemovals::ask(StorageRemoval::Case which) {
    if (!model_ || !canAsk(which, *model_)) return;
    // Starts at the first card even if another removal was waiting on its second, so an earlier
    // confirmation does not carry over.
    setConfirming(StorageRemoval{which, false});
}

void StorageRemovals::act() {
    if (!confirming_) return;
    // A copy is needed, as confirming_ is emptied before the removal is read for the last time.
    const StorageRemoval removal = *confirming_;
    if (!removal.confirmed) {
        setConfirming(StorageRemoval{removal.which, true});
        return;
    }
    // The sheet goes before the work starts: deleting the library ends the
    // program, and a freeing announces itself while the sheet would still show.
    setConfirming(std::nullopt);
    // Tested after the card has closed, so without a model the card still goes away.
    if (!model_) return;
    switch (removal.which) {
        case StorageRemoval::Case::histories:
            model_->clearHistories();
            break;
        case StorageRemoval::Case::copies:
            model_->removeCopies();
            break;
        case StorageRemoval::Case::library:
            model_->deleteLibrary();
            break;
    }
}

void StorageRemovals::keep() { setConfirming(std::nullopt); }

void StorageRemovals::setConfirming(std::optional<StorageRemoval> removal) {
    // An unchanged value sends no signal. A new one is stored before the signal, so slots that
    // read the state find it current.
    if (removal == confirming_) return;
    confirming_ = removal;
    emit confirmingChanged();
}

}  // namespace palomir::settings
