#pragma once

// What the library follows of the imports: the import it started while it is
// queued or running, the imports seen ending, the count of files the backend
// added by itself with its notice, the result of the imports followed to
// their end with its notice, and the files landed from the arrivals that wait
// for an import of their own.
//
// A GUI-thread QObject the library model owns for its whole life. An
// import's way lives here: its start, the following of its job's updates and
// the reading of its result at the end. Every task it starts (the notices'
// ends, the results' readings) goes through the model's `start`, so it ends
// with the model at the latest; what the library shows besides (a failure, a
// reload of the photos) it asks of the model through its reactions.
//
// importing tells only of a change, the import's id too (both as
// importingChanged); arrived tells of every addition (a new notice is a
// change in itself) and of its end; importResult of every addition and of its
// end. The ended imports, the landed files and the pending landing are
// bookkeeping, not observed.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/client/palomir_error.hpp"
#include "palomir/client/task.hpp"
#include "palomir/library/import_result.hpp"
#include "palomir/v1/job_service.pb.h"

namespace palomir::client {
class PalomirHost;
}  // namespace palomir::client

namespace palomir::library {

class ImportFollowing : public QObject {
    Q_OBJECT

  public:
    // Starts a task in the owner's scope.
    using Start = std::function<client::TaskHandle(client::Task<>)>;

    // How long the count of files the backend added stays shown.
    static constexpr std::chrono::seconds kArrivalNoticeTime{5};
    // How long the result of an import without problems stays.
    static constexpr std::chrono::seconds kImportResultTime{6};
    // The ended imports remembered.
    static constexpr qsizetype kEndedKept = 16;

    // An arrived file not handed to an import yet.
    struct Landed {
        QUuid id;
        QUrl file;
        bool isCopy = false;
        bool operator==(const Landed&) const = default;
    };

    // What the library does besides when an import moves on.
    struct Reactions {
        // Shows the error unless it is a cancellation.
        std::function<void(const client::PalomirError&)> report;
        // Shows a failed job's failure.
        std::function<void(client::PalomirError)> fail;
        // A reload of the photos after the usual pause.
        std::function<void()> reload;
    };

    // The notices' waits run on `clock`, which outlives this; the calls go to
    // `host`.
    ImportFollowing(client::Clock& clock, Start start, std::shared_ptr<client::PalomirHost> host,
                    Reactions reactions);
    ~ImportFollowing() override;
    ImportFollowing(const ImportFollowing&) = delete;
    ImportFollowing& operator=(const ImportFollowing&) = delete;

    // Imports the folder with its subfolders (no files) or the given files of
    // it; the new job becomes the followed import. Its id, or nothing when
    // the call failed (then reported).
    client::Task<std::optional<QString>> startImport(QUrl folder, std::vector<QUrl> files);
    // An import's update: the followed one's running state, reloads while it
    // runs, and at its end the failure and the result (none when cancelled).
    // Any other job is only noted when it ended.
    void follow(const palomir::v1::Job& job);
    // Reads the ended job's items into the import result, in a task of the
    // owner's; `countsArrivals` false for the backend's additions, whose
    // arrivals have their notice.
    void readResult(palomir::v1::Job job, bool countsArrivals);

    // The last state of the import the model started, while it is queued or
    // running.
    const std::optional<palomir::v1::Job>& importing() const { return importing_; }
    void setImporting(std::optional<palomir::v1::Job> job);
    // The import followed: the one the model started, else (absent) any
    // import.
    const std::optional<QString>& importJobID() const { return importJobID_; }
    void setImportJobID(std::optional<QString> id);
    // Notes an import that is no longer active: a small import can end before
    // its start answers.
    void noteEnded(const palomir::v1::Job& job);
    bool hasEnded(const QString& id) const { return endedImports_.contains(id); }

    // How many files the backend added by itself lately; nothing once the
    // notice is over (kArrivalNoticeTime after the last addition).
    const std::optional<std::int64_t>& arrived() const { return arrived_; }
    const client::TaskHandle& arrivalNotice() const { return arrivalNotice_; }
    void noteArrived(std::int64_t count);
    // The arrival notice dismissed: nothing arrived until the next addition.
    void dismissArrival();

    // What the imports followed to their end brought, until it is dismissed;
    // a later result adds to it, and one without duplicates or failures goes
    // by itself after kImportResultTime.
    const std::optional<ImportResult>& importResult() const { return importResult_; }
    void showImportResult(ImportResult result);
    void dismissImportResult();

    // Arrived files not handed to an import yet, in their order.
    const std::vector<Landed>& landed() const { return landed_; }
    void addLanded(Landed landed) { landed_.push_back(std::move(landed)); }
    std::vector<Landed> takeLanded();
    // The landing pause waiting to end: a new one replaces (and cancels) it.
    const client::TaskHandle& pendingArrivals() const { return pendingArrivals_; }
    void cancelPendingArrivals() { pendingArrivals_.cancel(); }
    void setPendingArrivals(client::TaskHandle pause) { pendingArrivals_ = std::move(pause); }

  signals:
    void importingChanged();
    void arrivedChanged();
    void importResultChanged();

  private:
    client::Task<> readImportResult(palomir::v1::Job job, bool countsArrivals);
    client::Task<> clearArrivedLater();
    client::Task<> clearImportResultLater();

    client::Clock& clock_;
    const Start start_;
    const std::shared_ptr<client::PalomirHost> host_;
    const Reactions reactions_;
    std::optional<palomir::v1::Job> importing_;
    std::optional<QString> importJobID_;
    // Newest last.
    QStringList endedImports_;
    std::optional<std::int64_t> arrived_;
    client::TaskHandle arrivalNotice_;
    std::optional<ImportResult> importResult_;
    client::TaskHandle importResultNotice_;
    std::vector<Landed> landed_;
    client::TaskHandle pendingArrivals_;
};

}  // namespace palomir::library
