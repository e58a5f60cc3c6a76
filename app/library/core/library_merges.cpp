#include "palomir/library/library_merges.hpp"

#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <cassert>
#include <utility>

#include "palomir/client/palomir_host.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/library/library_selection.hpp"
#include "palomir/library/merge_run.hpp"
#include "palomir/library/merge_runs.hpp"
#include "palomir/library/merging.hpp"
#include "palomir/library/photo_pages.hpp"

namespace palomir::library {

namespace v1 = palomir::v1;

namespace {

// A merging closed from one of its own signals may be inside a task of its
// scope: its last reference goes on a later turn, never from inside the task.
void releaseLater(QObject* context, std::shared_ptr<Merging> merging) {
    if (!merging) return;
    QMetaObject::invokeMethod(
        context, [kept = std::move(merging)] {}, Qt::QueuedConnection);
}

}  // namespace

LibraryMerges::LibraryMerges(std::shared_ptr<client::PalomirHost> host, client::Clock& clock,
                             Owner owner, const PhotoPages& pages, LibrarySelection& selection)
    : host_(std::move(host)),
      clock_(clock),
      owner_(std::move(owner)),
      pages_(pages),
      selection_(selection) {}

LibraryMerges::~LibraryMerges() = default;

void LibraryMerges::setMerging(std::shared_ptr<Merging> merging) {
    merging_ = std::move(merging);
    emit mergingChanged();
}

void LibraryMerges::beginMerging(const std::optional<QString>& photo,
                                 std::optional<v1::MergeKind> kind) {
    assert(QThread::currentThread() == thread());
    QStringList frames;
    if (photo) {
        frames.append(*photo);
    } else {
        for (const v1::VersionSummary& summary : pages_.photos()) {
            if (frames.size() >= Merging::kFrameLimit) break;
            const QString id = QString::fromStdString(summary.version_id());
            if (selection_.value().mode.covers(id, owner_.current())) frames.append(id);
        }
    }
    releaseLater(this, merging_);
    setMerging(std::make_shared<Merging>(host_, owner_.selector(photo), std::move(frames), kind));
}

client::Task<bool> LibraryMerges::startMerging() {
    // Held for the start, so that closing the sheet meanwhile ends nothing.
    const std::shared_ptr<Merging> merging = merging_;
    if (!merging) co_return false;
    Merging::Started started = co_await merging->start();
    mergeRuns_->add(started.runs);
    if (started.succeeded) {
        merging->cancelPreviews();
        // A merging opened while this one started stays open.
        if (merging_ == merging) {
            releaseLater(this, merging_);
            setMerging(nullptr);
        }
    }
    co_return started.succeeded;
}

void LibraryMerges::cancelMerging() {
    assert(QThread::currentThread() == thread());
    if (!merging_) return;
    merging_->cancelPreviews();
    releaseLater(this, merging_);
    setMerging(nullptr);
}

void LibraryMerges::mergeRunEnded(const std::shared_ptr<MergeRun>& run) {
    if (run->isPartial() && run->output())
        owner_.start(readMergeOutcome(QPointer<MergeRun>(run.get()), *run->output()));
    if ((run->output() && !run->isPartial()) || run->endedEmpty())
        owner_.start(dismissMergeRunLater(QPointer<MergeRun>(run.get())));
}

client::Task<> LibraryMerges::readMergeOutcome(QPointer<MergeRun> run, QString output) {
    v1::GetMergeRequest request;
    request.set_version_id(output.toStdString());
    const client::MergeServiceClient merges(host_);
    client::Result<v1::GetMergeResponse> answer = co_await merges.getMerge(request);
    // An unread outcome is not reported: the notice tells of the partial
    // merge without the count.
    if (!answer.ok() || !run) co_return;
    std::int64_t leftOut = 0;
    for (const v1::MergeFrame& frame : answer->frames())
        leftOut += frame.left_out().empty() ? 0 : 1;
    run->setOutcome(MergeOutcome(leftOut, answer->moved()));
}

client::Task<> LibraryMerges::dismissMergeRunLater(QPointer<MergeRun> run) {
    const QPointer<LibraryMerges> merges(this);
    const client::Status slept = co_await clock_.sleep(MergeRuns::kNoticeTime);
    if (!slept.ok() || !merges || !run || run->isDismissed()) co_return;
    mergeRuns_->dismiss(*run);
}

void LibraryMerges::showMergeResult(MergeRun& run) {
    assert(QThread::currentThread() == thread());
    if (!run.output()) return;
    // Held: the dismissal may drop the model's reference.
    const QString output = *run.output();
    selection_.select(output, false, false);
    // A photo not listed yet (its merge has only just ended, or it lies
    // beyond the pages loaded) is listed and revealed, so that it shows as
    // the current photo and a reload already under way cannot drop it.
    if (!pages_.lists(output)) owner_.reveal(output);
    mergeRuns_->dismiss(run);
}

}  // namespace palomir::library
