// The settings models: what they keep in the preferences.
#include <gtest/gtest.h>

#include "palomir/client/memory_preference_store.hpp"
#include "palomir/settings/app_settings.hpp"
#include "palomir/settings/beta_notice.hpp"
#include "palomir/settings/usage_statistics.hpp"

namespace palomir::settings {
namespace {

TEST(SettingsModels, KeptInThePreferencesAndReadBack) {
    // The store outlives the models of the inner block, so the second set of models can know the
    // earlier choices only from what was written to it.
    client::MemoryPreferenceStore preferences;
    client::VirtualClock clock;
    preferences.set(client::PreferenceValue(QStringLiteral("sideways")),
                    QStringLiteral("backdrop"));
    {
        AppSettings settings(preferences);
        EXPECT_EQ(settings.backdrop(), style::Backdrop::matching);  // unknown text: default
        settings.setBackdrop(style::Backdrop::opposite);
        settings.setGround(style::Ground::day);
        UsageStatistics usage(preferences, clock, std::nullopt, QStringLiteral("key"));
        EXPECT_EQ(usage.sharing(), UsageSharing::undecided);
        // There is no address to send to here, so sending is impossible whatever the choice.
        EXPECT_FALSE(usage.canSend());
        EXPECT_EQ(usage.firstMonth().size(), 7);
        usage.setSharing(UsageSharing::declined);
        BetaNotice notice(QStringLiteral("1.2 beta"), preferences);
        EXPECT_TRUE(notice.isDue());
        notice.markRead();
        EXPECT_FALSE(notice.isDue());
    }
    AppSettings settings(preferences);
    EXPECT_EQ(settings.backdrop(), style::Backdrop::opposite);
    EXPECT_EQ(settings.ground(), style::Ground::day);
    // Now there is an address and a key of 32 bytes in base64.
    UsageStatistics usage(preferences, clock, QUrl(QStringLiteral("https://usage.example")),
                          QString::fromLatin1(QByteArray(32, '\x07').toBase64()));
    EXPECT_EQ(usage.sharing(), UsageSharing::declined);
    // True although sharing was declined: canSend() tells whether the means are there, not whether
    // the user agreed, so a caller has to look at sharing() too.
    EXPECT_TRUE(usage.canSend());
    // The read mark belongs to one version's text, so 1.3 beta is due again.
    EXPECT_FALSE(BetaNotice(QStringLiteral("1.2 beta"), preferences).isDue());
    EXPECT_TRUE(BetaNotice(QStringLiteral("1.3 beta"), preferences).isDue());
}

}  // namespace
}  // namespace palomir::settings
