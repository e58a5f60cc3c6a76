/*
 * Keeps the figures for a storage view: the uses the host reports, and the size and version count
 * of a folder of copies. The size is walked here on a pool thread, the count is asked of the
 * catalog. Construction and refresh load the report and then measure; a clearing goes through free
 * and run, which publish its progress in freeing_ and freed_ and afterwards load and measure
 * again. The coroutines run in scope_, and signals go out as their results arrive.
 */
#include "palomir/client/storage_model.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <google/protobuf/util/message_differencer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QThread>
#include <QThreadPool>
#include <cassert>
#include <cstring>
#include <utility>

#include "message_lists.hpp"
#include "palomir/client/service_clients.hpp"

namespace palomir::client {

namespace {

constexpr std::int32_t kNotFound = 2;

// Takes `fd`, an open folder. Each level keeps one descriptor open while
// it walks the folders below.
std::uint64_t folderBytesAt(int fd) {
    // On success the stream owns fd, and closing the stream closes fd too. On failure fd is still
    // ours and has to be closed here, or it would leak.
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
        ::close(fd);
        return 0;
    }
    const int at = ::dirfd(folder);
    std::uint64_t sum = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        // Following either name would walk this folder again or climb out of it, without end.
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat status {};
        // An entry that went away since it was read is skipped. A link is looked at itself and is
        // neither file nor folder below, so it adds nothing and cannot lead the walk in a circle.
        if (::fstatat(at, name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(status.st_mode)) {
            // Space taken on disk, not length: a file of 10 bytes that occupies 8 blocks adds 8 *
            // 512 = 4096.
            sum += static_cast<std::uint64_t>(status.st_blocks) * 512u;
        } else if (S_ISDIR(status.st_mode)) {
            const int child = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) sum += folderBytesAt(child);
        }
    }
    ::closedir(folder);
    return sum;
}

}  // namespace

std::uint64_t StorageModel::folderBytes(const QString& path) {
    if (path.isEmpty()) return 0;
    // No O_NOFOLLOW here: a path that is itself a link to a folder is measured through it, unlike
    // the links found below.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    return folderBytesAt(fd);
}

// The work completes on the pool thread and reports no error of its own: a folder that cannot be
// opened measures 0, the same as an empty one.
Call<std::uint64_t> measureFolder(QString path) {
    return Call<std::uint64_t>(
        [path = std::move(path)](const CallCompletion<std::uint64_t>& complete) {
            // Plain data there and back: the model stays on its own thread.
            QThreadPool::globalInstance()->start([path, complete] {
                complete(Result<std::uint64_t>(StorageModel::folderBytes(path)));
            });
        },
        {});
}

StorageModel::StorageModel(std::shared_ptr<PalomirHost> host) : host_(std::move(host)) {
    scope_.start(loadAndMeasure());
}

StorageModel::~StorageModel() = default;

void StorageModel::setDeletesLibrary(std::function<void()> action) {
    assert(QThread::currentThread() == thread());
    deletesLibrary_ = std::move(action);
    emit deletesLibraryChanged();
}

void StorageModel::setFailure(std::optional<PalomirError> failure) {
    assert(QThread::currentThread() == thread());
    if (failure == failure_) return;
    failure_ = std::move(failure);
    emit failureChanged();
}

void StorageModel::setCopies(std::optional<Copies> copies) {
    assert(QThread::currentThread() == thread());
    copies_ = std::move(copies);
    emit copiesChanged();
    measureCopies();
}

Task<> StorageModel::load() {
    const palomir::v1::GetStorageRequest request;
    const SystemServiceClient system(host_);
    Result<palomir::v1::GetStorageResponse> report = co_await system.getStorage(request);
    // A report that comes leaves an earlier failure shown.
    if (!report.ok()) {
        setFailure(report.error());
        co_return;
    }
    setUses(std::vector<palomir::v1::StorageUse>(report.value().uses().begin(),
                                                 report.value().uses().end()));
}

Task<> StorageModel::loadTask() { co_await load(); }

Task<> StorageModel::loadAndMeasure() {
    // A failed load returns normally, so the copies are measured all the same.
    co_await load();
    measureCopies();
}

void StorageModel::refresh() {
    assert(QThread::currentThread() == thread());
    scope_.start(loadAndMeasure());
}

// The copies count here but not in clearableBytes: with copies of 300 and uses of 500 (clearable)
// and 200, the total is 1000 and the clearable part 500.
std::uint64_t StorageModel::totalBytes() const {
    std::uint64_t sum = copiesBytes_;
    for (const palomir::v1::StorageUse& use : uses_) sum += use.bytes();
    return sum;
}

std::uint64_t StorageModel::clearableBytes() const {
    std::uint64_t sum = 0;
    for (const palomir::v1::StorageUse& use : uses_) {
        if (use.clearable()) sum += use.bytes();
    }
    return sum;
}

std::optional<palomir::v1::StorageUse> StorageModel::use(palomir::v1::StorageKind kind) const {
    for (const palomir::v1::StorageUse& use : uses_) {
        if (use.kind() == kind) return use;
    }
    return std::nullopt;
}

// No list means the kinds last reported as clearable. A given list goes out as it stands, without
// a look at the clearable flag.
void StorageModel::clearCaches(std::optional<std::vector<palomir::v1::StorageKind>> kinds) {
    assert(QThread::currentThread() == thread());
    palomir::v1::ClearStorageRequest request;
    if (kinds) {
        for (const palomir::v1::StorageKind kind : *kinds) request.add_kinds(kind);
    } else {
        // May be empty, and is sent so.
        for (const palomir::v1::StorageUse& use : uses_) {
            if (use.clearable()) request.add_kinds(use.kind());
        }
    }
    free(Freeing::caches, [host = host_, request]() -> Task<Result<std::uint64_t>> {
        const SystemServiceClient system(host);
        Result<palomir::v1::ClearStorageResponse> cleared = co_await system.clearStorage(request);
        if (!cleared.ok()) co_return Result<std::uint64_t>(cleared.error());
        co_return Result<std::uint64_t>(cleared.value().freed_bytes());
    });
}

void StorageModel::clearHistories() {
    assert(QThread::currentThread() == thread());
    free(Freeing::histories, [host = host_]() -> Task<Result<std::uint64_t>> {
        const palomir::v1::ClearHistoriesRequest request;
        const CatalogServiceClient catalogs(host);
        Result<palomir::v1::ClearHistoriesResponse> cleared =
            co_await catalogs.clearHistories(request);
        if (!cleared.ok()) co_return Result<std::uint64_t>(cleared.error());
        co_return Result<std::uint64_t>(cleared.value().freed_bytes());
    });
}

void StorageModel::removeCopies() {
    assert(QThread::currentThread() == thread());
    if (!copies_) return;
    // The folder and action as they are now.
    free(Freeing::copies, [copies = *copies_]() -> Task<Result<std::uint64_t>> {
        const QString path = copies.folder.toLocalFile();
        Result<std::uint64_t> before = co_await measureFolder(path);
        Status removed = co_await copies.remove();
        // The library's removal can fail: that is no freeing.
        if (!removed.ok()) co_return Result<std::uint64_t>(removed.error());
        Result<std::uint64_t> after = co_await measureFolder(path);
        // Files may have arrived meanwhile: never below 0.
        const std::uint64_t was = before.value();
        const std::uint64_t is = after.value();
        // The figures are unsigned, so a plain difference would wrap when the folder grew: 900
        // then 250 gives 650, 250 then 300 gives 0.
        co_return Result<std::uint64_t>(was > is ? was - is : 0);
    });
}

void StorageModel::deleteLibrary() {
    assert(QThread::currentThread() == thread());
    if (deletesLibrary_) deletesLibrary_();
}

void StorageModel::free(Freeing kind, Action action) {
    // One freeing at a time; a second one is dropped without a word.
    if (freeing_) return;
    // Set before the task starts, so that a second call finds freeing_ taken even if the first has
    // not run yet. The last result is wiped too, and stays empty if this freeing fails.
    setFreeing(kind, std::nullopt);
    scope_.start(run(std::move(action)));
}

// The action is a parameter so that it lives in this frame until the end: its lambda is a
// coroutine, which reads its captures from the closure and not from a copy in its own frame.
Task<> StorageModel::run(Action action) {
    Result<std::uint64_t> freed = co_await action();
    if (freed.ok()) {
        setFreeing(freeing_, freed.value());
        setFailure(std::nullopt);
    } else {
        setFailure(freed.error());
    }
    // From here a new freeing may start, even before the reload below is done. The result stays
    // readable until then.
    setFreeing(std::nullopt, freed_);
    scope_.start(loadTask());
    measureCopies();
}

void StorageModel::measureCopies() {
    if (!copies_) {
        setCopiesFigures(0, 0);
        return;
    }
    // Not kept: measurements may overlap, each writing when it ends.
    scope_.start(measureCopiesIn(copies_->folder));
}

// Takes the folder by value, since copies_ may be replaced while the calls run.
Task<> StorageModel::measureCopiesIn(QUrl folder) {
    QString path = folder.toLocalFile();
    Result<std::uint64_t> bytes = co_await measureFolder(path);
    // The new size shows at once beside the old count, which is replaced when the catalog answers.
    setCopiesFigures(bytes.value(), copiesCount_);
    // Exactly one final "/" goes.
    if (path.endsWith(u'/')) path.chop(1);
    palomir::v1::CountVersionsRequest request;
    request.mutable_query()->set_folder(path.toStdString());
    request.mutable_query()->set_include_subfolders(true);
    const CatalogServiceClient catalogs(host_);
    Result<palomir::v1::CountVersionsResponse> counted = co_await catalogs.countVersions(request);
    if (counted.ok()) {
        // copiesBytes_ is read again after the wait, so a size written by an overlapping
        // measurement is kept.
        setCopiesFigures(copiesBytes_, counted.value().count());
    } else if (counted.error().code == kNotFound) {
        // The catalog knows no such folder.
        setCopiesFigures(copiesBytes_, 0);
    } else {
        setFailure(counted.error());
    }
}

void StorageModel::setUses(std::vector<palomir::v1::StorageUse> uses) {
    if (detail::sameMessages(uses_, uses)) return;
    uses_ = std::move(uses);
    emit usesChanged();
}

void StorageModel::setFreeing(std::optional<Freeing> freeing, std::optional<std::uint64_t> freed) {
    if (freeing == freeing_ && freed == freed_) return;
    freeing_ = freeing;
    freed_ = freed;
    emit freeingChanged();
}

void StorageModel::setCopiesFigures(std::uint64_t bytes, std::int64_t count) {
    if (bytes == copiesBytes_ && count == copiesCount_) return;
    copiesBytes_ = bytes;
    copiesCount_ = count;
    emit copiesMeasured();
}

}  // namespace palomir::client
