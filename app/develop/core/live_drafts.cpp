// The live drafts of the open version.
#include "palomir/develop/live_drafts.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <utility>

#include "palomir/client/service_clients.hpp"

namespace palomir::develop {

namespace {

namespace v1 = palomir::v1;
using client::PalomirHost;
using client::Result;
using client::Task;
using google::protobuf::util::MessageDifferencer;

// Compares message maps by content, as protobuf messages have no == of their own.
template <typename K, typename M>
bool sameMessages(const std::map<K, M>& a, const std::map<K, M>& b) {
    if (a.size() != b.size()) return false;
    // Both maps are ordered by key, so walking them in step pairs equal keys; the size check above
    // keeps j from running past its end.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || !MessageDifferencer::Equals(i->second, j->second)) return false;
    }
    return true;
}

// Puts `value` under `key` and tells whether it differed.
template <typename K, typename M>
bool put(std::map<K, M>& map, const K& key, M value) {
    const auto held = map.find(key);
    if (held == map.end()) {
        map.emplace(key, std::move(value));
        return true;
    }
    // An equal value is left alone and answered with false, which lets the caller skip telling the
    // views.
    if (MessageDifferencer::Equals(held->second, value)) return false;
    held->second = std::move(value);
    return true;
}

// `held` without the entries `taken` holds unchanged.
template <typename K, typename M>
std::map<K, M> withoutTaken(std::map<K, M> held, const std::map<K, M>& taken) {
    // Compares values as well as keys, so an entry the user has moved on since stays a draft:
    // taken at 1.0 and now held at 1.5 it remains, still held at 1.0 it goes.
    for (const auto& [key, value] : taken) {
        const auto entry = held.find(key);
        if (entry != held.end() && MessageDifferencer::Equals(entry->second, value))
            held.erase(entry);
    }
    return held;
}

}  // namespace

void CommittedDrafts::writeInto(v1::EditDocument& document) const {
    auto& adjustments = *document.mutable_adjustments();
    // A value is written only into an adjustment the document already has; the parameter itself is
    // added if it is missing there.
    for (const auto& [key, value] : values) {
        const auto state = adjustments.find(key.adjustment);
        if (state != adjustments.end())
            (*state->second.mutable_parameters())[key.parameter] = value;
    }
    // A draft replaces the whole mask with the same id. One whose mask the document no longer
    // holds is skipped, not appended, and the spots below follow the same rule.
    for (const auto& [id, mask] : masks) {
        for (v1::LocalAdjustment& local : *document.mutable_local_adjustments()) {
            if (local.id() != id) continue;
            local = mask;
            break;
        }
    }
    for (const auto& [id, spot] : spots) {
        for (v1::RetouchSpot& held : *document.mutable_retouch_spots()) {
            if (held.id() != id) continue;
            held = spot;
            break;
        }
    }
}

LiveDrafts::LiveDrafts(std::shared_ptr<PalomirHost> host, Reporter report)
    : host_(std::move(host)), report_(std::move(report)) {}

LiveDrafts::~LiveDrafts() = default;

// The setters replace a whole map and emit draftChanged themselves, once, and only if the content
// differs.
void LiveDrafts::setDraft(std::map<Key, palomir::v1::ParameterValue> draft) {
    if (sameMessages(draft_, draft)) return;
    draft_ = std::move(draft);
    emit draftChanged();
}

void LiveDrafts::setStrayed(std::set<Key> strayed) {
    if (strayed_ == strayed) return;
    strayed_ = std::move(strayed);
    emit draftChanged();
}

bool LiveDrafts::setPreviewedFilm(std::optional<std::string> film) {
    if (previewedFilm_ == film) return false;
    previewedFilm_ = std::move(film);
    emit draftChanged();
    return true;
}

void LiveDrafts::setDraftMasks(std::map<std::string, palomir::v1::LocalAdjustment> masks) {
    if (sameMessages(draftMasks_, masks)) return;
    draftMasks_ = std::move(masks);
    emit draftChanged();
}

void LiveDrafts::setDraftSpots(std::map<std::string, palomir::v1::RetouchSpot> spots) {
    if (sameMessages(draftSpots_, spots)) return;
    draftSpots_ = std::move(spots);
    emit draftChanged();
}

// The put methods change one entry and emit nothing, unlike the setters: the caller gets the
// answer and tells the views itself, after it has sent the draft.
bool LiveDrafts::putValue(const Key& key, const palomir::v1::ParameterValue& value) {
    return put(draft_, key, value);
}

bool LiveDrafts::putMask(const std::string& id, palomir::v1::LocalAdjustment mask) {
    return put(draftMasks_, id, std::move(mask));
}

bool LiveDrafts::putSpot(const std::string& id, palomir::v1::RetouchSpot spot) {
    return put(draftSpots_, id, std::move(spot));
}

// --- The queue to the renderer ------------------------------------------------------

void LiveDrafts::queue(client::TaskScope& scope, const std::shared_ptr<PhotoWork>& work,
                       std::vector<v1::Operation> operations, int request, DraftTaken taken) {
    // Only the newest draft waits here. If drafts 2 and 3 are queued while 1 is on its way, 3
    // overwrites 2 and the running loop sends 1 and then 3.
    work->pendingDraft = std::move(operations);
    work->pendingDraftRequest = request;
    // A running sendPending picks the new draft up by itself, and goes on using the `taken`
    // callback it was started with. Without a host the draft just stays pending.
    if (work->draftSending || !host_) return;
    // The draft leaves now, not on the next turn behind the repaints this
    // change asks for, so the renderer works while the window paints.
    std::shared_ptr<TaskOutcome<void>> sending =
        TaskOutcome<void>::startNow(scope, sendPending(work, std::move(taken)));
    // A sending that ended at once (no session yet) leaves nothing to wait for.
    if (!sending->finished()) work->draftSending = std::move(sending);
}

Task<> LiveDrafts::sendPending(std::shared_ptr<PhotoWork> work, DraftTaken taken) {
    const client::RenderServiceClient render(host_);
    // Both conditions are read again after each answer, so a draft queued during the call goes out
    // next. Without a session the loop ends and the draft stays pending.
    while (work->pendingDraft && work->sessionID) {
        v1::SetDraftRequest request;
        request.set_session_id(*work->sessionID);
        for (v1::Operation& operation : *work->pendingDraft)
            *request.add_operations() = std::move(operation);
        // Cleared before the wait, not after it: a draft queued during the call would otherwise be
        // wiped unsent. The operations were moved out above, so nothing of value is lost.
        work->pendingDraft.reset();
        // Copied before the wait, because a newer draft may overwrite the number in the meantime.
        const int number = work->pendingDraftRequest;
        Result<v1::SetDraftResponse> answer = co_await render.setDraft(request);
        if (answer.ok()) {
            // Pairs our own request number with the number the renderer gave the draft. A failed
            // sending adds no pair, and the loop goes on with whatever is pending.
            work->takenDrafts.emplace_back(number, answer.value().draft_number());
            if (taken) taken(work);
        } else if (report_) {
            report_(answer.error());
        }
    }
    // Nothing suspends between the last loop test and this reset, so on the one thread no draft
    // can slip in unseen. When the loop ends without ever waiting, this runs before queue() has
    // stored the sending, which is why queue() checks finished() first.
    work->draftSending.reset();
}

// --- Commits ------------------------------------------------------------------------

CommittedDrafts LiveDrafts::committed() const {
    // A copy of the drafts as they stand now; dropCommitted later compares it with what is held by
    // then.
    return CommittedDrafts{draft_, draftMasks_, draftSpots_};
}

// Takes its arguments by value, since the coroutine outlives the call that starts it and
// references could dangle across the waits.
Task<Result<std::uint32_t>> LiveDrafts::commit(std::shared_ptr<PalomirHost> host,
                                               std::string sessionID,
                                               std::shared_ptr<TaskOutcome<void>> sending,
                                               std::uint32_t expected) {
    // Waits for the draft on its way, so that the commit does not overtake it. The result is
    // ignored because sendPending reports a failed call itself.
    if (sending) {
        Result<std::monostate> sent = co_await sending->value();
        (void)sent;
    }
    v1::CommitDraftRequest request;
    request.set_session_id(sessionID);
    request.set_actor(v1::ACTOR_USER);
    request.set_expected_revision(expected);
    const client::RenderServiceClient render(std::move(host));
    Result<v1::CommitDraftResponse> answer = co_await render.commitDraft(request);
    if (!answer.ok()) co_return answer.error();
    co_return answer.value().revision();
}

// Takes the committed entries out of the live drafts and keeps those changed since the copy was
// made.
void LiveDrafts::dropCommitted(const CommittedDrafts& committed,
                               const std::function<void()>& masksSet) {
    // Each setter emits on its own, so up to three changes are told. `masksSet` runs once the
    // masks are settled but before the spots are, and it runs even if no mask changed.
    setDraft(withoutTaken(draft_, committed.values));
    setDraftMasks(withoutTaken(draftMasks_, committed.masks));
    if (masksSet) masksSet();
    setDraftSpots(withoutTaken(draftSpots_, committed.spots));
}

}  // namespace palomir::develop
