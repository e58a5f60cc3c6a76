// Saving a new preset in a transaction of its own: the preset with its links,
// or nothing at all.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/luts.hpp"
#include "palomir/catalog/presets.hpp"
#include "resource_fixture.hpp"

namespace palomir::catalog {
namespace {

using testing::detail_text;
using testing::Names;

// The checks here count rows over whole tables, so they hold only while each test starts with no
// presets and no links of its own.
class PresetCreation : public testing::ResourceTest {
  protected:
    // ADD_FAILURE marks the test as failed without leaving it, because the ASSERT macros cannot be
    // used in a function that returns a value. A caller then goes on with an empty id.
    std::string stored_lut() {
        Result<ImportedLut> imported =
            import_lut(catalog_, "Warm", "warm.cube", testing::lut_definition(1, 4));
        if (!imported.ok()) {
            ADD_FAILURE() << describe_error(imported.error());
            return {};
        }
        return imported->record.lut_id;
    }

    // A table name cannot be bound as an SQL parameter, so it is joined into the text. Pass only
    // names written in the tests.
    std::int64_t rows(std::string_view table) {
        return count("SELECT count(*) FROM " + std::string(table));
    }

    // Every stored preset row as one text, to compare before and after.
    std::string preset_rows() {
        // The order by id makes the text depend on the rows alone, so two equal texts mean that no
        // row was added, removed or changed, timestamps included.
        Result<std::vector<std::string>> texts = connection().rows(
            "SELECT id, group_name, name, settings, created_at, updated_at FROM presets"
            " ORDER BY id",
            {}, [](const detail::Statement& row) {
                std::string text;
                // The bound must match the six columns of the SELECT above. A column added there
                // and not here would drop out of the comparison.
                for (int column = 0; column < 6; ++column) {
                    text += std::string(row.text(column)) + "|";
                }
                return text;
            });
        EXPECT_TRUE(texts.ok());
        std::string all;
        // The conditional yields a temporary copy of the vector, which the range-based for keeps
        // alive until the loop ends. After a failed query the loop runs over nothing.
        for (const std::string& text : texts.ok() ? *texts : std::vector<std::string>{}) {
            all += text + "\n";
        }
        return all;
    }
};

TEST_F(PresetCreation, StoresThePresetWithTheLinkOfItsTable) {
    const std::string lut = stored_lut();
    Result<Preset> created = create_preset_in_transaction(catalog_, "Looks", "Warm",
                                                          testing::settings_naming({.lut = lut}));
    ASSERT_TRUE(created.ok()) << describe_error(created.error());
    EXPECT_GT(created->id, 0);
    EXPECT_EQ(created->group_name, "Looks");
    EXPECT_EQ(created->name, "Warm");
    EXPECT_EQ(created->created_at, created->updated_at);

    // Reading the preset back shows that the returned record, with its id and timestamps, is what
    // the table holds and not just an echo of the arguments.
    Result<Preset> stored = preset(catalog_, created->id);
    ASSERT_TRUE(stored.ok()) << describe_error(stored.error());
    EXPECT_EQ(*stored, *created);
    EXPECT_EQ(count("SELECT count(*) FROM preset_luts WHERE preset_id = ? AND lut_id = ?",
                    {created->id, detail::text_parameter(lut)}),
              1);
    EXPECT_EQ(connection().write_gate()->queue_length(), 0u);
}

TEST_F(PresetCreation, AnEmptyNameLeavesThePresetsUnchanged) {
    // An empty group is allowed, unlike an empty name. This first preset gives the comparison
    // below a row that a wrong write could disturb.
    ASSERT_TRUE(create_preset_in_transaction(catalog_, "", "Kept",
                                             testing::settings_naming({.lut = stored_lut()}))
                    .ok());
    const std::string before = preset_rows();

    // The settings name a stored table, so the empty name is the one thing left to refuse.
    Result<Preset> refused = create_preset_in_transaction(
        catalog_, "", "", testing::settings_naming({.lut = stored_lut()}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(detail_text(refused.error(), "argument"), "name");
    EXPECT_EQ(detail_text(refused.error(), "reason"), "a preset has a name");
    EXPECT_EQ(preset_rows(), before);
    // The single link belongs to the preset named "Kept". The refused one must not add a second.
    EXPECT_EQ(rows("preset_luts"), 1);
}

TEST_F(PresetCreation, ASecondPresetOfTheSameGroupAndNameLeavesTheFirstAsItWas) {
    const std::string lut = stored_lut();
    Result<Preset> first = create_preset_in_transaction(catalog_, "Looks", "Warm",
                                                        testing::settings_naming({.lut = lut}));
    ASSERT_TRUE(first.ok());
    const std::string before = preset_rows();

    // The settings differ from those of the first preset and name no table. If the second save
    // overwrote the first, both the row text and the link count would change.
    Result<Preset> second =
        create_preset_in_transaction(catalog_, "Looks", "Warm", testing::settings_naming({}));
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().code(), ErrorCode::catalog_duplicate);
    EXPECT_EQ(second.error().message(), "the catalog already has this preset");
    EXPECT_EQ(preset_rows(), before);
    EXPECT_EQ(rows("preset_luts"), 1);
    EXPECT_EQ(preset(catalog_, first->id).value(), *first);
}

// The link rows are written after the preset's row: a failure there takes the
// preset back with it.
TEST_F(PresetCreation, AFailingLinkLeavesNeitherPresetNorLink) {
    const std::string lut = stored_lut();
    // RAISE(ABORT) undoes just the failing INSERT and leaves the transaction open. The preset's
    // row, written earlier, therefore disappears only if the function itself rolls back.
    run("CREATE TRIGGER refuse_links BEFORE INSERT ON preset_luts"
        " BEGIN SELECT RAISE(ABORT, 'links refused'); END");

    Result<Preset> failed = create_preset_in_transaction(catalog_, "Looks", "Warm",
                                                         testing::settings_naming({.lut = lut}));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code(), ErrorCode::internal) << describe_error(failed.error());
    EXPECT_EQ(detail_text(failed.error(), "reason"), "links refused");
    EXPECT_EQ(rows("presets"), 0);
    EXPECT_EQ(rows("preset_luts"), 0);
    EXPECT_EQ(connection().write_gate()->queue_length(), 0u);

    // The transaction was left: the next save goes through.
    run("DROP TRIGGER refuse_links");
    // Group and name are the same as in the failed attempt, so a row left over from it would turn
    // this save into a duplicate.
    Result<Preset> saved = create_preset_in_transaction(catalog_, "Looks", "Warm",
                                                        testing::settings_naming({.lut = lut}));
    ASSERT_TRUE(saved.ok()) << describe_error(saved.error());
    EXPECT_EQ(rows("presets"), 1);
    EXPECT_EQ(rows("preset_luts"), 1);
}

TEST_F(PresetCreation, ATableTheLibraryLacksLeavesNothing) {
    // This test imports no table, so the id matches nothing. The error has to name both the kind
    // of entry and this id.
    const std::string missing = "00112233445566778899aabbccddeeff";
    Result<Preset> failed = create_preset_in_transaction(
        catalog_, "", "Look", testing::settings_naming({.lut = missing}));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_text(failed.error(), "entity"), "lut");
    EXPECT_EQ(detail_text(failed.error(), "id"), missing);
    EXPECT_EQ(rows("presets"), 0);
    EXPECT_EQ(rows("preset_luts"), 0);
}

}  // namespace
}  // namespace palomir::catalog
