/*
 * Tests how look-up tables are imported, listed, loaded and refused by the catalog. The tests
 * build a table together with its identifier, pass it to `import_lut` and read it back through
 * `lut_record`, `luts` or `load_lut`; states that an import would not produce are written into the
 * `luts` rows with SQL. The identifier is the hash of the table and its encodings, so it decides
 * both whether a table is already there and whether a stored row is still intact.
 */
#include "palomir/catalog/luts.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "resource_fixture.hpp"

namespace palomir::catalog {
namespace {

using color::LutEncoding;
using testing::detail_text;
using testing::lut_definition;

class Luts : public testing::ResourceTest {};

TEST_F(Luts, ImportingATableTwiceKeepsTheFirstRecord) {
    const document::LutDefinition lut = lut_definition(3, 5);
    Result<ImportedLut> first = import_lut(catalog_, "Warm", "warm.cube", lut);
    ASSERT_TRUE(first.ok()) << describe_error(first.error());
    EXPECT_TRUE(first->added);
    EXPECT_EQ(first->record.lut_id, lut.identifier);
    EXPECT_EQ(first->record.name, "Warm");
    EXPECT_EQ(first->record.file_name, "warm.cube");
    EXPECT_EQ(first->record.title, "Warm look");
    EXPECT_EQ(first->record.dimension, 3u);
    EXPECT_EQ(first->record.size, 5u);
    EXPECT_EQ(first->record.input, LutEncoding::srgb);
    EXPECT_EQ(first->record.output, LutEncoding::rec709);
    // The record that the import returns is compared as a whole with the one read from the
    // catalog.
    EXPECT_EQ(*lut_record(catalog_, lut.identifier), first->record);

    // An old time makes a rewrite visible: two imports within one second could otherwise carry
    // equal times.
    run("UPDATE luts SET imported_at = '2020-01-01T00:00:00Z'");
    document::LutDefinition retitled = lut;
    retitled.table.title = "Other title";  // not part of the identifier
    Result<ImportedLut> second = import_lut(catalog_, "Other", "other.cube", retitled);
    ASSERT_TRUE(second.ok()) << describe_error(second.error());
    EXPECT_FALSE(second->added);
    EXPECT_EQ(second->record.name, "Warm");
    EXPECT_EQ(second->record.file_name, "warm.cube");
    EXPECT_EQ(second->record.title, "Warm look");
    EXPECT_EQ(second->record.imported_at, "2020-01-01T00:00:00Z");
    EXPECT_EQ(count("SELECT count(*) FROM luts"), 1);
}

TEST_F(Luts, AnotherEncodingIsAnotherTable) {
    // The entries are equal and only the input encoding differs, so it alone must change the
    // identifier. The shared name and the empty file name are both accepted.
    const document::LutDefinition srgb = lut_definition(1, 8, 0, LutEncoding::srgb);
    const document::LutDefinition logc = lut_definition(1, 8, 0, LutEncoding::arri_logc3);
    // With equal identifiers the second import would count as a repeat, and the checks below would
    // fail for a misleading reason.
    ASSERT_NE(srgb.identifier, logc.identifier);
    EXPECT_TRUE(import_lut(catalog_, "Look", "", srgb)->added);
    EXPECT_TRUE(import_lut(catalog_, "Look", "", logc)->added);
    EXPECT_EQ(count("SELECT count(*) FROM luts"), 2);
    EXPECT_EQ(testing::text_of(connection(), "SELECT input_encoding FROM luts WHERE lut_id = '" +
                                                 logc.identifier + "'"),
              "arri_logc3");
}

TEST_F(Luts, ImportRefusesAnEmptyNameAndAnIdentifierThatIsNotTheHash) {
    document::LutDefinition lut = lut_definition(1, 4);
    // The table itself is valid here, so the empty name is the only ground for refusal.
    const Result<ImportedLut> unnamed = import_lut(catalog_, "", "a.cube", lut);
    ASSERT_FALSE(unnamed.ok());
    EXPECT_EQ(unnamed.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(detail_text(unnamed.error(), "argument"), "name");
    EXPECT_EQ(detail_text(unnamed.error(), "reason"), "a table has a name");

    // Upper case spells the same number in another text, which shows that the identifier has to
    // match in its exact lower-case form. This needs a hash with at least one letter, as digits do
    // not change.
    for (char& digit : lut.identifier) digit = static_cast<char>(std::toupper(digit));
    const Result<ImportedLut> upper = import_lut(catalog_, "Look", "a.cube", lut);
    ASSERT_FALSE(upper.ok());
    EXPECT_EQ(detail_text(upper.error(), "argument"), "id");
    EXPECT_EQ(detail_text(upper.error(), "reason"),
              "the identifier is not the hash of the table and its encodings");
    // Neither refused import may leave a row behind.
    EXPECT_EQ(count("SELECT count(*) FROM luts"), 0);
}

TEST_F(Luts, TablesAreStoredAsTheirEntriesAndLoadBackWhole) {
    struct Case {
        std::uint32_t dimension;
        std::uint32_t size;
        // Each entry has three values of four bytes. A cube of side 33 has 35937 entries, and
        // 35937 * 12 = 431244 bytes; a one-dimensional table of 1024 entries takes 1024 * 12 =
        // 12288.
        std::int64_t blob_bytes;
    };
    for (const Case& c : {Case{3, 33, 431244}, Case{1, 1024, 12288}}) {
        SCOPED_TRACE(c.size);
        const document::LutDefinition lut = lut_definition(c.dimension, c.size);
        ASSERT_TRUE(import_lut(catalog_, "Look", "look.cube", lut).ok());
        // Both tables end up in the same catalog under the same name, so the row is picked by its
        // identifier.
        EXPECT_EQ(count("SELECT length(data) FROM luts WHERE lut_id = ?",
                        {detail::text_parameter(lut.identifier)}),
                  c.blob_bytes);

        Result<document::LutDefinition> loaded = load_lut(catalog_, lut.identifier);
        ASSERT_TRUE(loaded.ok()) << describe_error(loaded.error());
        // `values` counts single numbers and not entries: 35937 * 3 = 107811 for the cube, and
        // four bytes each give the blob's length.
        EXPECT_EQ(loaded->table.values.size() * 4, static_cast<std::size_t>(c.blob_bytes));
        EXPECT_EQ(loaded->identifier, lut.identifier);
        EXPECT_EQ(loaded->table.values, lut.table.values);
        EXPECT_EQ(loaded->table.domain_min, lut.table.domain_min);
        EXPECT_EQ(loaded->table.domain_max, lut.table.domain_max);
        EXPECT_EQ(loaded->table.title, lut.table.title);
        EXPECT_EQ(loaded->input_encoding, lut.input_encoding);
        EXPECT_EQ(loaded->output_encoding, lut.output_encoding);
    }
    // The catalog holds two tables by now, so this is a missing row and not an empty catalog.
    EXPECT_EQ(load_lut(catalog_, "00112233445566778899aabbccddeeff").error().code(),
              ErrorCode::not_found);
}

TEST_F(Luts, ADamagedRowDoesNotLoad) {
    const document::LutDefinition lut = lut_definition(3, 4);
    ASSERT_TRUE(import_lut(catalog_, "Look", "look.cube", lut).ok());
    const detail::Parameters id = {detail::text_parameter(lut.identifier)};
    // Checks the code and the identifier for each kind of damage and hands back the message. A
    // damaged row that loads gives "(loaded)", which equals none of the expected messages. The
    // updates below build on each other, as the row is not restored in between.
    const auto load_message = [&] {
        Result<document::LutDefinition> loaded = load_lut(catalog_, lut.identifier);
        if (loaded.ok()) return std::string("(loaded)");
        EXPECT_EQ(loaded.error().code(), ErrorCode::internal);
        EXPECT_EQ(detail_text(loaded.error(), "id"), lut.identifier);
        return loaded.error().message();
    };

    // Another value of the same length.
    run("UPDATE luts SET data = CAST(substr(data, 1, length(data) - 4) || x'0000803f' AS BLOB)"
        " WHERE lut_id = ?",
        id);
    // The blob still has the 768 bytes that 4 x 4 x 4 entries need, so a check of its length
    // passes and only the hash can tell the change.
    EXPECT_EQ(load_message(), "the stored table does not match its identifier");

    // Leaves 767 of 768 bytes. The hash no longer matches either, so the message also shows that
    // the length is checked first.
    run("UPDATE luts SET data = substr(data, 1, length(data) - 1) WHERE lut_id = ?", id);
    EXPECT_EQ(load_message(), "the stored table does not hold its entries");

    // A size whose cube does not fit in 64 bits.
    run("UPDATE luts SET size = 4294967295 WHERE lut_id = ?", id);
    // 4294967295 cubed is about 7.9e28, while 64 bits end near 1.8e19. The expected length must
    // not come from a product that wrapped around; the row is refused like any other of the wrong
    // length.
    EXPECT_EQ(load_message(), "the stored table does not hold its entries");
}

TEST_F(Luts, AnEncodingTheCatalogDoesNotKnowFailsEveryReader) {
    const document::LutDefinition lut = lut_definition(1, 4);
    ASSERT_TRUE(import_lut(catalog_, "Look", "look.cube", lut).ok());
    // Differs from the stored "srgb" in case only, so encodings must be matched exactly.
    run("UPDATE luts SET input_encoding = 'sRGB'");

    const auto expect_unknown = [](const Error& error) {
        EXPECT_EQ(error.code(), ErrorCode::internal);
        EXPECT_EQ(error.message(), "the catalog records a value it does not know");
        EXPECT_EQ(detail_text(error, "column"), "luts.input_encoding");
        EXPECT_EQ(detail_text(error, "value"), "sRGB");
    };
    expect_unknown(luts(catalog_).error());
    expect_unknown(lut_record(catalog_, lut.identifier).error());
    expect_unknown(load_lut(catalog_, lut.identifier).error());
    // A repeated import is a reader too: the identifier is already stored, so it has to read the
    // existing record and meets the same unknown value.
    expect_unknown(import_lut(catalog_, "Again", "look.cube", lut).error());

    // The input is made valid again, so the error has to name the other column.
    run("UPDATE luts SET input_encoding = 'srgb', output_encoding = 'p3'");
    EXPECT_EQ(detail_text(lut_record(catalog_, lut.identifier).error(), "column"),
              "luts.output_encoding");
}

TEST_F(Luts, TheListingOrdersNamesByTheirBytesThenIdentifiers) {
    // The third argument gives the three tables different entries and so different identifiers;
    // with equal ones, the imports below would be repeats and the list shorter.
    const document::LutDefinition a = lut_definition(1, 2, 0.0f);
    const document::LutDefinition b = lut_definition(1, 2, 0.25f);
    const document::LutDefinition c = lut_definition(1, 2, 0.5f);
    ASSERT_TRUE(import_lut(catalog_, "warm", "", a).ok());
    ASSERT_TRUE(import_lut(catalog_, "Warm", "", b).ok());
    ASSERT_TRUE(import_lut(catalog_, "Warm", "", c).ok());

    Result<std::vector<LutRecord>> listed = luts(catalog_);
    ASSERT_TRUE(listed.ok()) << describe_error(listed.error());
    ASSERT_EQ(listed->size(), 3u);
    // Which hash is smaller is not known beforehand, so the expected order is worked out here. The
    // pair holds references, which stay valid because both tables live to the end of the test.
    const auto [first, second] = std::minmax(b.identifier, c.identifier);
    EXPECT_EQ((*listed)[0].lut_id, first);
    EXPECT_EQ((*listed)[1].lut_id, second);
    // In bytes "W" (0x57) comes before "w" (0x77), so "warm" is last although it was imported
    // first.
    EXPECT_EQ((*listed)[2].name, "warm");
}

}  // namespace
}  // namespace palomir::catalog
