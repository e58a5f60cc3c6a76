// The deployment's configuration file and the build's own facts.

#include "palomir/client/app_config.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "scoped_environment.hpp"

namespace palomir::client {
namespace {

class AppConfigTest : public ::testing::Test {
  protected:
    // Returns the path so that a call can stand directly inside fromFile. The file is closed, and
    // its buffer written out, when the local QFile is destroyed on return, before the caller reads
    // it. A later call in the same test replaces the content.
    QString write(const QByteArray& contents) {
        QString path = folder_.filePath(QStringLiteral("palomir.conf"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        return path;
    }

    QTemporaryDir folder_;
};

TEST_F(AppConfigTest, AMissingFileLeavesEveryValueAbsent) {
    const AppConfig config = AppConfig::fromFile(folder_.filePath(QStringLiteral("none.conf")));
    EXPECT_FALSE(config.modelSource.has_value());
    EXPECT_FALSE(config.updateFeed.has_value());
    EXPECT_FALSE(config.usageEndpoint.has_value());
    EXPECT_FALSE(config.usageKey.has_value());
    // Reading must not create the file as a side effect.
    EXPECT_FALSE(QFile::exists(folder_.filePath(QStringLiteral("none.conf"))));
}

TEST_F(AppConfigTest, ReadsTheFourKeys) {
    // Only the first equals sign of a line separates key from value: the address keeps
    // "?channel=stable" and the usage key keeps the "=" at its end.
    const AppConfig config = AppConfig::fromFile(
        write("PalomirModelSource=https://models.example/palomir/?channel=stable\n"
              "PalomirUpdateFeed=https://updates.example/feed.json\n"
              "PalomirUsageEndpoint=https://usage.example/report\n"
              "PalomirUsageKey=MCowBQYDK2VuAyEA9M2Rk4yxB1HZ4vQp3Qm7yQ4=\n"));
    EXPECT_EQ(config.modelSource,
              QUrl(QStringLiteral("https://models.example/palomir/?channel=stable")));
    EXPECT_EQ(config.updateFeed, QUrl(QStringLiteral("https://updates.example/feed.json")));
    EXPECT_EQ(config.usageEndpoint, QUrl(QStringLiteral("https://usage.example/report")));
    EXPECT_EQ(config.usageKey, QStringLiteral("MCowBQYDK2VuAyEA9M2Rk4yxB1HZ4vQp3Qm7yQ4="));
}

TEST_F(AppConfigTest, MissingKeysAndAddressesThatAreNotHttpsAreAbsent) {
    struct Case {
        const char* name;
        QByteArray contents;
        bool modelSource;
        bool updateFeed;
        bool usageEndpoint;
        bool usageKey;
    };
    const Case cases[] = {
        {"an empty file", "", false, false, false, false},
        {"only the key", "PalomirUsageKey=abc\n", false, false, false, true},
        {"http addresses",
         "PalomirModelSource=http://models.example/\n"
         "PalomirUpdateFeed=http://updates.example/feed\n"
         "PalomirUsageEndpoint=http://usage.example/\n",
         false, false, false, false},
        {"other schemes and no host",
         "PalomirUpdateFeed=ftp://updates.example/feed\n"
         "PalomirUsageEndpoint=https:///report\n",
         false, false, false, false},
        {"empty texts", "PalomirUpdateFeed=\nPalomirModelSource=\n", false, false, false, false},
        {"a list is not a text", "PalomirUsageEndpoint=https://a.example/, https://b.example/\n",
         false, false, false, false},
        {"a local model source", "PalomirModelSource=file:///srv/models\n", true, false, false,
         false},
        {"keys in another section", "[Other]\nPalomirUpdateFeed=https://updates.example/\n", false,
         false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AppConfig config = AppConfig::fromFile(write(c.contents));
        // Only presence is compared here; the values themselves are checked in ReadsTheFourKeys.
        EXPECT_EQ(config.modelSource.has_value(), c.modelSource);
        EXPECT_EQ(config.updateFeed.has_value(), c.updateFeed);
        EXPECT_EQ(config.usageEndpoint.has_value(), c.usageEndpoint);
        EXPECT_EQ(config.usageKey.has_value(), c.usageKey);
    }
}

TEST_F(AppConfigTest, TheWebSiteIsAnHttpsAddressOrAbsent) {
    // The expected value is optional, so the comparison tells an absent address from one that is
    // present but empty. Unlike the model source, the web site has no exception for another
    // scheme.
    const std::pair<QByteArray, std::optional<QUrl>> cases[] = {
        {"PalomirWebSite=https://palomir.example/about\n",
         QUrl(QStringLiteral("https://palomir.example/about"))},
        {"", std::nullopt},
        {"PalomirWebSite=\n", std::nullopt},
        {"PalomirWebSite=http://palomir.example/\n", std::nullopt},
        {"PalomirWebSite=javascript:alert(1)\n", std::nullopt},
        {"PalomirWebSite=https:///nohost\n", std::nullopt},
    };
    for (const auto& [contents, expected] : cases) {
        // The cases have no names, so the content itself marks a failure.
        SCOPED_TRACE(contents.toStdString());
        EXPECT_EQ(AppConfig::fromFile(write(contents)).webSite, expected);
    }
}

TEST_F(AppConfigTest, TheFileIsFoundThroughTheVariableOrBesideTheProgram) {
    // Inside namespace palomir the plain name testing finds palomir::testing, not GoogleTest's
    // namespace, which is why the fixture above writes ::testing.
    testing::ScopedEnvironment environment;
    const QString path = write("PalomirUsageKey=named\n");
    environment.set("PALOMIR_CONFIG", path.toLocal8Bit());
    EXPECT_EQ(AppConfig::defaultPath(), path);
    // load takes no path, so finding "named" shows that it went through the variable.
    EXPECT_EQ(AppConfig::load().usageKey, QStringLiteral("named"));

    environment.unset("PALOMIR_CONFIG");
    // The start of the path depends on where the test program lies, so just the end is compared.
    // The next check asks for a path already resolved, without steps to a parent folder.
    EXPECT_TRUE(AppConfig::defaultPath().endsWith(QStringLiteral("/share/palomir/palomir.conf")));
    EXPECT_FALSE(AppConfig::defaultPath().contains(QStringLiteral("..")));
}

TEST_F(AppConfigTest, TheBuildsFactsComeWithEveryConfiguration) {
    const AppConfig config = AppConfig::fromFile(folder_.filePath(QStringLiteral("none.conf")));
    EXPECT_EQ(config.version, QStringLiteral(PALOMIR_TEST_PROJECT_VERSION));
    EXPECT_FALSE(config.build.isEmpty());
    EXPECT_FALSE(config.copyright.isEmpty());
}

}  // namespace
}  // namespace palomir::client
