// Re-reading the camera's clock and the position of photos read by an older
// metadata reading: pages of primary files by id, the files read outside any
// transaction, each page's results written in one.

#include "palomir/catalog/metadata_rereading.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/rows.hpp"
#include "palomir/catalog/write_gate.hpp"
#include "palomir/io/container.hpp"
#include "palomir/io/file.hpp"
#include "palomir/io/picture_decoder.hpp"
#include "palomir/io/raw_decoder.hpp"

namespace palomir::catalog {
namespace {

using detail::Connection;
using detail::Parameters;
using detail::text_parameter;

constexpr std::uint64_t k_page_size = 200;

// The primary files of photos behind the current reading whose files were
// last found where expected; the page's cursor comes last.
constexpr std::string_view k_behind =
    "files.status IN (?, ?) AND assets.primary_file_id = files.id"
    " AND assets.metadata_reading < ?";

// With no clock read, the photo's capture time on this machine's clock: the
// value the schema migration that added the clock gave every photo.
constexpr std::string_view k_update =
    "UPDATE assets SET\n"
    "capture_clock = coalesce(?, CASE WHEN capture_time = '' THEN ''\n"
    "ELSE coalesce(strftime('%Y-%m-%dT%H:%M:%S', capture_time, 'localtime'),\n"
    "'') END),\n"
    "latitude = ?, longitude = ?, metadata_reading = ?\n"
    "WHERE id = ?";

// What a file gave of the facts looked for.
struct CaptureFacts {
    std::optional<std::string> clock;  // the camera's wall time, "{:%FT%T}"
    std::optional<io::CaptureLocation> position;
};

// One file of a page that was taken.
struct Taken {
    const FileRecord* record = nullptr;
    bool reached = false;
    CaptureFacts facts{};
};

CaptureFacts reread_facts_of(const io::CaptureDetails& capture) {
    CaptureFacts facts;
    if (capture.capture_clock) facts.clock = detail::local_timestamp(*capture.capture_clock);
    facts.position = capture.location;
    return facts;
}

// The picture reader first; a RAW format it cannot read goes to the RAW
// reader. A file neither reads gives nothing, which is no error.
CaptureFacts read_capture_facts(const FileRecord& record) {
    Result<io::PictureProperties> properties = io::read_file_properties(record.path);
    if (properties.ok()) return reread_facts_of(properties->capture);
    if (!io::is_raw_format(record.format)) return {};
    Result<io::FileData> file = io::read_file(record.path);
    if (!file.ok()) return {};
    const std::span<const std::byte> bytes(file->contents.data(), file->contents.size());
    Result<io::RawImage> image = io::decode_raw(bytes, record.path.extension().string());
    if (!image.ok()) return {};
    return reread_facts_of(image->capture);
}

Status write_page(Connection& connection, const std::vector<Taken>& taken) {
    if (std::none_of(taken.begin(), taken.end(), [](const Taken& file) { return file.reached; })) {
        return {};
    }
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    {
        Result<detail::Statement> update = connection.prepare(k_update);
        if (!update.ok()) return std::move(update).error();
        for (const Taken& file : taken) {
            if (!file.reached) continue;
            Parameters parameters;
            if (file.facts.clock) {
                parameters.push_back(text_parameter(*file.facts.clock));
            } else {
                parameters.emplace_back();
            }
            if (file.facts.position) {
                parameters.emplace_back(file.facts.position->latitude);
                parameters.emplace_back(file.facts.position->longitude);
            } else {
                parameters.emplace_back();
                parameters.emplace_back();
            }
            parameters.emplace_back(k_metadata_reading);
            parameters.emplace_back(file.record->asset_id);
            update->rebind(parameters);
            if (Status written = update->expect_done(); !written.ok()) return written;
        }
    }
    return transaction->commit();
}

}  // namespace

Result<std::int64_t> metadata_backlog(Catalog& catalog) {
    return catalog.connection().single_integer(
        "SELECT count(*) FROM assets JOIN files ON files.id = assets.primary_file_id"
        " WHERE assets.metadata_reading < ? AND files.status IN (?, ?)",
        {k_metadata_reading, text_parameter(detail::status_name(FileStatus::online)),
         text_parameter(detail::status_name(FileStatus::changed))});
}

Result<MetadataReread> reread_metadata(Catalog& catalog, const CancellationToken& cancellation,
                                       const MetadataReadingObserver& progress, std::uint64_t limit,
                                       std::int64_t after) {
    return detail::reread_metadata_observed(catalog, cancellation, progress, limit, after, {});
}

namespace detail {

Result<MetadataReread> reread_metadata_observed(
    Catalog& catalog, const CancellationToken& cancellation,
    const MetadataReadingObserver& progress, std::uint64_t limit, std::int64_t after,
    const std::function<void(const FileRecord&)>& before_file) {
    const std::string condition = fmt::format("{} AND files.id > ?", k_behind);
    MetadataReread run;
    std::vector<Taken> taken;
    while (true) {
        if (cancellation.is_cancelled()) {
            return MetadataReread{
                .read = run.read, .unreachable = run.unreachable, .cancelled = true};
        }
        const std::uint64_t done = run.read + run.unreachable;
        // At the limit one row is fetched only to learn whether files remain.
        const std::uint64_t size = done < limit ? std::min(k_page_size, limit - done) : 1;
        Result<std::vector<FileRecord>> page = files_where(
            catalog, condition, fmt::format("files.id LIMIT {}", size),
            {text_parameter(status_name(FileStatus::online)),
             text_parameter(status_name(FileStatus::changed)), k_metadata_reading, after});
        if (!page.ok()) return std::move(page).error();
        if (page->empty()) return MetadataReread{.read = run.read, .unreachable = run.unreachable};
        if (done >= limit) {
            return MetadataReread{
                .read = run.read, .unreachable = run.unreachable, .more = true, .next = after};
        }

        taken.clear();
        for (const FileRecord& record : *page) {
            if (cancellation.is_cancelled()) break;
            if (before_file) before_file(record);
            Taken file{.record = &record};
            // A file whose status cannot be read keeps its photo's old reading.
            file.reached = io::stat_file(record.path).ok();
            if (file.reached) file.facts = read_capture_facts(record);
            taken.push_back(std::move(file));
        }
        if (Status written = write_page(catalog.connection(), taken); !written.ok()) {
            return std::move(written).error();
        }
        for (const Taken& file : taken) {
            if (progress) {
                progress(MetadataReading{.asset = Identifier<AssetTable>(file.record->asset_id),
                                         .path = file.record->path,
                                         .reached = file.reached});
            }
            ++(file.reached ? run.read : run.unreachable);
        }
        if (taken.size() < page->size()) {
            return MetadataReread{
                .read = run.read, .unreachable = run.unreachable, .cancelled = true};
        }
        after = page->back().id;
    }
}

}  // namespace detail

}  // namespace palomir::catalog
