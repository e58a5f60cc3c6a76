// The library's view switches over preferences in memory: each set writes its
// key, only a change is told, and a reset takes the keys away.

#include "palomir/library/library_view_settings.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "palomir/client/memory_preference_store.hpp"

namespace palomir::library {
namespace {

TEST(LibraryViewSettingsTest, ViewSettingsWriteTheirKeysOnEverySetAndNotifyOnlyOnChange) {
    client::MemoryPreferenceStore preferences;
    LibraryViewSettings settings(preferences);
    QSignalSpy spy(&settings, &LibraryViewSettings::changed);
    settings.reset();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(preferences.values().empty());
    settings.setRowHeight(1000);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(preferences.doubleValue(QStringLiteral("library.rowHeight"), 0), 1000);
    settings.setShowsHistograms(true);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(preferences.boolValue(QStringLiteral("library.histograms"), false));
}

}  // namespace
}  // namespace palomir::library
