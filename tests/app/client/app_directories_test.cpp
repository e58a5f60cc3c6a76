// The application's folders on fresh and odd accounts.

#include "palomir/client/app_directories.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>

#include "scoped_environment.hpp"

namespace palomir::client {
namespace {

// A fresh account: its own home, data, cache, runtime and temporary folders.
class AppDirectoriesTest : public ::testing::Test {
  protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no test works with a half-made
    // account.
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        for (const char* name : {"home", "data", "cache", "runtime", "tmp"}) {
            ASSERT_TRUE(QDir(root_.path()).mkdir(QString::fromLatin1(name)));
        }
        // The mode mkdir gives depends on the umask of whoever runs the tests; the runtime folder
        // is set to the owner's alone whatever that is.
        ASSERT_EQ(::chmod(path("runtime").toLocal8Bit().constData(), 0700), 0);
        // AppDirectories::make takes no arguments and finds its folders through these variables,
        // so they must be set before a test calls it.
        environment_.set("HOME", path("home").toLocal8Bit());
        environment_.set("XDG_DATA_HOME", path("data").toLocal8Bit());
        environment_.set("XDG_CACHE_HOME", path("cache").toLocal8Bit());
        environment_.set("XDG_RUNTIME_DIR", path("runtime").toLocal8Bit());
        environment_.set("TMPDIR", path("tmp").toLocal8Bit());
    }

    // Joins text only; the path need not exist, so it also serves for folders expected to be
    // absent.
    QString path(const char* relative) const {
        return root_.path() + QLatin1Char('/') + QString::fromUtf8(relative);
    }
    QUrl url(const char* relative) const { return QUrl::fromLocalFile(path(relative)); }

    // Every entry below the account's folders, as relative paths.
    QStringList everything() const {
        // The iterator gives entries in no fixed order, hence the sort; lists compared with the
        // result must be sorted too. The five folders made in SetUp are part of it.
        QStringList entries;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(root_.path().toStdString())) {
            entries << QDir(root_.path())
                           .relativeFilePath(QString::fromStdString(entry.path().string()));
        }
        entries.sort();
        return entries;
    }

    // Members are destroyed in reverse order, so environment_ goes before the folders its
    // variables point to are removed.
    QTemporaryDir root_;
    palomir::testing::ScopedEnvironment environment_;
};

TEST_F(AppDirectoriesTest, AFreshAccountGetsOnlyTheCatalogsAndSocketFolders) {
    const auto made = AppDirectories::make();
    ASSERT_TRUE(made.ok()) << made.error().description.toStdString();
    EXPECT_EQ(made->home, url("home"));
    EXPECT_EQ(made->data, url("data/Palomir"));
    EXPECT_EQ(made->caches, url("cache/Palomir"));
    // The catalog is a path only: the listing below holds its Catalogs folder but no
    // Library.palomircatalog. The caches, arrivals, copies and exports folders are likewise named
    // and not made.
    EXPECT_EQ(made->catalog, url("data/Palomir/Catalogs/Library.palomircatalog"));
    EXPECT_EQ(made->sockets, url("runtime/palomir"));
    EXPECT_EQ(made->arrivals, url("cache/Palomir/Arrivals"));
    // Without a user-dirs.dirs the pictures folder is ~/Pictures.
    EXPECT_EQ(made->copies, url("home/Pictures/Palomir/Copies"));
    EXPECT_EQ(made->exports, url("home/Pictures/Palomir/Exports"));
    EXPECT_EQ(everything(), (QStringList{"cache", "data", "data/Palomir", "data/Palomir/Catalogs",
                                         "home", "runtime", "runtime/palomir", "tmp"}));
    struct stat status {};
    ASSERT_EQ(::stat(path("runtime/palomir").toLocal8Bit().constData(), &status), 0);
    // The mask 07777 covers the set-id and sticky bits as well, so the mode must be exactly 0700.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    // The catalog, its thumbnails and copied photos lie below the data and
    // caches folders: the owner's alone, also when made looser elsewhere.
    ASSERT_EQ(::stat(path("data/Palomir").toLocal8Bit().constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 077, 0u);
    // The first make left this folder out, so it is made by hand and then opened up to 0755 like
    // the data folder. The second make must bring both back to 0700, although they already exist.
    ASSERT_TRUE(QDir(path("cache")).mkdir(QStringLiteral("Palomir")));
    ::chmod(path("cache/Palomir").toLocal8Bit().constData(), 0755);
    ::chmod(path("data/Palomir").toLocal8Bit().constData(), 0755);
    ASSERT_TRUE(AppDirectories::make().ok());
    for (const char* own : {"data/Palomir", "cache/Palomir"}) {
        ASSERT_EQ(::stat(path(own).toLocal8Bit().constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700u) << own;
    }
}

TEST_F(AppDirectoriesTest, CopiesAndExportsLieInTheUsersPicturesFolder) {
    ASSERT_TRUE(QDir(root_.path()).mkdir(QStringLiteral("config")));
    QFile dirs(path("config/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_PICTURES_DIR=\"$HOME/Fotos\"\n");
    // Writes out the buffer; make would otherwise find an empty user-dirs.dirs.
    dirs.close();
    environment_.set("XDG_CONFIG_HOME", path("config").toLocal8Bit());
    const auto made = AppDirectories::make();
    ASSERT_TRUE(made.ok()) << made.error().description.toStdString();
    // $HOME in the file is replaced by the account's home, so "$HOME/Fotos" becomes home/Fotos.
    EXPECT_EQ(made->copies, url("home/Fotos/Palomir/Copies"));
    EXPECT_EQ(made->exports, url("home/Fotos/Palomir/Exports"));
    EXPECT_FALSE(QFileInfo::exists(path("home/Fotos")));
}

TEST_F(AppDirectoriesTest, ASecondConstructionIsEqualAndMakesNothing) {
    const auto first = AppDirectories::make();
    ASSERT_TRUE(first.ok());
    const QStringList before = everything();
    const auto second = AppDirectories::make();
    ASSERT_TRUE(second.ok());
    // Equal values alone would not show that the second call left the disk alone, so the listings
    // are compared as well.
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(everything(), before);
}

TEST_F(AppDirectoriesTest, ARegularFileNamedCatalogsIsTheFolderFailure) {
    // The parent folders exist beforehand, so the file named Catalogs is the one thing in the way.
    ASSERT_TRUE(QDir().mkpath(path("data/Palomir")));
    QFile file(path("data/Palomir/Catalogs"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const auto made = AppDirectories::make();
    ASSERT_FALSE(made.ok());
    // The message must name the path that could not be made, so that the user can find it.
    EXPECT_TRUE(made.error().description.contains(path("data/Palomir/Catalogs")));
    EXPECT_TRUE(QFileInfo(path("data/Palomir/Catalogs")).isFile()) << "nothing is removed";
}

TEST_F(AppDirectoriesTest, TheHomeMustBeSetAndAbsolute) {
    struct Case {
        const char* name;
        std::optional<QByteArray> home;
    };
    // The optional keeps two cases apart: without a value HOME is removed, with an empty one it is
    // set to nothing.
    const Case cases[] = {{"unset", std::nullopt},
                          {"empty", QByteArray()},
                          {"relative", "ann"},
                          {"dot-relative", "./home"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Laid over the fixture's variables for one round only.
        palomir::testing::ScopedEnvironment environment;
        if (c.home) {
            environment.set("HOME", *c.home);
        } else {
            environment.unset("HOME");
        }
        const auto made = AppDirectories::make();
        ASSERT_FALSE(made.ok());
        EXPECT_TRUE(made.error().description.contains(QStringLiteral("HOME")));
    }
    // The data and cache variables were still valid in every round, yet nothing was made: a bad
    // HOME fails before the first folder.
    EXPECT_EQ(everything(), (QStringList{"cache", "data", "home", "runtime", "tmp"}));
}

TEST_F(AppDirectoriesTest, RelativeOrUnsetDataAndCacheFoldersFallBackBelowTheHome) {
    // A relative folder is ignored just like an unset one, not resolved against the working
    // folder. Neither is an error, in contrast to a relative HOME.
    environment_.set("XDG_DATA_HOME", "data");
    environment_.unset("XDG_CACHE_HOME");
    const auto made = AppDirectories::make();
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made->data, url("home/.local/share/Palomir"));
    EXPECT_EQ(made->caches, url("home/.cache/Palomir"));
    EXPECT_EQ(made->catalog, url("home/.local/share/Palomir/Catalogs/Library.palomircatalog"));
    // The missing folders .local and share above it are made on the way.
    EXPECT_TRUE(QFileInfo(path("home/.local/share/Palomir/Catalogs")).isDir());
}

TEST_F(AppDirectoriesTest, WithoutARuntimeFolderTheSocketsGoToThePrivateTemporaryOne) {
    // The empty value stands for an unset variable, the other one for a relative path. The second
    // round finds the folder the first one made and must accept it.
    for (const QByteArray& runtime : {QByteArray(), QByteArray("relative/run")}) {
        SCOPED_TRACE(runtime.toStdString());
        palomir::testing::ScopedEnvironment environment;
        if (runtime.isEmpty()) {
            environment.unset("XDG_RUNTIME_DIR");
        } else {
            environment.set("XDG_RUNTIME_DIR", runtime);
        }
        const auto made = AppDirectories::make();
        ASSERT_TRUE(made.ok()) << made.error().description.toStdString();
        // The effective user id is part of the name, so users who share a temporary folder get
        // different ones: for the id 1000 it is palomir-1000.
        const QString expected = path("tmp") + QStringLiteral("/palomir-%1").arg(::geteuid());
        EXPECT_EQ(made->sockets, QUrl::fromLocalFile(expected));
        struct stat status {};
        // lstat does not follow links, so a symbolic link to a folder would fail the next check.
        ASSERT_EQ(::lstat(expected.toLocal8Bit().constData(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0700u);
    }
}

TEST_F(AppDirectoriesTest, UnsafeSocketFoldersAreTheFolderFailure) {
    struct Case {
        const char* name;
        // Puts the obstacle at folder; elsewhere is a free path beside it for a case that needs a
        // second place. The lambdas capture nothing, which lets them convert to this plain
        // pointer.
        void (*prepare)(const QString& folder, const QString& elsewhere);
        const char* says;
    };
    const Case cases[] = {
        {"mode 0755",
         [](const QString& folder, const QString&) {
             // A loose socket folder is refused, whereas make tightens a loose data or caches
             // folder.
             ASSERT_TRUE(QDir().mkdir(folder));
             ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), 0755), 0);
         },
         "permissions 0755"},
        {"a link to a private folder",
         [](const QString& folder, const QString& elsewhere) {
             ASSERT_TRUE(QDir().mkdir(elsewhere));
             ASSERT_EQ(::chmod(elsewhere.toLocal8Bit().constData(), 0700), 0);
             // The target has the mode 0700 and would pass by itself, so the link is the one thing
             // left to refuse.
             ASSERT_TRUE(QFile::link(elsewhere, folder));
         },
         "symbolic link"},
        {"a regular file",
         [](const QString& folder, const QString&) {
             QFile file(folder);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         "not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own runtime folder, so the name palomir is still free when prepare
        // runs.
        QTemporaryDir runtime;
        ASSERT_TRUE(runtime.isValid());
        palomir::testing::ScopedEnvironment environment;
        environment.set("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        const QString folder = runtime.filePath(QStringLiteral("palomir"));
        c.prepare(folder, runtime.filePath(QStringLiteral("elsewhere")));
        const auto made = AppDirectories::make();
        ASSERT_FALSE(made.ok());
        // The text must fit the case, so a failure for some other reason does not pass.
        EXPECT_TRUE(made.error().description.contains(QString::fromLatin1(c.says)))
            << made.error().description.toStdString();
    }
}

}  // namespace
}  // namespace palomir::client
