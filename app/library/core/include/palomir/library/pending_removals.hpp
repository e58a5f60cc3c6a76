#pragma once

// The removals waiting for the user's confirmation: of photos, or of a folder
// with its subfolders. Asked for, it counts what a removal takes with it from
// the copies folder and sets it here; the screen's confirmation sets it back
// to nothing when the user confirms or cancels. The library model owns
// exactly one for its whole life. GUI thread only.
//
// What the commands act on and the catalog's folders are the owner's, handed
// in as functions; the counts run in tasks started through the owner's
// `start`, so that they end with the owner at the latest, and a failed count
// is handed to `report`. removalChanged tells of both, only on a change.

#include <QObject>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "palomir/client/palomir_error.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::client {
class PalomirHost;
}  // namespace palomir::client

namespace palomir::library {

class PendingRemovals : public QObject {
    Q_OBJECT

  public:
    // A removal of photos: the given one alone, else what the commands act on.
    struct Removal {
        Removal(std::optional<QString> only, std::int64_t count, std::int64_t copies)
            : only(std::move(only)), count(count), copies(copies) {}
        bool operator==(const Removal&) const = default;
        std::optional<QString> only;
        std::int64_t count;
        // How many lie in the copies folder, whose files go with them.
        std::int64_t copies;
    };

    // A removal of a folder.
    struct FolderRemoval {
        FolderRemoval(QString path, std::int64_t count, std::int64_t copies)
            : path(std::move(path)), count(count), copies(copies) {}
        bool operator==(const FolderRemoval&) const = default;
        QString path;
        // The versions of the folder and its subfolders.
        std::int64_t count;
        std::int64_t copies;
    };

    // What the asking needs of its owner.
    struct Owner {
        std::shared_ptr<client::PalomirHost> host;
        // The copies folder.
        QUrl copies;
        // Starts a task in the owner's scope.
        std::function<client::TaskHandle(client::Task<>)> start;
        // Shows the error unless it is a cancellation.
        std::function<void(const client::PalomirError&)> report;
        // What a command acts on: the given photo alone, else the owner's
        // scope; and how many photos that scope holds.
        std::function<palomir::v1::AssetSelector(const std::optional<QString>&)> selector;
        std::function<std::int64_t()> actedOnCount;
        // The catalog's folders as the sidebar lists them.
        std::function<const std::vector<palomir::v1::Folder>&()> folders;
    };

    explicit PendingRemovals(Owner owner);
    ~PendingRemovals() override;
    PendingRemovals(const PendingRemovals&) = delete;
    PendingRemovals& operator=(const PendingRemovals&) = delete;

    const std::optional<Removal>& removal() const { return removal_; }
    void setRemoval(std::optional<Removal> removal);
    const std::optional<FolderRemoval>& folderRemoval() const { return folderRemoval_; }
    void setFolderRemoval(std::optional<FolderRemoval> removal);

    // Counts how many of the photos lie in the copies folder, then asks.
    void askToRemove(const std::optional<QString>& only);
    void askToRemoveFolder(const palomir::v1::Folder& folder);

  signals:
    void removalChanged();

  private:
    // How many of the photos (of the selector, or of the folder) lie in the
    // copies folder; nothing when the count failed (it is shown then).
    client::Task<std::optional<std::int64_t>> countCopies(
        std::optional<palomir::v1::AssetSelector> selector, std::optional<std::string> folder);
    client::Task<> askRemoval(std::optional<QString> only, std::int64_t count,
                              palomir::v1::AssetSelector selector);
    client::Task<> askFolderRemoval(QString path, std::int64_t count);

    const Owner owner_;
    std::optional<Removal> removal_;
    std::optional<FolderRemoval> folderRemoval_;
};

}  // namespace palomir::library
