#pragma once

// The files that land from the arrivals, on their way into imports: the
// landing pause that gathers files arriving close together, one import per
// folder, each followed to its end, and the taking back of copies that the
// catalog did not take. GUI thread only; the library model owns it for its
// whole life and reaches it through landing().
//
// The landed files themselves are kept by the imports followed, which outlive
// it, as do the job outcomes it waits on; its tasks run through the owner's
// `start`, so that they end with the owner at the latest. Failures go to
// `fail`; a group's arrivals are handed to `done` once its import is over.

#include <QString>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/client/palomir_error.hpp"
#include "palomir/client/task.hpp"
#include "palomir/library/import_following.hpp"

namespace palomir::client {
class PalomirHost;
}  // namespace palomir::client

namespace palomir::library {

class JobOutcomes;

class LandedImports {
  public:
    using Landed = ImportFollowing::Landed;

    // Files landing closer together than this are imported together.
    static constexpr std::chrono::milliseconds kLandingPause{300};

    // What the landing asks of its owner.
    struct Owner {
        // Starts a task in the owner's scope.
        std::function<client::TaskHandle(client::Task<>)> start;
        // Shows a failure.
        std::function<void(client::PalomirError)> fail;
        // The arrivals of a group whose import is over.
        std::function<void(const std::vector<QUuid>&)> done;
    };

    // The landed files of one import: copies go to the copies folder's import,
    // other files to their own folder's.
    struct LandedGroup {
        LandedGroup(QUrl folder, std::vector<Landed> photos)
            : folder(std::move(folder)), photos(std::move(photos)) {}
        bool operator==(const LandedGroup&) const = default;
        QUrl folder;
        std::vector<Landed> photos;
    };

    LandedImports(std::shared_ptr<client::PalomirHost> host, client::Clock& clock, QUrl copies,
                  Owner owner, ImportFollowing& imports, JobOutcomes& outcomes);
    LandedImports(const LandedImports&) = delete;
    LandedImports& operator=(const LandedImports&) = delete;

    // Notes the landed file and restarts the landing pause, after which every
    // file landed so far goes to an import of its own, which no later landing
    // cancels.
    void noteLanded(const QUuid& id, const QUrl& file, bool isCopy);
    // A failed arrival is shown as the failure.
    void arrivalFailed(const QString& name);
    // The end of the landing pause: unless cancelled meanwhile, the landed
    // files are taken and imported in a task that is not kept.
    client::Task<> flushLanded();
    // Groups in the order of their first landed file; files keep their order.
    std::vector<LandedGroup> groupByFolder(const std::vector<Landed>& photos) const;
    // Imports each group after the other, each followed to its end: a failed
    // job is shown, a successful one has its unimported copies taken back;
    // then the group leaves the arrivals, whatever came of it.
    client::Task<> importLanded(std::vector<Landed> photos);
    // After a successful import: every copy of `photos` that the catalog did
    // not take is deleted (unless the catalog's own file of that photo is gone)
    // and the subfolders it leaves empty go; the first failed item is shown.
    // Without the job's item results nothing is deleted. `done`: the job's
    // count of items with a result (0: unknown).
    client::Task<> removeUnimportedCopies(std::vector<Landed> photos, QString jobID,
                                          std::uint64_t done = 0);

  private:
    const std::shared_ptr<client::PalomirHost> host_;
    client::Clock& clock_;
    const QUrl copies_;
    const Owner owner_;
    ImportFollowing& imports_;
    JobOutcomes& outcomes_;
};

}  // namespace palomir::library
