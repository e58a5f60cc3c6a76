// Checking files against the disk, one file or page by page, and recording
// the statuses that changed.

#include "palomir/catalog/file_checks.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "palomir/catalog/identifier.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/catalog/rows.hpp"
#include "palomir/catalog/write_gate.hpp"
#include "palomir/io/file.hpp"

namespace palomir::catalog {
namespace detail {
namespace {

// Bounds the records held in memory at once and the status updates that go into one transaction.
constexpr int k_page_size = 500;

// Whether the volume of the record's folder is mounted, asked of the catalog
// at most once per folder in a run; a volume keeps the answer first found for
// it. Nothing is remembered of a failed look-up.
Result<bool> volume_mounted(const FileRecord& record, VolumeCache& volumes) {
    // The folder map is asked first, so a folder with many missing files costs one database
    // look-up.
    if (const auto known = volumes.folder_mounted.find(record.folder_id);
        known != volumes.folder_mounted.end()) {
        return known->second;
    }
    Result<FolderVolume> volume =
        volume_of_folder(volumes.catalog.connection(), Identifier<FolderTable>(record.folder_id));
    if (!volume.ok()) return std::move(volume).error();
    // try_emplace keeps an entry that is already there, and the answer is read from the map, not
    // from the fresh look-up. If folder 3 found volume 1 offline and folder 9 on that volume now
    // reads it as online, folder 9 still gets false, so one run treats the volume alike
    // throughout.
    const bool mounted =
        volumes.volume_mounted.try_emplace(volume->volume_id.value(), volume->online).first->second;
    volumes.folder_mounted.emplace(record.folder_id, mounted);
    return mounted;
}

// Each check adds to exactly one of failed, online, missing, changed and offline, so these five
// add up to the number of checks. The updated count overlaps them: a file that went from online to
// missing raises both missing and updated. A failed check returns early and can't count as
// updated.
void count(const FileCheck& check, FileCheckSummary& summary) {
    if (check.error) {
        ++summary.failed;
        return;
    }
    switch (check.status) {
        case FileStatus::online:
            ++summary.online;
            break;
        case FileStatus::missing:
            ++summary.missing;
            break;
        case FileStatus::changed:
            ++summary.changed;
            break;
        case FileStatus::offline:
            ++summary.offline;
            break;
    }
    if (check.status != check.previous_status) ++summary.updated;
}

}  // namespace

// Compares one record with the disk and writes nothing; set_file_status stores the outcome. The
// status starts as the recorded one, so a check that ends in an error shows no change and is
// passed over when statuses are written.
FileCheck check_file_record(const FileRecord& record, VolumeCache& volumes) {
    FileCheck check{
        .file_id = record.id,
        .asset_id = record.asset_id,
        .companion = record.companion,
        .path = record.path,
        .previous_status = record.status,
        .status = record.status,
        .error = std::nullopt,
    };
    Result<io::FileStat> stat = io::stat_file(record.path);
    if (stat.ok()) {
        // The sign is tested before the cast, which would turn -1 into a huge unsigned number. A
        // record with a negative size therefore counts as changed whenever its file exists.
        const bool same = record.size >= 0 &&
                          stat->size == static_cast<std::uint64_t>(record.size) &&
                          stat->modification_time == record.modification_time;
        check.status = same ? FileStatus::online : FileStatus::changed;
    } else if (stat.error().code() == ErrorCode::file_missing) {
        check.status = FileStatus::missing;
    } else {
        check.error = std::move(stat).error();
    }
    // Only a missing file raises the question of whether its volume is mounted, so the other
    // outcomes skip the look-up.
    if (check.status != FileStatus::missing) return check;

    Result<bool> mounted = volume_mounted(record, volumes);
    if (!mounted.ok()) {
        // The status is already set to missing here. Without going back to the recorded one, a
        // failed look-up would be stored as a missing file.
        check.status = record.status;
        check.error = std::move(mounted).error();
    } else if (!*mounted) {
        check.status = FileStatus::offline;
    }
    return check;
}

// Writes the checks whose status differs from the previous one, all in a single transaction. The
// first loop looks for the first such check, so a page without changes, or an empty span, opens no
// transaction.
Status set_file_status(Catalog& catalog, std::span<const FileCheck> checks) {
    auto changed = checks.begin();
    while (changed != checks.end() && changed->status == changed->previous_status) ++changed;
    if (changed == checks.end()) return {};

    Connection& connection = catalog.connection();
    Result<Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    {
        // The statement is prepared once and bound anew for each file. The block around it ends
        // its life before the commit below.
        Result<Statement> update = connection.prepare("UPDATE files SET status = ? WHERE id = ?");
        if (!update.ok()) return std::move(update).error();
        for (; changed != checks.end(); ++changed) {
            if (changed->status == changed->previous_status) continue;
            update->rebind({text_parameter(status_name(changed->status)), changed->file_id});
            if (Status done = update->expect_done(); !done.ok()) return done;
        }
    }
    return transaction->commit();
}

// Walks the matching files in order of id, one page at a time, continuing after the last id seen.
// With 1200 files the pages hold 500, 500 and 200 records, and a fourth, empty page ends the run.
// The condition may use the tables joined in files_where, and its placeholders are filled from the
// given parameters.
Result<FileCheckSummary> check_files_where(Catalog& catalog, std::string_view condition,
                                           const Parameters& parameters,
                                           const CancellationToken& cancellation,
                                           const FileCheckObserver& observer) {
    // The parentheses keep an OR inside the condition from escaping the id bound, as AND binds
    // more tightly. The added placeholder comes last and so must its parameter.
    const std::string page_condition = fmt::format("({}) AND files.id > ?", condition);
    // The limit can travel with the order because files_where puts this text at the very end of
    // its SELECT.
    const std::string page_order = fmt::format("files.id LIMIT {}", k_page_size);
    Parameters page_parameters = parameters;
    page_parameters.emplace_back(std::int64_t{0});
    // Refers into the vector, so nothing may be appended to page_parameters from here on.
    Parameter& last_id = page_parameters.back();

    VolumeCache volumes(catalog);
    FileCheckSummary summary;
    std::vector<FileCheck> checks;
    checks.reserve(k_page_size);
    while (true) {
        if (cancellation.is_cancelled()) {
            summary.cancelled = true;
            return summary;
        }
        Result<std::vector<FileRecord>> page =
            files_where(catalog, page_condition, page_order, page_parameters);
        if (!page.ok()) return std::move(page).error();
        if (page->empty()) return summary;

        checks.clear();
        // A cancellation stops the checking but not the bookkeeping: the records already checked
        // are still written, counted and reported below.
        for (const FileRecord& record : *page) {
            if (cancellation.is_cancelled()) break;
            checks.push_back(check_file_record(record, volumes));
        }
        // Written before counting, so the observer hears of a check only after its status is
        // stored. If the write fails, the pages before this one stay recorded, though the caller
        // gets an error instead of a summary.
        if (Status written = set_file_status(catalog, checks); !written.ok()) {
            return std::move(written).error();
        }
        for (const FileCheck& check : checks) {
            count(check, summary);
            if (observer) observer(check);
        }
        // Fewer checks than records means that the loop above was broken off. A cancellation that
        // comes after the last record of a page is caught at the top of the next round instead.
        if (checks.size() < page->size()) {
            summary.cancelled = true;
            return summary;
        }
        // Moves the bound for the next page; without it the same page would be read again and
        // again.
        last_id = page->back().id;
    }
}

// Counts characters the way SQLite's substr does, not bytes. A byte below 0xC0 counts as one, even
// a stray continuation byte; a higher byte counts as one together with the continuation bytes
// after it. The three bytes C3 A9 2F, "é/", give 2.
std::int64_t sqlite_text_length(std::string_view text) {
    std::int64_t length = 0;
    for (std::size_t at = 0; at < text.size(); ++length) {
        const auto lead = static_cast<unsigned char>(text[at++]);
        if (lead < 0xC0) continue;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return length;
}

}  // namespace detail

// There are two levels of failure: a database error or an unknown id fails the Result, while a
// file that couldn't be examined comes back as a check with its error set.
Result<FileCheck> check_file(Catalog& catalog, std::int64_t file_id) {
    Result<std::vector<FileRecord>> found =
        detail::files_where(catalog, "files.id = ?", "files.id", {file_id});
    if (!found.ok()) return std::move(found).error();
    if (found->empty()) return detail::no_such_entry("file");
    detail::VolumeCache volumes(catalog);
    FileCheck check = detail::check_file_record(found->front(), volumes);
    if (Status written = detail::set_file_status(catalog, std::span(&check, 1)); !written.ok()) {
        return std::move(written).error();
    }
    return check;
}

Result<FileCheckSummary> check_all_files(Catalog& catalog, const CancellationToken& cancellation,
                                         const FileCheckObserver& observer) {
    // The condition "1" is true for every row, so only the id bound limits a page.
    return detail::check_files_where(catalog, "1", {}, cancellation, observer);
}

}  // namespace palomir::catalog
