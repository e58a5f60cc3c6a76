#pragma once

// The merges of the library: the merge flow of the merge sheet, opened over
// the photos the commands act on, started and closed; the merges started from
// it, with the follow-ups of those that ended (what a partial merge left out,
// the notice's own dismissal); and the merged photo shown. GUI thread only;
// the library model owns it for its whole life and reaches it through
// merges().
//
// What the commands act on, the current photo and the revealing of a photo are
// the owner's, handed in as functions; it reads the owner's pages and selects
// through its selection, both of which outlive it. Its tasks run through the
// owner's `start`, so that they end with the owner at the latest.
// mergingChanged tells of every set of the merging, also to the same one.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "palomir/client/clock.hpp"
#include "palomir/client/task.hpp"
#include "palomir/library/merge_runs.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/merge_service.pb.h"

namespace palomir::client {
class PalomirHost;
}  // namespace palomir::client

namespace palomir::library {

class LibrarySelection;
class Merging;
class MergeRun;
class PhotoPages;

class LibraryMerges : public QObject {
    Q_OBJECT

  public:
    // What it asks of its owner.
    struct Owner {
        // Starts a task in the owner's scope.
        std::function<client::TaskHandle(client::Task<>)> start;
        // What a command acts on: the given photo alone, else the owner's
        // scope.
        std::function<palomir::v1::AssetSelector(const std::optional<QString>&)> selector;
        // The owner's current photo.
        std::function<std::optional<QString>()> current;
        // Makes the photo current and brings it into the loaded photos.
        std::function<void(const QString&)> reveal;
    };

    // The clock, on which a notice's dismissal waits, outlives it.
    LibraryMerges(std::shared_ptr<client::PalomirHost> host, client::Clock& clock, Owner owner,
                  const PhotoPages& pages, LibrarySelection& selection);
    ~LibraryMerges() override;
    LibraryMerges(const LibraryMerges&) = delete;
    LibraryMerges& operator=(const LibraryMerges&) = delete;

    // The open merge flow, an object, so every set is told; and the merges
    // started from the library, kept for its life.
    const std::shared_ptr<Merging>& merging() const { return merging_; }
    void setMerging(std::shared_ptr<Merging> merging);
    MergeRuns& mergeRuns() { return *mergeRuns_; }
    const MergeRuns& mergeRuns() const { return *mergeRuns_; }

    // beginMerging opens a merging of the photo, else of the loaded photos
    // the commands act on (at most Merging::kFrameLimit, in display order;
    // the selector still names them all), with the kind when one is named;
    // an open merging is replaced. startMerging starts its chosen groups and
    // hands the runs started to the merge runs, also when a later group
    // failed; only a complete start closes the merging. It is false without
    // an open merging.
    void beginMerging(const std::optional<QString>& photo,
                      std::optional<palomir::v1::MergeKind> kind);
    client::Task<bool> startMerging();
    void cancelMerging();
    // Selects the merged photo alone and dismisses the run; nothing without
    // a merged photo.
    void showMergeResult(MergeRun& run);

  signals:
    void mergingChanged();

  private:
    // The follow-ups of a merge run that ended: what a partial merge left
    // out, and the notice's own dismissal.
    void mergeRunEnded(const std::shared_ptr<MergeRun>& run);
    client::Task<> readMergeOutcome(QPointer<MergeRun> run, QString output);
    client::Task<> dismissMergeRunLater(QPointer<MergeRun> run);

    const std::shared_ptr<client::PalomirHost> host_;
    client::Clock& clock_;
    const Owner owner_;
    const PhotoPages& pages_;
    LibrarySelection& selection_;
    std::shared_ptr<Merging> merging_;
    const std::unique_ptr<MergeRuns> mergeRuns_ = std::make_unique<MergeRuns>(
        [this](const std::shared_ptr<MergeRun>& run) { mergeRunEnded(run); });
};

}  // namespace palomir::library
