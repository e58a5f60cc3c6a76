// History rows: the writer, the readers and the packing of their texts.

#include "palomir/catalog/history_rows.hpp"

// The frame header reader is part of the library's advanced interface (its
// symbols are exported by the shared library all the same).
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "palomir/catalog/resources.hpp"
#include "palomir/catalog/rows.hpp"
#include "palomir/foundation/check.hpp"
#include "src/history_packing.hpp"

namespace palomir::catalog::detail {
namespace {

// Every 16th revision is packed against revision 1, which bounds the rows a
// read of one revision needs.
constexpr std::uint32_t k_run_length = 16;
// Used on both sides: pack never asks for a larger window than 2^27 bytes (128 MiB), and Unpacker
// refuses a frame that claims one. Lowering it would make stored frames with larger windows
// unreadable.
constexpr int k_largest_window_log = 27;
// The most a stored value may claim, checked before anything is allocated.
constexpr unsigned long long k_largest_text = 1ULL << 30;

struct CompressionContextDeleter {
    void operator()(ZSTD_CCtx* context) const noexcept { ZSTD_freeCCtx(context); }
};
struct DecompressionContextDeleter {
    void operator()(ZSTD_DCtx* context) const noexcept { ZSTD_freeDCtx(context); }
};

// `code` must be a result for which ZSTD_isError holds; its name goes into the detail, while the
// message stays the same for every cause.
Error compression_error(std::size_t code) {
    return Error(ErrorCode::internal, "a history entry cannot be compressed")
        .with_detail("reason", std::string(ZSTD_getErrorName(code)));
}

}  // namespace

// The base is not recorded in the frame, so whoever unpacks the value must work out the same base
// from the row's place in the history.
Result<std::vector<std::byte>> pack(std::string_view text, std::string_view base) {
    // One context per thread, reset for every value: making a context costs
    // more than compressing a document (an import packs two values a photo).
    thread_local const std::unique_ptr<ZSTD_CCtx, CompressionContextDeleter> context(
        ZSTD_createCCtx());
    PALOMIR_CHECK(context != nullptr, "a compression context is allocated");
    // Clears the parameters and any prefix left by the value packed before on this thread,
    // including one whose packing failed halfway.
    std::size_t code = ZSTD_CCtx_reset(context.get(), ZSTD_reset_session_and_parameters);
    if (ZSTD_isError(code) != 0) return compression_error(code);
    // The window covers the base and the text, so the whole base is reachable.
    const int window_log = std::clamp(static_cast<int>(std::bit_width(text.size() + base.size())),
                                      ZSTD_WINDOWLOG_MIN, k_largest_window_log);
    // A text of 1000 bytes with a base of 3000 makes 4000, whose bit width is 12, so the window is
    // 4096 bytes. Two empty inputs give 0, which the clamp raises to the library's minimum.
    code = ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, window_log);
    // Each step runs only if the one before succeeded, so `code` still holds the first failure at
    // the check below. The checksum is required: unpack refuses a frame without one.
    if (ZSTD_isError(code) == 0) {
        code = ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
    }
    if (ZSTD_isError(code) == 0 && !base.empty()) {
        // The prefix is referenced, not copied, and counts for the next frame only, so the memory
        // behind `base` must stay valid until ZSTD_compress2 returns.
        code = ZSTD_CCtx_refPrefix(context.get(), base.data(), base.size());
    }
    if (ZSTD_isError(code) != 0) return compression_error(code);
    // Sized for the library's worst case, so even a text that does not compress fits; the vector
    // is cut to the real size afterwards.
    std::vector<std::byte> packed(ZSTD_compressBound(text.size()));
    const std::size_t size =
        ZSTD_compress2(context.get(), packed.data(), packed.size(), text.data(), text.size());
    if (ZSTD_isError(size) != 0) return compression_error(size);
    packed.resize(size);
    return packed;
}

namespace {

// The decompression context of one read, reused for every value of it.
class Unpacker {
  public:
    Unpacker() : context_(ZSTD_createDCtx()) {
        PALOMIR_CHECK(context_ != nullptr, "a decompression context is allocated");
    }

    // The text of `packed` against `base` (empty: none); nothing when the
    // value is not a frame the catalog could have written against that base.
    std::optional<std::string> unpack(std::span<const std::byte> packed, std::string_view base) {
        // Exactly one frame with a checksum that declares a size the catalog
        // could have written. The window is checked here because the one-shot
        // call decompresses into the whole output and never asks for one.
        ZSTD_frameHeader header{};
        // ZSTD_getFrameHeader returns 0 only once the whole header is decoded; a positive result
        // means the input is too short. It must come first, because the later tests read the
        // fields it fills in. The last test refuses a truncated frame as well as bytes after the
        // frame.
        if (packed.empty() || ZSTD_getFrameHeader(&header, packed.data(), packed.size()) != 0 ||
            header.frameType != ZSTD_frame || header.checksumFlag == 0 ||
            header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN ||
            header.frameContentSize > k_largest_text ||
            header.windowSize > (1ULL << k_largest_window_log) ||
            ZSTD_findFrameCompressedSize(packed.data(), packed.size()) != packed.size()) {
            return std::nullopt;
        }
        const unsigned long long size = header.frameContentSize;
        ZSTD_DCtx* context = context_.get();
        // A prefix holds for one frame only: reset, then reference it again.
        if (ZSTD_isError(ZSTD_DCtx_reset(context, ZSTD_reset_session_only)) != 0 ||
            ZSTD_isError(
                ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, k_largest_window_log)) != 0) {
            return std::nullopt;
        }
        // As in packing, the prefix is only referenced: the base must not change or be freed
        // before the decompression below ends.
        if (!base.empty() &&
            ZSTD_isError(ZSTD_DCtx_refPrefix(context, base.data(), base.size())) != 0) {
            return std::nullopt;
        }
        std::string text(static_cast<std::size_t>(size), '\0');
        const std::size_t unpacked =
            ZSTD_decompressDCtx(context, text.data(), text.size(), packed.data(), packed.size());
        // The checksum covers the unpacked text, so a damaged value, or one unpacked against a
        // wrong base, is reported here as an error rather than returned as altered text.
        if (ZSTD_isError(unpacked) != 0 || unpacked != text.size()) return std::nullopt;
        return text;
    }

  private:
    std::unique_ptr<ZSTD_DCtx, DecompressionContextDeleter> context_;
};

Error history_read_error(VersionId version, std::uint32_t revision, std::string_view reason) {
    return Error(ErrorCode::internal, "the catalog's history cannot be read")
        .with_detail("version", version.value())
        .with_detail("revision", std::int64_t{revision})
        .with_detail("reason", std::string(reason));
}

// An actor or origin name this program does not know fails the read instead of falling back to a
// default; the error names the column concerned.
Result<document::Attribution> read_attribution(std::string_view actor, std::string_view origin) {
    const std::optional<document::Actor> who = document::actor_from_name(actor);
    if (!who) return unknown_value_error("history.actor", actor);
    const std::optional<document::ChangeOrigin> how = document::change_origin_from_name(origin);
    if (!how) return unknown_value_error("history.origin", origin);
    return document::Attribution{.actor = *who, .origin = *how};
}

// An absent value is bound as an empty parameter, so that it stays distinct from 0.
Parameter optional_history_integer(std::optional<std::int64_t> value) {
    if (!value) return Parameter{};
    return *value;
}

Error no_such_revision(std::uint32_t revision) {
    return no_such_entry("revision").with_detail("revision", std::int64_t{revision});
}

}  // namespace

// Stores the row's two texts packed, then records the resources that `document` uses under the
// same revision. `previous` must be the unpacked document of revision - 1, because
// each_history_row will unpack against exactly that text.
Status insert_history_row(Connection& connection, VersionId version, const HistoryRow& row,
                          const document::EditDocument& document, std::string_view previous) {
    PALOMIR_CHECK(row.revision >= 1 && (row.revision == 1) == previous.empty(),
                  "every revision but the first is stored against the one before it");
    // Declared outside the branch because `base` may become a view into it and is still used by
    // pack further down.
    std::string first_document;
    std::string_view base = previous;
    // Revision 17 is packed against revision 1, 18 against 17, and so on up to 32; 33 goes back to
    // revision 1. The reader chooses bases by the same rule, so the two must change together.
    if (row.revision != 1 && row.revision % k_run_length == 1) {
        Result<std::string> first = history_document(connection, version, 1);
        if (!first.ok()) return std::move(first).error();
        first_document = std::move(first).value();
        base = first_document;
    }
    Result<std::vector<std::byte>> packed_document = pack(row.document, base);
    if (!packed_document.ok()) return std::move(packed_document).error();
    // Operations are packed against their own row's document, not the previous one. They therefore
    // stay readable when trimming packs the document again against another base.
    Result<std::vector<std::byte>> packed_operations = pack(row.operations, row.document);
    if (!packed_operations.ok()) return std::move(packed_operations).error();

    // A from_version_id of 0 means no source version and is stored as an empty parameter. The
    // packed vectors are bound as spans and must live until the statement has run.
    Status inserted = connection.run(
        "INSERT INTO history (version_id, revision, actor, origin, committed_at, document,\n"
        "operations, action_key, kind, from_version_id, from_revision, batch_job_id)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {
            version.value(),
            std::int64_t{row.revision},
            text_parameter(document::actor_name(row.attribution.actor)),
            text_parameter(document::change_origin_name(row.attribution.origin)),
            text_parameter(row.committed_at),
            std::span<const std::byte>(*packed_document),
            std::span<const std::byte>(*packed_operations),
            text_parameter(row.action_key),
            text_parameter(document::history_kind_name(row.kind)),
            row.from_version_id.value() == 0 ? Parameter{} : row.from_version_id.value(),
            optional_history_integer(row.from_revision),
            optional_history_integer(row.batch_job_id ? std::optional(row.batch_job_id->value())
                                                      : std::nullopt),
        });
    if (!inserted.ok()) return inserted;
    return record_history_resources(connection, version, row.revision, document);
}

// Hands over the stored rows from `first` to `last` in ascending order. Missing revisions are
// skipped without an error, and a version with no rows gives success without a call to `each`; a
// caller that needs a certain row must check that it came.
Status each_history_row(Connection& connection, VersionId version, std::uint32_t first,
                        std::uint32_t last, const std::function<Status(HistoryRow&&)>& each) {
    PALOMIR_CHECK(first >= 1, "revisions count from 1");
    if (last < first) return {};
    Unpacker unpacker;
    // Reading starts at the nearest revision at or below `first` that is packed against revision
    // 1. For 20 that is 20 - 19 % 16 = 17; for 17 it is 17 itself; for 16 it is 1.
    const std::uint32_t start = first - (first - 1) % k_run_length;

    // Revision 1's document, the document of the row read last and its
    // revision: the bases of the rows that follow.
    std::optional<std::string> creation;
    std::string previous;
    std::uint32_t previous_revision = 0;
    // Revision 1 is fetched whatever the range, as it is the base of others. The lower limit of 2
    // in the second search keeps it from coming twice when `start` is 1.
    return connection.each_row(
        // Two searches of the key, merged in order: written as one condition
        // with OR, the database would walk every row of the version.
        "SELECT revision, kind, actor, origin, committed_at, document, operations, action_key,\n"
        "from_version_id, from_revision, batch_job_id\n"
        "FROM history WHERE version_id = ?1 AND revision = 1\n"
        "UNION ALL\n"
        "SELECT revision, kind, actor, origin, committed_at, document, operations, action_key,\n"
        "from_version_id, from_revision, batch_job_id\n"
        "FROM history WHERE version_id = ?1 AND revision BETWEEN max(?2, 2) AND ?3\n"
        "ORDER BY revision",
        {version.value(), std::int64_t{start}, std::int64_t{last}},
        [&](const Statement& statement) -> Status {
            const auto revision = static_cast<std::uint32_t>(statement.integer(0));
            // Rows come in ascending order, so if the first one is not revision 1, the creation is
            // missing and nothing can be unpacked.
            if (!creation && revision != 1) {
                return history_read_error(version, 1, "the history lacks its creation");
            }
            // Besides the regular runs, a row whose predecessor is gone is packed against revision
            // 1, which trim_history sees to. With rows 1, 9 and 10 left, 9 uses revision 1 and 10
            // uses 9.
            std::string_view base;
            if (revision == 1) {
                base = {};
            } else if (revision % k_run_length == 1 || revision != previous_revision + 1) {
                base = *creation;
            } else {
                base = previous;
            }
            previous_revision = revision;

            std::optional<std::string> document = unpacker.unpack(statement.blob(5), base);
            if (!document) {
                return history_read_error(version, revision,
                                          "the document is not what the catalog wrote");
            }
            // The document has to be unpacked first, since it is the base of the operations.
            std::optional<std::string> operations = unpacker.unpack(statement.blob(6), *document);
            if (!operations) {
                return history_read_error(version, revision,
                                          "the operations are not what the catalog wrote");
            }
            // Copies, not moves: the document itself is moved into the row below, while later rows
            // still need its text as their base.
            if (revision == 1) creation = *document;
            previous = *document;
            // Rows before `first` were read only to build up the bases, so they are not handed
            // over.
            if (revision < first) return {};

            const std::string_view kind_text = statement.text(1);
            const std::optional<document::HistoryKind> kind =
                document::history_kind_from_name(kind_text);
            if (!kind) return unknown_value_error("history.kind", kind_text);
            Result<document::Attribution> attribution =
                read_attribution(statement.text(2), statement.text(3));
            if (!attribution.ok()) return std::move(attribution).error();

            // Column numbers follow the SELECT list above, whose two halves must keep the same
            // order.
            HistoryRow row{
                .revision = revision,
                .kind = *kind,
                .attribution = *attribution,
                .committed_at = std::string(statement.text(4)),
                .operations = std::move(*operations),
                .document = std::move(*document),
                .action_key = std::string(statement.text(7)),
                .from_version_id = VersionId(statement.integer(8)),
                .from_revision = std::nullopt,
                .batch_job_id = std::nullopt,
            };
            if (!statement.is_null(9)) {
                row.from_revision = static_cast<std::uint32_t>(statement.integer(9));
            }
            if (!statement.is_null(10)) row.batch_job_id = JobRecordId(statement.integer(10));
            return each(std::move(row));
        });
}

// Rebuilds one document by unpacking its run: revision 20 takes rows 1 and 17 to 20, and no
// revision takes more than 17 rows.
Result<std::string> history_document(Connection& connection, VersionId version,
                                     std::uint32_t revision) {
    // Answered here because each_history_row requires revisions to count from 1 and would fail its
    // check on 0.
    if (revision == 0) return no_such_revision(0);
    std::optional<std::string> found;
    const Status read =
        each_history_row(connection, version, revision, revision, [&](HistoryRow&& row) -> Status {
            found = std::move(row.document);
            return {};
        });
    if (!read.ok()) return read.error();
    // Reached when the revision was trimmed or never written, and also when the version has no
    // history at all.
    if (!found) return no_such_revision(revision);
    return std::move(*found);
}

}  // namespace palomir::catalog::detail
