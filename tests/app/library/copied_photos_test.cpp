// Where copied photos go and whether the user is asked: the copies folder
// from the user's pictures folder (or ~/Pictures), the staging root below
// the user's cache, the stored answer read back from the real settings file
// after a restart, names from outside made into staged names, and the
// staging root cleared without following links.

#include "palomir/library/copied_photos.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <optional>
#include <vector>

#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/settings_preference_store.hpp"

namespace palomir::library {
namespace {

// Sets an environment variable for the test's length.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const QByteArray& value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~ScopedVariable() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

  private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

void writePhotoFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

TEST(CopiedPhotosTest, AsksBeforeCopyingUnlessFalseIsStored) {
    client::MemoryPreferenceStore preferences;
    EXPECT_TRUE(CopiedPhotos::asksBeforeCopying(preferences));
    CopiedPhotos::setAsksBeforeCopying(preferences, false);
    EXPECT_FALSE(CopiedPhotos::asksBeforeCopying(preferences));
    // Only a boolean counts: a text or a number reads as asking.
    for (const client::PreferenceValue& other :
         {client::PreferenceValue("false"), client::PreferenceValue(0),
          client::PreferenceValue(0.0)}) {
        preferences.set(other, "library.asksBeforeCopying");
        EXPECT_TRUE(CopiedPhotos::asksBeforeCopying(preferences));
    }
}

TEST(CopiedPhotosTest, TheAnswerOutlivesARestartOfTheSettingsFile) {
    QString file;
    {
        client::SettingsPreferenceStore preferences;
        file = preferences.fileName();
        EXPECT_TRUE(CopiedPhotos::asksBeforeCopying(preferences));
        CopiedPhotos::setAsksBeforeCopying(preferences, false);
        preferences.sync();
    }
    ASSERT_TRUE(file.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    {
        client::SettingsPreferenceStore preferences;
        EXPECT_FALSE(CopiedPhotos::asksBeforeCopying(preferences));
    }
    // A text written into the file by hand reads as asking.
    {
        QSettings raw(file, QSettings::IniFormat);
        raw.setValue("library.asksBeforeCopying", "false");
        raw.sync();
    }
    {
        client::SettingsPreferenceStore preferences;
        EXPECT_TRUE(CopiedPhotos::asksBeforeCopying(preferences));
        preferences.removeValue("library.asksBeforeCopying");
        preferences.sync();
    }
}

TEST(CopiedPhotosTest, CopiesLieBelowThePicturesFolderOrPicturesInTheHomeFolder) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const ScopedVariable homeVariable("HOME", QFile::encodeName(home.path()));
    QTemporaryDir config;
    const ScopedVariable configVariable("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    // No user-dirs.dirs: the home folder's Pictures.
    EXPECT_EQ(CopiedPhotos::folder(),
              QUrl::fromLocalFile(home.path() + "/Pictures/Palomir/Copies"));
    writePhotoFile(config.path() + "/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(CopiedPhotos::folder(), QUrl::fromLocalFile(home.path() + "/Bilder/Palomir/Copies"));
    // Nothing is made.
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/Bilder"));
}

TEST(CopiedPhotosTest, TheStagingRootIsInTheUsersCacheNeverTheTemporaryFolder) {
    QTemporaryDir home;
    const ScopedVariable homeVariable("HOME", QFile::encodeName(home.path()));
    {
        const ScopedVariable cache("XDG_CACHE_HOME", "/somewhere/cache");
        EXPECT_EQ(CopiedPhotos::stagingRoot(), "/somewhere/cache/Palomir/Arrivals");
    }
    {
        // A relative cache folder does not count.
        const ScopedVariable cache("XDG_CACHE_HOME", "relative/cache");
        EXPECT_EQ(CopiedPhotos::stagingRoot(), home.path() + "/.cache/Palomir/Arrivals");
    }
}

TEST(CopiedPhotosTest, NoApplicationIsInFrontOnTheseDesktops) {
    EXPECT_EQ(CopiedPhotos::frontmost(), std::nullopt);
}

TEST(CopiedPhotosTest, StagedNamesKeepOnlyOneSafeFileName) {
    const QString long300 = QString(300, u'a');
    // "é" is two bytes: 127 of them fill 254, the next would pass 255.
    const QString longAccented = QString(200, QChar(0xE9));
    struct Case {
        QString given;
        std::optional<QString> staged;
    };
    const std::vector<Case> cases = {
        {"IMG_0001.JPG", QString("IMG_0001.JPG")},
        {"../../.ssh/authorized_keys", QString("authorized_keys")},
        {"/etc/passwd", QString("passwd")},
        {QString("a\nb\tc") + QChar(0) + "d.jpg", QString("abcd.jpg")},
        {QString("ph") + QChar(0x7F) + "oto.jpg", QString("photo.jpg")},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"folder/", std::nullopt},
        {"", std::nullopt},
        {QString("\n\r"), std::nullopt},
        {long300, QString(255, u'a')},
        {longAccented, QString(127, QChar(0xE9))},
        {".hidden.jpg", QString(".hidden.jpg")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CopiedPhotos::stagedName(c.given), c.staged) << c.given.toStdString();
    }
}

TEST(CopiedPhotosTest, ClearingTheStagingRootRemovesItsContentsButNothingALinkPointsTo) {
    QTemporaryDir cache;
    QTemporaryDir outside;
    ASSERT_TRUE(cache.isValid() && outside.isValid());
    writePhotoFile(outside.path() + "/keep.jpg", "outside");
    const QString root = cache.path() + "/Palomir/Arrivals";
    ASSERT_TRUE(QDir().mkpath(root + "/batch/inner"));
    writePhotoFile(root + "/batch/left.jpg", "left");
    writePhotoFile(root + "/batch/inner/deep.jpg", "deep");
    ASSERT_TRUE(QFile::link(outside.path(), root + "/batch/to-outside"));
    ASSERT_TRUE(QFile::link(outside.path() + "/keep.jpg", root + "/batch/inner/to-file"));
    CopiedPhotos::clearStaging(root);
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/keep.jpg"));
    EXPECT_TRUE(QFileInfo::exists(cache.path() + "/Palomir"));

    // A root that is a link to another folder: the link goes, the folder stays whole.
    ASSERT_TRUE(QFile::link(outside.path(), root));
    CopiedPhotos::clearStaging(root);
    EXPECT_FALSE(QFileInfo(root).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/keep.jpg"));

    // A missing root is the ordinary case.
    CopiedPhotos::clearStaging(root);
    CopiedPhotos::clearStaging(cache.path() + "/nothing/here");
}

}  // namespace
}  // namespace palomir::library
