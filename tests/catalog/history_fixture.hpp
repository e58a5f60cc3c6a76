#pragma once

// A real catalog with versions whose history rows the tests write through the
// catalog's writer, and the packing of values the way the catalog packs them,
// so that tests can put damaged or re-packed values into stored rows.

// The frame header reader is part of the library's advanced interface.
#define ZSTD_STATIC_LINKING_ONLY
#include <gtest/gtest.h>
#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_fixture.hpp"
#include "palomir/catalog/history_rows.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/document/document.hpp"
#include "temp_dir.hpp"

namespace palomir::catalog::testing {

// One frame of `text` against `base` (empty: none), with a checksum and the
// declared size unless told otherwise; `window_log` 0 leaves the library's.
inline std::vector<std::byte> zstd_frame(std::string_view text, std::string_view base,
                                         bool declare_size = true, int window_log = 0,
                                         bool checksum = true) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, checksum ? 1 : 0);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, declare_size ? 1 : 0);
    if (window_log != 0) ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, window_log);
    if (!base.empty()) ZSTD_CCtx_refPrefix(context, base.data(), base.size());
    std::vector<std::byte> frame(ZSTD_compressBound(text.size()));
    const std::size_t size =
        ZSTD_compress2(context, frame.data(), frame.size(), text.data(), text.size());
    ZSTD_freeCCtx(context);
    EXPECT_EQ(ZSTD_isError(size), 0u) << ZSTD_getErrorName(size);
    frame.resize(ZSTD_isError(size) != 0 ? 0 : size);
    return frame;
}

// The text of `frame` against `base`, or "<unreadable>".
inline std::string zstd_text(std::span<const std::byte> frame, std::string_view base) {
    const unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR) return "<unreadable>";
    ZSTD_DCtx* context = ZSTD_createDCtx();
    if (!base.empty()) ZSTD_DCtx_refPrefix(context, base.data(), base.size());
    std::string text(size, '\0');
    const std::size_t unpacked =
        ZSTD_decompressDCtx(context, text.data(), text.size(), frame.data(), frame.size());
    ZSTD_freeDCtx(context);
    if (ZSTD_isError(unpacked) != 0 || unpacked != size) return "<unreadable>";
    return text;
}

class HistoryTest : public ::testing::Test {
  public:
    detail::Connection& connection() { return catalog_.connection(); }

    void run(std::string_view sql, const detail::Parameters& parameters = {}) {
        const Status status = connection().run(sql, parameters);
        ASSERT_TRUE(status.ok()) << describe_error(status.error()) << "\n" << sql;
    }

    // A photo with one version row and no history yet.
    VersionId add_version() {
        run("INSERT INTO assets (capture_time, imported_at) VALUES ('', '')");
        const std::int64_t asset = connection().last_insert_id();
        run("INSERT INTO versions (asset_id, kind, name, revision, document, edited,"
            " edit_categories, edited_at, rating, flag)"
            " VALUES (?, 'master', 'IMG_1', 1, '{}', 0, 0, '', 0, 'unflagged')",
            {asset});
        return VersionId(connection().last_insert_id());
    }

    // The document text of revision r: long enough that packing against the
    // revision before saves room, and different in every revision.
    // Each revision changes one value (of adjustment r mod 40) and keeps the
    // others, so texts of different revisions differ in many places.
    static std::string document_text(std::uint32_t revision) {
        std::string text = "{\"adjustments\":{";
        for (std::uint32_t i = 0; i < 40; ++i) {
            // The latest revision up to this one that changed adjustment i.
            const std::uint32_t changed = revision < i ? 0 : revision - (revision - i) % 40;
            text += "\"adjustment_" + std::to_string(i) +
                    "\":{\"amount\":" + std::to_string(changed == 0 ? i : 1000 + changed) + "},";
        }
        text += "\"revision\":" + std::to_string(revision) + "}}";
        return text;
    }
    static std::string operations_text(std::uint32_t revision) {
        return "[{\"setParameter\":{\"adjustment\":\"adjustment_" + std::to_string(revision % 40) +
               "\",\"value\":" + std::to_string(revision) + "}}]";
    }

  protected:
    static HistoryRow row_of(std::uint32_t revision) {
        return HistoryRow{
            .revision = revision,
            .kind = revision == 1 ? document::HistoryKind::create : document::HistoryKind::change,
            .attribution = {.actor = document::Actor::user,
                            .origin = document::ChangeOrigin::direct},
            .committed_at = "2026-03-14T09:26:53Z",
            .operations = operations_text(revision),
            .document = document_text(revision),
            .action_key = revision == 1 ? "history.create" : "history.set_parameter",
            .from_version_id = VersionId(),
            .from_revision = std::nullopt,
            .batch_job_id = std::nullopt,
        };
    }

    // Writes the row in a transaction of its own.
    Status write(VersionId version, const HistoryRow& row, std::string_view previous) {
        Result<detail::Transaction> transaction = connection().begin();
        if (!transaction.ok()) return std::move(transaction).error();
        Status inserted =
            detail::insert_history_row(connection(), version, row, plain_document_, previous);
        if (!inserted.ok()) return inserted;
        return transaction->commit();
    }

    // Revisions 1 to `last` of row_of, each written against the one before.
    void write_revisions(VersionId version, std::uint32_t last) {
        for (std::uint32_t revision = 1; revision <= last; ++revision) {
            const Status written =
                write(version, row_of(revision), revision == 1 ? "" : document_text(revision - 1));
            ASSERT_TRUE(written.ok()) << revision << ": " << describe_error(written.error());
        }
    }

    // The stored bytes of one column of a row.
    std::vector<std::byte> stored(VersionId version, std::uint32_t revision,
                                  std::string_view column) {
        const std::string sql =
            "SELECT " + std::string(column) + " FROM history WHERE version_id = ? AND revision = ?";
        Result<detail::Statement> statement =
            connection().prepare_with(sql, {version.value(), std::int64_t{revision}});
        EXPECT_TRUE(statement.ok());
        if (!statement.ok()) return {};
        Result<bool> row = statement->step();
        EXPECT_TRUE(row.ok() && *row) << sql;
        if (!row.ok() || !*row) return {};
        const std::span<const std::byte> blob = statement->blob(0);
        return {blob.begin(), blob.end()};
    }

    void store(VersionId version, std::uint32_t revision, std::string_view column,
               std::span<const std::byte> value) {
        // An empty span would bind NULL.
        if (value.empty()) {
            run("UPDATE history SET " + std::string(column) +
                    " = zeroblob(0) WHERE version_id = ? AND revision = ?",
                {version.value(), std::int64_t{revision}});
            return;
        }
        run("UPDATE history SET " + std::string(column) +
                " = ? WHERE version_id = ? AND revision = ?",
            {value, version.value(), std::int64_t{revision}});
    }

    // The revisions a read of first..last delivers, or its error.
    Result<std::vector<std::uint32_t>> revisions_read(VersionId version, std::uint32_t first,
                                                      std::uint32_t last) {
        std::vector<std::uint32_t> read;
        const Status status = detail::each_history_row(connection(), version, first, last,
                                                       [&](HistoryRow&& row) -> Status {
                                                           read.push_back(row.revision);
                                                           return {};
                                                       });
        if (!status.ok()) return status.error();
        return read;
    }

    // A document that names no library resource.
    const document::EditDocument plain_document_ = document::default_document({});
    palomir::testing::TempDir folder_;
    Catalog catalog_ = open_catalog(folder_ / "Library.palomir", true);
};

}  // namespace palomir::catalog::testing
