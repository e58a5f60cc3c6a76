/*
 * Takes in files that a sender has promised to write, through a staging folder and on to the
 * copies folder. PromisedPhotos owns the batches and queues a question for each one that needs
 * consent. A PromisedBatch expects one arrival per receiver, holds files that come before the
 * answer, and delivers or deletes them after it. Reports come back through queued calls on the GUI
 * thread that hold the batch weakly. A batch ends once it is answered with nothing expected or
 * held, and then leaves its owner.
 */
#include "palomir/library/promised_photos.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QMimeDatabase>
#include <QThread>
#include <algorithm>
#include <cassert>

#include "palomir/library/copies.hpp"

namespace palomir::library {

namespace {

// By the name alone, as a promised file's content is the sender's: a type
// that its extension names and that is or inherits an image type.
bool isPicture(const QUrl& file) {
    static const QMimeDatabase types;
    const QMimeType type = types.mimeTypeForFile(file.toLocalFile(), QMimeDatabase::MatchExtension);
    const auto image = [](const QString& name) {
        return name.startsWith(QStringLiteral("image/"));
    };
    // An extension the database does not know yields the default type, which is refused here.
    if (!type.isValid() || type.isDefault()) return false;
    if (image(type.name())) return true;
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(), image);
}

// Runs `work` on the GUI thread later, unless the batch is gone by then.
template <typename Work>
void onGuiThread(std::weak_ptr<PromisedBatch> batch, Work work) {
    // Queued even when called on the GUI thread, so a receiver that reports from inside receive
    // cannot re-enter start. The locked pointer keeps the batch alive while the work runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [batch = std::move(batch), work = std::move(work)] {
            if (std::shared_ptr<PromisedBatch> held = batch.lock()) work(*held);
        },
        Qt::QueuedConnection);
}

QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces); }

}  // namespace

// folder is where accepted files end up; stagingRoot is where they are first written. staging_ is
// built from stagingRoot_, so that member has to be declared before it.
PromisedBatch::PromisedBatch(QUuid id, QUrl folder, const QString& stagingRoot,
                             QPointer<Arrivals> arrivals, QPointer<PromisedPhotos> owner)
    : id_(id),
      folder_(std::move(folder)),
      stagingRoot_(QDir::cleanPath(stagingRoot)),
      staging_(QUrl::fromLocalFile(stagingRoot_ + u'/' + uuidText(id))),
      arrivals_(std::move(arrivals)),
      owner_(std::move(owner)) {}

// The receivers were given the folder as well and may hold it longer than the batch does.
PromisedBatch::~PromisedBatch() {
    if (stagingFolder_) stagingFolder_->setProgressHandler({});
}

// The batch must already be owned by a shared_ptr: otherwise the weak pointer is empty and every
// report is dropped.
void PromisedBatch::start(const std::vector<std::shared_ptr<PromiseReceiver>>& receivers) {
    // A folder that cannot be made ours gets nothing written; each receiver
    // then fails, as one that cannot write would.
    client::Result<std::shared_ptr<StagingFolder>, FileError> made =
        StagingFolder::make(stagingRoot_, uuidText(id_));
    if (made.ok()) stagingFolder_ = std::move(made.value());
    const std::weak_ptr<PromisedBatch> weak = weak_from_this();
    for (const std::shared_ptr<PromiseReceiver>& receiver : receivers) {
        const QUuid arrival = QUuid::createUuid();
        expected_.push_back(arrival);
        if (stagingFolder_ && receiver) {
            receiver->receive(stagingFolder_, [weak, arrival](const QUrl& file, bool failed) {
                onGuiThread(weak, [arrival, file, failed](PromisedBatch& batch) {
                    batch.received(arrival, file, failed);
                });
            });
        } else {
            // The failure is queued like a real report, so expected_ still counts this receiver
            // when start returns.
            onGuiThread(weak,
                        [arrival](PromisedBatch& batch) { batch.received(arrival, QUrl(), true); });
        }
        const QStringList promised = receiver ? receiver->fileNames() : QStringList();
        // Only the first promised name is kept; it labels the arrival and is what progress is
        // matched against.
        names_[arrival] = promised.isEmpty() ? QString() : promised.front();
    }
    observeProgress();
}

void PromisedBatch::observeProgress() {
    if (!stagingFolder_) return;
    // The batch owns the folder and the folder owns the handler, so a strong pointer here would
    // form a cycle.
    const std::weak_ptr<PromisedBatch> weak = weak_from_this();
    stagingFolder_->setProgressHandler([weak](const QString& name, double fraction) {
        std::optional<QString> named;
        if (!name.isEmpty()) named = name;
        onGuiThread(weak,
                    [named, fraction](PromisedBatch& batch) { batch.progress(named, fraction); });
    });
}

void PromisedBatch::progress(const std::optional<QString>& name, double fraction) {
    assert(QThread::currentThread() == QCoreApplication::instance()->thread());
    if (!name || finished_) return;
    // The first arrival still expected under that name gets the fraction. If two receivers promise
    // a.jpg, the second gets progress only once the first has been dropped from expected_.
    const auto found = std::find_if(expected_.begin(), expected_.end(), [&](const QUuid& id) {
        const auto entry = names_.find(id);
        return entry != names_.end() && entry->second == *name;
    });
    if (found != expected_.end() && arrivals_) arrivals_->setFraction(fraction, *found);
}

void PromisedBatch::received(const QUuid& id, const QUrl& file, bool failed) {
    // Finishing removes the batch from its owner, so this reference keeps the members valid until
    // the end of the method.
    const std::shared_ptr<PromisedBatch> self = shared_from_this();
    const bool expected = std::find(expected_.begin(), expected_.end(), id) != expected_.end();
    // A file reported anywhere but in our folder is never touched.
    const bool inside = stagingFolder_ && stagingFolder_->nameOf(file).has_value();
    const bool usable = !finished_ && expected && !failed && inside && isPicture(file);
    // agreed_ has three states: unset holds the file, true delivers it, and false sends it to the
    // deletion below. Comparing with an optional false lets the unset state through.
    if (usable && agreed_ != std::optional<bool>(false)) {
        if (!agreed_) {
            held_.emplace_back(id, file);
        } else {
            deliver(id, file);
        }
        finishIfDone();
        return;
    }
    deleteStaged(file);
    // A file that failed, lies elsewhere or is no picture ends its arrival
    // as failed, so the batch can still finish. A later file of a receiver
    // already delivered only goes.
    if (expected && !usable) {
        dropExpected(id);
        if (arrivals_) arrivals_->remove(id);
    }
    if (!finished_) finishIfDone();
}

// Applies the answer to the whole batch. On a yes, the arrivals are added before held files are
// delivered, as deliver names and completes them by id. Receivers that failed before the answer
// have left expected_ and get no entry.
void PromisedBatch::settle(bool copy) {
    const std::shared_ptr<PromisedBatch> self = shared_from_this();
    agreed_ = copy;
    if (copy && arrivals_) {
        // Walks a copy, so a cancel that reaches the batch during add cannot invalidate the loop.
        for (const QUuid& id : std::vector<QUuid>(expected_)) {
            const auto name = names_.find(id);
            arrivals_->add(Arrivals::Item(id, name != names_.end() ? name->second : QString()),
                           self);
        }
        std::vector<std::pair<QUuid, QUrl>> taken = std::exchange(held_, {});
        for (const auto& [id, file] : taken) deliver(id, file);
        finishIfDone();
        return;
    }
    // Emptied first, so a report that still comes counts as unexpected and its file is deleted.
    expected_.clear();
    for (const auto& held : std::exchange(held_, {})) deleteStaged(held.second);
    finish();
}

// Moves one staged file to the copies folder and completes its arrival, or removes the arrival if
// the move fails. The id leaves expected_ on every path, so a failed move cannot keep the batch
// open.
void PromisedBatch::deliver(const QUuid& id, const QUrl& file) {
    dropExpected(id);
    if (!arrivals_) return;
    arrivals_->setName(QDir::cleanPath(file.toLocalFile()).section(u'/', -1), id);
    client::Result<QUrl, FileError> moved = Copies::move(file, folder_);
    // Checked again because the QPointer becomes null if the arrivals were destroyed during the
    // calls above.
    if (!arrivals_) return;
    if (moved.ok()) {
        arrivals_->arrive(id, moved.value(), true);
    } else {
        deleteStaged(file);
        arrivals_->remove(id);
    }
}

// A file that still comes for this id is then unexpected, and received deletes it.
void PromisedBatch::cancel(const QUuid& id) {
    dropExpected(id);
    finishIfDone();
}

void PromisedBatch::finishIfDone() {
    // agreed_ is tested for having a value, not for being true: a batch whose receivers have all
    // failed stays until its question is answered.
    if (!finished_ && expected_.empty() && held_.empty() && agreed_) finish();
}

void PromisedBatch::finish() {
    if (finished_) return;
    // removeBatch may drop the last owning reference. finished_ is set before any call out, so a
    // nested finish returns at once.
    const std::shared_ptr<PromisedBatch> self = shared_from_this();
    finished_ = true;
    if (stagingFolder_) {
        stagingFolder_->setProgressHandler({});
        stagingFolder_->removeAll();
    }
    if (owner_) owner_->removeBatch(id_);
}

void PromisedBatch::dropExpected(const QUuid& id) {
    expected_.erase(std::remove(expected_.begin(), expected_.end(), id), expected_.end());
}

// nameOf gives a name only for a file directly in the staging folder, so a file elsewhere stays
// untouched.
void PromisedBatch::deleteStaged(const QUrl& file) {
    if (!stagingFolder_) return;
    if (std::optional<QString> name = stagingFolder_->nameOf(file)) stagingFolder_->remove(*name);
}

PromisedPhotos::PromisedPhotos(Arrivals& arrivals, QUrl copies,
                               client::PreferenceStore& preferences, const QString& stagingRoot)
    : arrivals_(arrivals),
      copies_(std::move(copies)),
      preferences_(preferences),
      stagingRoot_(QDir::cleanPath(stagingRoot)) {
    // Cleared before this object has made a batch, so none of its own files can be lost.
    CopiedPhotos::clearStaging(stagingRoot_);
}

PromisedPhotos::~PromisedPhotos() = default;

std::optional<PromisedPhotos::CopyQuestion> PromisedPhotos::question() const {
    if (questions_.empty()) return std::nullopt;
    return questions_.front();
}

// Starts a batch at once, even when a question must be asked: files may arrive during the wait and
// are held.
void PromisedPhotos::receive(const std::vector<std::shared_ptr<PromiseReceiver>>& receivers,
                             const std::optional<CopiedPhotos::SourceApp>& source) {
    assert(QThread::currentThread() == thread());
    if (receivers.empty()) return;
    const QUuid id = QUuid::createUuid();
    const QUrl folder =
        Copies::folder(source ? std::optional<QString>(source->name) : std::nullopt, copies_);
    auto batch = std::make_shared<PromisedBatch>(
        id, folder, stagingRoot_, QPointer<Arrivals>(&arrivals_), QPointer<PromisedPhotos>(this));
    // Registered before settle, which may finish the batch at once; removeBatch must find it then.
    batches_[id] = batch;
    emit batchesChanged();
    batch->start(receivers);
    if (CopiedPhotos::asksBeforeCopying(preferences_)) {
        // Failures are queued, so the count is still that of the receivers: three of them, one
        // null, ask about 3.
        questions_.emplace_back(id, qsizetype(batch->expected().size()),
                                source ? std::optional<QString>(source->shown) : std::nullopt,
                                folder);
        // Only a new oldest question changes what is shown.
        if (questions_.size() == 1) emit questionChanged();
        return;
    }
    batch->settle(true);
}

// Answers the oldest question. remember takes effect only with a yes; questions already queued
// still need their own answers.
void PromisedPhotos::answer(bool copy, bool remember) {
    assert(QThread::currentThread() == thread());
    if (questions_.empty()) return;
    // Copied because pop_front destroys the original, and popped before the signal so listeners
    // see the next question.
    const CopyQuestion answered = questions_.front();
    questions_.pop_front();
    emit questionChanged();
    if (copy && remember) CopiedPhotos::setAsksBeforeCopying(preferences_, false);
    const auto found = batches_.find(answered.id);
    if (found == batches_.end()) return;
    // settle may erase the map entry through removeBatch, so the batch is held here.
    const std::shared_ptr<PromisedBatch> batch = found->second;
    batch->settle(copy);
}

void PromisedPhotos::removeBatch(const QUuid& id) {
    if (batches_.erase(id) > 0) emit batchesChanged();
}

}  // namespace palomir::library
