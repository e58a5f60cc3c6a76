/*
 * Shows a confirmation sheet while the model has a pending removal, and keeps the two in step.
 * refresh() compares the pending removal with the card on show and then presents, replaces or
 * dismisses; it runs on model changes and when the host is shown or hidden. The card's buttons
 * clear the pending removal, and confirming also starts the deletion. sheetEnded() covers the
 * other direction, where the sheet goes first and the pending removal must follow.
 */
#include "palomir/library/removal_confirmation.hpp"

#include <QEvent>

#include "palomir/design/buttons.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library {

namespace {
// Marks the cards of removals, whichever confirmation shows them.
constexpr const char* kRemovalCard = "palomir.removalCard";
}  // namespace

// The host is the parent of the new object and so owns it; the caller need not delete it.
RemovalConfirmation* RemovalConfirmation::apply(QWidget* host, LibraryModel& model) {
    return new RemovalConfirmation(host, model);
}

RemovalConfirmation::RemovalConfirmation(QWidget* host, LibraryModel& model)
    : QObject(host), host_(host), model_(&model) {
    setObjectName("removalConfirmation");
    host->installEventFilter(this);
    connect(&model.removals(), &PendingRemovals::removalChanged, this,
            &RemovalConfirmation::refresh);
    // A removal may already be pending when the confirmation is attached, and no signal would come
    // for it.
    refresh();
}

design::ConfirmationCard* RemovalConfirmation::card() const { return card_; }

design::ConfirmationCard* RemovalConfirmation::makeCard(const LibraryModel::Removal& removal,
                                                        LibraryModel& model) {
    // One copy or more adds the warning and changes the label of the confirm button; with 0 copies
    // there is no warning.
    const bool deletes = removal.copies >= 1;
    std::optional<QString> warning;
    if (deletes) warning = viewString("library.remove.copies %lld", {removal.copies});
    QPointer<LibraryModel> guarded(&model);
    // What the card removes is fixed when it is made.
    const std::optional<QString> only = removal.only;
    auto* card = new design::ConfirmationCard(
        viewString("library.remove.title %lld", {removal.count}),
        viewString("library.remove.message"), warning,
        viewString(deletes ? "library.remove.deleting" : "library.panel.remove"),
        viewString("library.cancel"),
        [guarded, only] {
            if (!guarded) return;
            // The sheet closes at once; the removal runs in the model.
            guarded->removals().setRemoval(std::nullopt);
            guarded->removePhotos(only);
        },
        [guarded] {
            if (guarded) guarded->removals().setRemoval(std::nullopt);
        });
    card->setObjectName("removalCard");
    card->setProperty(kRemovalCard, true);
    return card;
}

design::SheetPresenter* RemovalConfirmation::presenter() const {
    return design::SheetPresenter::of(host_->window());
}

bool RemovalConfirmation::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ &&
        (event->type() == QEvent::Show || event->type() == QEvent::ShowToParent ||
         event->type() == QEvent::Hide)) {
        // Visibility settles after the event; look again on the next turn.
        QMetaObject::invokeMethod(this, &RemovalConfirmation::refresh, Qt::QueuedConnection);
    }
    // The filter only watches the host, so its events go on as usual.
    return false;
}

void RemovalConfirmation::refresh() {
    if (!model_) return;
    const std::optional<LibraryModel::Removal>& removal = model_->removals().removal();
    if (!removal) {
        // The window's sheet may by now belong to someone else, so it is dismissed only if it
        // still shows this card.
        if (card_ && presenter_ && presenter_->card() == card_) presenter_->dismiss();
        card_ = nullptr;
        shown_.reset();
        return;
    }
    // Shown already for an equal removal: presenting again would restart the sheet. A removal that
    // differs, such as in its count, gets a new card.
    if (card_ && presenter_ && presenter_->card() == card_ && shown_ == removal) return;
    // A hidden host shows nothing yet; the event filter calls refresh() again once it is shown.
    if (!host_->isVisible()) return;
    design::SheetPresenter* sheets = presenter();
    // Another view's card for this removal shows already.
    if (!card_ && sheets->card() && sheets->card()->property(kRemovalCard).toBool()) return;
    // The host may have moved to another window with its own presenter, so signals from the former
    // one are cut off first.
    if (presenter_ != sheets) {
        if (presenter_) disconnect(presenter_, nullptr, this, nullptr);
        presenter_ = sheets;
        connect(sheets, &design::SheetPresenter::sheetEnded, this,
                &RemovalConfirmation::sheetEnded);
    }
    design::ConfirmationCard* card = makeCard(*removal, *model_);
    // The card takes the theme its host sees.
    if (style::ViewContext* context = style::ViewContext::of(host_))
        style::ViewContext::adopt(card, context);
    // Presenting over an earlier card may report that card's end. The flag makes sheetEnded()
    // ignore it, or the removal just being shown would be dropped.
    replacing_ = true;
    card_ = card;
    shown_ = removal;
    // Return and Escape both keep the photos.
    sheets->present(card, card->keepButton(), card->keepButton());
    replacing_ = false;
}

void RemovalConfirmation::sheetEnded() {
    // Nothing is dropped during a replacement, when no card of this object is out, or when the
    // presenter still holds its card.
    if (replacing_ || !card_ || (presenter_ && presenter_->card() == card_)) return;
    // The sheet went by other means: the removal is dropped.
    card_ = nullptr;
    // The card is forgotten before the model is changed, so the refresh() that this sets off finds
    // nothing left to dismiss.
    shown_.reset();
    if (model_ && model_->removals().removal()) model_->removals().setRemoval(std::nullopt);
}

}  // namespace palomir::library
