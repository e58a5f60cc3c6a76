// History values of the catalog: the input becomes the texts of a version's
// revisions, written and read back (they must come back unchanged), and then
// the stored value of a document and of an operations column (standing alone
// or packed against a base), which reads must either unpack or report as the
// history's damage. Everything happens in a transaction that is rolled back,
// on one catalog per process.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/history_rows.hpp"
#include "palomir/document/document.hpp"

namespace {

using palomir::Error;
using palomir::ErrorCode;
using palomir::Result;
using palomir::Status;
using palomir::catalog::Catalog;
using palomir::catalog::HistoryRow;
using palomir::catalog::VersionId;
namespace detail = palomir::catalog::detail;
namespace fs = std::filesystem;

constexpr std::uint32_t k_most_revisions = 40;

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "catalog_history_fuzzer: %s\n", what);
        std::abort();
    }
}

// One catalog for the process, in a folder of its own removed at exit.
struct Store {
    Store() {
        std::string pattern = (fs::temp_directory_path() / "palomir-history-fuzz-XXXXXX").string();
        require(mkdtemp(pattern.data()) != nullptr, "a temporary folder is made");
        folder = pattern;
        Result<Catalog> opened = Catalog::open(folder / "Fuzz.palomir", true);
        require(opened.ok(), "the catalog opens");
        catalog.emplace(std::move(opened).value());
        detail::Connection& connection = catalog->connection();
        require(connection
                    .execute("INSERT INTO assets (capture_time, imported_at) VALUES ('', '');"
                             "INSERT INTO versions (asset_id, kind, name, revision, document,"
                             " edited, edit_categories, edited_at, rating, flag) VALUES"
                             " (last_insert_rowid(), 'master', 'fuzz', 1, '{}', 0, 0, '', 0,"
                             " 'unflagged')")
                    .ok(),
                "the version is written");
        version = VersionId(connection.last_insert_id());
    }
    ~Store() {
        catalog.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path folder;
    std::optional<Catalog> catalog;
    VersionId version;
    const palomir::document::EditDocument plain = palomir::document::default_document({});
};

Store& store() {
    static Store instance;
    return instance;
}

// The pieces of the input between 0 bytes, at most k_most_revisions.
std::vector<std::string> pieces_of(std::string_view input) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= input.size() && pieces.size() < k_most_revisions) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        pieces.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

HistoryRow row_of(std::uint32_t revision, std::string document, std::string operations) {
    return HistoryRow{.revision = revision,
                      .kind = palomir::document::HistoryKind::change,
                      .attribution = {},
                      .committed_at = "",
                      .operations = std::move(operations),
                      .document = std::move(document),
                      .action_key = "history.edit",
                      .from_version_id = VersionId(),
                      .from_revision = std::nullopt,
                      .batch_job_id = std::nullopt};
}

std::vector<HistoryRow> read_all(detail::Connection& connection, VersionId version,
                                 Status& status) {
    std::vector<HistoryRow> rows;
    status = detail::each_history_row(connection, version, 1, 4294967295u,
                                      [&](HistoryRow&& row) -> Status {
                                          rows.push_back(std::move(row));
                                          return {};
                                      });
    return rows;
}

bool is_damage(const Error& error) {
    return error.code() == ErrorCode::internal &&
           error.message() == "the catalog's history cannot be read";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Store& fixture = store();
    detail::Connection& connection = fixture.catalog->connection();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Result<detail::Transaction> transaction = connection.begin();
    require(transaction.ok(), "a transaction begins");

    // Revisions from the pieces: every one must come back as written. A
    // document is never empty (it is JSON), which the writer relies on.
    std::vector<std::string> documents;
    std::uint32_t revision = 0;
    for (std::string& piece : pieces_of(input)) {
        ++revision;
        std::string document = piece.empty() ? std::string("{}") : piece;
        std::string operations = piece + piece;
        const std::string previous = revision == 1 ? std::string() : documents.back();
        const Status written = detail::insert_history_row(connection, fixture.version,
                                                          row_of(revision, document, operations),
                                                          fixture.plain, previous);
        require(written.ok(), "a history row is written");
        documents.push_back(std::move(document));
    }
    Status status;
    std::vector<HistoryRow> rows = read_all(connection, fixture.version, status);
    require(status.ok(), "written rows are read");
    require(rows.size() == documents.size(), "every written row is read");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        require(rows[i].document == documents[i], "a document reads back as written");
    }

    // The input as stored values: of revision 1 (no base), and of a revision
    // packed against another. Either they unpack or the read reports damage.
    const std::span<const std::byte> value(reinterpret_cast<const std::byte*>(data), size);
    const std::uint32_t damaged = size % 2 == 0 || revision < 2 ? 1 : 2;
    for (const std::string_view column : {"document", "operations"}) {
        const std::string sql = "UPDATE history SET " + std::string(column) +
                                " = ? WHERE version_id = ? AND revision = ?";
        require(connection.run(sql, {value, fixture.version.value(), std::int64_t{damaged}}).ok(),
                "a value is stored");
        (void)read_all(connection, fixture.version, status);
        require(status.ok() || is_damage(status.error()), "an unreadable value is damage");
        Result<std::string> text = detail::history_document(connection, fixture.version, damaged);
        require(text.ok() || is_damage(text.error()) ||
                    (!text.ok() && text.error().code() == ErrorCode::not_found),
                "a document read reports damage");
    }
    transaction->roll_back();
    return 0;
}
