/*
 * Checks how a list of dropped URLs is split into folders and photos, with other entries left out.
 * The fixture builds a small tree in a temporary folder; the tests pass URLs to the DroppedImport
 * constructor and read its folders and photos. Photos are held as pairs of a parent folder and its
 * files, so the order of groups and the order within a group are both checked.
 */
#include "palomir/library/dropped_import.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace palomir::library {
namespace {

class DroppedImportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running on a half-built tree.
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath("Trip/Day 1"));
        ASSERT_TRUE(QDir(root.path()).mkpath("Other"));
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        // No format is given to save, so Qt picks the encoder from each file's suffix.
        for (const char* name : {"Trip/a.jpg", "Trip/b.png", "Other/c.jpg"}) {
            ASSERT_TRUE(picture.save(path(name)));
        }
        write("Trip/notes.txt", "just words\n");
        // Not decodable here, but a camera RAW type by its name.
        write("Other/DSC_0001.NEF", QByteArray(64, '\x01'));
        write("Other/IMG_0002.dng", QByteArray(64, '\x02'));
    }
    QString path(const char* name) const { return root.filePath(QString::fromUtf8(name)); }
    QUrl url(const char* name) const { return QUrl::fromLocalFile(path(name)); }
    void write(const char* name, const QByteArray& bytes) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir root;
};

TEST_F(DroppedImportTest, SplitsFoldersFromPhotosAndSkipsOtherFiles) {
    // Trip/Day 1 is listed as a folder of its own, even though its parent is also the group for
    // the two photos. The text file between them does not split that group.
    const DroppedImport dropped(
        {url("Trip/Day 1"), url("Trip/a.jpg"), url("Trip/notes.txt"), url("Trip/b.png")});
    EXPECT_FALSE(dropped.isEmpty());
    EXPECT_EQ(dropped.folders, std::vector<QUrl>{url("Trip/Day 1")});
    ASSERT_EQ(dropped.photos.size(), 1u);
    EXPECT_EQ(dropped.photos[0].first, url("Trip"));
    EXPECT_EQ(dropped.photos[0].second, (std::vector<QUrl>{url("Trip/a.jpg"), url("Trip/b.png")}));
}

TEST_F(DroppedImportTest, GroupsPhotosByFolderInFirstDropOrder) {
    // The two folders alternate in the drop, yet each gets one group, placed by its first photo:
    // Other, then Trip. Within Trip, b.png stays ahead of a.jpg, so files keep drop order and are
    // not sorted by name.
    const DroppedImport dropped({url("Other/c.jpg"), url("Trip/b.png"), url("Other/DSC_0001.NEF"),
                                 url("Trip/a.jpg"), url("Other/IMG_0002.dng")});
    EXPECT_TRUE(dropped.folders.empty());
    ASSERT_EQ(dropped.photos.size(), 2u);
    EXPECT_EQ(dropped.photos[0].first, url("Other"));
    EXPECT_EQ(dropped.photos[0].second,
              (std::vector<QUrl>{url("Other/c.jpg"), url("Other/DSC_0001.NEF"),
                                 url("Other/IMG_0002.dng")}));
    EXPECT_EQ(dropped.photos[1].first, url("Trip"));
    EXPECT_EQ(dropped.photos[1].second, (std::vector<QUrl>{url("Trip/b.png"), url("Trip/a.jpg")}));

    // Equality does not depend on the order of the groups.
    DroppedImport swapped = dropped;
    std::swap(swapped.photos[0], swapped.photos[1]);
    EXPECT_EQ(swapped, dropped);
    // After the swap the first group is Trip with two photos. Removing one leaves the same
    // folders, so the inequality must come from the files.
    swapped.photos[0].second.pop_back();
    EXPECT_NE(swapped, dropped);
}

TEST_F(DroppedImportTest, TakesOnlyLocalFilesThatExist) {
    struct Case {
        const char* what;
        QList<QUrl> urls;
    };
    const Case cases[] = {
        {"a web address alone", {QUrl("https://example.org/photo.jpg")}},
        {"a text file alone", {url("Trip/notes.txt")}},
        {"a file that is gone", {url("Trip/gone.jpg")}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DroppedImport dropped(c.urls);
        EXPECT_TRUE(dropped.isEmpty());
        // Ignored entries leave no trace: the result equals one built from no URLs at all.
        EXPECT_EQ(dropped, DroppedImport());
    }
}

TEST_F(DroppedImportTest, StandardizesPathsAndFollowsALinkToAFolder) {
    ASSERT_TRUE(QFile::link(path("Trip"), path("Linked")));
    const DroppedImport dropped({QUrl::fromLocalFile(root.path() + "/Linked/"),
                                 QUrl::fromLocalFile(root.path() + "/Other/../Trip/./a.jpg")});
    // The trailing slash goes, but the link keeps its own name and is not replaced by Trip, the
    // folder it points to.
    EXPECT_EQ(dropped.folders, std::vector<QUrl>{url("Linked")});
    ASSERT_EQ(dropped.photos.size(), 1u);
    EXPECT_EQ(dropped.photos[0].first, url("Trip"));
    EXPECT_EQ(dropped.photos[0].second, std::vector<QUrl>{url("Trip/a.jpg")});
}

}  // namespace
}  // namespace palomir::library
