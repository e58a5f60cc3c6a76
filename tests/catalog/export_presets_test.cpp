/*
 * Drives the export preset calls against a catalog database and checks the rows, timestamps and
 * errors they give. Tests start from presets made through the fixture's create and then read the
 * catalog back, so a refused call is judged by what it left behind as well as by its error. Stored
 * times carry whole seconds, so a test about updated_at first moves the rows into the past and
 * then looks for a difference.
 */
#include "palomir/catalog/export_presets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resource_fixture.hpp"

namespace palomir::catalog {
namespace {

using testing::detail_text;

// Has the same 20-character form as a stored time, and a write made while the tests run cannot
// produce it.
constexpr std::string_view k_old = "2020-01-01T00:00:00Z";
// Not read by the catalog: odd spacing and a trailing line break survive.
constexpr std::string_view k_settings = " {\"format\": \"FORMAT_JPEG\" ,\"quality\":90}\n";

// The assertion on ok() leaves this helper but not the test that called it. The expected id detail
// is the text "(none)" whichever id was asked for.
void expect_no_such_export_preset(const Status& status) {
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code(), ErrorCode::not_found) << describe_error(status.error());
    EXPECT_EQ(status.error().message(), "the catalog has no such entry");
    EXPECT_EQ(detail_text(status.error(), "entity"), "export_preset");
    EXPECT_EQ(detail_text(status.error(), "id"), "(none)");
}

class ExportPresets : public testing::ResourceTest {
  protected:
    // ASSERT_ macros need a function returning void, so a failure is recorded here, a default
    // preset is returned and the calling test runs on.
    ExportPreset create(std::string_view name, std::string_view settings = k_settings) {
        Result<ExportPreset> created = create_export_preset(catalog_, name, settings);
        EXPECT_TRUE(created.ok()) << describe_error(created.error());
        return created.ok() ? *created : ExportPreset{};
    }

    // Sets both columns of every row by SQL, past the preset calls. Without it, a preset created
    // and updated within one second would show equal times and the update would go unnoticed.
    void age_every_preset() {
        run("UPDATE export_presets SET created_at = ?, updated_at = ?",
            {detail::text_parameter(k_old), detail::text_parameter(k_old)});
    }
};

TEST_F(ExportPresets, ANewPresetReadsBackAsGiven) {
    const ExportPreset created = create("Web");
    EXPECT_GT(created.id, 0);
    EXPECT_EQ(created.settings, k_settings);
    EXPECT_EQ(created.created_at, created.updated_at);
    EXPECT_EQ(created.created_at.size(), 20u);
    Result<ExportPreset> read = export_preset(catalog_, created.id);
    ASSERT_TRUE(read.ok()) << describe_error(read.error());
    EXPECT_EQ(*read, created);
}

TEST_F(ExportPresets, EmptyArgumentsAreRefusedNameFirst) {
    struct Case {
        std::string_view name;
        std::string_view settings;
        std::string_view argument;
        std::string_view reason;
    };
    // The first case leaves both arguments empty and expects the complaint about the name, which
    // fixes the order of the two checks.
    for (const Case& c : {Case{"", "", "name", "an export preset has a name"},
                          Case{"", "{}", "name", "an export preset has a name"},
                          Case{"Web", "", "settings", "an export preset has settings"}}) {
        SCOPED_TRACE(c.argument);
        Result<ExportPreset> created = create_export_preset(catalog_, c.name, c.settings);
        ASSERT_FALSE(created.ok());
        EXPECT_EQ(created.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(created.error().message(), "an argument is not valid");
        EXPECT_EQ(detail_text(created.error(), "argument"), c.argument);
        EXPECT_EQ(detail_text(created.error(), "reason"), c.reason);
    }
    EXPECT_EQ(count("SELECT count(*) FROM export_presets"), 0);

    const ExportPreset web = create("Web");
    Result<ExportPreset> updated = update_export_preset(catalog_, web.id, "");
    ASSERT_FALSE(updated.ok());
    EXPECT_EQ(detail_text(updated.error(), "argument"), "settings");
    const Status renamed = rename_export_preset(catalog_, web.id, "");
    ASSERT_FALSE(renamed.ok());
    EXPECT_EQ(detail_text(renamed.error(), "argument"), "name");
    // The row still equals what create returned, so neither refused call touched the name or the
    // settings.
    EXPECT_EQ(export_preset(catalog_, web.id).value(), web);
}

TEST_F(ExportPresets, NamesAreUniqueAndCaseMatters) {
    const ExportPreset web = create("Web");
    // The settings differ from the first preset's, so the name alone makes the duplicate.
    Result<ExportPreset> again = create_export_preset(catalog_, "Web", "{}");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code(), ErrorCode::catalog_duplicate);
    EXPECT_EQ(again.error().message(), "the catalog already has this export preset");
    EXPECT_EQ(detail_text(again.error(), "entity"), "export_preset");
    EXPECT_EQ(detail_text(again.error(), "name"), "Web");

    const ExportPreset lower = create("web");
    EXPECT_GT(lower.id, web.id);
}

TEST_F(ExportPresets, UpdateAndRenameChangeOnlyTheUpdateTime) {
    const ExportPreset web = create("Web");
    const ExportPreset print = create("Print");
    age_every_preset();

    Result<ExportPreset> updated = update_export_preset(catalog_, web.id, "{\"quality\":50}");
    ASSERT_TRUE(updated.ok()) << describe_error(updated.error());
    EXPECT_EQ(updated->settings, "{\"quality\":50}");
    EXPECT_EQ(updated->name, "Web");
    EXPECT_EQ(updated->created_at, k_old);
    // The present time is not known to the test, so it checks that the old time is gone.
    EXPECT_NE(updated->updated_at, k_old);
    EXPECT_EQ(export_preset(catalog_, web.id).value(), *updated);

    // The update above set updated_at to the present, so the rows are aged again before the next
    // write is judged.
    age_every_preset();
    // Renaming a preset to the name it already has is no duplicate of itself, and it still counts
    // as a write that moves updated_at.
    ASSERT_TRUE(rename_export_preset(catalog_, web.id, "Web").ok());
    Result<ExportPreset> same = export_preset(catalog_, web.id);
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(same->name, "Web");
    EXPECT_EQ(same->created_at, k_old);
    EXPECT_NE(same->updated_at, k_old);

    age_every_preset();
    const Status taken = rename_export_preset(catalog_, web.id, "Print");
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().code(), ErrorCode::catalog_duplicate);
    EXPECT_EQ(export_preset(catalog_, web.id)->name, "Web");
    // Both rows were aged just before the refused rename, so an old time here shows that neither
    // was written.
    EXPECT_EQ(export_preset(catalog_, web.id)->updated_at, k_old);
    EXPECT_EQ(export_preset(catalog_, print.id)->updated_at, k_old);

    ASSERT_TRUE(rename_export_preset(catalog_, web.id, "Web large").ok());
    EXPECT_EQ(export_preset(catalog_, web.id)->name, "Web large");
    EXPECT_EQ(export_preset(catalog_, web.id)->settings, "{\"quality\":50}");
}

TEST_F(ExportPresets, AnUnknownIdIsNoSuchEntry) {
    const ExportPreset web = create("Web");
    // The catalog holds one preset, so the id after it belongs to no row.
    const std::int64_t unknown = web.id + 1;
    expect_no_such_export_preset(update_export_preset(catalog_, unknown, "{}").status());
    expect_no_such_export_preset(rename_export_preset(catalog_, unknown, "Other"));
    expect_no_such_export_preset(delete_export_preset(catalog_, unknown));
    expect_no_such_export_preset(export_preset(catalog_, unknown).status());

    ASSERT_TRUE(delete_export_preset(catalog_, web.id).ok());
    // Deleting twice is an error the second time, not a silent success.
    expect_no_such_export_preset(delete_export_preset(catalog_, web.id));
    expect_no_such_export_preset(export_preset(catalog_, web.id).status());
    // Ids are never reused.
    EXPECT_GT(create("Web").id, web.id);
}

TEST_F(ExportPresets, TheListIsInByteOrderOfNames) {
    for (const std::string_view name : {"beta", "Beta", "alpha", "Alpha", "_under", "Zed"}) {
        create(name);
    }
    Result<std::vector<ExportPreset>> listed = export_presets(catalog_);
    ASSERT_TRUE(listed.ok()) << describe_error(listed.error());
    std::vector<std::string> names;
    for (const ExportPreset& preset : *listed) names.push_back(preset.name);
    // Bytes order capitals (0x41 to 0x5A) before the underscore (0x5F) and that before small
    // letters (from 0x61), so "_under" falls between "Zed" and "alpha".
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "Zed", "_under", "alpha", "beta"}));
}

}  // namespace
}  // namespace palomir::catalog
