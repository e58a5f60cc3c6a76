// History rows: what is written and read back, the bases each value is packed
// against, the rows a read needs, and damaged values.

#include "palomir/catalog/history_rows.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "death_pattern.hpp"
#include "history_fixture.hpp"
#include "resource_fixture.hpp"

namespace palomir::catalog {
namespace {

using testing::detail_text;
using testing::zstd_frame;
using testing::zstd_text;

class HistoryRowsTest : public testing::HistoryTest {};

TEST_F(HistoryRowsTest, RowsReadBackAsWritten) {
    const VersionId version = add_version();
    const VersionId other = add_version();
    run("INSERT INTO jobs (type, state, phase, done, total, succeeded, failed, skipped,"
        " cancelled, submitted_at) VALUES ('apply_preset', 'running', '', 0, 1, 0, 0, 0, 0, 0)");
    const JobRecordId job(connection().last_insert_id());

    std::vector<HistoryRow> written;
    // Forty revisions cross two points where the base changes, at 17 and at 33.
    for (std::uint32_t revision = 1; revision <= 40; ++revision) {
        HistoryRow row = row_of(revision);
        // The other version has no history rows, so a source revision is recorded without having
        // to exist there.
        if (revision == 7) {
            row.kind = document::HistoryKind::copy;
            row.from_version_id = other;
            row.from_revision = 3;
            row.attribution = {.actor = document::Actor::mcp,
                               .origin = document::ChangeOrigin::paste};
        }
        // An empty text is a frame of its own.
        if (revision == 5) row.operations.clear();
        if (revision == 8) {
            row.attribution.origin = document::ChangeOrigin::batch;
            row.batch_job_id = job;
        }
        // A long document: its window is larger than the smallest.
        if (revision == 20) row.document += std::string(200'000, ' ');
        // The base is the text really written, not document_text(revision - 1): revision 21 is
        // packed against revision 20 with its 200,000 added spaces.
        const std::string previous = written.empty() ? "" : written.back().document;
        ASSERT_TRUE(write(version, row, previous).ok()) << revision;
        written.push_back(row);
    }

    std::vector<HistoryRow> read;
    // The upper bound is the largest 32-bit revision. It may lie far beyond the last row, and the
    // read must end at row 40 without running past the type's range.
    const Status status = detail::each_history_row(connection(), version, 1, 4294967295u,
                                                   [&](HistoryRow&& row) -> Status {
                                                       read.push_back(std::move(row));
                                                       return {};
                                                   });
    ASSERT_TRUE(status.ok()) << describe_error(status.error());
    EXPECT_EQ(read, written);

    // Revision 1 has no base, 16 and 17 lie on either side of a base change, 20 is the long
    // document and 21 is packed against it, 33 is the next base change and 40 is the newest.
    for (const std::uint32_t revision : {1u, 16u, 17u, 20u, 21u, 33u, 40u}) {
        Result<std::string> text = detail::history_document(connection(), version, revision);
        ASSERT_TRUE(text.ok()) << revision << ": " << describe_error(text.error());
        EXPECT_EQ(*text, written[revision - 1].document) << revision;
    }
}

TEST_F(HistoryRowsTest, ATextIsPackedAgainstItsBase) {
    const VersionId version = add_version();
    write_revisions(version, 50);
    struct Case {
        std::uint32_t revision;
        std::uint32_t base;      // 0: none
        std::uint32_t not_base;  // 0: none (a text without a base reads against any)
    };
    // Revisions form runs of 16 that start at 1, 17, 33 and 49. Revision 1 has no base, the other
    // starts are packed against revision 1, and every revision within a run against the one before
    // it. So 16 needs 15 while 17 needs only 1, which bounds how many rows a read has to unpack.
    const Case cases[] = {
        {1, 0, 0},   {2, 1, 3},   {15, 14, 1}, {16, 15, 1}, {17, 1, 16},
        {18, 17, 1}, {33, 1, 32}, {49, 1, 48}, {50, 49, 1},
    };
    for (const Case& c : cases) {
        const std::vector<std::byte> packed = stored(version, c.revision, "document");
        const std::string base = c.base == 0 ? "" : document_text(c.base);
        EXPECT_EQ(zstd_text(packed, base), document_text(c.revision)) << c.revision;
        // Reading against the right base alone would not prove much if another base worked too.
        // With the wrong prefix the copied parts come out different, and decoding or the checksum
        // fails.
        if (c.not_base != 0) {
            EXPECT_EQ(zstd_text(packed, document_text(c.not_base)), "<unreadable>") << c.revision;
        }
        // The operations are packed against their own document.
        EXPECT_EQ(zstd_text(stored(version, c.revision, "operations"), document_text(c.revision)),
                  operations_text(c.revision))
            << c.revision;
        // One frame that declares its size and carries a checksum, no dictionary.
        ZSTD_frameHeader header{};
        // Zero means the header was read completely; a positive result would ask for more bytes.
        ASSERT_EQ(ZSTD_getFrameHeader(&header, packed.data(), packed.size()), 0u);
        EXPECT_EQ(header.frameContentSize, document_text(c.revision).size());
        EXPECT_EQ(header.checksumFlag, 1u);
        EXPECT_EQ(header.dictID, 0u);
        EXPECT_EQ(ZSTD_findFrameCompressedSize(packed.data(), packed.size()), packed.size());
    }
    // Each small change takes little room.
    EXPECT_LT(stored(version, 18, "document").size(), document_text(18).size() / 10);
}

TEST_F(HistoryRowsTest, AReadNeedsRevisionOneAndTheRunOfItsRange) {
    const VersionId version = add_version();
    write_revisions(version, 40);
    const std::vector<std::byte> damage = zstd_frame("damage", "");
    struct Case {
        std::uint32_t damaged;
        std::uint32_t first;
        std::uint32_t last;
        bool fails;
    };
    // Reading 20 unpacks 1, then 17, 18, 19 and 20, so damage in 5, 16 or 21 goes unnoticed while
    // damage in 1, 17 or 19 fails. Reading 16 goes through the whole first run, so 5 and 15 matter
    // there. A range from 33 on needs revision 1 but not 32.
    const Case cases[] = {
        {5, 20, 20, false},  {16, 20, 20, false}, {17, 20, 20, true},         {19, 20, 20, true},
        {21, 20, 20, false}, {5, 16, 16, true},   {15, 16, 16, true},         {17, 16, 16, false},
        {1, 20, 20, true},   {40, 1, 39, false},  {40, 1, 4294967295u, true}, {33, 17, 32, false},
        {32, 33, 40, false},
    };
    for (const Case& c : cases) {
        const std::vector<std::byte> kept = stored(version, c.damaged, "document");
        store(version, c.damaged, "document", damage);
        Result<std::vector<std::uint32_t>> read = revisions_read(version, c.first, c.last);
        EXPECT_EQ(!read.ok(), c.fails) << c.damaged << " in " << c.first << ".." << c.last;
        if (!read.ok()) {
            // The error names the row that is damaged, not the one asked for: damage in 17 that
            // spoils a read of 20 is reported as 17.
            EXPECT_EQ(detail_text(read.error(), "revision"), std::to_string(c.damaged));
        }
        // Put back so that the next case has exactly one damaged row.
        store(version, c.damaged, "document", kept);
    }

    // The range starts inside a run. Revision 17 has to be unpacked to reach 18 but must not be
    // delivered.
    Result<std::vector<std::uint32_t>> range = revisions_read(version, 18, 21);
    ASSERT_TRUE(range.ok());
    EXPECT_EQ(*range, (std::vector<std::uint32_t>{18, 19, 20, 21}));
}

TEST_F(HistoryRowsTest, AnEmptyRangeReadsNothing) {
    const VersionId version = add_version();
    write_revisions(version, 3);
    // Not even a damaged history is looked at.
    run("DELETE FROM history WHERE revision = 1");
    bool called = false;
    // A first revision above the last is a valid, empty range. Had the read touched the rows, the
    // missing revision 1 would have made it fail, as in the next test.
    const Status status =
        detail::each_history_row(connection(), version, 3, 2, [&](HistoryRow&&) -> Status {
            called = true;
            return {};
        });
    EXPECT_TRUE(status.ok());
    EXPECT_FALSE(called);
}

TEST_F(HistoryRowsTest, AHistoryWithoutItsCreationCannotBeRead) {
    const VersionId version = add_version();
    write_revisions(version, 3);
    run("DELETE FROM history WHERE revision = 1");
    // The range does not include revision 1, yet it depends on it: 2 is packed against 1, and 3
    // against 2.
    Result<std::vector<std::uint32_t>> read = revisions_read(version, 2, 3);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code(), ErrorCode::internal);
    EXPECT_EQ(read.error().message(), "the catalog's history cannot be read");
    EXPECT_EQ(detail_text(read.error(), "reason"), "the history lacks its creation");
    EXPECT_EQ(detail_text(read.error(), "revision"), "1");
    EXPECT_EQ(detail_text(read.error(), "version"), version.text());
    // A range without any row delivers nothing and succeeds.
    Result<std::vector<std::uint32_t>> beyond = revisions_read(version, 100, 200);
    // The missing creation goes unnoticed here because no row in the range needs it.
    ASSERT_TRUE(beyond.ok());
    EXPECT_TRUE(beyond->empty());
}

TEST_F(HistoryRowsTest, ARowWhosePredecessorIsGoneIsReadAgainstRevisionOne) {
    const VersionId version = add_version();
    write_revisions(version, 6);
    // What trimming leaves: revision 5 gone, 6 packed against revision 1.
    run("DELETE FROM history WHERE revision IN (4, 5)");
    // The row was first packed against revision 5 and could not be unpacked without it, so whoever
    // deletes a predecessor has to repack the successor against revision 1. The reader then
    // chooses revision 1 as the base because the row before is absent.
    store(version, 6, "document", zstd_frame(document_text(6), document_text(1)));
    Result<std::string> text = detail::history_document(connection(), version, 6);
    ASSERT_TRUE(text.ok()) << describe_error(text.error());
    EXPECT_EQ(*text, document_text(6));
    Result<std::vector<std::uint32_t>> read = revisions_read(version, 1, 10);
    ASSERT_TRUE(read.ok()) << describe_error(read.error());
    // Gaps are skipped without an error; only existing rows are delivered.
    EXPECT_EQ(*read, (std::vector<std::uint32_t>{1, 2, 3, 6}));

    // The next revision is written against the one before, which is there.
    ASSERT_TRUE(write(version, row_of(7), document_text(6)).ok());
    EXPECT_EQ(zstd_text(stored(version, 7, "document"), document_text(6)), document_text(7));
}

TEST_F(HistoryRowsTest, AMissingRevisionIsNotFound) {
    const VersionId version = add_version();
    write_revisions(version, 4);
    // Removed as trimming removes it: its successor packed against revision 1.
    run("DELETE FROM history WHERE revision = 3");
    store(version, 4, "document", zstd_frame(document_text(4), document_text(1)));
    // Shows that the history around the gap is readable, so that the errors below come from the
    // absent revisions and not from damage.
    ASSERT_TRUE(detail::history_document(connection(), version, 4).ok());
    // 0 lies before the first revision, 3 in the gap, 5 directly after the newest, and the last is
    // the largest 32-bit value. Here 0 is simply not found, whereas each_history_row treats a
    // range from 0 as a broken contract.
    for (const std::uint32_t revision : {0u, 3u, 5u, 4294967295u}) {
        Result<std::string> text = detail::history_document(connection(), version, revision);
        ASSERT_FALSE(text.ok()) << revision;
        EXPECT_EQ(text.error().code(), ErrorCode::not_found);
        EXPECT_EQ(text.error().message(), "the catalog has no such entry");
        EXPECT_EQ(detail_text(text.error(), "entity"), "revision");
        EXPECT_EQ(detail_text(text.error(), "revision"), std::to_string(revision));
    }
}

// A frame header declaring more than 1 GiB, followed by an empty raw block
// and a checksum.
std::vector<std::byte> frame_declaring_over_a_gibibyte() {
    const std::array<unsigned char, 18> bytes = {0x28, 0xb5, 0x2f, 0xfd,  // magic number
                                                 0xe4,  // 8-byte size, one segment, checksum
                                                 0x01, 0x00, 0x00, 0x40,
                                                 0x00, 0x00, 0x00, 0x00,  // 2^30 + 1
                                                 0x01, 0x00, 0x00,        // last block, raw, empty
                                                 0x00, 0x00};
    std::vector<std::byte> frame;
    for (const unsigned char byte : bytes) frame.push_back(static_cast<std::byte>(byte));
    // The checksum takes four bytes and the array ends after two of them, so two more complete the
    // frame at 20 bytes.
    frame.insert(frame.end(), 2, std::byte{0});
    return frame;
}

// A valid frame whose header asks for a window of 2^28 bytes.
std::vector<std::byte> frame_needing_a_large_window(std::string_view text, std::string_view base) {
    // A window of 2^10 bytes is smaller than the document texts used here, so zstd cannot write
    // the frame as one segment and has to include the window descriptor that is changed below.
    std::vector<std::byte> frame = zstd_frame(text, base, true, 10);
    // Not one segment, so the window descriptor follows the frame header
    // descriptor; its exponent counts from 2^10.
    EXPECT_EQ(std::to_integer<int>(frame[4]) & 0x20, 0);
    // The exponent sits in the upper five bits: 10 + 18 = 28, one step above the 2^27 limit. The
    // checksum covers the unpacked text and not the header, so it still matches and the window is
    // the only thing wrong.
    frame[5] = std::byte{18 << 3};
    return frame;
}

std::vector<std::byte> bytes(std::string_view text) {
    const std::span<const std::byte> view = testing::bytes_of(text);
    return {view.begin(), view.end()};
}

std::vector<std::byte> with_wrong_checksum(std::vector<std::byte> frame) {
    // The last byte belongs to the checksum, so the text still decodes and only the comparison
    // fails. This needs a frame written with a checksum. An exclusive or with a nonzero value
    // changes the byte whatever it was.
    frame.back() ^= std::byte{0x5a};
    return frame;
}

TEST_F(HistoryRowsTest, DamagedValuesAreReportedWithTheirRow) {
    const VersionId version = add_version();
    write_revisions(version, 3);
    const std::string document = document_text(2);
    const std::string operations = operations_text(2);
    struct Case {
        std::string_view what;
        std::string_view column;
        std::vector<std::byte> value;
    };
    // Several of these values hold the right text, such as those without a declared size or
    // without a checksum. They must fail too: a stored value has to have the exact form the
    // catalog writes, not merely be something zstd can unpack.
    const std::vector<Case> cases = {
        {"empty", "document", {}},
        {"not a frame", "document", bytes(document)},
        {"no declared size", "document", zstd_frame(document, document_text(1), false)},
        {"over 1 GiB", "document", frame_declaring_over_a_gibibyte()},
        {"wrong checksum", "document", with_wrong_checksum(zstd_frame(document, document_text(1)))},
        {"wrong base", "document", zstd_frame(document, document_text(3))},
        {"truncated", "document",
         [&] {
             std::vector<std::byte> frame = zstd_frame(document, document_text(1));
             // Six bytes take away the four of the checksum and two of the compressed data before
             // it.
             frame.resize(frame.size() - 6);
             return frame;
         }()},
        {"window above 2^27", "document", frame_needing_a_large_window(document, document_text(1))},
        {"no checksum", "document", zstd_frame(document, document_text(1), true, 0, false)},
        {"a second frame", "document",
         [&] {
             std::vector<std::byte> frames = zstd_frame(document, document_text(1));
             // The added frame is valid and empty, so the text as a whole would not change. The
             // case fails only because a value must be one frame with nothing behind it.
             const std::vector<std::byte> empty = zstd_frame("", "");
             frames.insert(frames.end(), empty.begin(), empty.end());
             return frames;
         }()},
        {"a skippable frame", "document", bytes(std::string_view("\x50\x2a\x4d\x18\0\0\0\0", 8))},
        {"not a frame", "operations", bytes(operations)},
        {"wrong checksum", "operations", with_wrong_checksum(zstd_frame(operations, document))},
        // Operations that repeat much of a document, packed against another.
        {"wrong base", "operations", zstd_frame(document_text(3), document_text(1))},
        {"no declared size", "operations", zstd_frame(operations, document, false)},
    };
    for (const Case& c : cases) {
        const std::vector<std::byte> kept = stored(version, 2, c.column);
        store(version, 2, c.column, c.value);
        // Revision 3 is intact but packed against 2, so both reads must blame revision 2. The
        // operations cases expect the same, which means that the operations of a row passed on the
        // way are checked although that row is not delivered.
        for (const std::uint32_t revision : {2u, 3u}) {
            Result<std::vector<std::uint32_t>> read = revisions_read(version, revision, revision);
            ASSERT_FALSE(read.ok()) << c.what << " " << c.column;
            const Error& error = read.error();
            EXPECT_EQ(error.code(), ErrorCode::internal);
            EXPECT_EQ(error.message(), "the catalog's history cannot be read");
            EXPECT_EQ(detail_text(error, "version"), version.text());
            EXPECT_EQ(detail_text(error, "revision"), "2");
            EXPECT_EQ(detail_text(error, "reason"),
                      c.column == "document" ? "the document is not what the catalog wrote"
                                             : "the operations are not what the catalog wrote")
                << c.what;
        }
        store(version, 2, c.column, kept);
    }
    // The same frames with their own header are readable: only the damage fails.
    store(version, 2, "document", zstd_frame(document, document_text(1), true, 10));
    Result<std::string> text = detail::history_document(connection(), version, 3);
    ASSERT_TRUE(text.ok()) << describe_error(text.error());
    EXPECT_EQ(*text, document_text(3));
}

TEST_F(HistoryRowsTest, StoredNamesThatNameNoValueAreUnknown) {
    const VersionId version = add_version();
    write_revisions(version, 2);
    struct Case {
        std::string_view column;
        std::string_view value;
    };
    // Names are matched exactly: "Change" differs from the stored "change" only in its capital
    // letter. An empty origin is an unknown value too and is not taken as absent.
    const Case cases[] = {{"kind", "Change"}, {"actor", "robot"}, {"origin", ""}};
    for (const Case& c : cases) {
        const std::string column(c.column);
        run("UPDATE history SET " + column + " = ? WHERE revision = 2",
            {detail::text_parameter(c.value)});
        Result<std::vector<std::uint32_t>> read = revisions_read(version, 1, 2);
        ASSERT_FALSE(read.ok()) << c.column;
        EXPECT_EQ(read.error().message(), "the catalog records a value it does not know");
        EXPECT_EQ(detail_text(read.error(), "column"), "history." + column);
        EXPECT_EQ(detail_text(read.error(), "value"), c.value);
        // Resets all three columns, so that the next case fails on its own column alone.
        run("UPDATE history SET kind = 'change', actor = 'user', origin = 'direct'"
            " WHERE revision = 2");
    }
}

TEST_F(HistoryRowsTest, NoSourceVersionIsStoredAsNull) {
    const VersionId version = add_version();
    write_revisions(version, 1);
    // row_of leaves the source version, source revision and job unset. They must reach the table
    // as NULL and not as some placeholder number.
    EXPECT_EQ(testing::integer_of(connection(),
                                  "SELECT count(*) FROM history WHERE from_version_id IS NULL"
                                  " AND from_revision IS NULL AND batch_job_id IS NULL"),
              1);
}

TEST_F(HistoryRowsTest, AWrittenRowLinksTheResourcesItsDocumentNames) {
    const VersionId version = add_version();
    const Status written = write(version, row_of(1), "");
    ASSERT_TRUE(written.ok());
    // A document naming a table the library lacks: the link's error comes back.
    Result<detail::Transaction> transaction = connection().begin();
    ASSERT_TRUE(transaction.ok());
    // The same id must come back in the error's detail, which tells the caller which resource is
    // absent.
    const std::string missing(32, 'a');
    const Status linked =
        detail::insert_history_row(connection(), version, row_of(2),
                                   testing::document_naming({.lut = missing}), document_text(1));
    ASSERT_FALSE(linked.ok());
    EXPECT_EQ(linked.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_text(linked.error(), "id"), missing);
}

TEST_F(HistoryRowsTest, ARevisionIsWrittenOnce) {
    const VersionId version = add_version();
    write_revisions(version, 2);
    // The call is correct in every other way, with the right base for revision 2, so the repeated
    // version and revision are all that can fail it.
    const Status again = write(version, row_of(2), document_text(1));
    ASSERT_FALSE(again.ok());
    EXPECT_TRUE(detail::is_unique_violation(again.error())) << describe_error(again.error());
}

using HistoryRowsDeathTest = HistoryRowsTest;

// Each statement runs in a child process of its own, so the abort it causes leaves this test's
// catalog untouched.
TEST_F(HistoryRowsDeathTest, EveryRevisionButTheFirstHasAPredecessor) {
    const VersionId version = add_version();
    const std::string report = palomir::testing::contract_report(
        "row.revision >= 1 && (row.revision == 1) == previous.empty()",
        "every revision but the first is stored against the one before it");
    // Three ways to break the rule: revision 1 with a previous text, revision 2 without one, and
    // revision 0, which fails the lower bound even though its previous text is empty like that of
    // revision 1.
    EXPECT_DEATH((void)detail::insert_history_row(connection(), version, row_of(1), plain_document_,
                                                  "previous"),
                 report);
    EXPECT_DEATH(
        (void)detail::insert_history_row(connection(), version, row_of(2), plain_document_, ""),
        report);
    EXPECT_DEATH(
        (void)detail::insert_history_row(connection(), version, row_of(0), plain_document_, ""),
        report);
    EXPECT_DEATH((void)revisions_read(version, 0, 3),
                 palomir::testing::contract_report("first >= 1", "revisions count from 1"));
}

}  // namespace
}  // namespace palomir::catalog
