/*
 * Prepares merges: finds or takes over groups of frames, previews each group and starts the chosen
 * ones as jobs. The constructor either makes one group of a named kind or asks the service for
 * proposals, and both ways lead to refreshPreview. Changes to a group go through update, which
 * requests a new preview when the frames or the effective settings differ. Group ids tie groups_,
 * previews_, previewing_ and leftOutForProblems_ together, so an id must stay the same for as long
 * as its group exists. start turns the included groups into runs and unticks each one as it is
 * started.
 */
#include "palomir/library/merging.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <QThread>
#include <cassert>
#include <stop_token>
#include <utility>

#include "palomir/client/palomir_host.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/library/merge_problem.hpp"
#include "palomir/library/merge_run.hpp"
#include "palomir/library/thumbnail_store.hpp"
#include "palomir/v1/error.pb.h"

namespace palomir::library {

namespace v1 = palomir::v1;

namespace {

// Movement over this share of the picture is worth telling of.
constexpr double kNotableMovement = 0.1;

// Used where this is the only group, so the id 0 cannot clash with one from the service's answer.
Merging::Group madeGroup(QStringList frames, v1::MergeKind kind) {
    Merging::Group group;
    group.id = 0;
    group.versionIDs = std::move(frames);
    group.kinds.assign(Merging::kOfferedKinds.begin(), Merging::kOfferedKinds.end());
    group.kind = kind;
    return group;
}

QStringList idsOf(const google::protobuf::RepeatedPtrField<std::string>& ids) {
    QStringList out;
    out.reserve(ids.size());
    for (const std::string& id : ids) out.append(QString::fromStdString(id));
    return out;
}

}  // namespace

// Keeps the order of versionIDs, which is the order sent to the service: a, b, c with b left out
// gives a, c.
QStringList Merging::Group::usedIDs() const {
    QStringList used;
    for (const QString& id : versionIDs) {
        if (!leftOut.contains(id)) used.append(id);
    }
    return used;
}

bool Merging::Group::isMergeable() const { return usedIDs().size() >= 2; }

// Options that do not fit the kind are sent as off or unspecified, while the group keeps the
// user's values for a switch back. Since update compares these settings, changing an option the
// current kind ignores does not cost a new preview.
v1::MergeSettings Merging::Group::settings() const {
    v1::MergeSettings settings;
    settings.set_kind(kind);
    settings.set_tripod(tripod);
    const bool stacks = kind == v1::MERGE_KIND_NOISE || kind == v1::MERGE_KIND_NIGHT_SKY;
    settings.set_removes_movement(stacks && removesMovement);
    const bool panorama = kind == v1::MERGE_KIND_PANORAMA;
    settings.set_keeps_edges(panorama && keepsEdges);
    settings.set_projection(panorama ? projection : v1::PANORAMA_PROJECTION_UNSPECIFIED);
    return settings;
}

// The limit itself counts: a movement of 0.1 needs a notice, 0.05 does not unless a frame was left
// out.
bool Merging::Made::needsNotice() const { return moved >= kNotableMovement || !leftOut.isEmpty(); }

Merging::Merging(std::shared_ptr<client::PalomirHost> host, v1::AssetSelector selector,
                 QStringList versionIDs, std::optional<v1::MergeKind> kind)
    : host_(std::move(host)), selector_(std::move(selector)), versionIDs_(std::move(versionIDs)) {
    if (kind) {
        // The user named the kind: all frames are one group, nothing is asked.
        groups_.push_back(madeGroup(versionIDs_, *kind));
        // Set directly, without a signal, as nobody can be connected during construction.
        phase_ = Phase::ready();
        refreshPreview(0);
        return;
    }
    scope_.start(findMerges());
}

Merging::~Merging() = default;

client::Task<> Merging::findMerges() {
    v1::FindMergesRequest request;
    *request.mutable_selector() = selector_;
    const client::MergeServiceClient merges(host_);
    client::Result<v1::FindMergesResponse> answer = co_await merges.findMerges(request);
    if (!answer.ok()) {
        setPhase(Phase::failed(answer.error()));
        co_return;
    }
    std::vector<Group> found;
    for (int i = 0; i < answer->merges_size(); ++i) {
        const v1::FoundMerge& merge = answer->merges(i);
        Group group;
        // The position in the answer serves as the id, which makes it unique among the groups.
        group.id = i;
        group.versionIDs = idsOf(merge.version_ids());
        group.reason = merge.reason();
        // Absent suggested settings read as no kind, no tripod.
        group.kinds.push_back(merge.suggested().kind());
        for (const int alternative : merge.alternatives())
            group.kinds.push_back(static_cast<v1::MergeKind>(alternative));
        group.kind = merge.suggested().kind();
        group.tripod = merge.suggested().tripod();
        found.push_back(std::move(group));
    }
    // Nothing proposed among several frames: they are offered as one group.
    if (found.empty() && versionIDs_.size() >= 2)
        found.push_back(madeGroup(versionIDs_, v1::MERGE_KIND_NOISE));
    // Groups go in before the phase, so a listener to phaseChanged already finds them.
    setGroups(std::move(found));
    setPhase(Phase::ready());
    // The ids are copied because refreshPreview emits signals, and a handler that changes groups_
    // would break a loop over it.
    std::vector<int> ids;
    for (const Group& group : groups_) ids.push_back(group.id);
    for (const int id : ids) refreshPreview(id);
}

// Replaces the group's preview request. An unknown id is ignored, and a group with fewer than two
// used frames loses its preview altogether.
void Merging::refreshPreview(int id) {
    assert(QThread::currentThread() == thread());
    const Group* group = groupOf(id);
    if (group == nullptr) return;
    if (const auto running = previewing_.find(id); running != previewing_.end()) {
        // The earlier request was made for other frames or settings, so its answer must not arrive
        // as the current one.
        running->second.cancel();
        previewing_.erase(running);
    }
    const QStringList used = group->usedIDs();
    if (used.size() < 2) {
        setPreview(id, std::nullopt);
        return;
    }
    v1::PreviewMergeRequest request;
    for (const QString& frame : used) request.add_version_ids(frame.toStdString());
    *request.mutable_settings() = group->settings();
    request.set_long_edge(kPreviewLongEdge);
    // Set before the task starts, so that a result that comes at once is not overwritten by the
    // making state.
    setPreview(id, Preview::making());
    previewing_.insert_or_assign(id, scope_.start(makePreview(id, std::move(request))));
}

client::Task<> Merging::makePreview(int id, v1::PreviewMergeRequest request) {
    const client::MergeServiceClient merges(host_);
    client::Result<v1::PreviewMergeResponse> answer = co_await merges.previewMerge(request);
    // Checked after the wait, because an answer can arrive although the request was cancelled
    // meanwhile. Without the check an old picture could replace that of a newer request.
    const std::stop_token stop = co_await client::currentStopToken();
    // A replaced or cancelled request leaves no trace.
    if (stop.stop_requested()) co_return;
    if (!answer.ok()) {
        if (answer.error().code == v1::ERROR_CODE_CANCELLED) co_return;
        setPreview(id, Preview::failed(answer.error()));
        // Only an error that names a merge problem unticks the group. After another failure, such
        // as a lost connection, it stays ticked and can still be started.
        if (mergeProblem(answer.error())) excludeForProblem(id);
        co_return;
    }
    std::optional<Thumbnail> picture = ThumbnailStore::decode(answer->image(), true);
    if (!picture) {
        // Bytes that are no picture end the preview as failed rather than
        // leaving it in the making; they name no merge problem, so the group
        // stays as it is.
        setPreview(id,
                   Preview::failed(client::PalomirError(v1::ERROR_CODE_DECODE_FAILED,
                                                        "the merge preview could not be decoded")));
        co_return;
    }
    QStringList leftOut;
    for (const v1::LeftOutFrame& frame : answer->left_out())
        leftOut.append(QString::fromStdString(frame.version_id()));
    setPreview(id, Preview::made(Made(std::move(*picture), std::move(leftOut), answer->moved())));
    restoreAfterProblem(id);
}

// Unticks a group that cannot be merged as it stands and remembers that this was not the user's
// doing. A group already unticked is not remembered, so a later good preview will not tick it.
void Merging::excludeForProblem(int id) {
    Group* group = groupOf(id);
    if (group == nullptr || !group->included) return;
    group->included = false;
    leftOutForProblems_.insert(id);
    emit groupsChanged();
}

void Merging::restoreAfterProblem(int id) {
    // Nothing erased means the group was not unticked for a problem, and its tick is left alone.
    if (leftOutForProblems_.erase(id) == 0) return;
    Group* group = groupOf(id);
    if (group == nullptr || group->included) return;
    group->included = true;
    emit groupsChanged();
}

// Only the id of the given group counts, so a caller may pass an outdated copy; the change is made
// to the stored group. groupsChanged is emitted even if the change altered nothing.
void Merging::update(const Group& group, const std::function<void(Group&)>& change) {
    assert(QThread::currentThread() == thread());
    // Copied first, as the argument may be the stored group itself, which the change is free to
    // overwrite.
    const int id = group.id;
    Group* stored = groupOf(id);
    if (stored == nullptr) return;
    const bool included = stored->included;
    const v1::MergeSettings settings = stored->settings();
    const QStringList used = stored->usedIDs();
    change(*stored);
    // The change may assign a whole group. Putting the id back keeps the previews and the
    // remembered problems attached to it.
    stored->id = id;
    // Everything needed later is read before the signal: a handler may replace groups_ and leave
    // stored dangling.
    const bool nowIncluded = stored->included;
    const v1::MergeSettings nowSettings = stored->settings();
    const QStringList nowUsed = stored->usedIDs();
    emit groupsChanged();
    // The user's own choice stands against a later successful preview.
    if (nowIncluded != included) leftOutForProblems_.erase(id);
    if (!google::protobuf::util::MessageDifferencer::Equals(settings, nowSettings) ||
        used != nowUsed)
        refreshPreview(id);
}

void Merging::toggleFrame(const QString& id, const Group& group) {
    update(group, [&id](Group& stored) {
        // erase returns 0 when the frame was not left out, and then it is put in. One call thus
        // leaves a frame out and the next brings it back.
        if (stored.leftOut.erase(id) == 0) stored.leftOut.insert(id);
    });
}

std::vector<Merging::Group> Merging::chosenGroups() const {
    std::vector<Group> chosen;
    for (const Group& group : groups_) {
        if (group.included && group.isMergeable()) chosen.push_back(group);
    }
    return chosen;
}

// Starts the chosen groups one after another, each waiting for the answer to the one before, and
// stops at the first failure. The runs already started are returned either way; the flag tells
// whether all groups got through.
client::Task<Merging::Started> Merging::start() {
    assert(QThread::currentThread() == thread());
    cancelPreviews();
    setFailure(std::nullopt);
    // A copy taken once, since update below changes groups_ and the user may do so during the
    // waits.
    const std::vector<Group> chosen = chosenGroups();
    std::vector<std::shared_ptr<MergeRun>> runs;
    const client::MergeServiceClient merges(host_);
    for (const Group& group : chosen) {
        const QStringList used = group.usedIDs();
        v1::StartMergeRequest request;
        for (const QString& frame : used) request.add_version_ids(frame.toStdString());
        *request.mutable_settings() = group.settings();
        client::Result<v1::StartMergeResponse> answer = co_await merges.startMerge(request);
        // With three groups and a failure on the second, one run is returned. The second and third
        // stay ticked, so another start sends just those two.
        if (!answer.ok()) {
            setFailure(answer.error());
            Started partly(std::move(runs), false);
            co_return partly;
        }
        runs.push_back(std::make_shared<MergeRun>(QString::fromStdString(answer->job_id()),
                                                  group.kind, used.size()));
        // Started once: starting again after a later failure sends only the
        // groups not started yet.
        update(group, [](Group& stored) { stored.included = false; });
    }
    Started all(std::move(runs), true);
    co_return all;
}

void Merging::cancelPreviews() {
    for (const auto& [id, task] : previewing_) task.cancel();
    previewing_.clear();
}

// The pointer goes into groups_ and holds only until that vector is replaced or resized. Do not
// keep it across a signal or a wait.
Merging::Group* Merging::groupOf(int id) {
    for (Group& group : groups_) {
        if (group.id == id) return &group;
    }
    return nullptr;
}

void Merging::setPhase(Phase phase) {
    if (phase_ == phase) return;
    phase_ = std::move(phase);
    emit phaseChanged();
}

void Merging::setGroups(std::vector<Group> groups) {
    if (groups_ == groups) return;
    groups_ = std::move(groups);
    emit groupsChanged();
}

// A given preview is stored and announced without comparing it with the old one. Removing
// announces only if there was a preview.
void Merging::setPreview(int id, std::optional<Preview> preview) {
    if (preview) {
        previews_.insert_or_assign(id, std::move(*preview));
    } else if (previews_.erase(id) == 0) {
        // Nothing was there to go.
        return;
    }
    emit previewsChanged(id);
}

void Merging::setFailure(std::optional<client::PalomirError> failure) {
    if (failure_ == failure) return;
    failure_ = std::move(failure);
    emit failureChanged();
}

}  // namespace palomir::library
