// The catalog's own settings on real catalogs.

#include "palomir/catalog/catalog_settings.hpp"

#include <gtest/gtest.h>

#include "edits_fixture.hpp"

namespace palomir::catalog {
namespace {

using testing::detail_of;

// Adds raw access to the settings table on top of the shared fixture. Rows are planted and read
// back with plain SQL, past catalog_settings() and set_catalog_settings(), so a test can store
// text the setter would refuse and can check the exact text the setter leaves behind.
class CatalogSettingsTest : public testing::EditsTest {
  protected:
    // An upsert, so a name that already has a row gets the new value instead of a constraint
    // error. The ASSERT ends only this helper: after a failure the calling test runs on.
    void store(std::string_view name, std::string_view value) {
        ASSERT_TRUE(connection()
                        .run("INSERT INTO settings (name, value) VALUES (?, ?)"
                             " ON CONFLICT (name) DO UPDATE SET value = excluded.value",
                             {detail::text_parameter(name), detail::text_parameter(value)})
                        .ok());
    }

    // Yields "<no row>" for a name without a row, which tells a missing setting from an empty
    // value. The name is pasted into the SQL unescaped, so it must hold no single quote.
    std::string stored(std::string_view name) {
        return testing::text_of(
            connection(), "SELECT value FROM settings WHERE name = '" + std::string(name) + "'");
    }

    // The value in the details is the stored text unchanged, including blanks or an empty string.
    static void expect_unknown(const Error& error, std::string_view value) {
        EXPECT_EQ(error.code(), ErrorCode::internal);
        EXPECT_EQ(error.message(), "the catalog records a value it does not know");
        EXPECT_EQ(detail_of(error, "column"), "settings.value");
        EXPECT_EQ(detail_of(error, "value"), value);
    }
};

TEST_F(CatalogSettingsTest, AnEmptyTableReadsAsTheDefaults) {
    Result<CatalogSettings> settings = catalog_settings(catalog_);
    ASSERT_TRUE(settings.ok()) << describe_error(settings.error());
    EXPECT_EQ(
        *settings,
        (CatalogSettings{.add_new_files = true, .write_sidecars = false, .history_steps = 500}));
}

TEST_F(CatalogSettingsTest, StoredValuesAreReadExactly) {
    struct Case {
        std::string_view name;
        std::string_view value;
        std::optional<CatalogSettings> read;  // nothing: an unknown value
    };
    // Switches take exactly "on" or "off", in lower case and without blanks. Steps take digits
    // alone, from 50 to 5000 with both ends allowed; a leading zero is harmless, so "0500" reads
    // as 500. 4294967796 is 2^32 + 500: a reader that cut it down to 32 bits would see a valid
    // 500.
    const Case cases[] = {
        {"add_new_files", "off", CatalogSettings{false, false, 500}},
        {"write_sidecars", "on", CatalogSettings{true, true, 500}},
        {"history_steps", "0500", CatalogSettings{true, false, 500}},
        {"history_steps", "50", CatalogSettings{true, false, 50}},
        {"history_steps", "5000", CatalogSettings{true, false, 5000}},
        {"add_new_files", "On", std::nullopt},
        {"add_new_files", "yes", std::nullopt},
        {"write_sidecars", "1", std::nullopt},
        {"write_sidecars", "on ", std::nullopt},
        {"history_steps", "49", std::nullopt},
        {"history_steps", "5001", std::nullopt},
        {"history_steps", "", std::nullopt},
        {"history_steps", "+500", std::nullopt},
        {"history_steps", " 500", std::nullopt},
        {"history_steps", "500 ", std::nullopt},
        {"history_steps", "4294967796", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + std::string(c.value));
        // Clearing the table leaves the one row under test, so the other two settings must come
        // out as their defaults.
        ASSERT_TRUE(connection().execute("DELETE FROM settings").ok());
        store(c.name, c.value);
        const Result<CatalogSettings> settings = catalog_settings(catalog_);
        if (c.read) {
            ASSERT_TRUE(settings.ok()) << describe_error(settings.error());
            EXPECT_EQ(*settings, *c.read);
        } else {
            ASSERT_FALSE(settings.ok());
            expect_unknown(settings.error(), c.value);
        }
    }
}

TEST_F(CatalogSettingsTest, WritingStoresAllThreeRows) {
    const CatalogSettings wanted{
        .add_new_files = false, .write_sidecars = true, .history_steps = 50};
    ASSERT_TRUE(set_catalog_settings(catalog_, wanted).ok());
    EXPECT_EQ(stored("add_new_files"), "off");
    EXPECT_EQ(stored("write_sidecars"), "on");
    EXPECT_EQ(stored("history_steps"), "50");
    Result<CatalogSettings> settings = catalog_settings(catalog_);
    ASSERT_TRUE(settings.ok());
    EXPECT_EQ(*settings, wanted);
    // Only the steps are named here, so the switches carry their defaults. Their rows must change
    // back from off/on to on/off, which shows that defaults are written out over older values too.
    ASSERT_TRUE(set_catalog_settings(catalog_, {.history_steps = 5000}).ok());
    EXPECT_EQ(stored("add_new_files"), "on");
    EXPECT_EQ(stored("write_sidecars"), "off");
    EXPECT_EQ(stored("history_steps"), "5000");
}

TEST_F(CatalogSettingsTest, StepsOutOfRangeChangeNothing) {
    // Zero, and the nearest value outside each end of the range.
    for (const std::uint32_t steps : {0u, 49u, 5001u}) {
        const Status set =
            set_catalog_settings(catalog_, {.write_sidecars = true, .history_steps = steps});
        ASSERT_FALSE(set.ok());
        EXPECT_EQ(set.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(set.error().message(),
                  "the number of history steps a version keeps is out of range");
        EXPECT_EQ(detail_of(set.error(), "argument"), "history_steps");
        EXPECT_EQ(detail_of(set.error(), "reason"), "from 50 to 5000 steps");
    }
    // The sidecar switch passed along was valid, yet it must not be stored either: a refused call
    // writes no row at all.
    EXPECT_EQ(number("SELECT count(*) FROM settings"), 0);
}

TEST_F(CatalogSettingsTest, AnUnknownStoredStepsFailsTheWriteAndStays) {
    store("history_steps", "many");
    // The new number is valid; the call fails on the old one, which it needs in order to tell
    // whether the steps are being lowered.
    const Status set = set_catalog_settings(catalog_, {.history_steps = 100});
    ASSERT_FALSE(set.ok());
    expect_unknown(set.error(), "many");
    EXPECT_EQ(stored("history_steps"), "many");
    // The switches must not be written when the steps fail, so the three rows change together or
    // not at all.
    EXPECT_EQ(stored("add_new_files"), "<no row>");
}

// Lowering the steps trims every history in the same transaction, measured
// against 500 when there is no row; raising them or keeping them trims
// nothing.
TEST_F(CatalogSettingsTest, LoweringTheStepsTrimsEveryHistory) {
    const VersionId first = photo("IMG_0001.CR2");
    commits(first, 120);
    const VersionId second = photo("IMG_0002.CR2");
    commits(second, 60);
    // Kept to compare after each trim, which must take rows from the old end and leave the newest
    // document as it was.
    const std::string newest = version(first).document;

    ASSERT_TRUE(set_catalog_settings(catalog_, {.history_steps = 500}).ok());
    ASSERT_TRUE(set_catalog_settings(catalog_, {.history_steps = 1000}).ok());
    // 120 commits give 121 rows, since a history holds one row more than its steps.
    EXPECT_EQ(history_rows(first), 121);

    // Without a row the old number counts as 500, so the following 100 is a lowering even though
    // the last number set was 1000.
    ASSERT_TRUE(connection().execute("DELETE FROM settings").ok());
    ASSERT_TRUE(set_catalog_settings(catalog_, {.history_steps = 100}).ok());
    EXPECT_EQ(history_rows(first), 101);
    // The 100 newest of 121 revisions are 22 to 121; index 0 is the extra row ahead of them.
    EXPECT_EQ(revisions_of(first)[1], 22u);
    // 61 rows are within the 101 allowed, so this history stays whole until the steps drop to 50.
    EXPECT_EQ(history_rows(second), 61);
    EXPECT_EQ(document_text(first, 121), newest);

    ASSERT_TRUE(set_catalog_settings(catalog_, {.history_steps = 50}).ok());
    EXPECT_EQ(history_rows(first), 51);
    EXPECT_EQ(history_rows(second), 51);
    EXPECT_EQ(document_text(first, 121), newest);
    // The commit path keeps the new number.
    commits(first, 16);
    // Untrimmed, the 16 commits would have made 67 rows.
    EXPECT_EQ(history_rows(first), 51);
}

}  // namespace
}  // namespace palomir::catalog
