#pragma once

// Promised photos dropped on the library window. Each drop becomes a batch:
// its files are written into a private staging folder, and each file that
// lands is moved into the copies folder's subfolder of the application it
// came from and handed to the arrivals, which have the library import it.
// Before anything is copied the user may be asked; the answer may be
// remembered. Questions of several drops wait in order, the oldest shown,
// so no batch is left without an answer. GUI thread only; the writers'
// reports and progress come from their threads and hop here holding the
// batch only weakly.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "palomir/client/preference_store.hpp"
#include "palomir/library/arrivals.hpp"
#include "palomir/library/copied_photos.hpp"
#include "palomir/library/promise_receiver.hpp"

namespace palomir::library {

class PromisedBatch;

class PromisedPhotos : public QObject {
    Q_OBJECT

  public:
    // Whether a drop's photos are copied into the library: asked by the
    // batch `id` for `count` photos from the application shown as `app`
    // (none when unknown), into `folder`.
    struct CopyQuestion {
        CopyQuestion(QUuid id, qsizetype count, std::optional<QString> app, QUrl folder)
            : id(id), count(count), app(std::move(app)), folder(std::move(folder)) {}
        bool operator==(const CopyQuestion&) const = default;
        QUuid id;
        qsizetype count;
        std::optional<QString> app;
        QUrl folder;
    };

    // Empties the staging root of whatever an earlier run left. The arrivals
    // and the preferences outlive this object.
    PromisedPhotos(Arrivals& arrivals, QUrl copies, client::PreferenceStore& preferences,
                   const QString& stagingRoot = CopiedPhotos::stagingRoot());
    ~PromisedPhotos() override;

    const QUrl& copies() const { return copies_; }
    const QString& stagingRoot() const { return stagingRoot_; }
    // The oldest unanswered question, if any.
    std::optional<CopyQuestion> question() const;
    // The unanswered questions, oldest first.
    const std::deque<CopyQuestion>& questions() const { return questions_; }
    const std::map<QUuid, std::shared_ptr<PromisedBatch>>& batches() const { return batches_; }

    // A drop's promises and where it came from; an empty list does nothing.
    void receive(const std::vector<std::shared_ptr<PromiseReceiver>>& receivers,
                 const std::optional<CopiedPhotos::SourceApp>& source);
    // Answers the question shown; nothing without one. Copy with remember
    // stops asking for later drops; a refusal is never remembered.
    void answer(bool copy, bool remember);
    void removeBatch(const QUuid& id);

  signals:
    void questionChanged();
    void batchesChanged();

  private:
    Arrivals& arrivals_;
    const QUrl copies_;
    client::PreferenceStore& preferences_;
    const QString stagingRoot_;
    std::deque<CopyQuestion> questions_;
    std::map<QUuid, std::shared_ptr<PromisedBatch>> batches_;
};

class PromisedBatch final : public ArrivalTransfer,
                            public std::enable_shared_from_this<PromisedBatch> {
  public:
    PromisedBatch(QUuid id, QUrl folder, const QString& stagingRoot, QPointer<Arrivals> arrivals,
                  QPointer<PromisedPhotos> owner);
    ~PromisedBatch() override;

    const QUuid& id() const { return id_; }
    // The copies subfolder this drop's photos go into.
    const QUrl& folder() const { return folder_; }
    // The batch's staging folder (the root + the id's text).
    const QUrl& staging() const { return staging_; }
    const std::vector<QUuid>& expected() const { return expected_; }
    const std::map<QUuid, QString>& names() const { return names_; }
    const std::vector<std::pair<QUuid, QUrl>>& held() const { return held_; }
    const std::optional<bool>& agreed() const { return agreed_; }

    // Makes the staging folder, gives each receiver an arrival id and sets
    // it writing, then follows the staging folder's progress.
    void start(const std::vector<std::shared_ptr<PromiseReceiver>>& receivers);
    // The answer: copy shows the arrivals and delivers what is held; else
    // everything is deleted and the batch finishes.
    void settle(bool copy);
    void cancel(const QUuid& id) override;

    // What the writers' reports end in, on the GUI thread.
    void received(const QUuid& id, const QUrl& file, bool failed);
    void progress(const std::optional<QString>& name, double fraction);

  private:
    void observeProgress();
    void deliver(const QUuid& id, const QUrl& file);
    void finish();
    void finishIfDone();
    void dropExpected(const QUuid& id);
    void deleteStaged(const QUrl& file);

    const QUuid id_;
    const QUrl folder_;
    const QString stagingRoot_;
    const QUrl staging_;
    QPointer<Arrivals> arrivals_;
    QPointer<PromisedPhotos> owner_;
    std::shared_ptr<StagingFolder> stagingFolder_;
    std::vector<QUuid> expected_;
    std::map<QUuid, QString> names_;
    std::vector<std::pair<QUuid, QUrl>> held_;
    std::optional<bool> agreed_;
    bool finished_ = false;
};

}  // namespace palomir::library
