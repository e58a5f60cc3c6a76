// The import loop: checks and the root, the candidates of a walk or of named
// files, RAW files first, and each file's way to an outcome.

#include "palomir/catalog/import_folder.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "palomir/catalog/import_matching.hpp"
#include "palomir/catalog/import_reading.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/catalog/sidecar_take_over.hpp"
#include "palomir/catalog/sidecars.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/foundation/folder_walk.hpp"
#include "palomir/foundation/log.hpp"
#include "palomir/io/container.hpp"
#include "src/import/copy_naming.hpp"
#include "src/import/prefetch.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

using detail::ImportCandidate;
using detail::PreparedPhoto;

// Photos are recorded in batches of one transaction each, which saves the
// commit of every photo's own (most of a photo's recording time). A batch
// commits after this many photos, once it is this old, or as soon as another
// writer waits: other writers wait for at most one photo's work past this
// age, and a client hears of an imported photo within about this time. The
// first batch holds the first photo alone, so that it is heard of at once.
constexpr std::size_t k_batch_photos = 200;
constexpr std::chrono::milliseconds k_batch_age{250};

// How many files ahead of the one being recorded are read: enough to keep the
// reading thread busy, few enough that a cancelled import reads little more.
constexpr std::size_t k_files_ahead = 8;

Error bad_folder(std::string reason) {
    return invalid_argument("folder", std::move(reason), "an argument is not valid");
}

Error bad_named_file() {
    return invalid_argument("files", "a named file lies below the imported folder",
                            "an argument is not valid");
}

// Formats whose name says the file is a photo, so that content of another
// kind is a damaged photo rather than a file of a kind the engine never reads.
bool names_a_photo(std::string_view format) {
    static constexpr std::string_view k_pictures[] = {"jpeg", "png", "tiff", "heif", "heic"};
    return io::is_raw_format(format) ||
           std::find(std::begin(k_pictures), std::end(k_pictures), format) != std::end(k_pictures);
}

// Why a file the engine does not read as a photo is skipped: it is empty, or
// its name promises a photo that its content is not, or it is of a kind the
// engine never reads.
Error not_a_photo(const ImportCandidate& candidate) {
    Error error =
        candidate.size == 0
            ? Error(ErrorCode::decode_failed, "the file is empty").with_detail("empty", true)
        : names_a_photo(candidate.format)
            ? Error(ErrorCode::decode_failed,
                    "the file's content is no picture of the format its name gives")
            : Error(ErrorCode::decode_unsupported, "the engine reads no such file");
    return error.with_detail("path", candidate.path.string())
        .with_detail("format", candidate.format);
}

Error already_there(const fs::path& path, const fs::path& existing) {
    return Error(ErrorCode::catalog_duplicate, "the catalog already has this photo")
        .with_detail("entity", "file")
        .with_detail("path", path.string())
        .with_detail("existing_path", existing.string());
}

// Whether `path` lies strictly below `base`, both lexically normal.
bool lies_below(const fs::path& path, const fs::path& base) {
    const fs::path relative = path.lexically_relative(base);
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

// A named file is refused when it does not lie lexically below the folder.
bool named_file_lies_below(const fs::path& named, const fs::path& folder) {
    return named.has_root_directory() && lies_below(named, folder);
}

// Whether a named file that lies lexically below the folder exists and, with
// every link resolved, leads out of it. A file that does not exist is left to
// its own failed item.
bool named_file_leads_out(const fs::path& named, const fs::path& folder) {
    std::error_code code;
    const fs::path real_folder = fs::canonical(folder, code);
    if (code) return true;
    const fs::path real_file = fs::canonical(named, code);
    if (code) return fs::exists(fs::symlink_status(named, code));
    return !lies_below(real_file, real_folder);
}

// The failure of a named file whose links lead out of the imported folder: it
// is that file's item alone, so the other named files are still imported.
Error leads_out_of_folder(const fs::path& named) {
    return Error(ErrorCode::file_read_failed, "cannot read file")
        .with_detail("path", named.string())
        .with_detail("reason", "a link on the file's way leads out of the imported folder");
}

// Whether a walked entry is hidden: its name, or the name of a folder it lies
// in below the imported folder, begins with ".".
bool is_hidden(const fs::path& relative) {
    for (const fs::path& element : relative) {
        if (element.string().starts_with('.') && element != "." && element != "..") return true;
    }
    return false;
}

// Keeps the connection's temporary storage in memory while it lives. Each
// photo's savepoint saves every page the photo first changes, and past 64 KiB
// SQLite moves those copies to a temporary file, written page by page: most of
// a batch's writing otherwise. Nothing of them is needed after a crash. A
// change of the setting drops the connection's temporary tables; the catalog
// keeps none.
class TemporaryStorageInMemory {
  public:
    explicit TemporaryStorageInMemory(detail::Connection& connection) : connection_(connection) {
        constexpr std::int64_t k_memory = 2;
        Result<std::int64_t> setting = connection_.pragma_integer("temp_store");
        if (!setting.ok() || *setting == k_memory) return;
        // Only speed depends on it: a refusal leaves the setting as it was.
        if (connection_.execute_unlocked("PRAGMA temp_store = MEMORY").ok()) previous_ = *setting;
    }
    ~TemporaryStorageInMemory() {
        if (previous_) {
            (void)connection_.execute_unlocked(fmt::format("PRAGMA temp_store = {}", *previous_));
        }
    }
    TemporaryStorageInMemory(const TemporaryStorageInMemory&) = delete;
    TemporaryStorageInMemory& operator=(const TemporaryStorageInMemory&) = delete;

  private:
    detail::Connection& connection_;
    std::optional<std::int64_t> previous_;
};

bool candidate_order(const ImportCandidate& a, const ImportCandidate& b) {
    const bool a_raw = a.kind == io::FileKind::raw;
    const bool b_raw = b.kind == io::FileKind::raw;
    if (a_raw != b_raw) return a_raw;
    return a.path < b.path;  // element by element
}

// One call of import_folder.
class ImportRun {
  public:
    ImportRun(Catalog& catalog, const ImportOptions& options, const CancellationToken& token,
              const ImportObserver& on_progress, const ImportItemObserver& on_item,
              SyncCalls sync_calls)
        : catalog_(catalog),
          options_(options),
          token_(token),
          on_progress_(on_progress),
          on_item_(on_item),
          copies_on_disk_(std::move(sync_calls)) {}

    Status collect(const fs::path& folder);
    Status run(Identifier<RootTable> root, const std::optional<fs::path>& destination);
    ImportSummary take_summary() { return std::move(summary_); }

  private:
    struct Copying {
        fs::path folder;
        std::vector<detail::CopyPlan> plan;
        // Whether the copies are being named on the naming thread: `plan` is
        // then the one predicted, at the first names.
        bool named_later = false;
    };

    // Items wait for the commit of the photos they tell of: whoever hears of
    // a photo can find it in the catalog. Every item waits, so that they keep
    // their order.
    void report(ImportItem item) { waiting_.push_back(std::move(item)); }
    void deliver_waiting();
    // Opens the batch the next photo is recorded in, unless one is open.
    Status open_batch();
    bool batch_is_due() const;
    // Whether SQLite has ended the open batch by itself, after a failure.
    bool batch_lost() const {
        return batch_ && sqlite3_get_autocommit(catalog_.connection().handle()) != 0;
    }
    // Makes the open batch's copies durable and commits it, then delivers the
    // items waiting for it. A batch whose copies cannot be made durable, or
    // that cannot commit, is rolled back whole: its photos become failed items
    // and their copies are removed.
    void end_batch();
    void report_error(const fs::path& path, ImportOutcome outcome, Error error) {
        ImportItem item;
        item.path = path;
        item.outcome = outcome;
        item.error = std::move(error);
        report(std::move(item));
    }

    Status add_candidate(const fs::path& path);
    Result<PreparedPhoto>& prepared(std::size_t index);
    // The local date that files the photo's copies.
    static detail::CalendarDate date_of(const ImportCandidate& candidate,
                                        const PreparedPhoto& preparation);
    // The copy of a candidate made on the reading thread, before its turn:
    // into its folder when that is there already, else not at all. Reads
    // only what stays unchanged while the loop runs.
    std::optional<detail::UnnamedCopy> copy_ahead(const ImportCandidate& candidate,
                                                  const PreparedPhoto& preparation,
                                                  PageAlignedBuffer& buffer) const;
    // The copies made ahead of the photo at `index` and of its companions.
    std::vector<detail::UnnamedCopy> take_copies_ahead(std::size_t index,
                                                       const std::vector<std::size_t>& chosen);
    // Asks for the files after `index` to be read ahead: those the catalog
    // has no row for, so that importing a folder again reads none of them.
    Status read_ahead(std::size_t index);
    // Error ends the import; false: the photo failed (already reported).
    Result<bool> handle(std::size_t index);
    Status choose_companions(std::size_t index, NewPhoto& photo, std::vector<std::size_t>& chosen);
    // The photo's copies, made (or named, those made ahead) and pointed at;
    // `chosen` are its companions' indices. An error of the template ends the
    // import, a failed copy is a failed item (nullopt). With `may_name_later`
    // and every file copied ahead, the copies are named on the naming thread
    // while the photo is recorded (record_photo), and the photo points at the
    // names predicted.
    Result<std::optional<Copying>> copy_photo(std::size_t index, NewPhoto& photo,
                                              const std::vector<std::size_t>& chosen,
                                              bool may_name_later);
    // Names the copies as planned, makes those not made ahead, and points the
    // photo's files at them; a failure leaves no copy.
    Status finish_copies(const fs::path& folder, const std::vector<detail::CopyPlan>& plan,
                         std::vector<detail::UnnamedCopy>& made_ahead, NewPhoto& photo);
    // Hands the naming of the copies made ahead of every file to the naming
    // thread; nothing, leaving `made_ahead` as it is, unless every file has
    // one in `folder`.
    std::optional<Copying> name_later(const fs::path& folder,
                                      const std::vector<std::pair<fs::path, Hash128>>& files,
                                      std::vector<detail::UnnamedCopy>& made_ahead,
                                      NewPhoto& photo);
    // add_photo of the photo. With its copies still being named, in a
    // savepoint of its own, rolled back when the naming fails (the error is
    // then the copy's, and no copy is left: `copying` is emptied) or when
    // the copies were planned otherwise than predicted, after which the
    // photo is recorded again at its copies as planned.
    Result<AddedPhoto> record_photo(NewPhoto& photo, std::optional<Copying>& copying,
                                    const Status& opened);
    // Takes over the sidecar lying beside a new photo's source file; a failed
    // take-over leaves the photo imported and records the sidecar as in
    // conflict, so that the user's settings in it are not silently dropped.
    void take_over_sidecar_of(const fs::path& source, Identifier<AssetTable> asset,
                              ImportItem& item);

    Catalog& catalog_;
    const ImportOptions& options_;
    const CancellationToken& token_;
    const ImportObserver& on_progress_;
    const ImportItemObserver& on_item_;
    std::optional<fs::path> destination_;
    Identifier<RootTable> root_;

    std::vector<ImportCandidate> candidates_;
    std::vector<std::pair<fs::path, Error>> early_failures_;
    std::vector<bool> handled_;
    std::map<detail::PairingKey, std::vector<std::size_t>> pairing_;
    std::map<std::size_t, Result<PreparedPhoto>> cache_;
    // Copies made ahead for cached preparations, dropped with them.
    std::map<std::size_t, detail::UnnamedCopy> copies_ahead_;
    // Whether files read ahead are copied too: not while the files turn out
    // duplicates (a card imported again), whose copies would be thrown away.
    bool copying_ahead_ = true;
    // Every file is read into this one buffer, grown for the largest so far.
    PageAlignedBuffer read_buffer_;
    std::unordered_map<std::size_t, fs::path> unpaired_raw_;
    ImportSummary summary_;

    std::optional<detail::Transaction> batch_;
    std::chrono::steady_clock::time_point batch_start_;
    std::size_t batch_photos_ = 0;
    bool first_batch_ = true;
    // The copies of the open batch's photos, removed when it rolls back.
    std::vector<std::vector<detail::CopyPlan>> batch_copies_;
    // The copies made since the last batch ended, with their folders, on
    // their way to the disk: a batch commits only once they are there, so
    // that no photo is recorded at a copy a crash could lose. Paid once per
    // batch rather than twice per file.
    PendingDurability copies_on_disk_;
    // The copies' folders made or found so far, by the date (year, month and
    // day in one number) that named them: each worked out and made once.
    std::map<std::int32_t, fs::path> made_folders_;
    std::vector<ImportItem> waiting_;

    // Declared after what they use: their threads end before it goes. The
    // import thread waits for every naming before it goes on, so that the two
    // never use `copies_on_disk_` at once.
    std::optional<detail::CopyNaming> naming_;
    std::optional<detail::Prefetch> prefetch_;
    std::size_t next_ahead_ = 0;
};

void ImportRun::deliver_waiting() {
    for (ImportItem& item : waiting_) {
        if (on_item_) on_item_(item);
        summary_.items.push_back(std::move(item));
    }
    waiting_.clear();
}

Status ImportRun::open_batch() {
    if (batch_) return {};
    Result<detail::Transaction> begun = catalog_.connection().begin_batch();
    if (!begun.ok()) return std::move(begun).error();
    batch_.emplace(std::move(begun).value());
    batch_start_ = std::chrono::steady_clock::now();
    batch_photos_ = 0;
    return {};
}

bool ImportRun::batch_is_due() const {
    if (!batch_) return false;
    return batch_photos_ >= (first_batch_ ? 1 : k_batch_photos) ||
           std::chrono::steady_clock::now() - batch_start_ >= k_batch_age ||
           catalog_.connection().write_gate()->queue_length() > 1;
}

void ImportRun::end_batch() {
    if (batch_) {
        detail::Transaction batch = std::move(*batch_);
        batch_.reset();
        Status committed = copies_on_disk_.make_durable();
        if (committed.ok()) {
            committed = batch.commit();
        } else {
            batch.roll_back();
        }
        first_batch_ = false;
        if (!committed.ok()) {
            for (const std::vector<detail::CopyPlan>& plan : batch_copies_) {
                detail::remove_copies(plan);
            }
            for (ImportItem& item : waiting_) {
                switch (item.outcome) {
                    case ImportOutcome::imported:
                        --summary_.imported;
                        break;
                    case ImportOutcome::companion:
                        --summary_.companion_files;
                        break;
                    case ImportOutcome::relinked:
                        --summary_.relinked;
                        break;
                    default:
                        continue;
                }
                ++summary_.failed;
                ImportItem failed;
                failed.path = std::move(item.path);
                failed.outcome = ImportOutcome::failed;
                failed.error = committed.error();
                item = std::move(failed);
            }
        }
        batch_copies_.clear();
    }
    deliver_waiting();
}

Status ImportRun::add_candidate(const fs::path& path) {
    Result<ImportCandidate> candidate = detail::candidate_of(path);
    if (candidate.ok()) {
        candidates_.push_back(std::move(candidate).value());
    } else {
        early_failures_.emplace_back(path, std::move(candidate).error());
    }
    return {};
}

Status ImportRun::collect(const fs::path& folder) {
    if (options_.files.empty()) {
        const FolderDepth depth =
            options_.include_subfolders ? FolderDepth::whole_tree : FolderDepth::top_level;
        return walk_folder(
            folder, depth,
            [&](const fs::directory_entry& entry) -> Status {
                std::error_code code;
                if (!entry.is_regular_file(code) || code) return {};
                if (is_hidden(entry.path().lexically_relative(folder))) return {};
                return add_candidate(entry.path());
            },
            [&](const fs::path&, std::string_view reason) -> Status {
                return Error(ErrorCode::file_read_failed, "the folder cannot be read")
                    .with_detail("path", folder.string())
                    .with_detail("reason", std::string(reason));
            });
    }
    const fs::path normal_folder = folder.lexically_normal();
    std::vector<fs::path> seen;
    for (const fs::path& named : options_.files) {
        const fs::path file = named.lexically_normal();
        if (!named_file_lies_below(file, normal_folder)) return bad_named_file();
        if (std::find(seen.begin(), seen.end(), file) != seen.end()) continue;
        seen.push_back(file);
        if (named_file_leads_out(file, normal_folder)) {
            early_failures_.emplace_back(file, leads_out_of_folder(file));
            continue;
        }
        if (Status added = add_candidate(file); !added.ok()) return added;
    }
    return {};
}

Result<PreparedPhoto>& ImportRun::prepared(std::size_t index) {
    auto found = cache_.find(index);
    if (found == cache_.end()) {
        std::optional<detail::ReadAhead> ahead = prefetch_ ? prefetch_->take(index) : std::nullopt;
        if (ahead && ahead->copy) copies_ahead_.insert_or_assign(index, std::move(*ahead->copy));
        found = cache_
                    .emplace(index, ahead ? std::move(ahead->preparation)
                                          : detail::prepare_photo(candidates_[index], read_buffer_))
                    .first;
    }
    return found->second;
}

Status ImportRun::read_ahead(std::size_t index) {
    next_ahead_ = std::max(next_ahead_, index + 1);
    for (; next_ahead_ < candidates_.size() && next_ahead_ <= index + k_files_ahead;
         ++next_ahead_) {
        const ImportCandidate& candidate = candidates_[next_ahead_];
        if (handled_[next_ahead_] || candidate.kind == io::FileKind::none ||
            cache_.contains(next_ahead_)) {
            continue;
        }
        Result<std::optional<FileRecord>> row = file_at(catalog_, candidate.path);
        if (!row.ok()) return std::move(row).error();
        if (row->has_value()) continue;
        if (!prefetch_) {
            detail::Prefetch::CopyAhead copy;
            if (options_.copy) {
                copy = [this](const ImportCandidate& candidate, const PreparedPhoto& preparation,
                              PageAlignedBuffer& buffer) {
                    return copy_ahead(candidate, preparation, buffer);
                };
            }
            prefetch_.emplace(candidates_, std::move(copy));
        }
        prefetch_->ask(next_ahead_, copying_ahead_);
    }
    return {};
}

Status ImportRun::choose_companions(std::size_t index, NewPhoto& photo,
                                    std::vector<std::size_t>& chosen) {
    const auto group = pairing_.find(detail::pairing_key(candidates_[index].path));
    if (group == pairing_.end()) return {};
    const PreparedPhoto& raw = *prepared(index);
    for (const std::size_t g : group->second) {
        if (handled_[g]) continue;
        Result<std::optional<FileRecord>> row = file_at(catalog_, candidates_[g].path);
        if (!row.ok()) return std::move(row).error();
        if (row->has_value()) continue;
        const Result<PreparedPhoto>& picture = prepared(g);
        if (!picture.ok()) continue;
        if (!detail::same_shot(raw, *picture)) {
            ++summary_.unpaired;
            unpaired_raw_[g] = candidates_[index].path;
            continue;
        }
        if (options_.match_content) {
            Result<detail::ContentMatch> match =
                detail::content_match(catalog_, picture->content_hash);
            if (!match.ok()) return std::move(match).error();
            if (match->existing_path || match->relink) continue;
        }
        photo.companions.push_back(detail::file_facts_of(candidates_[g], picture->content_hash));
        chosen.push_back(g);
    }
    return {};
}

detail::CalendarDate ImportRun::date_of(const ImportCandidate& candidate,
                                        const PreparedPhoto& preparation) {
    const std::int64_t seconds = preparation.capture_instant
                                     ? *preparation.capture_instant
                                     : candidate.modification_time / 1'000'000'000;
    return detail::local_date(seconds);
}

std::optional<detail::UnnamedCopy> ImportRun::copy_ahead(const ImportCandidate& candidate,
                                                         const PreparedPhoto& preparation,
                                                         PageAlignedBuffer& buffer) const {
    Result<fs::path> folder = detail::copy_folder_for(*destination_, options_.copy->folder_template,
                                                      date_of(candidate, preparation));
    if (!folder.ok()) return std::nullopt;
    // Folders are made at the photos' turns only, so that a photo that is not
    // recorded leaves none behind; any failure here is met again, and
    // reported, when the copy is made at its turn.
    Result<std::optional<detail::UnnamedCopy>> made =
        detail::make_unnamed_copy(candidate.path, preparation.content_hash, *folder, buffer);
    if (!made.ok() || !made->has_value()) return std::nullopt;
    return std::move(**made);
}

std::vector<detail::UnnamedCopy> ImportRun::take_copies_ahead(
    std::size_t index, const std::vector<std::size_t>& chosen) {
    std::vector<detail::UnnamedCopy> taken;
    const auto take = [&](std::size_t file) {
        if (auto ahead = copies_ahead_.extract(file)) taken.push_back(std::move(ahead.mapped()));
    };
    take(index);
    for (const std::size_t file : chosen) take(file);
    return taken;
}

Result<std::optional<ImportRun::Copying>> ImportRun::copy_photo(
    std::size_t index, NewPhoto& photo, const std::vector<std::size_t>& chosen,
    bool may_name_later) {
    const ImportCandidate& candidate = candidates_[index];
    const detail::CalendarDate date = date_of(candidate, *prepared(index));
    const std::int32_t day = std::int32_t{date.year} * 10'000 + date.month * 100 + date.day;
    std::error_code created;
    Result<fs::path> folder = fs::path();
    if (const auto made = made_folders_.find(day); made != made_folders_.end()) {
        folder = made->second;
    } else {
        folder = detail::copy_folder_for(*destination_, options_.copy->folder_template, date);
        if (!folder.ok()) return std::move(folder).error();
        // Made or found once; a folder removed while the import runs fails
        // the copies made into it, and only them.
        fs::create_directories(*folder, created);
        if (!created) made_folders_.emplace(day, *folder);
    }

    std::vector<std::pair<fs::path, Hash128>> files;
    PALOMIR_CHECK(photo.file.content_hash.has_value(), "an import hashes every file it records");
    files.emplace_back(photo.file.path, *photo.file.content_hash);
    for (const NewFile& companion : photo.companions) {
        PALOMIR_CHECK(companion.content_hash.has_value(), "an import hashes every file it records");
        files.emplace_back(companion.path, *companion.content_hash);
    }
    std::vector<detail::UnnamedCopy> made_ahead = take_copies_ahead(index, chosen);
    if (!created && may_name_later) {
        std::optional<Copying> later = name_later(*folder, files, made_ahead, photo);
        if (later) return later;
    }
    Copying copying{*folder, detail::plan_copies(*folder, files), false};

    Status copied;
    if (created) {
        copied = Error(ErrorCode::file_write_failed, "cannot create the copy's folder")
                     .with_detail("path", folder->string())
                     .with_detail("reason", created.message());
    } else {
        copied = finish_copies(*folder, copying.plan, made_ahead, photo);
    }
    if (!copied.ok()) {
        ++summary_.failed;
        report_error(candidate.path, ImportOutcome::failed, std::move(copied).error());
        return std::optional<Copying>();
    }
    return std::optional<Copying>(std::move(copying));
}

Status ImportRun::finish_copies(const fs::path& folder, const std::vector<detail::CopyPlan>& plan,
                                std::vector<detail::UnnamedCopy>& made_ahead, NewPhoto& photo) {
    Status copied = detail::make_copies(plan, copies_on_disk_, read_buffer_, made_ahead);
    if (!copied.ok()) return copied;
    detail::pend_copy_folders(copies_on_disk_, folder, *destination_);
    copied = detail::point_at_copy(photo.file, plan[0].target);
    for (std::size_t i = 0; copied.ok() && i < photo.companions.size(); ++i) {
        copied = detail::point_at_copy(photo.companions[i], plan[i + 1].target);
    }
    if (!copied.ok()) detail::remove_copies(plan);
    return copied;
}

std::optional<ImportRun::Copying> ImportRun::name_later(
    const fs::path& folder, const std::vector<std::pair<fs::path, Hash128>>& files,
    std::vector<detail::UnnamedCopy>& made_ahead, NewPhoto& photo) {
    // The photo is recorded before its copies are named, so it takes their
    // times from the copies made ahead: every file needs one.
    std::vector<std::int64_t> times;
    for (const auto& file : files) {
        // Named, not bound: clang 14's tools cannot capture structured bindings.
        const fs::path& source = file.first;
        const Hash128& hash = file.second;
        const auto ahead =
            std::find_if(made_ahead.begin(), made_ahead.end(), [&](const auto& made) {
                return made.source == source && made.content_hash == hash && made.folder == folder;
            });
        if (ahead == made_ahead.end()) return std::nullopt;
        times.push_back(ahead->modification_time);
    }
    if (!naming_) naming_.emplace(copies_on_disk_, *destination_);
    detail::NamingJob& job = naming_->job();
    job.folder = folder;
    job.files = files;
    job.predicted = detail::first_names(folder, files);
    job.made_ahead = std::move(made_ahead);
    Copying copying{folder, job.predicted, true};
    photo.file.path = copying.plan[0].target;
    photo.file.modification_time = times[0];
    for (std::size_t i = 0; i < photo.companions.size(); ++i) {
        photo.companions[i].path = copying.plan[i + 1].target;
        photo.companions[i].modification_time = times[i + 1];
    }
    naming_->start();
    return copying;
}

Result<AddedPhoto> ImportRun::record_photo(NewPhoto& photo, std::optional<Copying>& copying,
                                           const Status& opened) {
    if (!opened.ok()) {
        if (copying && copying->named_later) {
            const detail::Naming naming = naming_->wait();
            // Copies named elsewhere, or not at all, are not to be removed.
            if (!naming.as_predicted || !naming.named.ok()) copying.reset();
        }
        return opened.error();
    }
    if (!copying || !copying->named_later) return add_photo(catalog_, root_, photo);

    Result<detail::Transaction> own = catalog_.connection().begin();
    Result<AddedPhoto> added =
        own.ok() ? add_photo(catalog_, root_, photo) : Result<AddedPhoto>(own.error());
    detail::Naming naming = naming_->wait();
    copying->named_later = false;
    if (naming.as_predicted) {
        if (!naming.named.ok()) {
            copying.reset();  // none is left
            return naming.named.error();
        }
        if (!added.ok()) return added;
        if (Status kept = own->commit(); !kept.ok()) return kept.error();
        return added;
    }
    // A name was taken since the folder was looked at: the photo is recorded
    // again, at its copies as planned now.
    if (own.ok()) own->roll_back();
    copying->plan = std::move(naming.plan);
    if (Status copied = finish_copies(copying->folder, copying->plan, naming.unused, photo);
        !copied.ok()) {
        copying.reset();
        return copied.error();
    }
    return add_photo(catalog_, root_, photo);
}

Result<bool> ImportRun::handle(std::size_t index) {
    const ImportCandidate& candidate = candidates_[index];
    if (candidate.kind == io::FileKind::none) {
        ++summary_.skipped;
        report_error(candidate.path, ImportOutcome::skipped, not_a_photo(candidate));
        return false;
    }
    Result<std::optional<FileRecord>> row = file_at(catalog_, candidate.path);
    if (!row.ok()) return std::move(row).error();
    if (row->has_value()) {
        ++summary_.duplicates;
        report_error(candidate.path, ImportOutcome::duplicate,
                     already_there(candidate.path, candidate.path));
        return false;
    }
    Result<PreparedPhoto>& preparation = prepared(index);
    if (!preparation.ok()) {
        ++summary_.failed;
        report_error(candidate.path, ImportOutcome::failed, preparation.error());
        return false;
    }
    std::optional<FileRecord> relink;
    if (options_.match_content) {
        Result<detail::ContentMatch> match =
            detail::content_match(catalog_, preparation->content_hash);
        if (!match.ok()) return std::move(match).error();
        if (match->existing_path) {
            ++summary_.duplicates;
            copying_ahead_ = false;
            report_error(candidate.path, ImportOutcome::duplicate,
                         already_there(candidate.path, *match->existing_path));
            return false;
        }
        relink = std::move(match->relink);
    }

    NewPhoto photo;
    photo.file = detail::file_facts_of(candidate, preparation->content_hash);
    const AssetFacts& facts = preparation->facts;
    photo.capture_time = facts.capture_time;
    photo.capture_clock = facts.capture_clock;
    photo.camera = facts.camera;
    photo.lens = facts.lens;
    photo.width = facts.width;
    photo.height = facts.height;
    photo.orientation = facts.orientation;
    photo.exposure_time = facts.exposure_time;
    photo.aperture = facts.aperture;
    photo.iso = facts.iso;
    photo.focal_length = facts.focal_length;
    photo.position = facts.position;
    // Nothing reads a preparation's document after this: pairing and copying
    // read only its facts.
    photo.document = std::move(preparation->document);
    photo.decoded_document = std::move(preparation->decoded_document);
    photo.actor = options_.actor;

    std::vector<std::size_t> chosen;
    if (options_.pair_raw_and_jpeg && candidate.kind == io::FileKind::raw && !relink) {
        if (Status paired = choose_companions(index, photo, chosen); !paired.ok())
            return paired.error();
    }

    std::optional<Copying> copying;
    if (options_.copy) {
        Result<std::optional<Copying>> copied =
            copy_photo(index, photo, chosen, !relink.has_value());
        if (!copied.ok()) return std::move(copied).error();
        if (!copied->has_value()) return false;
        copying = std::move(copied).value();
    }
    const auto copy_of = [&](std::size_t file) {
        return copying ? copying->plan[file].target : fs::path();
    };

    // A failed batch is a failed photo, as a failed transaction of its own was.
    const Status opened = open_batch();
    if (relink) {
        Status moved = opened.ok() ? relink_file(catalog_, Identifier<FileTable>(relink->id), root_,
                                                 photo.file)
                                   : opened;
        Result<std::vector<Version>> versions =
            moved.ok() ? versions_of(catalog_, Identifier<AssetTable>(relink->asset_id))
                       : Result<std::vector<Version>>(moved.error());
        if (!versions.ok()) {
            if (copying) detail::remove_copies(copying->plan);
            ++summary_.failed;
            report_error(candidate.path, ImportOutcome::failed, std::move(versions).error());
            return false;
        }
        ++summary_.relinked;
        ++batch_photos_;
        copying_ahead_ = true;
        if (copying) batch_copies_.push_back(copying->plan);
        ImportItem item;
        item.path = candidate.path;
        item.outcome = ImportOutcome::relinked;
        item.asset_id = relink->asset_id;
        item.version_id = versions->empty() ? 0 : versions->front().id.value();
        item.companion = relink->companion;
        item.copy_path = copy_of(0);
        report(std::move(item));
        return true;
    }

    Result<AddedPhoto> added = record_photo(photo, copying, opened);
    if (!added.ok()) {
        if (copying) detail::remove_copies(copying->plan);
        const bool duplicate = added.error().code() == ErrorCode::catalog_duplicate;
        ++(duplicate ? summary_.duplicates : summary_.failed);
        if (duplicate) copying_ahead_ = false;
        report_error(candidate.path, duplicate ? ImportOutcome::duplicate : ImportOutcome::failed,
                     std::move(added).error());
        return false;
    }
    ++summary_.imported;
    ++batch_photos_;
    copying_ahead_ = true;
    if (copying) batch_copies_.push_back(copying->plan);
    ImportItem item;
    item.path = candidate.path;
    item.outcome = ImportOutcome::imported;
    item.asset_id = added->asset.value();
    item.version_id = added->version.value();
    if (const auto raw = unpaired_raw_.find(index); raw != unpaired_raw_.end()) {
        item.unpaired_raw = raw->second;
    }
    item.copy_path = copy_of(0);
    take_over_sidecar_of(candidate.path, added->asset, item);
    report(std::move(item));
    for (std::size_t c = 0; c < chosen.size(); ++c) {
        handled_[chosen[c]] = true;
        ++summary_.companion_files;
        ImportItem companion;
        companion.path = candidates_[chosen[c]].path;
        companion.outcome = ImportOutcome::companion;
        companion.asset_id = added->asset.value();
        companion.version_id = added->version.value();
        companion.companion = true;
        companion.copy_path = copy_of(c + 1);
        report(std::move(companion));
    }
    return true;
}

void ImportRun::take_over_sidecar_of(const fs::path& source, Identifier<AssetTable> asset,
                                     ImportItem& item) {
    const fs::path sidecar = detail::sidecar_path_of(source);
    std::error_code status_error;
    // Follows links; a status that cannot be read counts as no sidecar.
    if (!fs::is_regular_file(sidecar, status_error) || status_error) return;
    const document::Attribution attribution{options_.actor, document::ChangeOrigin::sidecar};
    Result<SidecarTakeOver> taken =
        take_over_sidecar(catalog_, asset, attribution, std::nullopt, sidecar);
    if (taken.ok()) {
        for (VersionId created : taken->created) item.version_ids.push_back(created.value());
        return;
    }
    item.sidecar_error = std::move(taken).error();
    // A batch SQLite has rolled back by itself takes no further write: the
    // photo fails with it.
    if (batch_lost()) return;
    // The item already carries the take-over's error; a failure to record
    // the conflict adds nothing the caller could act on.
    (void)record_sidecar(catalog_, asset, sidecar);
}

Status ImportRun::run(Identifier<RootTable> root, const std::optional<fs::path>& destination) {
    root_ = root;
    destination_ = destination;
    summary_.root_id = root.value();
    std::stable_sort(candidates_.begin(), candidates_.end(), candidate_order);
    // Every early failure and every candidate ends as exactly one item: sized
    // once, the list never holds a grown copy beside the old one.
    summary_.items.reserve(early_failures_.size() + candidates_.size());
    for (auto& [path, error] : early_failures_) {
        ++summary_.failed;
        report_error(path, ImportOutcome::failed, std::move(error));
    }
    deliver_waiting();
    handled_.assign(candidates_.size(), false);
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        if (candidates_[i].kind == io::FileKind::picture) {
            pairing_[detail::pairing_key(candidates_[i].path)].push_back(i);
        }
    }

    ImportProgress progress;
    progress.total = candidates_.size();
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        cache_.erase(cache_.begin(), cache_.lower_bound(i));
        copies_ahead_.erase(copies_ahead_.begin(), copies_ahead_.lower_bound(i));
        if (prefetch_) prefetch_->forget_below(i);
        if (handled_[i]) continue;
        progress.position = i + 1;
        progress.imported = summary_.imported;
        progress.path = candidates_[i].path;
        if (on_progress_) on_progress_(progress);
        if (batch_is_due()) end_batch();
        if (token_.is_cancelled()) {
            // What is recorded stays recorded and is reported as such.
            end_batch();
            summary_.cancelled = true;
            for (std::size_t j = i; j < candidates_.size(); ++j) {
                if (handled_[j]) continue;
                ImportItem item;
                item.path = candidates_[j].path;
                item.outcome = ImportOutcome::cancelled;
                report(std::move(item));
            }
            break;
        }
        const Status ahead = read_ahead(i);
        Result<bool> handled = ahead.ok() ? handle(i) : Result<bool>(ahead.error());
        if (!handled.ok()) {
            end_batch();
            return std::move(handled).error();
        }
        if (batch_lost()) end_batch();
        // Items of a photo recorded nothing need not wait for a batch.
        if (!batch_) deliver_waiting();
    }
    end_batch();
    return {};
}

}  // namespace

Result<ImportSummary> import_folder(Catalog& catalog, const fs::path& folder,
                                    const ImportOptions& options, const CancellationToken& token,
                                    const ImportObserver& on_progress,
                                    const ImportItemObserver& on_item) {
    return detail::import_folder_syncing(catalog, folder, options, token, on_progress, on_item,
                                         system_sync_calls());
}

Status check_import(const fs::path& folder, const ImportOptions& options) {
    if (!folder.has_root_directory()) return bad_folder("an imported folder has an absolute path");
    std::error_code code;
    if (!fs::is_directory(fs::status(folder, code)) || code) {
        return bad_folder("an imported folder is a folder");
    }
    const fs::path normal_folder = folder.lexically_normal();
    for (const fs::path& named : options.files) {
        if (!named_file_lies_below(named.lexically_normal(), normal_folder)) {
            return bad_named_file();
        }
    }
    return {};
}

namespace detail {

Result<ImportSummary> import_folder_syncing(Catalog& catalog, const fs::path& folder,
                                            const ImportOptions& options,
                                            const CancellationToken& token,
                                            const ImportObserver& on_progress,
                                            const ImportItemObserver& on_item,
                                            SyncCalls sync_calls) {
    if (!folder.has_root_directory()) return bad_folder("an imported folder has an absolute path");
    std::error_code code;
    if (!fs::is_directory(fs::status(folder, code)) || code) {
        return bad_folder("an imported folder is a folder");
    }
    std::optional<fs::path> destination;
    if (options.copy) {
        Result<fs::path> prepared = detail::prepare_destination(folder, *options.copy);
        if (!prepared.ok()) return std::move(prepared).error();
        destination = std::move(prepared).value();
    }
    const RootAdditions additions = !options.files.empty()       ? RootAdditions::none
                                    : options.include_subfolders ? RootAdditions::subfolders
                                                                 : RootAdditions::folder;
    Result<Root> root = add_root(catalog, destination ? *destination : folder, additions);
    if (!root.ok()) return std::move(root).error();

    const TemporaryStorageInMemory in_memory(catalog.connection());
    ImportRun run(catalog, options, token, on_progress, on_item, std::move(sync_calls));
    if (Status collected = run.collect(folder); !collected.ok()) return collected.error();
    if (Status ran = run.run(root->id, destination); !ran.ok()) return ran.error();
    ImportSummary summary = run.take_summary();
    log::write(log::Category::catalog, log::Level::notice,
               fmt::format("imported {} photos, {} companion files, {} duplicates, {} relinked, "
                           "{} skipped, {} failed",
                           summary.imported, summary.companion_files, summary.duplicates,
                           summary.relinked, summary.skipped, summary.failed),
               log::Privacy::public_data);
    return summary;
}

}  // namespace detail

}  // namespace palomir::catalog
