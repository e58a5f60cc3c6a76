#pragma once

// The removals waiting for the user's confirmation: of photos, or of a folder
// with its subfolders. The library model counts what a removal takes with it
// and sets it here; the screen's confirmation sets it back to nothing when the
// user confirms or cancels. The library model owns exactly one for its whole
// life. GUI thread only.
//
// removalChanged tells of both, only on a change.

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>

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

    PendingRemovals() = default;
    ~PendingRemovals() override;
    PendingRemovals(const PendingRemovals&) = delete;
    PendingRemovals& operator=(const PendingRemovals&) = delete;

    const std::optional<Removal>& removal() const { return removal_; }
    void setRemoval(std::optional<Removal> removal);
    const std::optional<FolderRemoval>& folderRemoval() const { return folderRemoval_; }
    void setFolderRemoval(std::optional<FolderRemoval> removal);

  signals:
    void removalChanged();

  private:
    std::optional<Removal> removal_;
    std::optional<FolderRemoval> folderRemoval_;
};

}  // namespace palomir::library
