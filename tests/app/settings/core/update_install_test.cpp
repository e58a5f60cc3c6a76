// Installation in place over real folders: which installations take a
// release, unpacking into the staging folder beside one, the archives that
// are refused, and the swap.
#include "palomir/settings/update_install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "update_fixtures.hpp"

namespace palomir::settings {
namespace {

using testing::TarEntry;

// Google Test builds a new fixture for each test, so a swap, rename or changed mode in one test is
// not seen by the next.
class UpdateInstallTest : public ::testing::Test {
  protected:
    // Writes to the same path at each call, and opening for writing empties the file first, so an
    // archive is good only until the next call. The QFile closes on return, which puts the bytes
    // on disk before the unpacking reads them. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value.
    QString archiveFile(const QByteArray& bytes) {
        QString path = files_.filePath(QStringLiteral("release.tar"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Declared before installation_, whose initializer uses it; members are made in the order of
    // declaration.
    QTemporaryDir folder_;
    // Kept apart from folder_ so that the archive itself never shows up in a listing of the
    // installation's parent.
    QTemporaryDir files_;
    testing::Installation installation_{folder_};
};

TEST_F(UpdateInstallTest, OnlyAUsersOwnWritableInstallationTakesAReleaseInPlace) {
    EXPECT_EQ(installationInPlace(installation_.program, installation_.user), installation_.root);

    // Another user's, or the superuser's, is information only.
    EXPECT_FALSE(installationInPlace(installation_.program, installation_.user + 1));
    EXPECT_FALSE(installationInPlace(installation_.program, 0));

    // Read-only, or inside a read-only folder.
    for (const QString& folder : {installation_.root, installation_.parent}) {
        // Mode 0555 takes the write bit from one folder at a time; the mode is put back before the
        // next round, so each refusal has a single cause.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        EXPECT_FALSE(installationInPlace(installation_.program, installation_.user))
            << folder.toStdString();
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    }

    // A shared prefix, whose "bin" holds other programs too, is never replaced.
    QFile other(installation_.root + QStringLiteral("/bin/other-tool"));
    // Opening creates an empty file, so the extra name in "bin" is enough for the refusal.
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    EXPECT_FALSE(installationInPlace(installation_.program, installation_.user));
    // Removed again, or the refusals below would pass because of this file and not for their own
    // reason.
    ASSERT_TRUE(other.remove());

    // A build tree.
    QFile cache(installation_.root + QStringLiteral("/CMakeCache.txt"));
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.close();
    EXPECT_FALSE(installationInPlace(installation_.program, installation_.user));
    ASSERT_TRUE(cache.remove());

    // A program that is not in a "bin" folder.
    EXPECT_FALSE(installationInPlace(installation_.root + QStringLiteral("/lib/palomir/marker.txt"),
                                     installation_.user));
}

TEST_F(UpdateInstallTest, AnArchiveIsUnpackedBesideAndSwappedIn) {
    const auto staged = unpackBeside(archiveFile(testing::installationArchive("new")),
                                     installation_.root, QStringLiteral("Palomir"));
    ASSERT_TRUE(std::holds_alternative<QString>(staged));
    const QString staging = std::get<QString>(staged);
    EXPECT_EQ(QFileInfo(staging).absolutePath(), installation_.parent);
    // Unpacking alone must leave the running installation as it was; only the swap changes it.
    EXPECT_EQ(installation_.marker(), "#!/bin/sh\necho old\n");

    // An empty result means success; a failure carries an error.
    ASSERT_FALSE(swapInstallation(staging, installation_.root));
    EXPECT_EQ(installation_.marker(), "#!/bin/sh\necho new\n");
    EXPECT_TRUE(QFileInfo(installation_.program).isExecutable());
    // Opening follows the link. It is read after the swap, so it must resolve from the
    // installation's final place.
    QFile linked(installation_.root + QStringLiteral("/lib/current"));
    ASSERT_TRUE(linked.open(QIODevice::ReadOnly));
    EXPECT_EQ(linked.readAll(), "new");
    // The old installation went with the staging folder.
    EXPECT_FALSE(QFileInfo::exists(staging));
    // Hidden names are listed too, so a leftover folder starting with a dot would fail this.
    EXPECT_EQ(QDir(installation_.parent)
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("palomir")});
}

TEST_F(UpdateInstallTest, HostileArchivesAreRefusedAndChangeNothing) {
    // A valid, executable program: the cases that include it can be refused only for their second
    // entry.
    const TarEntry program{"bin/Palomir", TarEntry::Kind::file, "#!/bin/sh\n", {}, 0755};
    const struct {
        const char* what;
        // Link targets count from different places: a symbolic link's from its own folder, so from
        // "lib" the target "../../x" takes two steps up to leave, while a hard link's counts from
        // the archive's root, where one ".." is enough.
        std::vector<TarEntry> entries;
    } cases[] = {
        {"a name with ..", {program, {"../x", TarEntry::Kind::file, "x", {}, 0644}}},
        {"a deeper name with ..", {program, {"lib/../../x", TarEntry::Kind::file, "x", {}, 0644}}},
        {"an absolute name",
         {program, {"/tmp/palomir-absolute-x", TarEntry::Kind::file, "x", {}, 0644}}},
        {"a link that leaves",
         {program, {"lib/out", TarEntry::Kind::symlink, {}, "../../x", 0777}}},
        {"an absolute link", {program, {"lib/etc", TarEntry::Kind::symlink, {}, "/etc", 0777}}},
        {"a hard link that leaves",
         {program, {"lib/passwd", TarEntry::Kind::hardlink, {}, "../etc/passwd", 0644}}},
        {"a device", {program, {"lib/null", TarEntry::Kind::device, {}, {}, 0666}}},
        {"no program", {{"lib/x", TarEntry::Kind::file, "x", {}, 0644}}},
        {"a program that does not run", {{"bin/Palomir", TarEntry::Kind::file, "x", {}, 0644}}},
    };
    // Compared after every case, so a staging folder left behind by a refusal shows as well as an
    // escaped file.
    const std::vector<std::string> before = installation_.listing();
    for (const auto& c : cases) {
        const auto staged = unpackBeside(archiveFile(testing::tarArchive(c.entries)),
                                         installation_.root, QStringLiteral("Palomir"));
        ASSERT_TRUE(std::holds_alternative<UpdaterError>(staged)) << c.what;
        EXPECT_EQ(std::get<UpdaterError>(staged).code, updater_codes::kInstallRefused) << c.what;
        EXPECT_EQ(installation_.listing(), before) << c.what;
        EXPECT_EQ(installation_.marker(), "#!/bin/sh\necho old\n") << c.what;
    }
    // These two places lie outside the installation's parent, where the listing does not look.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/palomir-absolute-x")));
    EXPECT_FALSE(QFileInfo::exists(folder_.filePath(QStringLiteral("x"))));

    const auto notTar = unpackBeside(archiveFile("this is no archive"), installation_.root,
                                     QStringLiteral("Palomir"));
    ASSERT_TRUE(std::holds_alternative<UpdaterError>(notTar));
    EXPECT_EQ(installation_.listing(), before);
}

TEST_F(UpdateInstallTest, AFailedSwapLeavesTheInstallationAndRemovesTheStaging) {
    const auto staged = unpackBeside(archiveFile(testing::installationArchive("new")),
                                     installation_.root, QStringLiteral("Palomir"));
    ASSERT_TRUE(std::holds_alternative<QString>(staged));
    const std::string staging = std::get<QString>(staged).toStdString();
    // The installation is gone from under its name: nothing to trade with.
    const QString moved = installation_.parent + QStringLiteral("/moved");
    // The staged release is complete by now, so the failure comes from the swap and not from
    // unpacking.
    ASSERT_TRUE(QDir().rename(installation_.root, moved));
    const auto failed = swapInstallation(std::get<QString>(staged), installation_.root);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code, updater_codes::kInstallFailed);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(staging)));
    // The staged release must not slip into the empty place either.
    EXPECT_FALSE(QFileInfo::exists(installation_.root));
}

}  // namespace
}  // namespace palomir::settings
