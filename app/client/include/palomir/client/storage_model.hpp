#pragma once

// The application's model of disk use: the backend's storage report, the size
// of the folder of copied photos and how many versions lie there, and the
// freeing runs (caches, edit histories, the copies), of which one runs at a
// time. Every error lands in `failure`; none is thrown.
//
// GUI thread only, but for folderBytes, which any thread may call.

#include <QObject>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/client/palomir_error.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/result.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/system_service.pb.h"

namespace palomir::client {

class StorageModel : public QObject {
    Q_OBJECT

  public:
    enum class Freeing { caches, histories, copies };

    // The library's copies folder with what the storage tab does with it.
    struct Copies {
        Copies(QUrl folder, std::function<void()> show, std::function<Task<Status>()> remove)
            : folder(std::move(folder)), show(std::move(show)), remove(std::move(remove)) {}
        QUrl folder;
        // Brings the library to the copied photos.
        std::function<void()> show;
        // Takes the folder out of the catalog and deletes its files; ends when
        // that work has ended, with its outcome.
        std::function<Task<Status>()> remove;
    };

    // Starts the storage report, then the copies measurement.
    explicit StorageModel(std::shared_ptr<PalomirHost> host);
    ~StorageModel() override;
    StorageModel(const StorageModel&) = delete;
    StorageModel& operator=(const StorageModel&) = delete;

    const std::shared_ptr<PalomirHost>& host() const { return host_; }
    const std::function<void()>& deletesLibrary() const { return deletesLibrary_; }
    // Announced on every assignment.
    void setDeletesLibrary(std::function<void()> action);
    const std::vector<palomir::v1::StorageUse>& uses() const { return uses_; }
    const std::optional<Freeing>& freeing() const { return freeing_; }
    // Bytes given back by the last freeing that succeeded.
    const std::optional<std::uint64_t>& freed() const { return freed_; }
    const std::optional<PalomirError>& failure() const { return failure_; }
    void setFailure(std::optional<PalomirError> failure);
    const std::optional<Copies>& copies() const { return copies_; }
    // Announced on every assignment; measures the copies again.
    void setCopies(std::optional<Copies> copies);
    std::uint64_t copiesBytes() const { return copiesBytes_; }
    std::int64_t copiesCount() const { return copiesCount_; }

    Task<> load();
    // The report and the copies measurement again.
    void refresh();
    // Every use plus the copies.
    std::uint64_t totalBytes() const;
    // The clearable uses.
    std::uint64_t clearableBytes() const;
    std::optional<palomir::v1::StorageUse> use(palomir::v1::StorageKind kind) const;

    // These kinds, or when none are given every clearable kind of `uses`.
    void clearCaches(std::optional<std::vector<palomir::v1::StorageKind>> kinds = std::nullopt);
    void clearHistories();
    // Nothing without copies.
    void removeCopies();
    // Nothing without the action.
    void deleteLibrary();

    // Bytes that the regular files below `path` take on disk (allocated
    // blocks, not lengths); links are never followed below the folder itself,
    // and entries that cannot be read are passed over. 0 when the folder
    // cannot be read. Any thread.
    static std::uint64_t folderBytes(const QString& path);

  signals:
    void deletesLibraryChanged();
    void usesChanged();
    // freeing or freed.
    void freeingChanged();
    void failureChanged();
    void copiesChanged();
    // copiesBytes or copiesCount.
    void copiesMeasured();

  private:
    using Action = std::function<Task<Result<std::uint64_t>>()>;

    void free(Freeing kind, Action action);
    Task<> run(Action action);
    Task<> loadTask();
    Task<> loadAndMeasure();
    void measureCopies();
    Task<> measureCopiesIn(QUrl folder);
    void setUses(std::vector<palomir::v1::StorageUse> uses);
    void setFreeing(std::optional<Freeing> freeing, std::optional<std::uint64_t> freed);
    void setCopiesFigures(std::uint64_t bytes, std::int64_t count);

    const std::shared_ptr<PalomirHost> host_;
    std::function<void()> deletesLibrary_;
    std::vector<palomir::v1::StorageUse> uses_;
    std::optional<Freeing> freeing_;
    std::optional<std::uint64_t> freed_;
    std::optional<PalomirError> failure_;
    std::optional<Copies> copies_;
    std::uint64_t copiesBytes_ = 0;
    std::int64_t copiesCount_ = 0;
    // Last: goes first, so no task runs on a model that is gone.
    TaskScope scope_;
};

// folderBytes on a worker of the global thread pool, awaited.
Call<std::uint64_t> measureFolder(QString path);

}  // namespace palomir::client
