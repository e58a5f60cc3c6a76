// The storage tab's figures: byte counts as text, the places of the kinds,
// and the usage bar's segments.
#include "palomir/settings/storage_figures.hpp"

#include <gtest/gtest.h>

#include <QLocale>

#include "palomir/client/app_language.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/settings/models_tab_rows.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/settings/storage_removal.hpp"
#include "palomir/settings/storage_texts.hpp"

namespace palomir::settings {
namespace {

using palomir::v1::StorageKind;
using palomir::v1::StorageUse;

// The path follows from the kind alone, so two uses of one kind share it; clearable stays false
// unless a test asks for it.
StorageUse use(StorageKind kind, std::uint64_t bytes, bool clearable = false) {
    StorageUse u;
    u.set_kind(kind);
    u.set_bytes(bytes);
    u.set_clearable(clearable);
    u.set_path("/data/" + std::to_string(int(kind)));
    return u;
}

TEST(ByteCountText, DecimalUnitsInTheLocaleWithZeroAsAWord) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    struct Case {
        std::uint64_t bytes;
        QLocale locale;
        QString text;
    };
    // Below 1000 the count is whole, and from 1000 on it has one decimal in steps of 1000:
    // 12,340,000,000 is 12.34 GB and shows as 12.3. The largest unsigned value would be about 18.4
    // EB, but it is held at the signed limit of about 9.22 EB, hence 9.2. The decimal sign follows
    // the locale.
    const Case cases[] = {
        {0, english, settingsText("settings.bytes.zero").resolved()},
        {1, english, QStringLiteral("1 bytes")},
        {999, english, QStringLiteral("999 bytes")},
        {1000, english, QStringLiteral("1.0 kB")},
        {1'500'000, english, QStringLiteral("1.5 MB")},
        {1'500'000, german, QStringLiteral("1,5 MB")},
        {12'340'000'000ull, english, QStringLiteral("12.3 GB")},
        // Past the signed range the count stays at its largest value.
        {~std::uint64_t(0), english, QStringLiteral("9.2 EB")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(byteCountText(c.bytes, c.locale), c.text);
    }
    // A lookup without a text gives the key back, so this shows that the word for zero really
    // exists in the language in use.
    EXPECT_NE(byteCountText(0), QStringLiteral("settings.bytes.zero"));
}

TEST(StoragePlaces, EveryKindHasItsPlaceKeysAndColour) {
    const style::Theme theme(style::Ground::night, style::Backdrop::matching, false);
    struct Case {
        StorageKind kind;
        StoragePlace place;
        const char* title;
        QColor colour;
    };
    // The last three places share one yellow and differ in opacity: 0.62 * 255 = 158.1 rounds to
    // 158, and 0.36 * 255 = 91.8 to 92. The unspecified kind and the unknown number 77 are both
    // shown as compiled models, so a kind added later still gets a row and a colour.
    const Case cases[] = {
        {palomir::v1::STORAGE_KIND_CATALOG, StoragePlace::catalog, "settings.storage.catalog",
         theme.primaryInk()},
        {palomir::v1::STORAGE_KIND_MODELS, StoragePlace::models, "settings.storage.models",
         theme.secondaryInk()},
        {palomir::v1::STORAGE_KIND_THUMBNAILS, StoragePlace::thumbnails,
         "settings.storage.thumbnails", QColor(242, 207, 29)},
        {palomir::v1::STORAGE_KIND_BAKED_RESULTS, StoragePlace::bakedResults,
         "settings.storage.bakedResults", QColor(242, 207, 29, qRound(0.62 * 255))},
        {palomir::v1::STORAGE_KIND_COMPILED_MODELS, StoragePlace::compiledModels,
         "settings.storage.compiledModels", QColor(242, 207, 29, qRound(0.36 * 255))},
        {palomir::v1::STORAGE_KIND_UNSPECIFIED, StoragePlace::compiledModels,
         "settings.storage.compiledModels", QColor(242, 207, 29, qRound(0.36 * 255))},
        {StorageKind(77), StoragePlace::compiledModels, "settings.storage.compiledModels",
         QColor(242, 207, 29, qRound(0.36 * 255))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(storagePlace(c.kind), c.place);
        EXPECT_STREQ(titleKey(c.place), c.title);
        EXPECT_EQ(QString::fromLatin1(noteKey(c.place)), QString::fromLatin1(c.title) + ".note");
        // rgba() includes the opacity, without which the three yellows would compare equal.
        EXPECT_EQ(storageColor(c.place, theme).rgba(), c.colour.rgba());
    }
    // Copies are a place without a storage kind, so the table cannot reach them. Their note key
    // also breaks the pattern of title plus ".note": it carries a placeholder for a number.
    EXPECT_EQ(storageColor(StoragePlace::copies, theme), theme.ink());
    EXPECT_STREQ(noteKey(StoragePlace::copies), "settings.storage.copies.note %lld");
}

TEST(UsageSegments, TheTableOfBars) {
    constexpr std::uint64_t GB = 1'000'000'000;
    struct Case {
        const char* name;
        std::vector<StorageUse> uses;
        std::uint64_t copies;
        std::vector<UsageSegment> segments;
    };
    // The bar is 200 points wide. In the third case the catalog has 2 of 4 GB, so 100 points, and
    // the copies just under 100; a single byte would get 0.00000005 points and is raised to 2,
    // which lets the segments add up to slightly more than the bar. Where a kind repeats, the
    // total still holds both uses: 1 of 4 GB gives 50 points.
    const Case cases[] = {
        {"nothing: a bare track", {}, 0, {}},
        {"uses of 0 bytes draw nothing", {use(palomir::v1::STORAGE_KIND_CATALOG, 0)}, 0, {}},
        {"a byte among gigabytes is 2 points wide",
         {use(palomir::v1::STORAGE_KIND_THUMBNAILS, 1),
          use(palomir::v1::STORAGE_KIND_CATALOG, 2 * GB)},
         2 * GB - 1,
         {{StoragePlace::catalog, 100},
          {StoragePlace::copies, 200 * (double(2 * GB - 1) / double(4 * GB))},
          {StoragePlace::thumbnails, 2}}},
        {"only the first use of a kind counts",
         {use(palomir::v1::STORAGE_KIND_MODELS, GB), use(palomir::v1::STORAGE_KIND_MODELS, 3 * GB)},
         0,
         {{StoragePlace::models, 200.0 / 4}}},
        {"places order the segments, not the report",
         {use(palomir::v1::STORAGE_KIND_COMPILED_MODELS, GB),
          use(palomir::v1::STORAGE_KIND_BAKED_RESULTS, GB),
          use(palomir::v1::STORAGE_KIND_MODELS, GB), use(palomir::v1::STORAGE_KIND_CATALOG, GB)},
         0,
         {{StoragePlace::catalog, 50},
          {StoragePlace::models, 50},
          {StoragePlace::bakedResults, 50},
          {StoragePlace::compiledModels, 50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t total = c.copies;
        // Adds up every use, repeats included, as the total is passed in and not worked out by
        // usageSegments.
        for (const StorageUse& u : c.uses) total += u.bytes();
        EXPECT_EQ(usageSegments(c.uses, c.copies, total, 200), c.segments);
    }
    // A total of 0 takes the fraction as 0.
    EXPECT_EQ(usageSegments({use(palomir::v1::STORAGE_KIND_CATALOG, 5)}, 0, 0, 200),
              (std::vector<UsageSegment>{{StoragePlace::catalog, 2}}));
}

TEST(StorageRemoval, IdentitiesAndTheKeysOfRowsAndCards) {
    using Case = StorageRemoval::Case;
    // The identity joins the case and the confirmed flag, so the first and the second card of one
    // removal count as different.
    EXPECT_EQ((StorageRemoval{Case::histories, false}).identity(),
              QStringLiteral("histories false"));
    EXPECT_EQ((StorageRemoval{Case::copies, true}).identity(), QStringLiteral("copies true"));
    EXPECT_EQ((StorageRemoval{Case::library, true}).identity(), QStringLiteral("library true"));
    EXPECT_STREQ(rowKeys(Case::copies).action, "settings.storage.copies.remove.action");
    // Not yet confirmed, this is the first of two cards: its action only continues to the next
    // one.
    const CardKeys first = cardKeys({Case::library, false});
    EXPECT_EQ(first.title, QStringLiteral("settings.storage.library.confirm.title"));
    EXPECT_EQ(first.message, QStringLiteral("settings.storage.library.confirm.message"));
    EXPECT_EQ(first.action, QStringLiteral("settings.storage.library.confirm.continue"));
    EXPECT_EQ(first.keep, QStringLiteral("settings.storage.library.confirm.keep"));
    // Once confirmed, title and message take the keys ending in 2 and the action becomes the
    // removal itself, while the key for keeping stays the same on both cards.
    const CardKeys second = cardKeys({Case::histories, true});
    EXPECT_EQ(second.title, QStringLiteral("settings.storage.histories.confirm.title2"));
    EXPECT_EQ(second.message, QStringLiteral("settings.storage.histories.confirm.message2"));
    EXPECT_EQ(second.action, QStringLiteral("settings.storage.histories.confirm.remove"));
    EXPECT_EQ(second.keep, QStringLiteral("settings.storage.histories.confirm.keep"));
}

TEST(ModelsTabRows, DownloadableOnlyForBackendOneAndTaskLabels) {
    // Backend 9 has no name in the list of backends; a number like that must not offer a download
    // either.
    for (const auto& [backend, downloadable] :
         std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {2, false}, {9, false}}) {
        palomir::v1::Model model;
        model.set_backend(palomir::v1::ModelBackend(backend));
        EXPECT_EQ(isDownloadable(model), downloadable) << backend;
    }
    EXPECT_STREQ(taskKey(palomir::v1::MODEL_TASK_INPAINT), "settings.models.task.inpaint");
    EXPECT_STREQ(taskKey(palomir::v1::MODEL_TASK_SEGMENTATION_SUBJECT),
                 "settings.models.task.subject");
    EXPECT_STREQ(taskKey(palomir::v1::MODEL_TASK_UNSPECIFIED), "settings.models.task.other");
    // An unknown task falls back to the same label as the unspecified one, so the row is never
    // without a text.
    EXPECT_STREQ(taskKey(palomir::v1::ModelTask(99)), "settings.models.task.other");
}

TEST(ModelsTabRows, OnlyTheBlockersThatStopAnInstallHaveAReason) {
    // Kept as plain numbers so that 42, a blocker without a name, fits in the table; it gives no
    // reason, just like NONE.
    const std::pair<int, const char*> cases[] = {
        {palomir::v1::MODEL_BLOCKER_NONE, nullptr},
        // A carried model is built in: it has no Install to disable.
        {palomir::v1::MODEL_BLOCKER_NOT_CARRIED, nullptr},
        {palomir::v1::MODEL_BLOCKER_NO_SELF_TEST, "settings.models.blocked.noSelfTest"},
        {palomir::v1::MODEL_BLOCKER_UNPUBLISHED, "settings.models.blocked.unpublished"},
        {42, nullptr},
    };
    for (const auto& [blocker, key] : cases) {
        const char* found = blockerKey(palomir::v1::ModelBlocker(blocker));
        // A std::string must not be built from a null pointer, so "no reason" is turned into an
        // empty text on both sides before comparing.
        EXPECT_EQ(found ? std::string(found) : std::string(),
                  key ? std::string(key) : std::string())
            << blocker;
    }
}

TEST(StorageTexts, EveryKeyOfBothTabsAndEveryCardHasATextInEveryLanguage) {
    // Gathers the fixed keys of both tabs and those that cardKeys puts together: three removals,
    // two cards each and four keys a card make 24 more, some of them repeated.
    std::vector<QString> keys;
    for (const char* key : kStorageTextKeys) keys.push_back(QString::fromLatin1(key));
    for (const char* key : kModelsTabTextKeys) keys.push_back(QString::fromLatin1(key));
    for (StorageRemoval::Case which :
         {StorageRemoval::Case::histories, StorageRemoval::Case::copies,
          StorageRemoval::Case::library}) {
        for (bool confirmed : {false, true}) {
            const CardKeys card = cardKeys({which, confirmed});
            keys.insert(keys.end(), {card.title, card.message, card.action, card.keep});
        }
    }
    for (client::AppLanguage language :
         {client::AppLanguage::english, client::AppLanguage::chineseSimplified,
          client::AppLanguage::japanese}) {
        // Asks for each language by name, so the result does not depend on the language the tests
        // run in.
        const client::Strings strings = client::Strings::compiledIn(language);
        for (const QString& key : keys) {
            // text() answers with the key itself when it has no entry, so any other answer means
            // that a text exists. The language is added to the message because the key alone would
            // not tell which table lacks it.
            EXPECT_NE(
                strings.text(client::LocalizedText{QString::fromLatin1(kSettingsStringTable), key}),
                key)
                << client::rawText(language).toStdString();
        }
    }
}

}  // namespace
}  // namespace palomir::settings
