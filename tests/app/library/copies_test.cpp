/*
 * Tests how Copies derives a subfolder name from optional text and how it moves a file into a
 * folder without replacing what is already there. The move tests write a source, run the move,
 * then read the folder back; several compare inodes and bytes from before and after.
 * Copies::detail::move also takes a callback that is given the target path before a rename, and
 * the race tests use it to put a file there at that moment.
 */
#include "palomir/library/copies.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <map>

namespace palomir::library {
namespace {

// A failed ASSERT here returns only from this helper: the test is marked failed but its caller
// goes on. The file closes when the helper returns, so the bytes are on disk before the caller
// moves or reads it.
void writeCopiedFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readCopiedFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads the same as an empty one, so checks made through this
    // helper compare against non-empty content.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

struct stat statOf(const QString& path) {
    struct stat status {};
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failure the caller gets the zeroed struct.
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status;
}

// The inode and bytes of every file in a folder, to show that none changed.
std::map<QString, std::pair<ino_t, QByteArray>> snapshot(const QString& folder) {
    std::map<QString, std::pair<ino_t, QByteArray>> files;
    // Hidden files are listed too, so that a leftover temporary with a leading dot, or the
    // ".hidden" case, shows up in the comparison.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        const QString path = folder + u'/' + name;
        // The inode tells a file replaced by one with equal bytes from a file left alone; the
        // bytes catch a rewrite in place.
        files[name] = {statOf(path).st_ino, readCopiedFile(path)};
    }
    return files;
}

TEST(CopiesFolder, NamesASubfolderForTheName) {
    const QString base = QStringLiteral("/home/someone/Pictures/Palomir/Copies");
    struct Case {
        std::optional<QString> name;
        QString folder;
    };
    // The limit counts UTF-8 bytes, and é takes two: 127 of them make 254, and one more would make
    // 256. With a leading "a" the same 127 give exactly 255. The emoji takes four bytes, so after
    // 254 x's it is dropped whole. A lone "/" turns into "-", which is a usable name, so it does
    // not fall back to "Other".
    const Case cases[] = {
        {std::nullopt, "Other"},
        {QString(), "Other"},
        {"   ", "Other"},
        {"...", "Other"},
        {"..", "Other"},
        {"/", "-"},
        {"Card: 2024/05", "Card- 2024-05"},
        {" .Trip. ", "Trip"},
        {"\n\tTrip\r\n", "Trip"},
        // NUL and control characters go first, so they cannot hide a separator.
        {QStringLiteral("Ca\u0000rd\u0007\u007f\u0085 1"), "Card 1"},
        {QStringLiteral("\u0000.\u001b"), "Other"},
        {QStringLiteral("a\tb"), "ab"},
        // 300 bytes: cut at a character boundary within 255 bytes.
        {QString(150, QChar(0x00E9)), QString(127, QChar(0x00E9))},
        {u'a' + QString(150, QChar(0x00E9)), u'a' + QString(127, QChar(0x00E9))},
        // Cut just after a space: trimmed again.
        {QString(254, u'x') + u' ' + QString(45, u'y'), QString(254, u'x')},
        {QString(254, u'x') + QStringLiteral("\U0001F600"), QString(254, u'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.value_or("(absent)").toStdString());
        const QUrl folder = Copies::folder(c.name, QUrl::fromLocalFile(base));
        EXPECT_TRUE(folder.isLocalFile());
        EXPECT_EQ(folder.toLocalFile(), base + u'/' + c.folder);
        // Guards the table itself: an expected name over 255 bytes could not be created on common
        // Linux file systems.
        EXPECT_LE(c.folder.toUtf8().size(), 255);
    }
}

TEST(CopiesFolder, CreatesNothing) {
    QTemporaryDir base;
    const QUrl folder = Copies::folder(QStringLiteral("Camera"), QUrl::fromLocalFile(base.path()));
    EXPECT_FALSE(QFileInfo::exists(folder.toLocalFile()));
}

class CopiesMove : public ::testing::Test {
  protected:
    // Opening for writing truncates, so the loops can reuse one name for every case.
    QString source(const QString& name, const QByteArray& bytes) {
        QString path = incoming.filePath(name);
        writeCopiedFile(path, bytes);
        return path;
    }
    QString inFolder(const QString& name) const { return folder + u'/' + name; }

    QTemporaryDir incoming;
    QTemporaryDir root;
    // Must stay declared after root, since members are initialised in declaration order. Neither
    // Copies nor Drop exists at first, so a test that does not call mkpath makes the move create
    // both levels.
    QString folder = root.filePath("Copies/Drop");
};

TEST_F(CopiesMove, MovesIntoAFolderItMakes) {
    const QString from = source("a.jpg", "new content");
    const auto moved = Copies::move(QUrl::fromLocalFile(from), QUrl::fromLocalFile(folder));
    ASSERT_TRUE(moved.ok()) << moved.error().code;
    EXPECT_EQ(moved.value(), QUrl::fromLocalFile(inFolder("a.jpg")));
    EXPECT_EQ(readCopiedFile(inFolder("a.jpg")), "new content");
    EXPECT_FALSE(QFileInfo::exists(from));
}

TEST_F(CopiesMove, NumbersOnPastOtherContentAndKeepsNoSecondCopy) {
    const QString longName = QString(251, u'x') + ".jpg";  // 255 bytes
    struct Case {
        QString name;
        std::vector<std::pair<QString, QByteArray>> present;
        QString result;
        // True when the move adds a new file to the folder, false when an equal file was already
        // there and the source is only removed. The source path is gone either way.
        bool sourceKept;  // moved rather than found already there
    };
    // "photo byteZ" has the same 11 bytes in length as the source and differs in the last one,
    // while "photo bytes and more" starts with all of the source's bytes; neither may count as
    // equal. The number goes before the last extension only, and a leading dot does not start an
    // extension. For the long name, 249 + 2 + 4 bytes give 255 again.
    const Case cases[] = {
        {"a.jpg", {{"a.jpg", "other"}, {"a-2.jpg", "another"}}, "a-3.jpg", true},
        {"a.jpg", {{"a.jpg", "other"}, {"a-2.jpg", "photo bytes"}}, "a-2.jpg", false},
        {"a.jpg", {{"a.jpg", "photo bytes"}}, "a.jpg", false},
        {"a.jpg", {{"a.jpg", "photo byteZ"}, {"a-2.jpg", "photo bytes and more"}}, "a-3.jpg", true},
        {"notes", {{"notes", "other"}}, "notes-2", true},
        {"archive.tar.gz", {{"archive.tar.gz", "other"}}, "archive.tar-2.gz", true},
        {".hidden", {{".hidden", "other"}}, ".hidden-2", true},
        // The numbered name is shortened to fit in 255 bytes.
        {longName, {{longName, "other"}}, QString(249, u'x') + "-2.jpg", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.name + " -> " + c.result).toStdString());
        // Files from the previous case would change the numbering, so each case starts with an
        // empty folder.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const auto& [name, bytes] : c.present) writeCopiedFile(inFolder(name), bytes);
        // Taken after the present files are written and before the move, so any later difference
        // comes from the move.
        const auto before = snapshot(folder);
        const QString from = source(c.name, "photo bytes");

        const auto moved = Copies::move(QUrl::fromLocalFile(from), QUrl::fromLocalFile(folder));
        ASSERT_TRUE(moved.ok()) << moved.error().code;
        EXPECT_EQ(moved.value(), QUrl::fromLocalFile(inFolder(c.result)));
        EXPECT_EQ(readCopiedFile(inFolder(c.result)), "photo bytes");
        EXPECT_FALSE(QFileInfo::exists(from));
        auto after = snapshot(folder);
        // Only a newly added file is taken out. When an equal file was found, the whole folder
        // must match, which rules out a second copy.
        if (c.sourceKept) after.erase(c.result);
        EXPECT_EQ(after, before);
    }
}

TEST_F(CopiesMove, AFileAlreadyInTheFolderStaysWhereItIs) {
    ASSERT_TRUE(QDir().mkpath(folder));
    writeCopiedFile(inFolder("a.jpg"), "photo bytes");
    // Through the link the same file has a second path, so comparing path text would not show that
    // source and target are one file. Treating it as an equal copy and removing the source would
    // delete the only one.
    ASSERT_TRUE(QFile::link(folder, root.filePath("Linked")));
    const auto before = snapshot(folder);
    for (const QString& into : {folder, root.filePath("Linked")}) {
        SCOPED_TRACE(into.toStdString());
        const auto moved =
            Copies::move(QUrl::fromLocalFile(inFolder("a.jpg")), QUrl::fromLocalFile(into));
        ASSERT_TRUE(moved.ok()) << moved.error().code;
        // The result is built on the folder as it was passed in, with the link left unresolved.
        EXPECT_EQ(moved.value(), QUrl::fromLocalFile(into + QStringLiteral("/a.jpg")));
        EXPECT_EQ(snapshot(folder), before);
    }
}

TEST_F(CopiesMove, FailsWithTheFileSystemsError) {
    const auto missing = Copies::move(QUrl::fromLocalFile(incoming.filePath("gone.jpg")),
                                      QUrl::fromLocalFile(folder));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);

    // The folder's place is taken by a file.
    writeCopiedFile(root.filePath("plain"), "x");
    const QString from = source("a.jpg", "bytes");
    const auto blocked =
        Copies::move(QUrl::fromLocalFile(from), QUrl::fromLocalFile(root.filePath("plain")));
    ASSERT_FALSE(blocked.ok());
    // After a failed move the source must still be there, or the photo would be lost.
    EXPECT_TRUE(QFileInfo::exists(from));
    EXPECT_EQ(readCopiedFile(root.filePath("plain")), "x");

    const auto web = Copies::move(QUrl("https://example.org/a.jpg"), QUrl::fromLocalFile(folder));
    ASSERT_FALSE(web.ok());
    EXPECT_EQ(web.error().code, EINVAL);
}

TEST_F(CopiesMove, ANameTakenBeforeTheRenameIsNeverReplaced) {
    struct Case {
        QByteArray racer;
        QString result;
    };
    const Case cases[] = {
        {"someone else's photo", "a-2.jpg"},
        {"photo bytes", "a.jpg"},  // the same content arrived meanwhile
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result.toStdString());
        // The folder is not made again here, so the move has to create it before the callback
        // runs, or the racer's file could not be written.
        QDir(folder).removeRecursively();
        const QString from = source("a.jpg", "photo bytes");
        ino_t racerInode = 0;
        int renames = 0;
        const auto moved = Copies::detail::move(
            QUrl::fromLocalFile(from), QUrl::fromLocalFile(folder), [&](const QString& target) {
                // Only the first target is taken. With other content there, the move goes on to
                // a-2.jpg, and that second attempt is left undisturbed.
                if (renames++ > 0) return;
                writeCopiedFile(target, c.racer);
                racerInode = statOf(target).st_ino;
            });
        ASSERT_TRUE(moved.ok()) << moved.error().code;
        EXPECT_EQ(moved.value(), QUrl::fromLocalFile(inFolder(c.result)));
        EXPECT_EQ(readCopiedFile(inFolder("a.jpg")), c.racer);
        // When the racer holds equal bytes, content alone could not show a replacement; the
        // unchanged inode does.
        EXPECT_EQ(statOf(inFolder("a.jpg")).st_ino, racerInode);
        EXPECT_EQ(readCopiedFile(inFolder(c.result)), "photo bytes");
        EXPECT_FALSE(QFileInfo::exists(from));
    }
}

TEST_F(CopiesMove, CopiesAcrossFileSystemsWithoutLeavingAnything) {
    QTemporaryDir shm(QStringLiteral("/dev/shm/palomir-copies-test-XXXXXX"));
    if (!shm.isValid()) GTEST_SKIP() << "no /dev/shm";
    ASSERT_TRUE(QDir().mkpath(folder));
    // On one device a plain rename would succeed and the copying path would never run. The folder
    // has to exist before this, as its device is read with stat.
    if (statOf(shm.path()).st_dev == statOf(folder).st_dev)
        GTEST_SKIP() << "/dev/shm and the test folder share a device";

    writeCopiedFile(inFolder("a.jpg"), "older photo");
    const auto before = snapshot(folder);
    const QString from = shm.filePath("a.jpg");
    QByteArray bytes(3 << 20, '\0');
    // The pattern repeats every 251 bytes, which does not line up with power-of-two blocks, so a
    // lost or swapped block changes the content.
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 % 251);
    writeCopiedFile(from, bytes);
    ASSERT_EQ(::chmod(QFile::encodeName(from).constData(), 0640), 0);
    const struct timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
    // The times are set after writing, since a write updates the modification time. The first
    // entry is the access time and the second the modification time, which is checked below.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(from).constData(), times, 0), 0);

    // The copy's first name is taken while it is being made.
    int renames = 0;
    const auto moved = Copies::detail::move(QUrl::fromLocalFile(from), QUrl::fromLocalFile(folder),
                                            [&](const QString& target) {
                                                // The first call passes untouched and the second
                                                // takes its target. As a.jpg holds the older photo,
                                                // that target is a-2.jpg, and the copy ends up as
                                                // a-3.jpg.
                                                if (renames++ == 1)
                                                    writeCopiedFile(target, "racer");
                                            });
    ASSERT_TRUE(moved.ok()) << moved.error().code;
    EXPECT_EQ(moved.value(), QUrl::fromLocalFile(inFolder("a-3.jpg")));
    EXPECT_EQ(readCopiedFile(inFolder("a-3.jpg")), bytes);
    EXPECT_EQ(readCopiedFile(inFolder("a-2.jpg")), "racer");
    const struct stat copied = statOf(inFolder("a-3.jpg"));
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(copied.st_mode & 07777, 0640u);
    EXPECT_EQ(copied.st_mtim.tv_sec, 1200000000);
    EXPECT_FALSE(QFileInfo::exists(from));
    auto after = snapshot(folder);
    after.erase("a-2.jpg");
    after.erase("a-3.jpg");
    EXPECT_EQ(after, before);  // no temporary left behind, the older photo untouched
}

}  // namespace
}  // namespace palomir::library
