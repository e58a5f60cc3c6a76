/*
 * Runs the preset functions against a real catalog database and checks both what they return and
 * which rows they leave. Presets enter through the fixture's create, which wraps the insert in a
 * transaction, or through import_preset, which can carry tables and lens profiles along. Results
 * are then read back with preset or presets and compared with the returned record, while counts
 * over the link and resource tables show side effects. After a refused call the tests look for
 * unchanged rows, because a preset, its links and its carried resources must be stored together or
 * not at all. Some tests change rows directly in SQL to reach states such as old timestamps or
 * unreadable settings.
 */
#include "palomir/catalog/presets.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "palomir/catalog/lens_profiles.hpp"
#include "palomir/catalog/luts.hpp"
#include "resource_fixture.hpp"

namespace palomir::catalog {
namespace {

using testing::bytes_of;
using testing::detail_text;
using testing::Measurement;
using testing::Names;
using testing::profile_text;

// Serves as the id of a resource that no test stores, and as a wrong identifier for a table that
// is otherwise sound.
constexpr std::string_view k_missing = "00112233445566778899aabbccddeeff";
// Written over the stored timestamps before a change. A value that was renewed then differs from
// it, and one that was kept equals it, without the test having to wait for the clock to move.
constexpr std::string_view k_old = "2020-01-01T00:00:00Z";

// Takes the one adjustment out of a default document, so its state is one that a document really
// holds. Tests add local adjustments or retouch spots to the result as needed.
document::Settings exposure_settings() {
    const document::EditDocument document =
        document::default_document(document::DocumentSource{Hash128{.high = 1, .low = 2}});
    const std::vector<std::string> ids = {"exposure"};
    Result<document::Settings> settings = document::settings_of(document, ids);
    EXPECT_TRUE(settings.ok()) << describe_error(settings.error());
    return std::move(settings).value();
}

// The kind of the single selection part is what varies between the helpers below, and it decides
// whether a preset keeps the local adjustment. Amount and settings are the same for all of them.
document::LocalAdjustment local_with(std::string id, document::SelectionKind part) {
    document::LocalAdjustment local;
    local.id = std::move(id);
    local.amount = 100;
    local.selection.parts.push_back(document::SelectionPart{.kind = std::move(part)});
    local.settings = {{"exposure", -0.5}};
    return local;
}

// The one helper here whose result a preset keeps: a gradient does not depend on what one photo
// shows.
document::LocalAdjustment gradient(std::string id) {
    return local_with(std::move(id),
                      document::LinearGradient{.start = {0.5, 0}, .end = {0.5, 0.6}});
}

// A preset drops this one, since painted strokes follow the content of a single photo.
document::LocalAdjustment brush(std::string id) {
    const document::BrushStroke stroke{
        .id = "s1",
        .radius = 0.05,
        .feather = 50,
        .flow = 100,
        .points = {document::BrushPoint{.x = 0.5, .y = 0.5, .pressure = 1}},
    };
    return local_with(std::move(id), document::BrushSelection{.strokes = {stroke}});
}

// Dropped by a preset too: the instance is a point picked in one particular photo.
document::LocalAdjustment picked_subject(std::string id) {
    return local_with(std::move(id),
                      document::AiSelection{.task = document::AiSelectionTask::person,
                                            .instances = {{0.4, 0.5}}});
}

// PresetLensProfile is given a vector of bytes, while bytes_of gives only a view of the text, so
// the bytes are copied.
std::vector<std::byte> byte_vector(std::string_view text) {
    const std::span<const std::byte> bytes = bytes_of(text);
    return {bytes.begin(), bytes.end()};
}

// Code and message are the same for every refused argument. Only the two details tell the refusals
// apart, so both are compared.
void expect_refused(const Error& error, std::string_view argument, std::string_view reason) {
    EXPECT_EQ(error.code(), ErrorCode::invalid_argument) << describe_error(error);
    EXPECT_EQ(error.message(), "an argument is not valid");
    EXPECT_EQ(detail_text(error, "argument"), argument);
    EXPECT_EQ(detail_text(error, "reason"), reason);
}

// The error for a missing preset names the entity but carries no id, which detail_text shows as
// "(none)". Errors for missing tables and lens profiles do give the id.
void expect_no_such_preset(const Error& error) {
    EXPECT_EQ(error.code(), ErrorCode::not_found) << describe_error(error);
    EXPECT_EQ(error.message(), "the catalog has no such entry");
    EXPECT_EQ(detail_text(error, "entity"), "preset");
    EXPECT_EQ(detail_text(error, "id"), "(none)");
}

class Presets : public testing::ResourceTest {
  protected:
    // A preset made as the store makes one: in a transaction of its own.
    Result<Preset> create(std::string_view group, std::string_view name,
                          const document::Settings& settings) {
        // insert_preset works inside a transaction that its caller opens and commits. The early
        // returns below destroy the transaction without a commit, and later calls in the same test
        // count on being able to begin a new one.
        Result<detail::Transaction> transaction = connection().begin();
        if (!transaction.ok()) return std::move(transaction).error();
        Result<Preset> inserted = detail::insert_preset(connection(), group, name, settings);
        if (!inserted.ok()) return inserted;
        if (Status committed = transaction->commit(); !committed.ok()) {
            return std::move(committed).error();
        }
        return inserted;
    }

    std::int64_t rows(std::string_view table) {
        return count("SELECT count(*) FROM " + std::string(table));
    }

    // The lens name is the only part that varies. Tests that need separate profiles must pass
    // different names.
    std::string lens_profile_file(std::string_view lens) {
        return profile_text({Measurement{.lens = std::string(lens), .focal_length = 24}});
    }
};

TEST_F(Presets, PhotoSpecificLocalAdjustmentsAreLeftOut) {
    struct Case {
        std::string_view name;
        std::vector<document::LocalAdjustment> given;
        // An absent list and an empty list are different values here. When nothing is left to
        // keep, the preset must have no list at all.
        std::optional<std::vector<std::string>> kept;  // ids; none: absent
    };
    // In the first case a and c are gradients and b is a brush, so the kept ids are a and c in
    // their given order. The other three cases end with nothing to keep, even the one that starts
    // from an empty list.
    const std::vector<Case> cases = {
        {"gradients keep their order", {gradient("a"), brush("b"), gradient("c")}, {{"a", "c"}}},
        {"only brushes", {brush("a"), brush("b")}, std::nullopt},
        {"picked subject", {picked_subject("a")}, std::nullopt},
        {"present but empty", {}, std::nullopt},
    };
    // All cases share the empty group, so the number keeps their names apart. Without it the
    // second case would fail as a duplicate.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        document::Settings settings = exposure_settings();
        settings.local_adjustments = c.given;
        Result<Preset> created = create("", "Look " + std::to_string(index++), settings);
        ASSERT_TRUE(created.ok()) << describe_error(created.error());
        // Leaving out local adjustments must not touch the ordinary adjustments beside them.
        EXPECT_EQ(created->settings.adjustments, settings.adjustments);
        // Filled only when the preset has a list, so that a list which is present but empty would
        // show up as a mismatch with an absent one.
        std::optional<std::vector<std::string>> kept;
        if (created->settings.local_adjustments) {
            kept.emplace();
            for (const auto& local : *created->settings.local_adjustments) {
                kept->push_back(local.id);
            }
        }
        EXPECT_EQ(kept, c.kept);
        Result<Preset> stored = preset(catalog_, created->id);
        ASSERT_TRUE(stored.ok()) << describe_error(stored.error());
        EXPECT_EQ(*stored, *created);
    }
}

TEST_F(Presets, SettingsAreRefusedInOrder) {
    const std::string k_nothing = "a preset holds at least one adjustment or the local adjustments";
    const std::string k_adjustment = "an adjustment cannot be part of a preset";
    const std::string k_retouch = "retouch spots belong to one photo, not to a preset";

    // The states are default-constructed, as these cases turn on the ids alone. With retouch set,
    // the list of spots is present but holds no spot.
    const auto with = [](std::vector<std::string> ids, bool retouch) {
        document::Settings settings;
        for (std::string& id : ids)
            settings.adjustments.emplace(std::move(id), document::AdjustmentState{});
        if (retouch) settings.retouch_spots.emplace();
        return settings;
    };
    // Once the brush is left out nothing remains, which makes these settings as empty as a
    // default-constructed Settings.
    document::Settings only_brushes;
    only_brushes.local_adjustments = {brush("a")};
    document::Settings brush_and_spots = only_brushes;
    brush_and_spots.retouch_spots.emplace();
    document::Settings exposure_and_spots = exposure_settings();
    exposure_and_spots.retouch_spots.emplace();

    struct Case {
        std::string_view name;
        std::string preset_name;
        document::Settings settings;
        std::string argument;
        std::string reason;
        std::string id;  // the "id" detail, or "(none)"
    };
    // Each case breaks one rule or several, and the expected reason shows which is tested first:
    // the name, then the adjustment ids, then the retouch spots, and last whether anything is left
    // to store. The brush with spots, for instance, would also be empty after stripping, yet the
    // spots are reported. Of "zebra" and "aardvark" the error names "aardvark", although it was
    // added second.
    const std::vector<Case> cases = {
        {"empty name first", "", with({"zebra"}, true), "name", "a preset has a name", "(none)"},
        {"nothing at all", "P", document::Settings{}, "settings", k_nothing, "(none)"},
        {"only photo-specific locals", "P", only_brushes, "settings", k_nothing, "(none)"},
        {"unknown ids: the first", "P", with({"zebra", "aardvark"}, false), "settings",
         k_adjustment, "aardvark"},
        {"not presettable before unknown", "P", with({"zebra", "perspective"}, true), "settings",
         k_adjustment, "perspective"},
        {"spots even when empty", "P", exposure_and_spots, "settings", k_retouch, "(none)"},
        {"spots with stripped locals", "P", brush_and_spots, "settings", k_retouch, "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<Preset> created = create("", c.preset_name, c.settings);
        ASSERT_FALSE(created.ok());
        expect_refused(created.error(), c.argument, c.reason);
        EXPECT_EQ(detail_text(created.error(), "id"), c.id);

        // An import must refuse the same input with exactly the same error, so the full
        // descriptions are compared. It carries no resources here, which leaves the settings and
        // the name as the only causes.
        Result<Preset> imported = import_preset(catalog_, "", c.preset_name, c.settings, {}, {});
        ASSERT_FALSE(imported.ok());
        EXPECT_EQ(describe_error(imported.error()), describe_error(created.error()));
    }
    // Seven cases, each tried through both ways in, must have left no row.
    EXPECT_EQ(rows("presets"), 0);

    // A gradient alone is something a preset can hold.
    document::Settings gradient_only;
    gradient_only.local_adjustments = {gradient("g")};
    Result<Preset> created = create("", "Gradient", gradient_only);
    ASSERT_TRUE(created.ok()) << describe_error(created.error());
    // The whole settings compare equal, since a gradient is not stripped and nothing may be added
    // to it.
    EXPECT_EQ(created->settings, gradient_only);
}

TEST_F(Presets, NamesAreUniquePerGroupAndCompareByteForByte) {
    const document::Settings settings = exposure_settings();
    // Two names that differ only in the case of one letter, each in two groups, make four distinct
    // presets. They are inserted in an order unlike the sorted one, so the listing below cannot
    // pass by insertion order.
    for (const auto& [group, name] : std::vector<std::pair<std::string, std::string>>{
             {"User/Portraits", "Warm"}, {"", "warm"}, {"", "Warm"}, {"User/Portraits", "warm"}}) {
        Result<Preset> created = create(group, name, settings);
        ASSERT_TRUE(created.ok()) << group << "/" << name << ": "
                                  << describe_error(created.error());
        EXPECT_EQ(created->created_at, created->updated_at);
    }

    Result<Preset> again = create("User/Portraits", "Warm", settings);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code(), ErrorCode::catalog_duplicate);
    EXPECT_EQ(again.error().message(), "the catalog already has this preset");
    EXPECT_EQ(detail_text(again.error(), "entity"), "preset");
    EXPECT_EQ(detail_text(again.error(), "name"), "Warm");

    Result<std::vector<Preset>> listed = presets(catalog_);
    ASSERT_TRUE(listed.ok()) << describe_error(listed.error());
    std::vector<std::string> order;
    for (const Preset& p : *listed) order.push_back(p.group_name + "|" + p.name);
    // The empty group sorts before any other. Within a group "Warm" precedes "warm", because the
    // byte of an upper-case W is smaller than that of a lower-case w.
    EXPECT_EQ(order, (std::vector<std::string>{"|Warm", "|warm", "User/Portraits|Warm",
                                               "User/Portraits|warm"}));
}

TEST_F(Presets, RenamingKeepsSettingsAndRefusesAnotherPresetsName) {
    const Preset first = create("Group", "First", exposure_settings()).value();
    const Preset second = create("", "Second", exposure_settings()).value();
    // Without a WHERE clause this sets both presets back, so the untouched second preset can be
    // checked as well.
    run("UPDATE presets SET created_at = ?, updated_at = ?",
        {detail::text_parameter(k_old), detail::text_parameter(k_old)});

    // A preset may be renamed to the name it already has: its own row is no duplicate. The call
    // still counts as a change and renews updated_at.
    ASSERT_TRUE(rename_preset(catalog_, first.id, "Group", "First").ok());
    Result<Preset> same = preset(catalog_, first.id);
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(same->created_at, k_old);
    EXPECT_NE(same->updated_at, k_old);
    EXPECT_EQ(same->settings, first.settings);

    const Status taken = rename_preset(catalog_, first.id, "", "Second");
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().code(), ErrorCode::catalog_duplicate);
    EXPECT_EQ(detail_text(taken.error(), "name"), "Second");
    // Comparing with the record read after the first rename covers updated_at too, so a refused
    // rename may not even renew the time.
    EXPECT_EQ(preset(catalog_, first.id).value(), *same);
    EXPECT_EQ(preset(catalog_, second.id)->updated_at, k_old);

    // The same name in another group is free.
    ASSERT_TRUE(rename_preset(catalog_, first.id, "Other", "Second").ok());
    EXPECT_EQ(preset(catalog_, first.id)->group_name, "Other");

    const Status unnamed = rename_preset(catalog_, first.id, "Other", "");
    ASSERT_FALSE(unnamed.ok());
    expect_refused(unnamed.error(), "name", "a preset has a name");
    // Only two presets exist, and this id lies 100 above the later one, so it belongs to none.
    const Status unknown = rename_preset(catalog_, second.id + 100, "", "Third");
    ASSERT_FALSE(unknown.ok());
    expect_no_such_preset(unknown.error());
}

TEST_F(Presets, UpdatingReplacesSettingsAndLinks) {
    const std::string lut =
        import_lut(catalog_, "Warm", "warm.cube", testing::lut_definition(1, 4))->record.lut_id;
    const std::string profile_file = lens_profile_file("RF 24-105");
    const std::string profile =
        import_lens_profile(catalog_, "rf.lcp", bytes_of(profile_file))->record.profile_id;
    // Storing settings that name a table also writes a row in preset_luts, which the update below
    // has to remove.
    const Preset created = create("", "Look", testing::settings_naming(Names{.lut = lut})).value();
    EXPECT_EQ(rows("preset_luts"), 1);
    run("UPDATE presets SET created_at = ?, updated_at = ?",
        {detail::text_parameter(k_old), detail::text_parameter(k_old)});

    // Names a lens profile and no table. The update replaces the settings as a whole instead of
    // merging them, so the link to the table must go and one to the profile must appear.
    const document::Settings next = testing::settings_naming(Names{.lens_profile = profile});
    Result<Preset> updated = update_preset(catalog_, created.id, next);
    ASSERT_TRUE(updated.ok()) << describe_error(updated.error());
    EXPECT_EQ(updated->settings, next);
    EXPECT_EQ(updated->name, "Look");
    EXPECT_EQ(updated->created_at, k_old);
    EXPECT_NE(updated->updated_at, k_old);
    EXPECT_EQ(rows("preset_luts"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM preset_lens_profiles WHERE preset_id = ? AND"
                    " profile_id = ?",
                    {created.id, detail::text_parameter(profile)}),
              1);

    // A missing table rolls the whole update back.
    Result<Preset> missing = update_preset(
        catalog_, created.id, testing::settings_naming(Names{.lut = std::string(k_missing)}));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(detail_text(missing.error(), "entity"), "lut");
    // The preset still equals the result of the successful update, including its updated_at, so
    // the failed one left no trace in the row.
    EXPECT_EQ(preset(catalog_, created.id).value(), *updated);
    // The link to the profile must survive as well, even if the failed update had already removed
    // it before it found the table missing.
    EXPECT_EQ(rows("preset_lens_profiles"), 1);
}

TEST_F(Presets, UpdatingAnUnknownPresetChecksTheSettingsFirst) {
    // No preset has been created in this test, so 42 is an unknown id and valid settings get as
    // far as the lookup.
    Result<Preset> valid = update_preset(catalog_, 42, exposure_settings());
    ASSERT_FALSE(valid.ok());
    expect_no_such_preset(valid.error());

    document::Settings spots = exposure_settings();
    spots.retouch_spots.emplace();
    // Both the id and the settings are wrong here. The error about the settings shows that they
    // are checked before the preset is looked up.
    Result<Preset> invalid = update_preset(catalog_, 42, spots);
    ASSERT_FALSE(invalid.ok());
    expect_refused(invalid.error(), "settings",
                   "retouch spots belong to one photo, not to a preset");
}

TEST_F(Presets, AnImportThatCollidesLeavesNoResourceBehind) {
    // Takes the name "Look" in the empty group, which the import below then asks for again.
    ASSERT_TRUE(create("", "Look", exposure_settings()).ok());
    const document::LutDefinition lut = testing::lut_definition(3, 2);
    const std::string profile_file = lens_profile_file("RF 50");

    // Neither carried resource is in the catalog yet, and only the preset's name collides. Zero
    // rows in both resource tables therefore mean that the import undid them together with the
    // preset.
    Result<Preset> imported = import_preset(
        catalog_, "", "Look", testing::settings_naming(Names{.lut = lut.identifier}),
        {PresetLut{.name = "Carried", .lut = lut}},
        {PresetLensProfile{.file_name = "rf50.lcp", .bytes = byte_vector(profile_file)}});
    ASSERT_FALSE(imported.ok());
    EXPECT_EQ(imported.error().code(), ErrorCode::catalog_duplicate);
    EXPECT_EQ(rows("luts"), 0);
    EXPECT_EQ(rows("lens_profiles"), 0);
    EXPECT_EQ(rows("presets"), 1);

    // A carried resource that cannot be stored ends the import as well.
    document::LutDefinition damaged = lut;
    // The table's content stays the same, so its identifier no longer matches the hash of that
    // content.
    damaged.identifier = std::string(k_missing);
    // The good table comes first in the list. If each table were stored for good on its own, one
    // row would remain in luts.
    Result<Preset> refused = import_preset(
        catalog_, "", "New", exposure_settings(),
        {PresetLut{.name = "Good", .lut = lut}, PresetLut{.name = "Bad", .lut = damaged}}, {});
    ASSERT_FALSE(refused.ok());
    expect_refused(refused.error(), "id",
                   "the identifier is not the hash of the table and its encodings");
    EXPECT_EQ(rows("luts"), 0);
    EXPECT_EQ(rows("presets"), 1);
}

TEST_F(Presets, AnImportedTableAlreadyStoredKeepsItsNameAndIsLinked) {
    const document::LutDefinition lut = testing::lut_definition(1, 4);
    ASSERT_TRUE(import_lut(catalog_, "Warm", "warm.cube", lut).ok());

    // The carried table has the same content as the stored one but another name. The catalog keeps
    // the stored name and file name, and the link points to the existing row.
    Result<Preset> imported = import_preset(catalog_, "Imported", "Look",
                                            testing::settings_naming(Names{.lut = lut.identifier}),
                                            {PresetLut{.name = "Carried name", .lut = lut}}, {});
    ASSERT_TRUE(imported.ok()) << describe_error(imported.error());
    Result<LutRecord> record = lut_record(catalog_, lut.identifier);
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record->name, "Warm");
    EXPECT_EQ(record->file_name, "warm.cube");
    EXPECT_EQ(count("SELECT count(*) FROM preset_luts WHERE preset_id = ? AND lut_id = ?",
                    {imported->id, detail::text_parameter(lut.identifier)}),
              1);
    EXPECT_EQ(preset(catalog_, imported->id).value(), *imported);

    // A new table is stored under the carried name without a file name.
    const document::LutDefinition other = testing::lut_definition(1, 4, 0.5f);
    // The settings do not name the carried table. It is stored all the same.
    ASSERT_TRUE(import_preset(catalog_, "", "Other", exposure_settings(),
                              {PresetLut{.name = "Carried", .lut = other}}, {})
                    .ok());
    record = lut_record(catalog_, other.identifier);
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record->name, "Carried");
    EXPECT_EQ(record->file_name, "");
}

TEST_F(Presets, AnImportBringsBackADeletedLensProfile) {
    // The profile must come back whether or not the settings use it, but only a profile named by
    // the settings gets a link to the preset.
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named by the settings" : "only carried");
        // Each pass uses its own lens name, so the second does not meet the profile that the first
        // has already brought back.
        const std::string file = lens_profile_file(named ? "Named" : "Carried");
        const std::string id =
            import_lens_profile(catalog_, "lens.lcp", bytes_of(file))->record.profile_id;
        // A history row keeps the deleted profile's row.
        ASSERT_TRUE(write_history(add_version(), 1, Names{.lens_profile = id}).ok());
        ASSERT_TRUE(delete_lens_profile(catalog_, id).ok());
        // The row is still there and only marked as deleted. Without the history entry the profile
        // would have been removed entirely, and the import would have nothing to revive.
        ASSERT_TRUE(lens_profile_record(catalog_, id)->deleted);

        const document::Settings settings =
            named ? testing::settings_naming(Names{.lens_profile = id}) : exposure_settings();
        // The file name differs from that of the first import while the bytes are the same. The
        // profile is recognised by its content and keeps its id.
        Result<Preset> imported = import_preset(
            catalog_, "", named ? "Named" : "Carried", settings, {},
            {PresetLensProfile{.file_name = "again.lcp", .bytes = byte_vector(file)}});
        ASSERT_TRUE(imported.ok()) << describe_error(imported.error());
        EXPECT_FALSE(lens_profile_record(catalog_, id)->deleted);
        EXPECT_EQ(
            count("SELECT count(*) FROM preset_lens_profiles WHERE preset_id = ?", {imported->id}),
            named ? 1 : 0);
    }
}

TEST_F(Presets, DeletingTheLastLinkOfADeletedProfilePurgesIt) {
    const std::string only_file = lens_profile_file("Only preset");
    const std::string only =
        import_lens_profile(catalog_, "only.lcp", bytes_of(only_file))->record.profile_id;
    const std::string shared_file = lens_profile_file("Shared");
    const std::string shared =
        import_lens_profile(catalog_, "shared.lcp", bytes_of(shared_file))->record.profile_id;
    // Both profiles are linked by one preset each. The second also gets a history entry, which
    // goes on holding it after its preset is deleted.
    const Preset kept_by_preset =
        create("", "Only", testing::settings_naming(Names{.lens_profile = only})).value();
    const Preset with_history =
        create("", "Shared", testing::settings_naming(Names{.lens_profile = shared})).value();
    ASSERT_TRUE(write_history(add_version(), 1, Names{.lens_profile = shared}).ok());
    ASSERT_TRUE(delete_lens_profile(catalog_, only).ok());
    ASSERT_TRUE(delete_lens_profile(catalog_, shared).ok());
    // Deleting a profile that is still in use only marks it, so both rows remain.
    EXPECT_EQ(rows("lens_profiles"), 2);

    ASSERT_TRUE(delete_preset(catalog_, kept_by_preset.id).ok());
    ASSERT_TRUE(delete_preset(catalog_, with_history.id).ok());
    // The first profile lost its last user with the preset, so its row is gone. The second is
    // still named by the history and stays, marked as deleted.
    EXPECT_EQ(lens_profile_record(catalog_, only).error().code(), ErrorCode::not_found);
    EXPECT_TRUE(lens_profile_record(catalog_, shared)->deleted);
    EXPECT_EQ(rows("preset_lens_profiles"), 0);

    const Status again = delete_preset(catalog_, kept_by_preset.id);
    ASSERT_FALSE(again.ok());
    expect_no_such_preset(again.error());
    expect_no_such_preset(preset(catalog_, kept_by_preset.id).error());
}

TEST_F(Presets, AMissingResourceLeavesNoPreset) {
    // The settings name a profile that is neither in the catalog nor among the carried resources,
    // both lists being empty.
    Result<Preset> imported = import_preset(
        catalog_, "", "Look",
        testing::settings_naming(Names{.lens_profile = std::string(k_missing)}), {}, {});
    ASSERT_FALSE(imported.ok());
    EXPECT_EQ(imported.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_text(imported.error(), "entity"), "lens_profile");
    EXPECT_EQ(detail_text(imported.error(), "id"), k_missing);
    EXPECT_EQ(rows("presets"), 0);
}

TEST_F(Presets, StoredSettingsThatCannotBeReadFailTheReaders) {
    const Preset good = create("", "Good", exposure_settings()).value();
    const Preset broken = create("", "Broken", exposure_settings()).value();
    // The JSON breaks off after the colon. It is written directly in SQL, and only into the broken
    // preset, to get text into the table that is not valid settings.
    run("UPDATE presets SET settings = '{\"adjustments\":' WHERE id = ?", {broken.id});

    Result<Preset> one = preset(catalog_, broken.id);
    ASSERT_FALSE(one.ok());
    EXPECT_EQ(one.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(one.error().message(), "the settings cannot be read");
    EXPECT_EQ(detail_text(one.error(), "argument"), "json");

    // One unreadable row fails the whole listing with the same error as a single read. The caller
    // does not get a shorter list with that preset silently left out.
    Result<std::vector<Preset>> all = presets(catalog_);
    ASSERT_FALSE(all.ok());
    EXPECT_EQ(describe_error(all.error()), describe_error(one.error()));
    // Reading the good preset by its id does not touch the broken row and still works.
    EXPECT_TRUE(preset(catalog_, good.id).ok());
}

}  // namespace
}  // namespace palomir::catalog
