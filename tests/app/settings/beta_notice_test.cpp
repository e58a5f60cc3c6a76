// The pre-release notice's model: which versions are pre-releases, when the
// notice is due and what the read marker holds, and the disclaimer's address
// for each language.
#include "palomir/settings/beta_notice.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/preference_value.hpp"

namespace palomir::settings {
namespace {

// A piece has to equal "beta" as a whole, in upper or lower case, once the text is cut at spaces.
// Leading, trailing and doubled spaces do no harm, but a hyphen or a tab does not cut: "2.1-beta"
// and "2.1\tbeta" each stay one piece and count as releases, as do "beta3" and "betas".
TEST(BetaNotice, PreReleaseIsASpaceSeparatedPieceEqualToBeta) {
    const struct {
        const char* version;
        bool preRelease;
    } cases[] = {
        {"2.1 Beta 3", true}, {"2.1 BETA", true},   {"beta", true},     {"  2.1  beta  ", true},
        {"2.1-beta", false},  {"2.1 beta3", false}, {"2.1 b", false},   {"", false},
        {"2.1\tbeta", false}, {"2.1.0", false},     {"betas 1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(BetaNotice::isPreRelease(QString::fromUtf8(c.version)), c.preRelease);
    }
}

TEST(BetaNotice, DueUntilTheVersionIsMarkedRead) {
    // Spelled out here rather than taken from the model, so the test also pins the stored name.
    // Under another key, the markers already saved would no longer be found.
    const QString key = QStringLiteral("betaNotice.read");
    const struct {
        const char* name;
        const char* version;
        std::optional<client::PreferenceValue> marker;
        bool due;
    } cases[] = {
        {"no marker", "2.1 Beta 3", std::nullopt, true},
        {"this version read", "2.1 Beta 3", client::PreferenceValue(QStringLiteral("2.1 Beta 3")),
         false},
        {"another version read", "2.1 Beta 4",
         client::PreferenceValue(QStringLiteral("2.1 Beta 3")), true},
        {"a number", "2.1 Beta 3", client::PreferenceValue(std::int64_t(3)), true},
        {"a release", "2.1", std::nullopt, false},
        {"empty", "", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client::MemoryPreferenceStore preferences;
        // Set before the notice is built, so the expectations hold whether the model reads the
        // marker when made or when asked.
        preferences.set(c.marker, key);
        BetaNotice notice(QString::fromUtf8(c.version), preferences);
        EXPECT_EQ(notice.isDue(), c.due);
        int changes = 0;
        QObject::connect(&notice, &BetaNotice::dueChanged, [&] { ++changes; });
        notice.markRead();
        EXPECT_FALSE(notice.isDue());
        // The signal stands for a real change: a due notice gives 1, while a release or a version
        // already read gives 0.
        EXPECT_EQ(changes, c.due ? 1 : 0);
        // The marker is written even when the notice was not due.
        EXPECT_EQ(preferences.value(key), client::PreferenceValue(QString::fromUtf8(c.version)));
        // A second notice over the same store shows that the answer comes from the saved marker
        // and not from a flag inside the first object.
        EXPECT_FALSE(BetaNotice(QString::fromUtf8(c.version), preferences).isDue());
    }
}

TEST(BetaNotice, TheDisclaimerPathFollowsTheLoadedLanguage) {
    const std::optional<QUrl> site = QUrl(QStringLiteral("https://palomir.example/"));
    // Only "zh-Hans" and "ja" have a folder of their own; "zh-Hant" and an empty language fall
    // back to the root page. A site path without a closing slash is kept, so "/site" becomes
    // "/site/ja/disclaimer/". A missing site and a plain http one give no page.
    const struct {
        std::optional<QUrl> site;
        const char* language;
        std::optional<const char*> page;
    } cases[] = {
        {site, "zh-Hans", "https://palomir.example/zh/disclaimer/"},
        {site, "ja", "https://palomir.example/ja/disclaimer/"},
        {site, "en", "https://palomir.example/disclaimer/"},
        {site, "zh-Hant", "https://palomir.example/disclaimer/"},
        {site, "", "https://palomir.example/disclaimer/"},
        {QUrl(QStringLiteral("https://palomir.example/site")), "ja",
         "https://palomir.example/site/ja/disclaimer/"},
        {std::nullopt, "en", std::nullopt},
        {QUrl(QStringLiteral("http://palomir.example/")), "en", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const std::optional<QUrl> page =
            BetaNotice::disclaimerURL(c.site, QString::fromUtf8(c.language));
        // Must stop the test on a mismatch, because the block below dereferences both optionals
        // after testing only one.
        ASSERT_EQ(page.has_value(), c.page.has_value());
        if (page) {
            EXPECT_EQ(page->toString(), QString::fromUtf8(*c.page));
        }
    }
}

}  // namespace
}  // namespace palomir::settings
