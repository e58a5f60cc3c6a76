// Taking back entries of the copies folder on real files: only regular files
// and empty folders strictly inside it go, reached without following any
// link; whatever a link points at keeps its inode and its bytes.

#include "palomir/library/copies_removal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <optional>

namespace palomir::library {
namespace {

// A failed assertion leaves only this helper and not the calling test; it is still recorded as a
// failure.
void writeCopyFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readCopyFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, which fails the comparisons with the expected
    // bytes below.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// The entry itself, not what a link names.
bool present(const QString& path) {
    struct stat status {};
    // lstat does not follow a final link, so a link counts as present even when its target is
    // gone. Any error counts as absent.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Follows links, unlike present. Comparing inode numbers before and after tells an untouched file
// from one deleted and written again with the same bytes.
ino_t inodeOf(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_ino;
}

// The target comes first, as in symlink itself; at is the link that is made.
void link(const QString& target, const QString& at) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()),
              0);
}

// Builds a fresh tree for each test: Copies with files, an empty folder and two links that lead
// out of it, Outside with the files those links name, and CopiesLink, a second name for Copies.
class CopiesRemovalTest : public ::testing::Test {
  protected:
    // Done in SetUp and not in a constructor, because the ASSERT macros return from the function
    // and a constructor does not allow that.
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("Copies/Card/Deep")));
        ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("Copies/Empty")));
        ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("Outside/Folder")));
        writeCopyFile(copies() + "/Card/a.jpg", "a");
        writeCopyFile(copies() + "/top.jpg", "top");
        writeCopyFile(outside() + "/victim.jpg", "keep me");
        writeCopyFile(outside() + "/Folder/x.jpg", "keep me too");
        link(outside() + "/victim.jpg", copies() + "/Card/link.jpg");
        // A path such as Copies/Linked/x.jpg looks as if it lay inside Copies but reaches
        // Outside/Folder/x.jpg.
        link(outside() + "/Folder", copies() + "/Linked");
        link(copies(), root_.path() + "/CopiesLink");
    }

    QString copies() const { return root_.path() + "/Copies"; }
    QString outside() const { return root_.path() + "/Outside"; }
    static QUrl url(const QString& path) { return QUrl::fromLocalFile(path); }

    QTemporaryDir root_;
};

TEST_F(CopiesRemovalTest, OnlyRegularFilesStrictlyInsideGoAndNoLinkIsFollowed) {
    // Taken before any removal, to be compared once all cases have run.
    const ino_t victim = inodeOf(outside() + "/victim.jpg");
    const ino_t behindFolder = inodeOf(outside() + "/Folder/x.jpg");
    struct Case {
        const char* name;
        QString copies;
        QString file;
        std::optional<int> error;  // none: removed
        QString stays;             // what must still be there afterwards
    };
    // The cases run in order on one tree. A link anywhere below the copies folder gives ELOOP, be
    // it the file itself or a folder on the way. The climbing path begins with the copies folder's
    // own path, but Card/.. is Copies and the next .. is its parent, so it ends at
    // Outside/victim.jpg and gives EPERM like the plain outside path.
    const Case cases[] = {
        {"a copy", copies(), copies() + "/Card/a.jpg", std::nullopt, QString()},
        {"at the top", copies(), copies() + "/top.jpg", std::nullopt, QString()},
        {"a link as the copy", copies(), copies() + "/Card/link.jpg", ELOOP,
         copies() + "/Card/link.jpg"},
        {"through a linked folder", copies(), copies() + "/Linked/x.jpg", ELOOP,
         outside() + "/Folder/x.jpg"},
        {"outside", copies(), outside() + "/victim.jpg", EPERM, outside() + "/victim.jpg"},
        {"climbing out", copies(), copies() + "/Card/../../Outside/victim.jpg", EPERM,
         outside() + "/victim.jpg"},
        {"a folder", copies(), copies() + "/Empty", EISDIR, copies() + "/Empty"},
        {"the copies folder", copies(), copies(), EPERM, copies()},
        {"a missing file", copies(), copies() + "/Card/none.jpg", ENOENT, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const client::Result<void, FileError> removed =
            Copies::removeCopy(url(c.copies), url(c.file));
        if (c.error) {
            // Asserted first, since the error is read on the next line and exists only when the
            // removal failed.
            ASSERT_FALSE(removed.ok());
            EXPECT_EQ(removed.error().code, *c.error);
        } else {
            EXPECT_TRUE(removed.ok()) << removed.error().code;
            EXPECT_FALSE(present(c.file));
        }
        // Empty for the removed files and for the missing one, where nothing is left to look for.
        if (!c.stays.isEmpty()) {
            EXPECT_TRUE(present(c.stays));
        }
    }
    // Same inode and same bytes: the files behind the links were neither removed nor replaced.
    EXPECT_EQ(inodeOf(outside() + "/victim.jpg"), victim);
    EXPECT_EQ(readCopyFile(outside() + "/victim.jpg"), "keep me");
    EXPECT_EQ(inodeOf(outside() + "/Folder/x.jpg"), behindFolder);
    EXPECT_EQ(readCopyFile(outside() + "/Folder/x.jpg"), "keep me too");

    // The copies folder named through a link, and a copy named either way.
    writeCopyFile(copies() + "/Card/b.jpg", "b");
    writeCopyFile(copies() + "/Card/c.jpg", "c");
    // A link is accepted as the name of the copies folder itself, in contrast to links below it.
    // The file may be named through that link, as b.jpg is, or by its real path, as c.jpg is.
    EXPECT_TRUE(Copies::removeCopy(url(root_.path() + "/CopiesLink"),
                                   url(root_.path() + "/CopiesLink/Card/b.jpg"))
                    .ok());
    EXPECT_TRUE(
        Copies::removeCopy(url(root_.path() + "/CopiesLink"), url(copies() + "/Card/c.jpg")).ok());
    EXPECT_FALSE(present(copies() + "/Card/b.jpg"));
    EXPECT_FALSE(present(copies() + "/Card/c.jpg"));
}

TEST_F(CopiesRemovalTest, OnlyEmptyFoldersStrictlyInsideGoAndNeverTheCopiesFolder) {
    // Gives Card an empty folder that can go, while Card itself still holds a.jpg, link.jpg and
    // Deep.
    ASSERT_TRUE(QDir(copies()).mkpath(QStringLiteral("Card/Empty")));
    struct Case {
        const char* name;
        QString folder;
        std::optional<int> error;
    };
    // Card is tried after its Empty folder has gone and must still fail with ENOTEMPTY, so a
    // folder is never emptied to make it removable. A trailing slash does not hide that the path
    // is the copies folder. A linked folder gives ENOTDIR, since the link itself is no directory.
    const Case cases[] = {
        {"an empty folder", copies() + "/Empty", std::nullopt},
        {"an empty folder deeper down", copies() + "/Card/Empty", std::nullopt},
        {"a folder that holds files", copies() + "/Card", ENOTEMPTY},
        {"the copies folder", copies(), EPERM},
        {"the copies folder with a slash", copies() + "/", EPERM},
        {"a linked folder", copies() + "/Linked", ENOTDIR},
        {"a folder outside", outside() + "/Folder", EPERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const client::Result<void, FileError> removed =
            Copies::removeEmptyFolder(url(copies()), url(c.folder));
        if (c.error) {
            ASSERT_FALSE(removed.ok());
            EXPECT_EQ(removed.error().code, *c.error);
            // For the linked folder this looks at the link itself, which must also stay.
            EXPECT_TRUE(present(c.folder));
        } else {
            EXPECT_TRUE(removed.ok()) << removed.error().code;
            EXPECT_FALSE(present(c.folder));
        }
    }
    // The copies folder itself, even once empty.
    const QString lone = root_.path() + "/Lone";
    ASSERT_TRUE(QDir().mkpath(lone));
    // Copies was never empty in the cases above. Here only the rule that the copies folder itself
    // is not removed can stop the call.
    EXPECT_FALSE(Copies::removeEmptyFolder(url(lone), url(lone)).ok());
    EXPECT_TRUE(present(lone));
    // The refusal of Linked also left the contents of the folder behind it alone.
    EXPECT_EQ(readCopyFile(outside() + "/Folder/x.jpg"), "keep me too");
}

}  // namespace
}  // namespace palomir::library
